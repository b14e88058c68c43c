/*
 * Builds a ParticipantRecord from one participant's JSON object and formats its kills, deaths and
 * assists as text. A single macro list of statistic names yields both the Stat enum and the table
 * of names to look up, so a Stat's value is also the index of its result. build_participant picks
 * all the statistics first, then reads them through stat, stat32 and slots, turning to team_won or
 * champion_name when the object itself lacks the answer. The code here keeps no state between
 * calls.
 */
#include "matches/participant.h"

#include <charconv>

#include "ddragon/champion_map.h"
#include "core/fast_json.h"
#include "core/json_read.h"

namespace rookbook {
namespace {

// The statistics a record takes, by their names in the League Client's documents.
#define ROOKBOOK_STATS(X)                                                                                      \
  X(win) X(kills) X(deaths) X(assists) X(totalMinionsKilled) X(neutralMinionsKilled) X(goldEarned)            \
  X(totalDamageDealtToChampions) X(totalDamageTaken) X(damageSelfMitigated) X(totalHeal)                      \
  X(damageDealtToObjectives) X(damageDealtToTurrets) X(timeCCingOthers) X(largestMultiKill) X(visionScore)    \
  X(champLevel) X(item0) X(item1) X(item2) X(item3) X(item4) X(item5) X(item6) X(playerAugment1)              \
  X(playerAugment2) X(playerAugment3) X(playerAugment4) X(playerAugment5) X(playerAugment6)                   \
  X(perkPrimaryStyle) X(perkSubStyle) X(perk0) X(perk1) X(perk2) X(perk3) X(perk4) X(perk5) X(doubleKills)    \
  X(tripleKills) X(quadraKills) X(pentaKills) X(killingSprees) X(largestKillingSpree)                         \
  X(longestTimeSpentLiving) X(magicDamageDealtToChampions) X(physicalDamageDealtToChampions)                  \
  X(trueDamageDealtToChampions) X(totalDamageDealt) X(turretKills) X(inhibitorKills) X(goldSpent)

// Values follow the order of ROOKBOOK_STATS from 0: win is 0, kills 1, deaths 2. The closing count
// thus equals the number of names and sizes the tables; it is not a statistic to look up.
// Reordering the list is harmless except within the runs that slots reads, such as item0 to item6,
// which must stay adjacent and in order.
enum class Stat : std::size_t {
#define ROOKBOOK_STAT_ENUMERATOR(name) name,
  ROOKBOOK_STATS(ROOKBOOK_STAT_ENUMERATOR)
#undef ROOKBOOK_STAT_ENUMERATOR
  count
};

// The # operator turns each list entry into a string, so an entry must be spelled exactly like the
// JSON key, capitals included.
constexpr MemberNames<static_cast<std::size_t>(Stat::count)> kStatNames({
#define ROOKBOOK_STAT_NAME(name) #name,
    ROOKBOOK_STATS(ROOKBOOK_STAT_NAME)
#undef ROOKBOOK_STAT_NAME
});

using Stats = PickedMembers<static_cast<std::size_t>(Stat::count)>;

std::optional<JsonElement> stat(const Stats& s, Stat which) { return s[static_cast<std::size_t>(which)]; }
// The qualified call is needed: inside this unnamed namespace the function's own name hides the
// stat32 of the enclosing one.
std::int32_t stat32(const Stats& s, Stat which) { return rookbook::stat32(stat(s, which)); }

// The statistics first .. last (consecutive slots), kept when greater than 0, in slot order.
std::vector<std::int32_t> slots(const Stats& s, Stat first, Stat last) {
  std::vector<std::int32_t> out;
  // Both ends are included, so item0 to item6 reads seven slots.
  for (auto i = static_cast<std::size_t>(first); i <= static_cast<std::size_t>(last); ++i) {
    const std::int32_t v = stat32(s, static_cast<Stat>(i));
    // Later values close the gap an empty slot leaves, so a position in the result is not a slot
    // number: 3006, 0, 1001 gives {3006, 1001}.
    if (v > 0) out.push_back(v);
  }
  return out;
}

// Stands in for a participant's missing win flag. A game without a teams array, or without the
// team in it, counts as not won.
bool team_won(JsonElement game, std::int32_t team_id) {
  const auto member = json_member(game, "teams");
  const auto teams = member ? json_array(*member) : std::nullopt;
  if (!teams) return false;
  for (const JsonElement t : *teams) {
    const auto id = json_member(t, "teamId");
    if (!id || json_int64(*id) != team_id) continue;
    // Here the result is text, compared exactly and with its capital. Any other text lets the
    // search go on to later entries.
    if (json_text(t, "win") == "Win") return true;
  }
  return false;
}

}  // namespace

std::string format_kda(std::int32_t kills, std::int32_t deaths, std::int32_t assists) {
  if (deaths == 0) {
    return "Perfect (" + std::to_string(kills) + "/0/" + std::to_string(assists) + ")";
  }
  // Each count is widened before the addition, so that two large 32-bit values cannot overflow.
  const double q = (static_cast<double>(kills) + static_cast<double>(assists)) / static_cast<double>(deaths);
  // to_chars with a precision rounds the exact binary value, ties to even.
  char buf[64];
  // The widest result, -4294967296.00, has 14 characters, so the buffer always suffices and ec
  // needs no check. For 1/8/0 the quotient 0.125 is an exact tie and gives "0.12"; 3/8/0 gives
  // "0.38" from 0.375.
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, q, std::chars_format::fixed, 2);
  return std::string(buf, end);
}

