// get_match_history and debug_game_data against the stand-in League Client.

#include <gtest/gtest.h>

#include "app/commands.h"
#include "core/settings.h"
#include "ddragon/champion_map.h"
#include "support/stand_in.h"

namespace rookbook {
namespace {

using nlohmann::json;
using testing_support::LcuStandIn;

const json kMe = {{"puuid", "me-puuid"}, {"accountId", 42}, {"gameName", "Nightowl"}, {"tagLine", "EUW"}};
// The tests append the expected endIndex, so the whole query string is compared and not just the
// path.
const std::string kListPath = "/lol-match-history/v1/products/lol/me-puuid/matches?begIndex=0&endIndex=";

class MatchHistory : public ::testing::Test {
 protected:
  void SetUp() override { lcu_.put("current-summoner.json", kMe); }

  // Runs the command against the current scenario; the records, or the error text.
  json run(const std::string& args = "{}") {
    // Started on the first call only, so a test can put its documents first and can also call
    // run() several times with other documents in between.
    if (!started_) {
      lcu_.start();
      started_ = true;
    }
    Settings s;
    s.lcu_ca_file = lcu_.ca_file().string();
    last_ = dispatch("get_match_history", args, CommandContext{s, {}});
    // The text is kept beside the parsed value because a parsed 0.0 compares equal to 0; only the
    // text shows how a number was written and in which order the fields stand.
    raw_ = last_.ok() ? last_.value() : "";
    // A failure comes back as a JSON string and a success as parsed JSON, so a test can compare
    // either one with the same EXPECT_EQ.
    return last_.ok() ? json::parse(last_.value()) : json(last_.error());
  }
  // The command's output is a JSON string that itself holds formatted JSON, so it is parsed once
  // and the inner text is returned with its line breaks. Errors get the prefix "ERROR " to keep
  // them apart from a dump.
  std::string dump(long long game_id) {
    if (!started_) {
      lcu_.start();
      started_ = true;
    }
    Settings s;
    s.lcu_ca_file = lcu_.ca_file().string();
    auto out = dispatch("debug_game_data", R"({"gameId":)" + std::to_string(game_id) + "}", CommandContext{s, {}});
    return out.ok() ? json::parse(out.value()).get<std::string>() : "ERROR " + out.error();
  }
  // The ids of the games whose detail was asked for, in request order. The prefix is 28 characters
  // long, so substr(28) leaves the id; both numbers must change together.
  std::vector<std::string> details_requested() {
    std::vector<std::string> out;
    for (const auto& r : lcu_.requests()) {
      if (r.rfind("/lol-match-history/v1/games/", 0) == 0) out.push_back(r.substr(28));
    }
    return out;
  }

