// The upload as the server reads it: what it takes, and the reason it gives
// for what it refuses.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "server/games.h"
#include "server/upload.h"

namespace rookbook::server {
namespace {

using nlohmann::json;
using testing_support::five_against_five;
using testing_support::game;
using testing_support::upload;

TEST(Upload, TheAppsGamesAreReadWhole) {
  const json doc = upload({game(42, five_against_five("P"), "CLASSIC", 1765000000123)});
  const auto games = read_upload(doc.dump());
  ASSERT_TRUE(games.ok()) << games.error();
  ASSERT_EQ(games.value().size(), 1u);
  const Game& g = games.value()[0].game;
  EXPECT_EQ(g.game_id, 42);
  EXPECT_EQ(g.game_mode, "CLASSIC");
  EXPECT_EQ(g.duration_minutes, 31.5);
  EXPECT_EQ(g.timestamp, 1765000000123);
  ASSERT_EQ(g.participants.size(), 10u);
  const ParticipantRecord& p = g.participants[2];
  EXPECT_EQ(p.summoner_name, "P3#EUW");
  EXPECT_EQ(p.puuid, "puuid-P3#EUW");
  EXPECT_EQ(p.team_id, 100);
  EXPECT_TRUE(p.win);
  EXPECT_EQ(p.kills, 3);
  EXPECT_EQ(p.deaths, 7);
  EXPECT_EQ(p.damage, 3000);
  EXPECT_EQ(p.gold, 2400);
  EXPECT_EQ(p.vision_score, 6);
  EXPECT_EQ(p.objective_damage, 300);
  EXPECT_EQ(p.items, (std::vector<std::int32_t>{3020, 1001}));
  // The match entry is kept as it came.
  EXPECT_EQ(json::parse(games.value()[0].document), doc["matches"][0]);
}

TEST(Upload, WhatMayBeLeftOutOrAdded) {
  // A player with only what the statistics need; a game with only its id and players.
  const auto games = read_upload(
      R"({"matches":[{"game_id":9,"participants":[{"summoner_name":"A#1","team_id":200,"win":false,"extra":[1,{}]}],)"
      R"("more":"kept"}]})");
  ASSERT_TRUE(games.ok()) << games.error();
  const Game& g = games.value()[0].game;
  EXPECT_EQ(g.game_mode, "");
  EXPECT_EQ(g.timestamp, 0);
  EXPECT_EQ(g.participants[0].kills, 0);
  EXPECT_TRUE(g.participants[0].items.empty());
  EXPECT_NE(games.value()[0].document.find("\"more\":\"kept\""), std::string::npos);
  // The app's own judgement of a game is not read, whatever it holds.
  EXPECT_TRUE(read_upload(R"({"matches":[{"game_id":9,"participants":[{"summoner_name":"A","team_id":100,)"
                          R"("win":true,"rating":"x","kda":5,"is_mvp":null}]}]})")
                  .ok());
  EXPECT_TRUE(read_upload(R"({"matches":[]})").ok());
  // Of two members with one name, the last one counts, as everywhere in the core.
  const auto twice = read_upload(R"({"matches":[{"game_id":1,"game_id":2,"participants":[]}]})");
  ASSERT_TRUE(twice.ok());
  EXPECT_EQ(twice.value()[0].game.game_id, 2);
}

TEST(Upload, Refusals) {
  const struct {
    std::string body;
    std::string reason;
  } cases[] = {
      {"", "the upload is not JSON"},
      {"null", "the upload is not a JSON object"},
      {R"({"matches":null})", "matches: not a list"},
      {R"({"matches":[{"game_id":18446744073709551615,"participants":[]}]})", "matches[0].game_id: not a positive integer"},
      {R"({"matches":[{"game_id":-4,"participants":[]}]})", "matches[0].game_id: not a positive integer"},
      {R"({"matches":[{"game_id":1,"participants":[],"duration_minutes":"31"}]})",
       "matches[0].duration_minutes: not a number from 0 to 1440"},
      {R"({"matches":[{"game_id":1,"participants":[],"timestamp":-1}]})", "matches[0].timestamp: not an integer"},
      {R"({"matches":[{"game_id":1,"participants":[{"summoner_name":"A","team_id":100}]}]})",
       "matches[0].participants[0].win: missing"},
      {R"({"matches":[{"game_id":1,"participants":[{"summoner_name":5,"team_id":100,"win":true}]}]})",
       "matches[0].participants[0].summoner_name: not a text of at most 256 bytes"},
      {R"({"matches":[{"game_id":1,"participants":[{"summoner_name":"A","team_id":100,"win":true,"gold":1e3}]}]})",
       "matches[0].participants[0].gold: not an integer from 0 to 2147483647"},
      {R"({"matches":[{"game_id":1,"participants":[{"summoner_name":"A","team_id":100,"win":true,"augments":[-1]}]}]})",
       "matches[0].participants[0].augments: not a list of at most 32 integers from 0 to 2147483647"},
      {R"({"matches":[],"synced_at":"x)" + std::string(64, 'y') + "\"}", "synced_at: not a text of at most 64 bytes"},
      {std::string(kMaxUploadBytes + 1, ' '), "the upload is larger than 2097152 bytes"},
  };
  for (const auto& c : cases) {
    const auto games = read_upload(c.body);
    ASSERT_FALSE(games.ok()) << c.body.substr(0, 100);
    EXPECT_EQ(games.error().rfind(c.reason, 0), 0u) << games.error();
  }
}

}  // namespace
}  // namespace rookbook::server
