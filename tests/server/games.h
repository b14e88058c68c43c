#pragma once
// Games as the app uploads them, for the server's tests: every participant
// carries each member the app sends (core/match_record.h), zero unless set.

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/match_record.h"

namespace rookbook::testing_support {

struct Line {
  std::string name;  // "Name#TAG"
  int team = 100;
  bool win = false;
  int kills = 0, deaths = 0, assists = 0;
  int damage = 0, gold = 0, vision = 0, objectives = 0;
};

inline nlohmann::json empty_value(const std::string&) { return ""; }
inline nlohmann::json empty_value(std::int32_t) { return 0; }
inline nlohmann::json empty_value(bool) { return false; }
inline nlohmann::json empty_value(const std::vector<std::int32_t>&) { return nlohmann::json::array(); }
inline nlohmann::json empty_value(double) { return 0.0; }

// The account that participant() gives the player of a Riot ID.
inline std::string puuid_of(const std::string& riot_id) { return "puuid-" + riot_id; }

inline nlohmann::json participant(const Line& line) {
  nlohmann::json p = nlohmann::json::object();
  const ParticipantRecord blank;
#define ROOKBOOK_TEST_EMPTY(type, name, init, rule) \
  if (Upload::rule != Upload::kNo) p[#name] = empty_value(blank.name);
  ROOKBOOK_PARTICIPANT_RECORD_FIELDS(ROOKBOOK_TEST_EMPTY)
#undef ROOKBOOK_TEST_EMPTY
  p["summoner_name"] = line.name;
  p["puuid"] = puuid_of(line.name);
  p["champion"] = "Annie";
  p["champion_id"] = 1;
  p["team_id"] = line.team;
  p["win"] = line.win;
  p["kills"] = line.kills;
  p["deaths"] = line.deaths;
  p["assists"] = line.assists;
  p["damage"] = line.damage;
  p["gold"] = line.gold;
  p["vision_score"] = line.vision;
  p["objective_damage"] = line.objectives;
  p["items"] = {3020, 1001};
  return p;
}

inline nlohmann::json game(std::int64_t id, const std::vector<Line>& lines, const std::string& mode = "CLASSIC",
                           std::int64_t timestamp = 1765000000000) {
  nlohmann::json players = nlohmann::json::array();
  for (const Line& l : lines) players.push_back(participant(l));
  return {{"game_id", id}, {"game_mode", mode}, {"duration_minutes", 31.5}, {"timestamp", timestamp},
          {"participants", players}};
}

// Five players named PREFIX1 .. PREFIX5 against PREFIX6 .. PREFIX10 ("#EUW"
// each), with ordinary statistics; the first five win when `blue_wins`.
inline std::vector<Line> five_against_five(const std::string& prefix, bool blue_wins = true) {
  std::vector<Line> lines;
  for (int i = 1; i <= 10; ++i) {
    const bool blue = i <= 5;
    lines.push_back({prefix + std::to_string(i) + "#EUW", blue ? 100 : 200, blue == blue_wins, i, 10 - i, 5, 1000 * i,
                     800 * i, 2 * i, 100 * i});
  }
  return lines;
}

inline nlohmann::json upload(const std::vector<nlohmann::json>& games) {
  return {{"matches", games}, {"synced_at", "2026-12-18T01:00:00.000Z"}};
}

// The upload as the app sends it for the player signed in, by their Riot ID
// ("Name#TAG"): it names that player's account.
inline nlohmann::json upload(const std::vector<nlohmann::json>& games, const std::string& player) {
  nlohmann::json doc = upload(games);
  doc["player"] = puuid_of(player);
  return doc;
}

}  // namespace rookbook::testing_support
