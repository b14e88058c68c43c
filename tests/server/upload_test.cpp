// The upload as the server reads it: what it takes, what it keeps, and the
// reason it gives for what it refuses, whole or one game alone.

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

// 2026-12-18 12:00 UTC, the server's clock in these tests.
constexpr std::int64_t kNow = 1797595200000;

TEST(Upload, TheAppsGamesAreRead) {
  json doc = upload({game(42, five_against_five("P"), "CLASSIC", 1765000000123)});
  doc["player"] = "puuid-P3#EUW";
  const auto read = read_upload(doc.dump(), kNow);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read.value().player, "puuid-P3#EUW");
  ASSERT_EQ(read.value().games.size(), 1u);
  EXPECT_EQ(read.value().games[0].impossible, "");
  const Game& g = read.value().games[0].game;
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
  // An upload from an app that does not say who is signed in.
  const auto older = read_upload(upload({game(42, five_against_five("P"))}).dump(), kNow);
  ASSERT_TRUE(older.ok());
  EXPECT_EQ(older.value().player, "");
}

TEST(Upload, WhatMayBeLeftOutOrAdded) {
  // A player with only what the statistics need; a game with only its id, start and players.
  const auto read = read_upload(
      R"({"matches":[{"game_id":9,"timestamp":1765000000000,"participants":[{"summoner_name":"A#1","team_id":200,)"
      R"("win":false,"extra":[1,{}]}],"more":"dropped"}],"also":"ignored"})",
      kNow);
  ASSERT_TRUE(read.ok()) << read.error();
  const Game& g = read.value().games[0].game;
  EXPECT_EQ(g.game_mode, "");
  EXPECT_EQ(g.participants[0].kills, 0);
  EXPECT_EQ(read.value().games[0].impossible, "");
  // The app's own judgement of a game is not read, whatever it holds.
  EXPECT_TRUE(read_upload(R"({"matches":[{"game_id":9,"participants":[{"summoner_name":"A","team_id":100,)"
                          R"("win":true,"rating":"x","kda":5,"is_mvp":null}]}]})",
                          kNow)
                  .ok());
  EXPECT_TRUE(read_upload(R"({"matches":[]})", kNow).ok());
  // Of two members with one name, the last one counts, as everywhere in the core.
  const auto twice = read_upload(R"({"matches":[{"game_id":1,"game_id":2,"participants":[]}]})", kNow);
  ASSERT_TRUE(twice.ok());
  EXPECT_EQ(twice.value().games[0].game.game_id, 2);
}

TEST(Upload, RefusedWhole) {
  const struct {
    std::string body;
    std::string reason;
  } cases[] = {
      {"", "the upload is not JSON"},
      {"null", "the upload is not a JSON object"},
      {R"({"matches":null})", "matches: not a list"},
      {R"({"matches":[],"player":7})", "player: not a text of at most 256 bytes"},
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
    const auto read = read_upload(c.body, kNow);
    ASSERT_FALSE(read.ok()) << c.body.substr(0, 100);
    EXPECT_EQ(read.error().rfind(c.reason, 0), 0u) << read.error();
  }
}

// A well-formed game that no real game could be is refused alone: the
// other games of its upload are read as usual.
TEST(Upload, ImpossibleGamesAreRefusedAlone) {
  const auto with = [](auto change) {
    json g = game(7, five_against_five("P"));
    change(g);
    return g;
  };
  const struct {
    json game;
    std::string reason;  // empty: a game that could be
  } cases[] = {
      {with([](json&) {}), ""},
      {with([](json& g) { g.erase("timestamp"); }), "it has no start time"},
      {with([](json& g) { g["timestamp"] = 1230767999999; }), "it starts before 2009, before the game came out"},
      {with([](json& g) { g["timestamp"] = 1230768000000; }), ""},
      {with([](json& g) { g["timestamp"] = kNow + 24 * 3600 * 1000; }), ""},
      {with([](json& g) { g["timestamp"] = kNow + 24 * 3600 * 1000 + 1; }), "it starts more than a day from now"},
      {with([](json& g) { g["timestamp"] = 253402300799999; }), "it starts more than a day from now"},
      {with([](json& g) { g["duration_minutes"] = 360; }), ""},
      {with([](json& g) { g["duration_minutes"] = 360.5; }), "it lasts more than 6 hours"},
      {with([](json& g) { g["participants"][4]["puuid"] = g["participants"][1]["puuid"]; }),
       "a player (P5#EUW) is in it twice"},
      {with([](json& g) { g["participants"][6]["summoner_name"] = "p2#euw"; }), "a player (p2#euw) is in it twice"},
      // Bots carry no account: several of them are no duplicate.
      {with([](json& g) {
         for (int i : {7, 8, 9}) g["participants"][i]["puuid"] = "";
       }),
       ""},
      {with([](json& g) { g["participants"][3]["kills"] = 500; }), ""},
      {with([](json& g) { g["participants"][3]["kills"] = 501; }),
       "participants[3].kills: more than a game can hold (at most 500)"},
      {with([](json& g) { g["participants"][0]["gold"] = 2147483647; }),
       "participants[0].gold: more than a game can hold (at most 1000000)"},
      {with([](json& g) { g["participants"][9]["level"] = 31; }),
       "participants[9].level: more than a game can hold (at most 30)"},
  };
  for (const auto& c : cases) {
    const auto read = read_upload(upload({game(1, five_against_five("Q")), c.game}).dump(), kNow);
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read.value().games[0].impossible, "");
    EXPECT_EQ(read.value().games[1].impossible, c.reason) << c.game.dump().substr(0, 200);
  }
}

}  // namespace
}  // namespace rookbook::server
