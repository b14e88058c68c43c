#pragma once
// The records that get_profile and get_match_history return to the page.
// Their JSON keys, order and types are fixed: the page and the upload read them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rookbook {

class JsonWriter;

struct RankedQueue {
  std::string tier;
  std::string division;
  std::int32_t lp = 0;
  std::int32_t wins = 0;
  std::int32_t losses = 0;
};

struct PlayerProfile {
  std::string summoner_name;
  std::int32_t summoner_level = 0;
  std::int32_t profile_icon_id = 0;
  std::optional<RankedQueue> ranked_solo;
  std::optional<RankedQueue> ranked_flex;
};

struct ParticipantRecord {
  std::string summoner_name;
  std::string puuid;
  std::string champion;
  std::int32_t champion_id = 0;
  std::int32_t team_id = 0;
  bool win = false;
  std::int32_t kills = 0;
  std::int32_t deaths = 0;
  std::int32_t assists = 0;
  std::int32_t cs = 0;
  std::int32_t gold = 0;
  std::int32_t damage = 0;
  std::int32_t damage_taken = 0;
  std::int32_t self_mitigated = 0;
  std::int32_t healing = 0;
  std::int32_t objective_damage = 0;
  std::int32_t turret_damage = 0;
  std::int32_t cc_score = 0;
  std::int32_t largest_multikill = 0;
  std::int32_t vision_score = 0;
  std::int32_t level = 0;
  std::vector<std::int32_t> items;
  std::vector<std::int32_t> augments;
  std::string kda;
  double rating = 0.0;
  bool is_mvp = false;
  bool is_ace = false;
  std::int32_t perk_primary_style = 0;
  std::int32_t perk_sub_style = 0;
  std::vector<std::int32_t> perks;
  std::int32_t double_kills = 0;
  std::int32_t triple_kills = 0;
  std::int32_t quadra_kills = 0;
  std::int32_t penta_kills = 0;
  std::int32_t killing_sprees = 0;
  std::int32_t largest_killing_spree = 0;
  std::int32_t longest_time_spent_living = 0;
  std::int32_t magic_damage_to_champions = 0;
  std::int32_t physical_damage_to_champions = 0;
  std::int32_t true_damage_to_champions = 0;
  std::int32_t total_damage_dealt = 0;
  std::int32_t turret_kills = 0;
  std::int32_t inhibitor_kills = 0;
  std::int32_t gold_spent = 0;
};

struct MatchRecord {
  std::int64_t game_id = 0;
  std::string champion;
  std::int32_t champion_id = 0;
  std::string game_mode;
  std::string game_type_label;
  bool win = false;
  std::int32_t kills = 0;
  std::int32_t deaths = 0;
  std::int32_t assists = 0;
  std::int32_t cs = 0;
  std::int32_t gold = 0;
  std::int32_t damage = 0;
  std::int32_t damage_taken = 0;
  std::int32_t cc_score = 0;
  std::int32_t vision_score = 0;
  double duration_minutes = 0.0;
  std::int64_t timestamp = 0;
  std::string kda;
  std::vector<std::int32_t> items;
  std::vector<std::int32_t> summoner_spells{0, 0};
  std::int32_t level = 0;
  double rating = 0.0;
  std::vector<ParticipantRecord> participants;
};

void write_json(JsonWriter& w, const RankedQueue& r);
void write_json(JsonWriter& w, const PlayerProfile& p);
void write_json(JsonWriter& w, const ParticipantRecord& p);
void write_json(JsonWriter& w, const MatchRecord& m);

// Compact JSON texts, exactly as the page receives them.
std::string to_json(const PlayerProfile& p);
std::string to_json(const std::vector<MatchRecord>& matches);

}  // namespace rookbook