  LcuStandIn lcu_;
  bool started_ = false;
  CommandOutput last_ = CommandOutput::failure(ErrorKind::kInternal, "");
  std::string raw_;
};

// A list entry holding just the player's own record, with 3 kills, 2 deaths and 4 assists. The
// second spell id is 4294967310, which is 2^32 + 14, so it reads as 14 once cut to 32 bits.
json me_in_list(long long game_id, long long created, json extra = json::object()) {
  json entry = {{"gameId", game_id},
                {"gameCreation", created},
                {"gameDuration", 1845},
                {"gameMode", "CLASSIC"},
                {"gameType", "MATCHED_GAME"},
                {"queueId", 420},
                {"participants",
                 {{{"participantId", 1}, {"championId", 103}, {"teamId", 100}, {"spell1Id", 4}, {"spell2Id", 4294967310LL},
                   {"stats", {{"kills", 3}, {"deaths", 2}, {"assists", 4}, {"win", true}, {"item0", 3078}}}}}},
                {"participantIdentities", {{{"participantId", 1}, {"player", {{"puuid", "me-puuid"}, {"gameName", "Nightowl"}, {"tagLine", "EUW"}}}}}}};
  // Replaces whole top-level values and merges nothing: an extra "participants" drops the default
  // participant entirely.
  for (const auto& [k, v] : extra.items()) entry[k] = v;
  return entry;
}

TEST_F(MatchHistory, RequestsTheListWithTheCountAsEndIndex) {
  lcu_.put("matches.json", {{"games", {{"games", json::array()}}}});
  // A missing or null count becomes 200, while 0 and -1 are passed on as they are.
  for (const auto& [args, end] : std::vector<std::pair<std::string, std::string>>{
           {"{}", "200"}, {R"({"count":null})", "200"}, {R"({"count":0})", "0"}, {R"({"count":5})", "5"},
           {R"({"count":-1})", "-1"}}) {
    // An empty list of games is a success with no records, not the "No match data found" error.
    EXPECT_EQ(run(args), json::array()) << args;
    EXPECT_EQ(lcu_.requests().back(), kListPath + end) << args;
  }
}

// The games may sit in games.games or directly in games; an object where the array should be, a
// missing key or a body that is an array all give the same error text.
TEST_F(MatchHistory, BothShapesOfTheGamesArrayAndTheNoDataCases) {
  const json entry = me_in_list(11, 1000);
  const struct {
    json body;
    bool works;
  } cases[] = {
      {{{"games", {{"games", {entry}}}}}, true},
      {{{"games", {entry}}}, true},
      {{{"games", json::object()}}, false},
      {{{"games", {{"games", json::object()}}}}, false},
      {{{"other", 1}}, false},
      {json::array(), false},
  };
  for (const auto& c : cases) {
    lcu_.put("matches.json", c.body);
    const json out = run();
    if (c.works) {
      ASSERT_TRUE(out.is_array()) << out;
      ASSERT_EQ(out.size(), 1u);
      EXPECT_EQ(out[0]["game_id"], 11);
    } else {
      EXPECT_EQ(out, "No match data found") << c.body;
    }
  }
}

TEST_F(MatchHistory, FailuresBeforeTheGamesLoop) {
  lcu_.put("current-summoner.json", {{"puuid", 12345}});
  // A puuid that is a number counts as no puuid.
  EXPECT_EQ(run(), "Could not get player PUUID");
  lcu_.put("current-summoner.json", kMe);
  lcu_.fault("/lol-match-history/v1/products/lol/me-puuid/matches", {{"status", 200}, {"body", "<html>"}});
  // rfind with position 0 checks the prefix only, so the detail after it is free to vary.
  EXPECT_EQ(run().get<std::string>().rfind("Parse error: ", 0), 0u);
  lcu_.fault("/lol-match-history/v1/products/lol/me-puuid/matches", {{"cut", true}, {"body", "{\"games\":"}});
  EXPECT_EQ(run().get<std::string>().rfind("Parse error: ", 0), 0u);
  lcu_.fault("/lol-summoner/v1/current-summoner", {{"status", 200}, {"body", "nope"}});
  EXPECT_EQ(run().get<std::string>().rfind("Parse error: ", 0), 0u);
}

// The slashes, the question mark, the equals sign and the hash must arrive percent-encoded.
// Unencoded, the slashes would add path segments and the question mark would begin the query
// early.
TEST_F(MatchHistory, APuuidCannotChangeWhichEndpointIsAsked) {
  lcu_.put("current-summoner.json", {{"puuid", "../../../lol-login/v1/session?x=#"}});
  run();
  EXPECT_EQ(lcu_.requests().back(),
            "/lol-match-history/v1/products/lol/..%2F..%2F..%2Flol-login%2Fv1%2Fsession%3Fx%3D%23/matches"
            "?begIndex=0&endIndex=200");
}

TEST_F(MatchHistory, FieldsLabelsDurationsAndOrder) {
  // Games 1, 3 and 5 share the creation time 5000, and the list is not in time order, so both the
  // sort and its handling of ties are exercised.
  lcu_.put("matches.json",
           {{"games",
             {{"games",
               {me_in_list(1, 5000, {{"gameDuration", 1815}}),
                me_in_list(2, 9000, {{"queueId", 1090}, {"gameDuration", 59}}),
                me_in_list(3, 5000, {{"queueId", 3140}, {"gameMode", "PRACTICETOOL"}, {"gameDuration", 45}}),
                me_in_list(4, 7000, {{"queueId", nullptr}, {"gameMode", nullptr}, {"gameDuration", nullptr}}),
                me_in_list(5, 5000, {{"queueId", 2400}, {"gameDuration", 30}}),
                // Practice Tool as the client files it: a custom game of one player.
                me_in_list(6, 4000, {{"queueId", 0}, {"gameType", "CUSTOM_GAME"}, {"gameMode", "PRACTICETOOL"}})}}}}});
  const json out = run();
  ASSERT_EQ(out.size(), 6u);
  std::vector<long long> ids;
  for (const auto& m : out) ids.push_back(m["game_id"]);
  EXPECT_EQ(ids, (std::vector<long long>{2, 4, 1, 3, 5, 6})) << "newest first, equal times in list order";
  // A queue without a label of its own falls back to the game mode with the queue number in
  // parentheses; a null queue reads as -1 and a null mode as UNKNOWN.
  EXPECT_EQ(out[0]["game_type_label"], "CLASSIC (1090)");
  EXPECT_EQ(out[1]["game_type_label"], "UNKNOWN (-1)");
  EXPECT_EQ(out[1]["game_mode"], "UNKNOWN");
  EXPECT_EQ(out[2]["game_type_label"], "Ranked Solo/Duo");
  EXPECT_EQ(out[3]["game_type_label"], "Practice Tool");
  EXPECT_EQ(out[4]["game_type_label"], "Swarm (2400)");
  EXPECT_EQ(out[5]["game_type_label"], "Practice Tool") << "never a custom game of the group";
  // Minutes are rounded to one decimal with halves going up: 1815 s is 30.25 and gives 30.3, 59 s
  // is 0.983 and gives 1.0, 45 s is 0.75 and gives 0.8.
  EXPECT_EQ(out[2]["duration_minutes"], 30.3);
  EXPECT_EQ(out[0]["duration_minutes"], 1.0);
  EXPECT_EQ(out[3]["duration_minutes"], 0.8);
  EXPECT_EQ(out[4]["duration_minutes"], 0.5);
  EXPECT_NE(raw_.find(R"("duration_minutes":0.0,)"), std::string::npos) << "missing duration written 0.0";
  const json& m = out[2];
  EXPECT_EQ(m["summoner_spells"], json({4, 14})) << "spell ids cut to 32 bits";
  // Kills plus assists over deaths, (3 + 4) / 2, written as text with two decimals.
  EXPECT_EQ(m["kda"], "3.50");
  EXPECT_EQ(m["items"], json({3078}));
  EXPECT_EQ(m["win"], true);
  EXPECT_EQ(m["champion"], champion_name(103)) << "no championName: the map's name or the fallback";
  EXPECT_EQ(m["participants"].size(), 1u);
  EXPECT_EQ(m["participants"][0]["summoner_name"], "Nightowl#EUW");
  EXPECT_EQ(m["rating"], 0.0);
  // This covers game 6 too: its queue 0 and CUSTOM_GAME type would otherwise mark it as custom and
  // cause a detail request.
  EXPECT_TRUE(details_requested().empty()) << "no detail for games that are not custom";
}

// Participant 4 is the player, on team 100, with 4 kills against the 3 of the list entry. The
// stats carry no win, so the result can only come from the teams' "Win" and "Fail".
json ten_player_detail(long long id) {
  json parts = json::array(), idents = json::array();
  for (int i = 1; i <= 10; ++i) {
    parts.push_back({{"participantId", i}, {"teamId", i <= 5 ? 100 : 200}, {"championId", 100 + i},
                     {"stats", {{"kills", i}, {"deaths", 1}, {"assists", 0}, {"totalDamageDealtToChampions", 1000 * i}}}});
    idents.push_back({{"participantId", i}, {"player", {{"puuid", i == 4 ? "me-puuid" : "p" + std::to_string(i)},
                                                        {"gameName", "Player" + std::to_string(i)}, {"tagLine", "EUW"}}}});
  }
  return {{"gameId", id}, {"participants", parts}, {"participantIdentities", idents},
          {"teams", {{{"teamId", 100}, {"win", "Fail"}}, {{"teamId", 200}, {"win", "Win"}}}}};
}

TEST_F(MatchHistory, CustomGamesTakeTheirPlayersFromTheDetail) {
  // Either mark is enough for a custom game: 21 has queue 0 but a matched type, 22 has the custom
  // type but queue 1700. Games 0 and -4 stay in the result without a detail request.
  lcu_.put("matches.json",
           {{"games",
             {me_in_list(21, 300, {{"queueId", 0}}),
              me_in_list(22, 200, {{"gameType", "CUSTOM_GAME"}, {"queueId", 1700}}),
              me_in_list(0, 100, {{"queueId", 0}}),
              me_in_list(-4, 50, {{"gameType", "CUSTOM_GAME"}})}}});
  lcu_.put("games/21.json", ten_player_detail(21));
  lcu_.fault("/lol-match-history/v1/games/22", {{"cut", true}, {"body", "{\"participants\":"}});
  const json out = run();
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(details_requested(), (std::vector<std::string>{"21", "22"})) << "only positive game numbers";
  for (const auto& m : out) EXPECT_EQ(m["game_type_label"], "Custom Game");

  const json& full = out[0];
  ASSERT_EQ(full["participants"].size(), 10u);
  EXPECT_EQ(full["participants"][3]["summoner_name"], "Player4#EUW");
  EXPECT_EQ(full["kills"], 4) << "own record found by puuid in the detail";
  EXPECT_EQ(full["win"], false) << "win through teams: team 100 failed";
  EXPECT_EQ(full["participants"][7]["win"], true);
  EXPECT_EQ(full["rating"], 0.0);
  // The detail has no spell ids at all, so these can only be those of the list entry.
  EXPECT_EQ(full["summoner_spells"], json({4, 14})) << "spells come from the list participant";

  const json& failed_detail = out[1];
  EXPECT_EQ(failed_detail["participants"].size(), 1u) << "the list entry serves as the game";
  EXPECT_EQ(failed_detail["kills"], 3);
}

// None of the detail's participants has the puuid "me-puuid", so the player's own record has to be
// found by name or rebuilt from the list entry.
TEST_F(MatchHistory, IdentityNamingAndOwnRecordCases) {
  json detail = {
      {"participants",
       {{{"participantId", 1}, {"stats", {{"kills", 1}}}},
        {{"participantId", 2}, {"stats", {{"kills", 2}}}},
        {{"participantId", 3}, {"stats", {{"kills", 3}}}},
        {{"participantId", 4}, {"stats", {{"kills", 4}}}},
        {{"participantId", 5}, {"summonerName", "Loose"}, {"puuid", "loose-puuid"}},
        {{"participantId", 6}, {"puuid", "only-puuid"}},
        {{"participantId", 7.0}},
        {{"participantId", 8}}}},
      {"participantIdentities",
       {{{"participantId", 1}, {"player", {{"gameName", "Ann"}, {"tagLine", "EUW"}, {"puuid", "ann"}}}},
        {{"participantId", 2}, {"player", {{"tagLine", "EUW"}, {"currentPlatformId", "EUW1"}}}},
        {{"participantId", 3}, {"player", {{"summonerName", ""}, {"gameName", "Ann"}, {"riotIdTagline", ""}}}},
        {{"participantId", 4}, {"player", json::object()}},
        {{"participantId", 8}, {"player", {{"displayName", "First"}}}},
        {{"participantId", 8}, {"player", {{"riotIdGameName", "Later"}, {"puuid", ""}}}}}}};
  json list_entry = me_in_list(31, 100, {{"queueId", 0}});
  lcu_.put("games/31.json", detail);
  // Case b: the list participant's summonerName names one of the records.
  json by_name = me_in_list(32, 90, {{"queueId", 0}});
  // "Loose" is participant 5 of the detail, who has no stats; a match by name therefore shows as 0
  // kills instead of the list entry's 3.
  by_name["participants"][0]["summonerName"] = "Loose";
  json by_name_detail = detail;
  lcu_.put("games/32.json", by_name_detail);
  lcu_.put("matches.json", {{"games", {list_entry, by_name}}});

  const json out = run();
  ASSERT_EQ(out.size(), 2u);
  std::vector<std::string> names, puuids;
  for (const auto& p : out[0]["participants"]) {
    names.push_back(p["summoner_name"]);
    puuids.push_back(p["puuid"]);
  }
  // In order: name and tag; a tag alone, with "Player" for the name; an empty summonerName passed
  // over for gameName, and no "#" without a tag; an empty player; no identity, so the
  // participant's own name; its puuid as the name; nothing at all; and two identities for
  // participant 8, where the later one wins.
  EXPECT_EQ(names, (std::vector<std::string>{"Ann#EUW", "Player#EUW", "Ann", "Unknown", "Loose", "only-puuid",
                                            "Unknown", "Later"}));
  // The second entry shows currentPlatformId standing in when the identity has no puuid.
  EXPECT_EQ(puuids, (std::vector<std::string>{"ann", "EUW1", "", "", "loose-puuid", "only-puuid", "", ""}));

  // Case c: the player is not among the participants by puuid or by name.
  EXPECT_EQ(out[0]["kills"], 3) << "rebuilt from the list participant";
  // A rebuilt record is rated 5.0, while one found in the detail is rated 0.0 here, so the rating
  // tells the two cases apart.
  EXPECT_EQ(out[0]["rating"], 5.0);
  EXPECT_NE(raw_.find(R"("rating":5.0,"participants")"), std::string::npos);
  EXPECT_EQ(out[0]["participants"].size(), 8u) << "the rebuilt record is not added";
  // Case b.
  EXPECT_EQ(out[1]["kills"], 0);
  EXPECT_EQ(out[1]["rating"], 0.0);
}

// Entries that cannot be used are dropped one by one and the rest still come back: no
// participants, an empty array of them, an identity whose participantId is the string "1", and a
// bare number in place of a game.
TEST_F(MatchHistory, SkippedGames) {
  json no_parts = me_in_list(41, 100);
  no_parts.erase("participants");
  json empty_parts = me_in_list(42, 100, {{"participants", json::array()}});
  json bad_identity = me_in_list(43, 100);
  bad_identity["participants"].push_back({{"participantId", 2}});
  bad_identity["participantIdentities"][0]["participantId"] = "1";
  json kept = me_in_list(44, 100);
  lcu_.put("matches.json", {{"games", {no_parts, empty_parts, bad_identity, kept, 17}}});
  const json out = run();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0]["game_id"], 44);
}

