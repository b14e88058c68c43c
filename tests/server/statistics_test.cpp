// The server's statistics on games built in the test: the rating formula on
// a game computed by hand, and what counts as a group game.

#include <gtest/gtest.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "server/statistics.h"

namespace rookbook::server {
namespace {

ParticipantRecord player(const char* name, int team, bool win, int kills, int deaths, int assists, int damage, int gold,
                         int vision, int objectives) {
  ParticipantRecord p;
  p.summoner_name = name;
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
//   Blue    (1+2)/1=3    20000   10000  20     5000        1   1     1     1   1    1.00   1+4+1.5   = 6.5
//   Red6    (3+3)/2=3    30000   12000  10     10000       1   1.5   1.2   0.5 2    1.23   1+4.92    = 5.92
//   Red     (1+2)/2=1.5  12500   8250   20     0           0.5 0.625 0.825 1   0    0.58   1+2.32    = 3.32
//   (* 20000/5000 = 4, at most 3)
Game hand_computed_game() {
  Game g;
  g.game_id = 1;
  g.game_mode = "CLASSIC";
  g.participants.push_back(player("Ace#EUW", 100, true, 6, 0, 3, 40000, 15000, 30, 20000));
  for (int i = 0; i < 4; ++i) g.participants.push_back(player("Blue#EUW", 100, true, 1, 1, 2, 20000, 10000, 20, 5000));
  g.participants.push_back(player("Red6#EUW", 200, false, 3, 2, 3, 30000, 12000, 10, 10000));
  for (int i = 0; i < 4; ++i) g.participants.push_back(player("Red#EUW", 200, false, 1, 2, 2, 12500, 8250, 20, 0));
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
  quiet.participants[0].summoner_name = "ace#NA1";
  Game practice = hand_computed_game();
  practice.game_id = 3;
  practice.game_mode = "PRACTICETOOL";
  const auto doc = nlohmann::json::parse(statistics_document({quiet, hand_computed_game(), practice},
                                                             CountRule::kFiveVersusFive));
  EXPECT_EQ(doc["total_games"], 2);
  EXPECT_EQ(doc["stored_games"], 3);
  EXPECT_EQ(doc["rules"]["counted"], "5v5");
  // Ace: 10.0, then 5.0 in a loss: 7.5. Named as last uploaded, by time.
  // Blue: four players of one name, 6.5 in each of 4 games and 5.0 in each of 4.
  const nlohmann::json expected = nlohmann::json::parse(R"([
    {"name":"ace","riot_id":"ace#NA1","avg_rating":7.5,"games":2,"wins":1,"win_rate":50.0,"mvps":1},
    {"name":"Blue","riot_id":"Blue#EUW","avg_rating":5.8,"games":8,"wins":4,"win_rate":50.0,"mvps":0},
    {"name":"Red6","riot_id":"Red6#EUW","avg_rating":6.2,"games":2,"wins":1,"win_rate":50.0,"mvps":1},
    {"name":"Red","riot_id":"Red#EUW","avg_rating":4.9,"games":8,"wins":4,"win_rate":50.0,"mvps":0}
  ])");
  ASSERT_EQ(doc["players"].size(), expected.size()) << doc.dump();
  for (const auto& want : expected) {
    bool found = false;
    for (const auto& got : doc["players"]) {
      if (got["name"] == want["name"]) {
        EXPECT_EQ(got, want);
        found = true;
      }
    }
    EXPECT_TRUE(found) << want.dump();
  }
  // Best first.
  EXPECT_EQ(doc["players"][0]["name"], "ace");
  EXPECT_EQ(doc["players"][3]["name"], "Red");
}

}  // namespace
}  // namespace rookbook::server
