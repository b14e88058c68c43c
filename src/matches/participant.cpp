#include "matches/participant.h"

#include <charconv>

#include "ddragon/champion_map.h"
#include "core/fast_json.h"
#include "core/json_read.h"

namespace rookbook {
namespace {

// Slots prefix+first .. prefix+last, kept when greater than 0, in slot order.
std::vector<std::int32_t> slots(const MemberIndex& s, std::string_view prefix, int first, int last) {
  std::vector<std::int32_t> out;
  std::string key(prefix);
  for (int i = first; i <= last; ++i) {
    key.resize(prefix.size());
    key += static_cast<char>('0' + i);
    const std::int32_t v = stat32(s, key);
    if (v > 0) out.push_back(v);
  }
  return out;
}

bool team_won(JsonElement game, std::int32_t team_id) {
  const auto member = json_member(game, "teams");
  const auto teams = member ? json_array(*member) : std::nullopt;
  if (!teams) return false;
  for (const JsonElement t : *teams) {
    const auto id = json_member(t, "teamId");
    if (!id || json_int64(*id) != team_id) continue;
    if (json_text(t, "win") == "Win") return true;
  }
  return false;
}

}  // namespace

std::string format_kda(std::int32_t kills, std::int32_t deaths, std::int32_t assists) {
  if (deaths == 0) {
    return "Perfect (" + std::to_string(kills) + "/0/" + std::to_string(assists) + ")";
  }
  const double q = (static_cast<double>(kills) + static_cast<double>(assists)) / static_cast<double>(deaths);
  // to_chars with a precision rounds the exact binary value, ties to even.
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, q, std::chars_format::fixed, 2);
  return std::string(buf, end);
}

ParticipantRecord build_participant(JsonElement p, JsonElement game) {
  // About fifty statistics out of a hundred members: indexed once.
  const MemberIndex s(json_member(p, "stats").value_or(p));

  ParticipantRecord r;
  r.champion_id = stat32(p, "championId");
  if (auto name = json_text(p, "championName")) {
    r.champion = *name;
  } else {
    r.champion = champion_name(r.champion_id);
  }
  r.team_id = low32(json_int(p, "teamId", 100));
  if (const auto win = s.find("win"); win && win->is_bool()) {
    r.win = win->get_bool().value_unsafe();
  } else {
    r.win = team_won(game, r.team_id);
  }
  r.kills = stat32(s, "kills");
  r.deaths = stat32(s, "deaths");
  r.assists = stat32(s, "assists");
  r.cs = static_cast<std::int32_t>(static_cast<std::uint32_t>(stat32(s, "totalMinionsKilled")) +
                                   static_cast<std::uint32_t>(stat32(s, "neutralMinionsKilled")));
  r.gold = stat32(s, "goldEarned");
  r.damage = stat32(s, "totalDamageDealtToChampions");
  r.damage_taken = stat32(s, "totalDamageTaken");
  r.self_mitigated = stat32(s, "damageSelfMitigated");
  r.healing = stat32(s, "totalHeal");
  r.objective_damage = stat32(s, "damageDealtToObjectives");
  r.turret_damage = stat32(s, "damageDealtToTurrets");
  r.cc_score = stat32(s, "timeCCingOthers");
  r.largest_multikill = stat32(s, "largestMultiKill");
  r.vision_score = stat32(s, "visionScore");
  r.level = stat32(s, "champLevel");
  r.items = slots(s, "item", 0, 6);
  r.augments = slots(s, "playerAugment", 1, 6);
  r.kda = format_kda(r.kills, r.deaths, r.assists);
  // The program judges nobody: ratings, MVP and ACE come from the community server.
  r.rating = 0.0;
  r.is_mvp = false;
  r.is_ace = false;
  r.perk_primary_style = stat32(s, "perkPrimaryStyle");
  r.perk_sub_style = stat32(s, "perkSubStyle");
  r.perks = slots(s, "perk", 0, 5);
  r.double_kills = stat32(s, "doubleKills");
  r.triple_kills = stat32(s, "tripleKills");
  r.quadra_kills = stat32(s, "quadraKills");
  r.penta_kills = stat32(s, "pentaKills");
  r.killing_sprees = stat32(s, "killingSprees");
  r.largest_killing_spree = stat32(s, "largestKillingSpree");
  r.longest_time_spent_living = stat32(s, "longestTimeSpentLiving");
  r.magic_damage_to_champions = stat32(s, "magicDamageDealtToChampions");
  r.physical_damage_to_champions = stat32(s, "physicalDamageDealtToChampions");
  r.true_damage_to_champions = stat32(s, "trueDamageDealtToChampions");
  r.total_damage_dealt = stat32(s, "totalDamageDealt");
  r.turret_kills = stat32(s, "turretKills");
  r.inhibitor_kills = stat32(s, "inhibitorKills");
  r.gold_spent = stat32(s, "goldSpent");
  return r;
}

}  // namespace rookbook