TEST_F(MatchHistory, DebugGameDataDumpsTheIdentities) {
  lcu_.put("games/51.json", {{"participantIdentities",
                              {{{"player", {{"tagLine", "EUW"}, {"gameName", "Ann"}, {"n", 1.5}}}, {"participantId", 1}}}},
                             {"other", true}});
  lcu_.put("games/52.json", {{"participantIdentities", json::array()}});
  lcu_.put("games/53.json", {{"gameId", 53}});
  lcu_.put("games/-7.json", {{"participantIdentities", json::object()}});
  // Two-space indentation with the keys in alphabetical order, although the document lists player
  // before participantId and tagLine before gameName.
  EXPECT_EQ(dump(51),
            "[\n  {\n    \"participantId\": 1,\n    \"player\": {\n      \"gameName\": \"Ann\",\n      \"n\": 1.5,\n"
            "      \"tagLine\": \"EUW\"\n    }\n  }\n]");
  EXPECT_EQ(dump(52), "[]");
  // A document without identities dumps as null, which differs from an empty array or object,
  // dumped as it stands.
  EXPECT_EQ(dump(53), "null");
  EXPECT_EQ(dump(99), "null") << "the client's error document for an unknown game";
  EXPECT_EQ(dump(-7), "{}");
  // A negative game number is still asked for here, whereas the history command requests details
  // for positive numbers only.
  EXPECT_EQ(lcu_.requests().back(), "/lol-match-history/v1/games/-7");
  lcu_.fault("/lol-match-history/v1/games/54", {{"status", 200}, {"body", "<"}});
  EXPECT_EQ(dump(54).rfind("ERROR Parse error: ", 0), 0u);
}

TEST(MatchHistoryNoClient, ErrorTexts) {
  Settings s;
  const CommandOutput history = dispatch("get_match_history", "{}", CommandContext{s, {}});
  EXPECT_EQ(history.error(), "League Client not found. Make sure the client is open.");
  EXPECT_EQ(history.error_kind(), ErrorKind::kNotFound);
  EXPECT_EQ(dispatch("debug_game_data", R"({"gameId":1})", CommandContext{s, {}}).error(), "League Client not found");
}

}  // namespace
}  // namespace rookbook
