// The upload made of the records the page hands over: what each field list
// marks for the server, and nothing else.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "community/sync.h"
#include "core/match_record.h"
#include "core/settings.h"

namespace rookbook {
namespace {

using nlohmann::json;

std::vector<std::string> keys_of(const json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

// A record as get_match_history writes it.
json written_record() {
  MatchRecord m;
  m.game_id = 9001;
  m.game_mode = "CLASSIC";
  m.game_type_label = "Custom Game";
  m.duration_minutes = 31.5;
  m.timestamp = 1'765'000'000'000;
  m.player.kills = 7;
  ParticipantRecord p;
  p.summoner_name = "Ann#EUW";
  p.items = {3078, 6672};
  p.perks = {8112};
  p.double_kills = 2;
  p.rating = 7.5;
  p.is_mvp = true;
  m.participants = {p, ParticipantRecord{}};
  return json::parse(to_json({m}))[0];
}

TEST(Upload, KeepsWhatTheListsMarkForTheServer) {
  const json upload = upload_document({{"matches", {written_record()}}, {"synced_at", "2026-12-17T10:00:00.000Z"}});
  EXPECT_EQ(keys_of(upload), (std::vector<std::string>{"matches", "synced_at"}));
  const json& match = upload["matches"][0];
  EXPECT_EQ(keys_of(match), (std::vector<std::string>{"duration_minutes", "game_id", "game_mode", "participants", "timestamp"}));
  EXPECT_EQ(match["game_id"], 9001);
  const json& p = match["participants"][0];
  EXPECT_EQ(p.size(), 40u) << p.dump();
  for (const char* left_out : {"kda", "rating", "is_mvp", "is_ace"}) EXPECT_FALSE(p.contains(left_out)) << left_out;
  EXPECT_EQ(p["summoner_name"], "Ann#EUW");
  EXPECT_EQ(p["items"], json({3078, 6672}));
  EXPECT_EQ(p["double_kills"], 2);
  EXPECT_EQ(match["participants"][1]["gold_spent"], 0);
}

TEST(Upload, RulesOnWhatARecordHolds) {
  struct Case {
    const char* name;
    json participant;
    const char* field;
    json sent;  // null: left out
  };
  const std::vector<Case> cases{
      {"as is, whatever it is", {{"champion", 12}}, "champion", 12},
      {"as is, missing: left out", json::object(), "champion", nullptr},
      {"zero default, a number", {{"penta_kills", 1}}, "penta_kills", 1},
      {"zero default, a fraction", {{"gold_spent", 0.5}}, "gold_spent", 0.5},
      {"zero default, missing", json::object(), "gold_spent", 0},
      {"zero default, null", {{"gold_spent", nullptr}}, "gold_spent", 0},
      {"zero default, text", {{"gold_spent", "12"}}, "gold_spent", 0},
      {"ids, only those above 0", {{"perks", {0, 8112, -1, "9", 8008}}}, "perks", {8112, 8008}},
      {"ids, not a list", {{"augments", "x"}}, "augments", json::array()},
      {"ids, missing", json::object(), "items", json::array()},
  };
  for (const Case& c : cases) {
    const json upload = upload_document({{"matches", {{{"participants", {c.participant}}}}}});
    const json& p = upload["matches"][0]["participants"][0];
    if (c.sent.is_null()) {
      EXPECT_FALSE(p.contains(c.field)) << c.name;
    } else {
      EXPECT_EQ(p[c.field], c.sent) << c.name;
    }
  }
}

TEST(Upload, APracticeToolSessionIsLeftOut) {
  json practice = written_record();
  practice["game_mode"] = "PRACTICETOOL";
  practice["game_id"] = 9002;
  const json upload = upload_document({{"matches", {practice, written_record(), practice}}});
  ASSERT_EQ(upload["matches"].size(), 1u);
  EXPECT_EQ(upload["matches"][0]["game_id"], 9001);
}

TEST(Upload, AnUploadStaysAsItIs) {
  const json once = upload_document({{"matches", {written_record()}}, {"synced_at", "x"}});
  EXPECT_EQ(upload_document(once), once);
}

TEST(Upload, APayloadOfAnotherShapeIsSentAsItIs) {
  for (const json& payload : {json(nullptr), json(3), json{{"b", 1}, {"a", 2}}, json{{"matches", "x"}},
                              json{{"matches", {1, "two", nullptr}}}}) {
    EXPECT_EQ(upload_document(payload), payload) << payload.dump();
  }
  EXPECT_EQ(upload_document({{"matches", {{{"participants", "x"}}}}})["matches"][0]["participants"], json::array());
  const auto text = prepare_upload(json{{"b", 1}, {"a", 2}});
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(text.value().body, R"({"a":2,"b":1})");
  EXPECT_EQ(text.value().key_list, R"(Some(["a", "b"]))");
  EXPECT_EQ(prepare_upload(nullptr).value().body, "null");
}

// A participant that is not an object is no record of ours: it goes as it
// came, beside the records written from their fields.
TEST(Upload, AParticipantOfAnotherShapeIsSentAsItIs) {
  const json foreign = json::array({7, -0.5, "Ann", nullptr, true, json::array({3, json{{"b", 1}, {"a", 2}}}),
                                    json::array()});
  json participants = foreign;
  participants.push_back(json{{"kills", 3}, {"unknown", 1}});
  const json upload = upload_document({{"matches", {{{"game_id", 1}, {"participants", participants}}}}});
  const json& sent = upload["matches"][0]["participants"];
  ASSERT_EQ(sent.size(), foreign.size() + 1);
  for (std::size_t i = 0; i < foreign.size(); ++i) EXPECT_EQ(sent[i], foreign[i]) << i;
  // An object is still a record, written from its fields.
  EXPECT_EQ(sent.back()["kills"], 3);
  EXPECT_EQ(sent.back()["gold_spent"], 0);
  EXPECT_FALSE(sent.back().contains("unknown"));
}

// The page names the signed-in player beside the games; the name goes as it
// came, among the upload's members in their order.
TEST(Upload, ThePlayerGoesAsItCame) {
  const auto text = prepare_upload(
      {{"synced_at", "x"}, {"player", "6f1c2a8e-3b7d-5e90-a4c1-2d8f7b6e9a01"}, {"matches", {written_record()}}});
  ASSERT_TRUE(text.ok());
  const json sent = json::parse(text.value().body);
  EXPECT_EQ(keys_of(sent), (std::vector<std::string>{"matches", "player", "synced_at"}));
  EXPECT_EQ(sent["player"], "6f1c2a8e-3b7d-5e90-a4c1-2d8f7b6e9a01");
  EXPECT_EQ(text.value().key_list, R"(Some(["matches", "player", "synced_at"]))");
  EXPECT_EQ(text.value().document, sent);
}

// What the server's answer says it would not keep: read strictly, and only of
// the games the upload carried.
TEST(Upload, TheGamesTheAnswerRefuses) {
  const json upload = upload_document({{"matches", {{{"game_id", 11}}, {{"game_id", 12}}, {{"game_id", 13}}}}});
  const std::string kept = "no reason given";
  const struct {
    const char* name;
    std::string answer;
    std::vector<std::pair<std::int64_t, std::string>> refused;
  } cases[] = {
      {"an older server's answer", R"({"new":3,"received":3,"status":"ok"})", {}},
      {"none refused", R"({"new":3,"received":3,"refused":[],"status":"ok"})", {}},
      {"one refused", R"({"new":2,"received":3,"refused":[{"game_id":12,"reason":"Not a game of this group"}]})",
       {{12, "Not a game of this group"}}},
      {"in the answer's order",
       R"({"refused":[{"game_id":13,"reason":"b"},{"game_id":11,"reason":"a"}]})", {{13, "b"}, {11, "a"}}},
      {"a game the upload did not carry", R"({"refused":[{"game_id":99,"reason":"x"}]})", {}},
      {"a game named twice counts once", R"({"refused":[{"game_id":12,"reason":"a"},{"game_id":12,"reason":"b"}]})",
       {{12, "a"}}},
      {"an id that is no integer",
       R"({"refused":[{"game_id":"12","reason":"a"},{"game_id":12.5},{"game_id":true},{"reason":"a"}]})", {}},
      {"an id past 64 bits", R"({"refused":[{"game_id":18446744073709551628,"reason":"a"}]})", {}},
      {"entries that are no objects", R"({"refused":[12,"12",null,[12]]})", {}},
      {"refused not a list", R"({"refused":{"game_id":12,"reason":"a"}})", {}},
      {"refused null", R"({"refused":null})", {}},
      {"a reason that is no text", R"({"refused":[{"game_id":11,"reason":{"text":"a"}},{"game_id":12}]})",
       {{11, kept}, {12, kept}}},
      {"a reason of blanks", R"({"refused":[{"game_id":11,"reason":" \r\n "}]})", {{11, kept}}},
      {"a reason on one line", R"({"refused":[{"game_id":11,"reason":"two\nlines\u001b[2J <b>bold</b>"}]})",
       {{11, "two lines [2J <b>bold</b>"}}},
      {"a long reason", R"({"refused":[{"game_id":11,"reason":")" + std::string(1000, 'r') + R"("}]})",
       {{11, std::string(197, 'r') + "\xE2\x80\xA6"}}},
      {"not JSON", "ok", {}},
      {"empty", "", {}},
      {"not an object", R"([{"game_id":11}])", {}},
      {"nested past the bound", R"({"refused":[{"game_id":11,"reason":"x"}],"x":)" + std::string(200, '[') +
                                    std::string(200, ']') + "}",
       {}},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<std::int64_t, std::string>> got;
    for (const RefusedGame& r : refused_games(c.answer, upload)) got.emplace_back(r.game_id, r.reason);
    EXPECT_EQ(got, c.refused) << c.name;
  }
  EXPECT_TRUE(refused_games(R"({"refused":[{"game_id":1}]})", json(nullptr)).empty()) << "an upload of no games";
  // A game the upload carried twice is one game: refused once.
  const json twice = upload_document({{"matches", {{{"game_id", 12}}, {{"game_id", 12}}}}});
  EXPECT_EQ(refused_games(R"({"refused":[{"game_id":12,"reason":"a"},{"game_id":12,"reason":"b"}]})", twice).size(), 1u);
}

// What the page says it sends is what sync_data sends: the bytes of the text.
TEST(Upload, TheSizeIsOfTheTextSent) {
  Settings settings;
  const CommandContext context{settings, {}};
  for (const json& payload : {json{{"matches", {written_record()}}, {"synced_at", "x"}}, json(nullptr),
                              json{{"name", "\u00e9\u6771"}}}) {
    const CommandOutput size = upload_size(payload, context);
    ASSERT_TRUE(size.ok()) << size.error();
    EXPECT_EQ(size.value(), std::to_string(prepare_upload(payload).value().body.size())) << payload.dump();
  }
  // {"name":"é東"}: é is two bytes, 東 three.
  EXPECT_EQ(upload_size(json{{"name", "\u00e9\u6771"}}, context).value(), "16") << "bytes, not characters";
}

}  // namespace
}  // namespace rookbook
