#include "lcu/profile_record.h"
#include "matches/match_history.h"
#include "core/match_record.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "core/json_writer.h"
#include "support/documents.h"

namespace rookbook {
namespace {

std::vector<std::string> keys_of(const nlohmann::ordered_json& object) {
  std::vector<std::string> keys;
  for (const auto& [k, v] : object.items()) keys.push_back(k);
  return keys;
}

TEST(PlayerProfileJson, WithoutRankedEntriesKeepsBothKeysAsNull) {
  PlayerProfile p;
  p.summoner_name = "Nightowl#EUW";
  p.summoner_level = 412;
  p.profile_icon_id = -1;
  EXPECT_EQ(to_json(p),
            R"({"summoner_name":"Nightowl#EUW","puuid":"","summoner_level":412,"profile_icon_id":-1,)"
            R"("ranked_solo":null,"ranked_flex":null})");
  p.ranked_flex = RankedQueue{"GOLD", "II", -3, 10, 12};
  EXPECT_EQ(to_json(p),
            R"({"summoner_name":"Nightowl#EUW","puuid":"","summoner_level":412,"profile_icon_id":-1,"ranked_solo":null,)"
            R"("ranked_flex":{"tier":"GOLD","division":"II","lp":-3,"wins":10,"losses":12}})");
}

TEST(MatchRecordJson, KeysInFixedOrderAndExtremesWrittenInFull) {
  MatchRecord m;
  m.game_id = std::numeric_limits<std::int64_t>::max();
  m.timestamp = std::numeric_limits<std::int64_t>::min();
  m.player.kills = std::numeric_limits<std::int32_t>::min();
  m.player.deaths = std::numeric_limits<std::int32_t>::max();
  m.player.rating = 5.0;
  m.duration_minutes = 0.0;
  ParticipantRecord p;
  p.summoner_name = "\"Ann\"\\";
  p.items = {3078, 6672};
  p.rating = 0.0;
  m.participants.push_back(p);

  const std::string text = to_json(std::vector<MatchRecord>{m});
  const auto doc = nlohmann::json::parse(text);
  ASSERT_TRUE(doc.is_array());
  const auto& match = doc[0];
  EXPECT_EQ(match["game_id"].get<std::int64_t>(), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(match["timestamp"].get<std::int64_t>(), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(match["kills"].get<std::int32_t>(), std::numeric_limits<std::int32_t>::min());
  EXPECT_NE(text.find(R"("duration_minutes":0.0,)"), std::string::npos);
  EXPECT_NE(text.find(R"("rating":5.0,"participants")"), std::string::npos);
  EXPECT_NE(text.find(R"("items":[],"summoner_spells":[0,0])"), std::string::npos);
  EXPECT_NE(text.find(R"("augments":[],)"), std::string::npos);
  EXPECT_EQ(text.find(' '), std::string::npos) << "compact output";
  EXPECT_EQ(match["participants"][0]["summoner_name"], "\"Ann\"\\");

  // nlohmann::json sorts members; ordered_json shows them as written.
  const auto ordered = nlohmann::ordered_json::parse(text)[0];
  const auto keys = keys_of(ordered);
  const std::vector<std::string> expected{
      "game_id", "champion", "champion_id", "game_mode", "game_type_label", "win", "kills", "deaths",
      "assists", "cs", "gold", "damage", "damage_taken", "cc_score", "vision_score", "duration_minutes",
      "timestamp", "kda", "items", "summoner_spells", "level", "rating", "participants"};
  EXPECT_EQ(keys, expected);

  const auto pkeys = keys_of(ordered["participants"][0]);
  ASSERT_EQ(pkeys.size(), 44u);
  EXPECT_EQ(pkeys.front(), "summoner_name");
  EXPECT_EQ(pkeys[24], "rating");
  EXPECT_EQ(pkeys[29], "perks");
  EXPECT_EQ(pkeys.back(), "gold_spent");
}

TEST(MatchRecordJson, EmptyListAndNoParticipants) {
  EXPECT_EQ(to_json(std::vector<MatchRecord>{}), "[]");
  const std::string text = to_json(std::vector<MatchRecord>{MatchRecord{}});
  EXPECT_NE(text.find(R"("participants":[]})"), std::string::npos);
}

}  // namespace
}  // namespace rookbook

namespace rookbook {
namespace {

// A game's length far past any real one is written in the shortest form, not with every exact digit.
TEST(MatchRecordJson, HugeDurationInItsShortestForm) {
  const nlohmann::json games = {{{"gameId", 1},
                                 {"queueId", 420},
                                 {"gameDuration", 9223372036854775807LL},
                                 {"participants", {{{"puuid", "me"}}}}}};
  const FastDocument doc = testing_support::fast_document(games);
  const auto records =
      build_match_records(*json_array(doc.root()), "", "me", [](std::int64_t) { return std::nullopt; });
  ASSERT_EQ(records.size(), 1u);
  EXPECT_NE(to_json(records).find(R"("duration_minutes":1.5372286728091293e17,)"), std::string::npos)
      << to_json(records).substr(0, 400);
}

}  // namespace
}  // namespace rookbook
