// The public board on games built in the test: which games make the last
// session, its bounds, and what it leaves out. Also the page's own helpers:
// types by name and revalidation tags.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "server/board.h"
#include "server/site.h"

namespace rookbook::server {
namespace {

using nlohmann::json;

// Builds games, has board_document turn them into JSON text, and checks that text once parsed
// back, so the document itself is tested and not the structures behind it. Expected values are
// either worked out by hand from kStart and a game length of 30 minutes, or taken from
// game_ratings, mvp_of and statistics_document on the same game, with which the board must agree.
// The Site tests use none of this: they call content_type_of, etag_matches and Site::find
// directly.
constexpr std::int64_t kMinute = 60 * 1000;
constexpr std::int64_t kHour = 60 * kMinute;
// In milliseconds, like the two units above; a game's duration is in minutes, so its end is start
// + minutes * kMinute.
constexpr std::int64_t kStart = 1765000000000;

// Ten players PREFIX1#TAG .. PREFIX10#TAG, the first five winning when `blue_wins`.
Game five_against_five(std::int64_t id, std::int64_t timestamp, const std::string& prefix = "P", bool blue_wins = true,
                       double minutes = 30.0) {
  Game g;
  g.game_id = id;
  g.game_mode = "CLASSIC";
  g.duration_minutes = minutes;
  g.timestamp = timestamp;
  for (int i = 1; i <= 10; ++i) {
    ParticipantRecord p;
    p.summoner_name = prefix + std::to_string(i) + "#TAG" + std::to_string(i);
    p.puuid = "puuid-" + std::to_string(id) + "-" + std::to_string(i);
    p.champion = "Champion" + std::to_string(i);
    p.team_id = i <= 5 ? 100 : 200;
    p.win = (i <= 5) == blue_wins;
    // Kills rise and deaths fall with i, from 1 and 9 to 10 and 0, so no two players have the same
    // line and a mix-up of players shows.
    p.kills = i;
    p.deaths = 10 - i;
    p.assists = 3;
    p.damage = 1000 * i;
    p.gold = 500 * i;
    g.participants.push_back(p);
  }
  return g;
}

// Keeps the document's order, so comparing its result checks newest first as well as which games.
// Needs a session: looking up a key in a const json that is null throws.
std::vector<std::int64_t> shown_ids(const json& doc) {
  std::vector<std::int64_t> ids;
  for (const json& g : doc["session"]["shown"]) ids.push_back(g["game_id"].get<std::int64_t>());
  return ids;
}

TEST(Board, TheLastSessionEndsAtAGapOfThreeHours) {
  // Each game lasts 30 minutes: the gap is from one game's end to the next one's start.
  const struct {
    // Game 1 ends at kStart + 30 minutes: a start one millisecond short of three hours later joins
    // its session, one at exactly three hours begins a new one. Overlapping games give a negative
    // gap, here -20 minutes, which joins too.
    const char* what;
    std::vector<std::int64_t> starts;  // of games 1, 2, ...
    std::vector<std::int64_t> shown;   // newest first
  } cases[] = {
      {"one game", {kStart}, {1}},
      {"an evening", {kStart, kStart + kHour, kStart + 2 * kHour}, {3, 2, 1}},
      {"a gap just under", {kStart, kStart + 30 * kMinute + 3 * kHour - 1}, {2, 1}},
      {"a gap of exactly three hours", {kStart, kStart + 30 * kMinute + 3 * kHour}, {2}},
      {"yesterday and today", {kStart, kStart + kHour, kStart + 24 * kHour, kStart + 25 * kHour}, {4, 3}},
      {"a long break ends it, later short ones do not", {kStart, kStart + 5 * kHour, kStart + 6 * kHour}, {3, 2}},
      {"overlapping uploads", {kStart, kStart + 10 * kMinute}, {2, 1}},
      {"past midnight, one evening", {kStart - 2 * kHour, kStart + 30 * kMinute}, {2, 1}},
  };
  for (const auto& c : cases) {
    std::vector<Game> games;
    for (std::size_t i = 0; i < c.starts.size(); ++i) {
      games.push_back(five_against_five(static_cast<std::int64_t>(i) + 1, c.starts[i]));
    }
    std::reverse(games.begin(), games.end());  // any order in
    const json doc = json::parse(board_document(games, CountRule::kFiveVersusFive));
    EXPECT_EQ(shown_ids(doc), c.shown) << c.what;
    EXPECT_EQ(doc["session"]["games"], c.shown.size()) << c.what;
    // Ids are positions in starts counted from 1, and the last one shown is the session's oldest
    // game: for {4, 3} that is id 3, so starts[2], kStart + 24 hours.
    EXPECT_EQ(doc["session"]["start"], c.starts[static_cast<std::size_t>(c.shown.back() - 1)]) << c.what;
    EXPECT_EQ(doc["session"]["end"], c.starts.back() + 30 * kMinute) << c.what;
    EXPECT_EQ(doc["total_games"], c.starts.size()) << c.what;
  }
}

TEST(Board, OnlyCountedGamesMakeASession) {
  Game one_v_one = five_against_five(2, kStart + 2 * kHour);
  one_v_one.participants.resize(2);
  one_v_one.participants[1].team_id = 200;
  // Has ten players in two full teams, so its mode alone keeps it from counting.
  Game practice = five_against_five(3, kStart + 3 * kHour);
  practice.game_mode = "PRACTICETOOL";
  // Between two counted games four hours apart: they do not bridge the gap.
  const std::vector<Game> games = {five_against_five(1, kStart), one_v_one, practice, five_against_five(4, kStart + 4 * kHour)};
  const json doc = json::parse(board_document(games, CountRule::kFiveVersusFive));
  // Game 1 ends at 0:30 and game 4 starts at 4:00, a gap of 3.5 hours. Had the game at 2:00
  // counted, the gaps around it would be 1.5 hours each and game 1 would be shown too.
  EXPECT_EQ(shown_ids(doc), std::vector<std::int64_t>{4});
  EXPECT_EQ(doc["total_games"], 2);
  EXPECT_EQ(doc["counted"], "5v5");

  const json none = json::parse(board_document({one_v_one, practice}, CountRule::kFiveVersusFive));
  EXPECT_TRUE(none["session"].is_null());
  EXPECT_TRUE(none["players"].empty());
  EXPECT_EQ(none["total_games"], 0);
}

TEST(Board, AGameAsThePageShowsIt) {
  // 31.46 tells rounding from truncation: the board must say 31.5, not 31.4.
  const Game g = five_against_five(7, kStart, "P", /*blue_wins=*/false, 31.46);
  // The minimum of 1 lets players with a single game onto the leaderboard compared below.
  const json doc = json::parse(board_document({g}, CountRule::kFiveVersusFive, 1));
  const json& shown = doc["session"]["shown"][0];
  EXPECT_EQ(shown["start"], kStart);
  EXPECT_EQ(shown["minutes"], 31.5);
  EXPECT_EQ(shown["winner"], 200);
  ASSERT_EQ(shown["teams"].size(), 2u);
  const std::vector<double> ratings = game_ratings(g);
  const int mvp = mvp_of(ratings);
  int mvps = 0;
  for (std::size_t t = 0; t < 2; ++t) {
    const json& team = shown["teams"][t];
    EXPECT_EQ(team["team"], t == 0 ? 100 : 200);
    EXPECT_EQ(team["won"], t == 1);
    ASSERT_EQ(team["players"].size(), 5u);
    for (std::size_t k = 0; k < 5; ++k) {
      const std::size_t i = t * 5 + k;
      const json& p = team["players"][k];
      EXPECT_EQ(p["name"], "P" + std::to_string(i + 1));  // before the "#" only
      EXPECT_EQ(p["champion"], g.participants[i].champion);
      EXPECT_EQ(p["kills"], g.participants[i].kills);
      EXPECT_EQ(p["deaths"], g.participants[i].deaths);
      EXPECT_EQ(p["assists"], g.participants[i].assists);
      EXPECT_NEAR(p["rating"].get<double>(), ratings[i], 0.05);
      EXPECT_EQ(p["mvp"], static_cast<int>(i) == mvp);
      mvps += p["mvp"].get<bool>() ? 1 : 0;
    }
  }
  EXPECT_EQ(mvps, 1);
  // The leaderboard as the statistics document has it, without riot ids.
  const json stats = json::parse(statistics_document({g}, CountRule::kFiveVersusFive, 1));
  ASSERT_EQ(doc["players"].size(), stats["players"].size());
  for (std::size_t i = 0; i < stats["players"].size(); ++i) {
    const json& s = stats["players"][i];
    // Compares whole objects, so a field added to the board's players fails here until it is
    // listed.
    EXPECT_EQ(doc["players"][i],
              (json{{"name", s["name"]}, {"rating", s["avg_rating"]}, {"games", s["games"]}, {"wins", s["wins"]},
                    {"win_rate", s["win_rate"]}, {"mvps", s["mvps"]}}));
  }
  const std::string text = doc.dump();
  for (const char* absent : {"#", "TAG", "puuid", "riot_id"}) EXPECT_EQ(text.find(absent), std::string::npos) << absent;
}

TEST(Board, BoundedWhateverIsStored) {
  std::vector<Game> games;
  // 40 games of one evening, each by ten new names: 400 players.
  for (int i = 0; i < 40; ++i) games.push_back(five_against_five(i + 1, kStart + i * 40 * kMinute, "G" + std::to_string(i) + "x"));
  const json doc = json::parse(board_document(games, CountRule::kFiveVersusFive, 1));
  // Starts are 40 minutes apart and games last 30, so the gaps are 10 minutes and all 40 games are
  // one session, though it runs over 26 hours.
  EXPECT_EQ(doc["session"]["games"], 40);
  ASSERT_EQ(doc["session"]["shown"].size(), kSessionGamesShown);
  EXPECT_EQ(doc["session"]["shown"][0]["game_id"], 40);  // the latest
  // Ids 40 down to 11 are 30 games, so this holds only while kSessionGamesShown is 30.
  EXPECT_EQ(doc["session"]["shown"][kSessionGamesShown - 1]["game_id"], 11);
  EXPECT_EQ(doc["session"]["start"], kStart);  // the session's, not the first shown game's
  EXPECT_EQ(doc["players"].size(), kBoardPlayers);
  EXPECT_EQ(doc["players_left_off"], 400 - static_cast<int>(kBoardPlayers));
  EXPECT_EQ(doc["total_games"], 40);
  // None with the three games a player needs to be ranked: those not ranked
  // yet are listed, as many as the board's players.
  const json fresh = json::parse(board_document(games, CountRule::kFiveVersusFive));
  EXPECT_EQ(fresh["players"].size(), 0u);
  EXPECT_EQ(fresh["min_games"], kDefaultMinGames);
  ASSERT_EQ(fresh["provisional"].size(), kBoardPlayers);
  for (const json& p : fresh["provisional"]) {
    EXPECT_EQ(p.size(), 3u) << p.dump();  // a name, never a tag or a puuid
    EXPECT_EQ(p["games"], 1);
    EXPECT_EQ(p["needed"], 2);
  }
}

// Only what follows the last dot of the last path component decides, whatever its case: .MJS is
// script, while .html.bak and a dot in a directory's name fall back to application/octet-stream.
TEST(Site, TypesByName) {
  const struct {
    const char* path;
    const char* type;
  } cases[] = {
      {"/index.html", "text/html; charset=utf-8"}, {"/site.css", "text/css; charset=utf-8"},
      {"/board.js", "text/javascript; charset=utf-8"}, {"/x.MJS", "text/javascript; charset=utf-8"},
      {"/icon.svg", "image/svg+xml"}, {"/data.json", "application/json; charset=utf-8"},
      {"/noname", "application/octet-stream"}, {"/a.html.bak", "application/octet-stream"},
      {"/dir.css/file", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(content_type_of(c.path), c.type) << c.path;
}

// The header is a list of quoted tags, as in If-None-Match. A W/ prefix is ignored and * matches;
// otherwise the quotes count, so a bare abc or text stuck to the closing quote matches nothing.
TEST(Site, WhichTagsMatch) {
  const struct {
    const char* header;
    bool matches;
  } cases[] = {
      {"", false},
      {"\"abc\"", true},
      {"W/\"abc\"", true},
      {"\"x\", \"abc\"", true},
      {"\"x\",\"abc\" ", true},
      {"*", true},
      {"\"abcd\"", false},
      {"abc", false},
      {"\"ab\"c\"", false},
      {",,", false},
      {"\"abc\"-gz", false},
  };
  for (const auto& c : cases) EXPECT_EQ(etag_matches(c.header, "\"abc\""), c.matches) << c.header;
}

TEST(Site, EveryFileEmbeddedAndAtTheRoot) {
  const Site site;
  for (const char* path : {"/", "/index.html", "/site.css", "/board.js", "/icon.svg"}) {
    const Resource* r = site.find(path);
    ASSERT_NE(r, nullptr) << path;
    EXPECT_FALSE(r->body.empty()) << path;
    // Plain and compressed bodies are different bytes, so a cache must be able to tell them apart
    // by tag.
    EXPECT_NE(r->etag, r->gzip_etag) << path;
  }
  EXPECT_EQ(site.find("/")->body, site.find("/index.html")->body);
  for (const char* path : {"", "/nothing", "/api/board", "index.html"}) EXPECT_EQ(site.find(path), nullptr) << path;
}

}  // namespace
}  // namespace rookbook::server
