#include "app/records.h"

#include "app/json_writer.h"

namespace rookbook {
namespace {

void write_optional(JsonWriter& w, std::string_view key, const std::optional<RankedQueue>& q) {
  w.key(key);
  if (q) {
    write_json(w, *q);
  } else {
    w.null();
  }
}

}  // namespace

void write_json(JsonWriter& w, const RankedQueue& r) {
  w.begin_object();
  w.field("tier", r.tier);
  w.field("division", r.division);
  w.field("lp", r.lp);
  w.field("wins", r.wins);
  w.field("losses", r.losses);
  w.end_object();
}

void write_json(JsonWriter& w, const PlayerProfile& p) {
  w.begin_object();
  w.field("summoner_name", p.summoner_name);
  w.field("summoner_level", p.summoner_level);
  w.field("profile_icon_id", p.profile_icon_id);
  write_optional(w, "ranked_solo", p.ranked_solo);
  write_optional(w, "ranked_flex", p.ranked_flex);
  w.end_object();
}

void write_json(JsonWriter& w, const ParticipantRecord& p) {
  w.begin_object();
  w.field("summoner_name", p.summoner_name);
  w.field("puuid", p.puuid);
  w.field("champion", p.champion);
  w.field("champion_id", p.champion_id);
  w.field("team_id", p.team_id);
  w.field("win", p.win);
  w.field("kills", p.kills);
  w.field("deaths", p.deaths);
  w.field("assists", p.assists);
  w.field("cs", p.cs);
  w.field("gold", p.gold);
  w.field("damage", p.damage);
  w.field("damage_taken", p.damage_taken);
  w.field("self_mitigated", p.self_mitigated);
  w.field("healing", p.healing);
  w.field("objective_damage", p.objective_damage);
  w.field("turret_damage", p.turret_damage);
  w.field("cc_score", p.cc_score);
  w.field("largest_multikill", p.largest_multikill);
  w.field("vision_score", p.vision_score);
  w.field("level", p.level);
  w.field("items", p.items);
  w.field("augments", p.augments);
  w.field("kda", p.kda);
  w.field("rating", p.rating);
  w.field("is_mvp", p.is_mvp);
  w.field("is_ace", p.is_ace);
  w.field("perk_primary_style", p.perk_primary_style);
  w.field("perk_sub_style", p.perk_sub_style);
  w.field("perks", p.perks);
  w.field("double_kills", p.double_kills);
  w.field("triple_kills", p.triple_kills);
  w.field("quadra_kills", p.quadra_kills);
  w.field("penta_kills", p.penta_kills);
  w.field("killing_sprees", p.killing_sprees);
  w.field("largest_killing_spree", p.largest_killing_spree);
  w.field("longest_time_spent_living", p.longest_time_spent_living);
  w.field("magic_damage_to_champions", p.magic_damage_to_champions);
  w.field("physical_damage_to_champions", p.physical_damage_to_champions);
  w.field("true_damage_to_champions", p.true_damage_to_champions);
  w.field("total_damage_dealt", p.total_damage_dealt);
  w.field("turret_kills", p.turret_kills);
  w.field("inhibitor_kills", p.inhibitor_kills);
  w.field("gold_spent", p.gold_spent);
  w.end_object();
}

void write_json(JsonWriter& w, const MatchRecord& m) {
  w.begin_object();
  w.field("game_id", m.game_id);
  w.field("champion", m.champion);
  w.field("champion_id", m.champion_id);
  w.field("game_mode", m.game_mode);
  w.field("game_type_label", m.game_type_label);
  w.field("win", m.win);
  w.field("kills", m.kills);
  w.field("deaths", m.deaths);
  w.field("assists", m.assists);
  w.field("cs", m.cs);
  w.field("gold", m.gold);
  w.field("damage", m.damage);
  w.field("damage_taken", m.damage_taken);
  w.field("cc_score", m.cc_score);
  w.field("vision_score", m.vision_score);
  w.field("duration_minutes", m.duration_minutes);
  w.field("timestamp", m.timestamp);
  w.field("kda", m.kda);
  w.field("items", m.items);
  w.field("summoner_spells", m.summoner_spells);
  w.field("level", m.level);
  w.field("rating", m.rating);
  w.key("participants");
  w.begin_array();
  for (const ParticipantRecord& p : m.participants) write_json(w, p);
  w.end_array();
  w.end_object();
}

std::string to_json(const PlayerProfile& p) {
  std::string out;
  out.reserve(256);
  JsonWriter w(out);
  write_json(w, p);
  return out;
}

std::string to_json(const std::vector<MatchRecord>& matches) {
  std::string out;
  // A participant writes about 900 bytes; reserving avoids regrowth on large histories.
  std::size_t estimate = 2;
  for (const MatchRecord& m : matches) estimate += 600 + 900 * m.participants.size();
  out.reserve(estimate);
  JsonWriter w(out);
  w.begin_array();
  for (const MatchRecord& m : matches) write_json(w, m);
  w.end_array();
  return out;
}

}  // namespace rookbook