ParticipantRecord build_participant(JsonElement p, JsonElement game) {
  // About fifty statistics out of a hundred members, found in one pass.
  const Stats s(json_member(p, "stats").value_or(p), kStatNames);

  ParticipantRecord r;
  // Read before the name, which is looked up by this id when the document has none.
  r.champion_id = stat32(p, "championId");
  if (auto name = json_text(p, "championName")) {
    r.champion = *name;
  } else {
    r.champion = champion_name(r.champion_id);
  }
  // Without a teamId the player is put in team 100, and the fallback for win then searches for
  // that team.
  r.team_id = low32(json_int(p, "teamId", 100));
  // Only a real JSON boolean is taken, and false is as good an answer as true; a missing value or
  // another type leaves it to the team's result.
  if (const auto win = stat(s, Stat::win); win && win->is_bool()) {
    r.win = win->get_bool().value_unsafe();
  } else {
    r.win = team_won(game, r.team_id);
  }
  r.kills = stat32(s, Stat::kills);
  r.deaths = stat32(s, Stat::deaths);
  r.assists = stat32(s, Stat::assists);
  // Lane and neutral minions together: 180 and 24 give 204. The sum is made unsigned because it
  // then wraps on overflow, where a signed one would be undefined behavior.
  r.cs = static_cast<std::int32_t>(static_cast<std::uint32_t>(stat32(s, Stat::totalMinionsKilled)) +
                                   static_cast<std::uint32_t>(stat32(s, Stat::neutralMinionsKilled)));
  r.gold = stat32(s, Stat::goldEarned);
  r.damage = stat32(s, Stat::totalDamageDealtToChampions);
  r.damage_taken = stat32(s, Stat::totalDamageTaken);
  r.self_mitigated = stat32(s, Stat::damageSelfMitigated);
  r.healing = stat32(s, Stat::totalHeal);
  r.objective_damage = stat32(s, Stat::damageDealtToObjectives);
  r.turret_damage = stat32(s, Stat::damageDealtToTurrets);
  r.cc_score = stat32(s, Stat::timeCCingOthers);
  r.largest_multikill = stat32(s, Stat::largestMultiKill);
  r.vision_score = stat32(s, Stat::visionScore);
  r.level = stat32(s, Stat::champLevel);
  r.items = slots(s, Stat::item0, Stat::item6);
  r.augments = slots(s, Stat::playerAugment1, Stat::playerAugment6);
  // Needs the three counts assigned above.
  r.kda = format_kda(r.kills, r.deaths, r.assists);
  // The program judges nobody: ratings, MVP and ACE come from the community server.
  r.rating = 0.0;
  r.is_mvp = false;
  r.is_ace = false;
  r.perk_primary_style = stat32(s, Stat::perkPrimaryStyle);
  r.perk_sub_style = stat32(s, Stat::perkSubStyle);
  r.perks = slots(s, Stat::perk0, Stat::perk5);
  r.double_kills = stat32(s, Stat::doubleKills);
  r.triple_kills = stat32(s, Stat::tripleKills);
  r.quadra_kills = stat32(s, Stat::quadraKills);
  r.penta_kills = stat32(s, Stat::pentaKills);
  r.killing_sprees = stat32(s, Stat::killingSprees);
  r.largest_killing_spree = stat32(s, Stat::largestKillingSpree);
  r.longest_time_spent_living = stat32(s, Stat::longestTimeSpentLiving);
  r.magic_damage_to_champions = stat32(s, Stat::magicDamageDealtToChampions);
  r.physical_damage_to_champions = stat32(s, Stat::physicalDamageDealtToChampions);
  r.true_damage_to_champions = stat32(s, Stat::trueDamageDealtToChampions);
  r.total_damage_dealt = stat32(s, Stat::totalDamageDealt);
  r.turret_kills = stat32(s, Stat::turretKills);
  r.inhibitor_kills = stat32(s, Stat::inhibitorKills);
  r.gold_spent = stat32(s, Stat::goldSpent);
  return r;
}

}  // namespace rookbook
