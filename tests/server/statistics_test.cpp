// The server's statistics on games built in the test: the rating formula on
// a game computed by hand, and what counts as a group game.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "server/statistics.h"

namespace rookbook::server {
namespace {

ParticipantRecord player(const char* name, int team, bool win, int kills, int deaths, int assists, int damage, int gold,
                         int vision, int objectives) {
  ParticipantRecord p;
  p.summoner_name = name;
  p.puuid = std::string("puuid-") + name;
  p.team_id = team;
  p.win = win;
  p.kills = kills;
  p.deaths = deaths;
  p.assists = assists;
  p.damage = damage;
  p.gold = gold;
  p.vision_score = vision;
  p.objective_damage = objectives;
  return p;
}

// The game's averages: kda 3, damage 20000, gold 10000, vision 20, objectives 5000.
//
//   player  kda          damage  gold   vision obj    rel: kda dmg   gold  vis obj  perf   rating
//   Ace     (6+3)/1=9    40000   15000  30     20000       3   2     1.5   1.5 3*   2.30   1+9.2+1.5 -> 10 (cut)
//   Blue1-4 (1+2)/1=3    20000   10000  20     5000        1   1     1     1   1    1.00   1+4+1.5   = 6.5
//   Red6    (3+3)/2=3    30000   12000  10     10000       1   1.5   1.2   0.5 2    1.23   1+4.92    = 5.92
//   Red1-4  (1+2)/2=1.5  12500   8250   20     0           0.5 0.625 0.825 1   0    0.58   1+2.32    = 3.32
//   (* 20000/5000 = 4, at most 3)
Game hand_computed_game() {
  Game g;
  g.game_id = 1;
  g.game_mode = "CLASSIC";
  g.participants.push_back(player("Ace#EUW", 100, true, 6, 0, 3, 40000, 15000, 30, 20000));
  for (const char* name : {"Blue1#EUW", "Blue2#EUW", "Blue3#EUW", "Blue4#EUW"}) {
    g.participants.push_back(player(name, 100, true, 1, 1, 2, 20000, 10000, 20, 5000));
  }
  g.participants.push_back(player("Red6#EUW", 200, false, 3, 2, 3, 30000, 12000, 10, 10000));
  for (const char* name : {"Red1#EUW", "Red2#EUW", "Red3#EUW", "Red4#EUW"}) {
    g.participants.push_back(player(name, 200, false, 1, 2, 2, 12500, 8250, 20, 0));
  }
  return g;
}

TEST(Rating, AHandComputedGame) {
  const std::vector<double> ratings = game_ratings(hand_computed_game());
  const double expected[] = {10.0, 6.5, 6.5, 6.5, 6.5, 5.92, 3.32, 3.32, 3.32, 3.32};
  ASSERT_EQ(ratings.size(), std::size(expected));
  for (std::size_t i = 0; i < ratings.size(); ++i) EXPECT_NEAR(ratings[i], expected[i], 1e-9) << "player " << i;
  EXPECT_EQ(mvp_of(ratings), 0);
}

TEST(Rating, EdgesOfTheFormula) {
  const struct {
    const char* what;
    std::vector<ParticipantRecord> players;
    std::vector<double> expected;
  } cases[] = {
      // Every average 0: everyone is the average player.
      {"all zero", {player("a", 100, true, 0, 0, 0, 0, 0, 0, 0), player("b", 200, false, 0, 0, 0, 0, 0, 0, 0)},
       {6.5, 5.0}},
      // Nothing at all against a game that had some: 1.0, or 2.5 with a win.
      {"nothing", {player("a", 100, true, 0, 5, 0, 0, 0, 0, 0), player("b", 200, false, 0, 5, 0, 0, 0, 0, 0),
                   player("c", 200, false, 10, 0, 10, 100, 100, 100, 100)},
       {2.5, 1.0, 1.0 + 4.0 * 3.0}},  // c: every statistic 3x the average: 13, cut to 10
      // Deaths below one count as one.
      {"no deaths", {player("a", 100, true, 2, 0, 2, 10, 10, 10, 10), player("b", 200, false, 2, 1, 2, 10, 10, 10, 10)},
       {6.5, 5.0}},
      {"one player", {player("a", 100, true, 5, 5, 5, 5, 5, 5, 5)}, {6.5}},
      {"none", {}, {}},
  };
  for (const auto& c : cases) {
    Game g;
    g.participants = c.players;
    const std::vector<double> ratings = game_ratings(g);
    ASSERT_EQ(ratings.size(), c.expected.size()) << c.what;
    for (std::size_t i = 0; i < ratings.size(); ++i) {
      EXPECT_NEAR(ratings[i], std::min(10.0, c.expected[i]), 1e-9) << c.what << ", player " << i;
    }
  }
  EXPECT_EQ(mvp_of({}), -1);
  EXPECT_EQ(mvp_of({5.0, 7.0, 7.0}), 1);  // the first of equals
}

TEST(Counting, FiveAgainstFive) {
  const Game five = hand_computed_game();
  auto changed = [&](auto change) {
    Game g = five;
    change(g);
    return g;
  };
  const struct {
    const char* what;
    Game game;
    bool counts;
  } cases[] = {
      {"five against five", five, true},
      {"red won", changed([](Game& g) { for (auto& p : g.participants) p.win = !p.win; }), true},
      {"Practice Tool", changed([](Game& g) { g.game_mode = "PRACTICETOOL"; }), false},
      {"nine players", changed([](Game& g) { g.participants.pop_back(); }), false},
      {"eleven players", changed([](Game& g) { g.participants.push_back(g.participants.back()); }), false},
      {"six against four", changed([](Game& g) { g.participants[5].team_id = 100; g.participants[5].win = true; }), false},
      {"a third team", changed([](Game& g) { g.participants[9].team_id = 300; }), false},
      {"nobody won", changed([](Game& g) { for (auto& p : g.participants) p.win = false; }), false},
      {"both won", changed([](Game& g) { for (auto& p : g.participants) p.win = true; }), false},
      {"a team split on its result", changed([](Game& g) { g.participants[1].win = false; }), false},
      {"one player", changed([](Game& g) { g.participants.resize(1); }), false},
      {"two players", changed([](Game& g) { g.participants = {g.participants[0], g.participants[5]}; }), false},
      {"no players", Game{}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(counts(c.game, CountRule::kFiveVersusFive), c.counts) << c.what;
}

TEST(Statistics, TheDocumentTheAppReads) {
  Game quiet = hand_computed_game();
  quiet.game_id = 2;
  quiet.timestamp = 10;
  for (auto& p : quiet.participants) p = player(p.summoner_name.c_str(), p.team_id, !p.win, 0, 0, 0, 0, 0, 0, 0);
  // Ace took a new Riot ID before the later game: the same account, the same player.
  quiet.participants[0].summoner_name = "ace#NA1";
  Game practice = hand_computed_game();
  practice.game_id = 3;
  practice.game_mode = "PRACTICETOOL";
  const auto doc = nlohmann::json::parse(statistics_document({quiet, hand_computed_game(), practice},
                                                             CountRule::kFiveVersusFive, 1));
  EXPECT_EQ(doc["total_games"], 2);
  EXPECT_EQ(doc["stored_games"], 3);
  EXPECT_EQ(doc["rules"]["counted"], "5v5");
  EXPECT_EQ(doc["rules"]["min_games"], 1);
  EXPECT_EQ(doc["provisional"], nlohmann::json::array());
  // Ace: 10.0, then 5.0 in a loss: 7.5, named as in the newest game. Blue1:
  // 6.5 and 5.0; Red1: 3.32 and 6.5.
  const nlohmann::json expected = nlohmann::json::parse(R"([
    {"name":"ace","riot_id":"ace#NA1","puuid":"puuid-Ace#EUW","avg_rating":7.5,"games":2,"wins":1,"win_rate":50.0,"mvps":1},
    {"name":"Blue1","riot_id":"Blue1#EUW","puuid":"puuid-Blue1#EUW","avg_rating":5.8,"games":2,"wins":1,"win_rate":50.0,"mvps":0},
    {"name":"Red6","riot_id":"Red6#EUW","puuid":"puuid-Red6#EUW","avg_rating":6.2,"games":2,"wins":1,"win_rate":50.0,"mvps":1},
    {"name":"Red1","riot_id":"Red1#EUW","puuid":"puuid-Red1#EUW","avg_rating":4.9,"games":2,"wins":1,"win_rate":50.0,"mvps":0}
  ])");
  ASSERT_EQ(doc["players"].size(), 10u) << doc.dump();
  for (const auto& want : expected) {
    bool found = false;
    for (auto got : doc["players"]) {
      if (got["name"] == want["name"]) {
        EXPECT_TRUE(got["skill"].is_object()) << got.dump();
        got.erase("skill");  // the skill estimate has tests of its own
        EXPECT_EQ(got, want);
        found = true;
      }
    }
    EXPECT_TRUE(found) << want.dump();
  }
  // Best first.
  EXPECT_EQ(doc["players"][0]["name"], "ace");
  EXPECT_EQ(doc["players"][9]["name"].get<std::string>().rfind("Red", 0), 0u);
}

// A player is their account: a name in another case or with another tag,
// under another puuid, is somebody else, and never takes over a row; a bot
// (no puuid) is nobody's row.
TEST(Statistics, PlayersAreTheirAccounts) {
  Game g = hand_computed_game();
  g.participants[5] = player("aCe#FAKE", 200, false, 3, 2, 3, 30000, 12000, 10, 10000);
  g.participants[9].puuid = "";
  const auto doc = nlohmann::json::parse(statistics_document({g}, CountRule::kFiveVersusFive, 1));
  ASSERT_EQ(doc["players"].size(), 9u);
  for (const auto& p : doc["players"]) {
    if (p["puuid"] == "puuid-Ace#EUW") EXPECT_EQ(p["riot_id"], "Ace#EUW");
    if (p["puuid"] == "puuid-aCe#FAKE") EXPECT_EQ(p["riot_id"], "aCe#FAKE");
    EXPECT_NE(p["name"], "Red4");
  }
}

// Fewer counted games than the minimum: listed apart, unranked, with the
// games each still needs, the nearest first.
TEST(Statistics, NewcomersAreNotRankedYet) {
  Game one = hand_computed_game();
  std::vector<Game> games;
  for (int i = 0; i < 3; ++i) {
    Game g = one;
    g.game_id = 10 + i;
    g.timestamp = i;
    games.push_back(g);
  }
  // A newcomer with one excellent game, in Ace's place.
  Game newcomer = one;
  newcomer.game_id = 20;
  newcomer.timestamp = 5;
  newcomer.participants[0] = player("New#EUW", 100, true, 30, 0, 30, 90000, 30000, 90, 50000);
  games.push_back(newcomer);
  const auto doc = nlohmann::json::parse(statistics_document(games, CountRule::kFiveVersusFive));
  EXPECT_EQ(doc["rules"]["min_games"], kDefaultMinGames);
  ASSERT_EQ(doc["provisional"].size(), 1u);
  EXPECT_EQ(doc["provisional"][0]["name"], "New");
  EXPECT_EQ(doc["provisional"][0]["games"], 1);
  EXPECT_EQ(doc["provisional"][0]["games_needed"], 2);
  EXPECT_EQ(doc["players"][0]["name"], "Ace");
  for (const auto& p : doc["players"]) {
    EXPECT_GE(p["games"], 3) << p.dump();
    EXPECT_FALSE(p.contains("games_needed"));
  }
  // The rule set higher leaves nobody ranked.
  const auto strict = nlohmann::json::parse(statistics_document(games, CountRule::kFiveVersusFive, 5));
  EXPECT_EQ(strict["players"].size(), 0u);
  EXPECT_EQ(strict["provisional"].size(), 11u);
  EXPECT_EQ(strict["provisional"][0]["games_needed"], 1);
}

// Two players, one a team, the first the winner.
Game duel_game(std::int64_t id, const char* winner, const char* loser, std::int64_t timestamp = 0) {
  Game g;
  g.game_id = id;
  g.game_mode = "CLASSIC";
  g.timestamp = timestamp;
  g.participants = {player(winner, 100, true, 5, 1, 2, 20000, 9000, 10, 3000),
                    player(loser, 200, false, 1, 5, 0, 9000, 7000, 5, 0)};
  return g;
}

TEST(Counting, WhatCountsUnderEachRule) {
  const Game five = hand_computed_game();
  const Game duel = duel_game(2, "One#EUW", "Two#EUW");
  auto changed = [](Game g, auto change) {
    change(g);
    return g;
  };
  using enum Board;
  const struct {
    const char* what;
    Game game;
    Board five_only;   // under "5v5"
    Board with_duels;  // under "5v5+1v1"
  } cases[] = {
      {"five against five", five, kGroup, kGroup},
      {"five against five, Practice Tool", changed(five, [](Game& g) { g.game_mode = "PRACTICETOOL"; }), kNone, kNone},
      {"a 1v1", duel, kNone, kDuels},
      {"a 1v1, red won", changed(duel, [](Game& g) { for (auto& p : g.participants) p.win = !p.win; }), kNone, kDuels},
      {"a 1v1 on ARAM", changed(duel, [](Game& g) { g.game_mode = "ARAM"; }), kNone, kDuels},
      {"a 1v1 in the Practice Tool", changed(duel, [](Game& g) { g.game_mode = "PRACTICETOOL"; }), kNone, kNone},
      {"a 1v1 both won", changed(duel, [](Game& g) { g.participants[1].win = true; }), kNone, kNone},
      {"a 1v1 nobody won", changed(duel, [](Game& g) { g.participants[0].win = false; }), kNone, kNone},
      {"two on one team", changed(duel, [](Game& g) { g.participants[1].team_id = 100; }), kNone, kNone},
      {"a third team", changed(duel, [](Game& g) { g.participants[1].team_id = 300; }), kNone, kNone},
      {"one player", changed(duel, [](Game& g) { g.participants.pop_back(); }), kNone, kNone},
      {"1v2", changed(duel, [](Game& g) { g.participants.push_back(g.participants[1]); }), kNone, kNone},
      {"2v2", changed(duel, [](Game& g) {
         g.participants.push_back(g.participants[0]);
         g.participants.push_back(g.participants[1]);
       }), kNone, kNone},
      {"two of ten players", changed(five, [](Game& g) { g.participants = {g.participants[0], g.participants[5]}; }),
       kNone, kDuels},
      {"nine players", changed(five, [](Game& g) { g.participants.pop_back(); }), kNone, kNone},
      {"no players", Game{}, kNone, kNone},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(board_of(c.game, CountRule::kFiveVersusFive), c.five_only) << c.what;
    EXPECT_EQ(board_of(c.game, CountRule::kFiveVersusFiveAndDuels), c.with_duels) << c.what;
    EXPECT_EQ(counts(c.game, CountRule::kFiveVersusFive), c.five_only == kGroup) << c.what;
    EXPECT_EQ(counts(c.game, CountRule::kFiveVersusFiveAndDuels), c.with_duels == kGroup) << c.what;
  }
}

TEST(Counting, RuleNames) {
  EXPECT_EQ(rule_name(CountRule::kFiveVersusFive), "5v5");
  EXPECT_EQ(rule_name(CountRule::kFiveVersusFiveAndDuels), "5v5+1v1");
  for (const CountRule rule : {CountRule::kFiveVersusFive, CountRule::kFiveVersusFiveAndDuels}) {
    EXPECT_EQ(rule_named(rule_name(rule)), rule);
  }
  for (const char* name : {"", "1v1", "5V5", "5v5+", "5v5 +1v1", "5v5+1v1 "}) EXPECT_FALSE(rule_named(name)) << name;
}

TEST(Statistics, DuelsOnABoardOfTheirOwn) {
  const Game five = hand_computed_game();
  // Ace also plays 1v1s, and Solo only those.
  const std::vector<Game> games = {five, duel_game(2, "Ace#EUW", "Solo#EUW", 5), duel_game(3, "Ace#EUW", "Solo#EUW", 6),
                                   duel_game(4, "Solo#EUW", "Ace#EUW", 7)};
  const auto plain = nlohmann::json::parse(statistics_document(games, CountRule::kFiveVersusFive, 1));
  const auto both = nlohmann::json::parse(statistics_document(games, CountRule::kFiveVersusFiveAndDuels, 1));
  EXPECT_FALSE(plain.contains("duels"));
  EXPECT_EQ(both["rules"]["counted"], "5v5+1v1");
  // The group's board, its ratings, skills and MVPs, as if there were no duels.
  EXPECT_EQ(both["players"], plain["players"]);
  EXPECT_EQ(both["total_games"], 1);
  EXPECT_EQ(both["stored_games"], 4);
  const auto& duels = both["duels"];
  EXPECT_EQ(duels["total_games"], 3);
  ASSERT_EQ(duels["players"].size(), 2u);
  // Ace won two of three: first, by skill.
  EXPECT_EQ(duels["players"][0]["name"], "Ace");
  EXPECT_EQ(duels["players"][0]["games"], 3);
  EXPECT_EQ(duels["players"][0]["wins"], 2);
  EXPECT_EQ(duels["players"][0]["win_rate"], 66.7);
  EXPECT_FALSE(duels["players"][0].contains("mvps"));
  EXPECT_EQ(duels["players"][1]["name"], "Solo");
  EXPECT_GT(duels["players"][0]["skill"]["ordinal"], duels["players"][1]["skill"]["ordinal"]);
  // No duels yet: an empty board, still there.
  const auto none = nlohmann::json::parse(statistics_document({five}, CountRule::kFiveVersusFiveAndDuels));
  EXPECT_EQ(none["duels"], nlohmann::json::parse(R"({"players":[],"total_games":0})"));
}

// The skill of a player named `name` in the document's group board, ranked or not yet.
nlohmann::json skill_of(const nlohmann::json& doc, const std::string& name) {
  for (const char* list : {"players", "provisional"}) {
    for (const auto& p : doc[list]) {
      if (p["name"] == name) return p["skill"];
    }
  }
  return nullptr;
}

// Ten players of their own names; the first five win when `blue_wins`.
Game ten(std::int64_t id, std::int64_t timestamp, const std::vector<std::string>& names, bool blue_wins) {
  Game g;
  g.game_id = id;
  g.timestamp = timestamp;
  g.game_mode = "CLASSIC";
  for (std::size_t i = 0; i < 10; ++i) {
    const bool blue = i < 5;
    g.participants.push_back(player(names[i].c_str(), blue ? 100 : 200, blue == blue_wins, 2, 2, 2, 100, 100, 1, 1));
  }
  return g;
}

TEST(Statistics, SkillOfTheFirstGameAndItsMirror) {
  const std::vector<std::string> names = {"A1", "A2", "A3", "A4", "A5", "B1", "B2", "B3", "B4", "B5"};
  const auto blue = nlohmann::json::parse(statistics_document({ten(1, 0, names, true)}, CountRule::kFiveVersusFive));
  const auto red = nlohmann::json::parse(statistics_document({ten(1, 0, names, false)}, CountRule::kFiveVersusFive));
  // Two decimals of the figures in skill_test.cpp: 26.2859, 23.7141, 8.2650.
  EXPECT_EQ(skill_of(blue, "A1"), nlohmann::json::parse(R"({"mu":26.29,"sigma":8.27,"ordinal":1.49})"));
  EXPECT_EQ(skill_of(blue, "B5"), nlohmann::json::parse(R"({"mu":23.71,"sigma":8.27,"ordinal":-1.08})"));
  // Swapping the winner swaps the changes.
  for (int i = 1; i <= 5; ++i) {
    const std::string a = "A" + std::to_string(i), b = "B" + std::to_string(i);
    EXPECT_EQ(skill_of(blue, a), skill_of(red, b)) << a;
    EXPECT_EQ(skill_of(blue, b), skill_of(red, a)) << b;
  }
  EXPECT_EQ(blue["rules"]["skill"].get<std::string>().find("Weng-Lin"), 0u);
}

TEST(Statistics, SkillFollowsTheGamesInTimeOrder) {
  const std::vector<std::string> ab = {"A1", "A2", "A3", "A4", "A5", "B1", "B2", "B3", "B4", "B5"};
  const std::vector<std::string> ac = {"A1", "A2", "A3", "A4", "A5", "C1", "C2", "C3", "C4", "C5"};
  // A beats B, then C beats A; listed in any order, played in time order.
  const std::vector<Game> games = {ten(1, 100, ab, true), ten(2, 200, ac, false)};
  const std::vector<Game> listed_backwards = {games[1], games[0]};
  std::vector<Game> played_backwards = games;
  played_backwards[0].timestamp = 300;
  const auto doc = nlohmann::json::parse(statistics_document(games, CountRule::kFiveVersusFive));
  EXPECT_EQ(doc, nlohmann::json::parse(statistics_document(listed_backwards, CountRule::kFiveVersusFive)));
  const auto other = nlohmann::json::parse(statistics_document(played_backwards, CountRule::kFiveVersusFive));
  EXPECT_NE(skill_of(doc, "C1"), skill_of(other, "C1"));  // C beat a better A in the first order
  EXPECT_GT(skill_of(doc, "C1")["mu"], skill_of(other, "C1")["mu"]);
  // Equal times: by game id.
  std::vector<Game> same_time = games;
  same_time[0].timestamp = same_time[1].timestamp = 50;
  EXPECT_EQ(doc["provisional"],
            nlohmann::json::parse(statistics_document(same_time, CountRule::kFiveVersusFive))["provisional"]);
}

TEST(Statistics, MoreWinsAHigherOrdinal) {
  // W wins all six games, H three, L none; the rest are new each game.
  std::vector<Game> games;
  for (int i = 0; i < 6; ++i) {
    std::vector<std::string> names;
    for (int k = 0; k < 10; ++k) names.push_back("x" + std::to_string(i) + "_" + std::to_string(k));
    names[0] = "W";  // blue
    names[5] = "L";  // red
    names[i % 2 == 0 ? 1 : 6] = "H";
    games.push_back(ten(i + 1, i, names, true));
  }
  const auto doc = nlohmann::json::parse(statistics_document(games, CountRule::kFiveVersusFive));
  EXPECT_GT(skill_of(doc, "W")["ordinal"], skill_of(doc, "H")["ordinal"]);
  EXPECT_GT(skill_of(doc, "H")["ordinal"], skill_of(doc, "L")["ordinal"]);
  // Six games narrow a deviation below a newcomer's single one.
  EXPECT_LT(skill_of(doc, "W")["sigma"], skill_of(doc, "x0_2")["sigma"]);
}

// How long the document takes to remake for a group of 50 over 20,000
// games: printed, not asserted (machines differ).
TEST(Statistics, RemadeQuicklyForTwentyThousandGames) {
  std::vector<Game> games;
  games.reserve(20000);
  for (int i = 0; i < 20000; ++i) {
    Game g;
    g.game_id = 1000 + i;
    g.timestamp = 1765000000000 + static_cast<std::int64_t>(i) * 60000;
    g.game_mode = "CLASSIC";
    for (int k = 0; k < 10; ++k) {
      const int who = (i * 7 + k * 13) % 50;
      const std::string name = "Player" + std::to_string(who) + "#EUW";
      g.participants.push_back(player(name.c_str(), k < 5 ? 100 : 200, (k < 5) == (i % 3 != 0), k + 1, 3, i % 9,
                                      10000 + 100 * k, 9000 + k, 20 + k, 1000 * (k % 4)));
    }
    games.push_back(std::move(g));
  }
  const auto start = std::chrono::steady_clock::now();
  const std::string doc = statistics_document(games, CountRule::kFiveVersusFiveAndDuels);
  const auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::printf("statistics of 20000 games, 50 players: %.1f ms, %zu bytes\n", ms, doc.size());
  const auto parsed = nlohmann::json::parse(doc);
  EXPECT_EQ(parsed["total_games"], 20000);
  EXPECT_EQ(parsed["players"].size(), 50u);
}

}  // namespace
}  // namespace rookbook::server
