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
