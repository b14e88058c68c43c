#include "ddragon/champion_map.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "core/settings.h"

namespace rookbook {
namespace {

using nlohmann::json;

TEST(GameVersion, FirstTextOfANonEmptyArrayOfTexts) {
  const struct {
    const char* body;
    const char* version;
  } cases[] = {
      {R"(["15.1.1","14.24.1","lolpatch_7.20"])", "15.1.1"},
      {"[]", "14.24.1"},
      {R"(["15.1.1",7])", "14.24.1"},
      {R"(["15.1.1",null])", "14.24.1"},
      {"<html><body>404 Not Found</body></html>", "14.24.1"},
      {R"({"versions":["15.1.1"]})", "14.24.1"},
      {"", "14.24.1"},
      {R"([""])", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(pick_game_version(c.body), c.version) << c.body;
  // A list nested past the documents' bound is no list at all.
  EXPECT_EQ(pick_game_version("[" + std::string(100000, '[') + std::string(100000, ']') + "]"), "14.24.1");
}

TEST(ChampionTable, KeyRules) {
  const json table = {{"data",
                       {{"Alpha", {{"key", "7"}}},
                        {"Plus", {{"key", "+8"}}},
                        {"Minus", {{"key", "-9"}}},
                        {"Letters", {{"key", "7a"}}},
                        {"Empty", {{"key", ""}}},
                        {"Sign", {{"key", "+"}}},
                        {"Big", {{"key", "2147483648"}}},
                        {"Small", {{"key", "-2147483648"}}},
                        {"Number", {{"key", 10}}},
                        {"Blank", {{"key", " 11"}}},
                        {"NoKey", {{"id", "NoKey"}}},
                        {"Zed", {{"key", "238"}}},
                        {"Beta", {{"key", "7"}}}}}};
  const ChampionMap map = parse_champion_table(table).ids;
  const ChampionMap expected{{7, "Beta"}, {8, "Plus"}, {-9, "Minus"}, {-2147483648, "Small"}, {238, "Zed"}};
  EXPECT_EQ(map, expected) << "members in name order: Beta files 7 after Alpha";
  for (const json& nothing : {json::object(), json{{"data", json::array()}}, json::array()}) {
    const ChampionTable parsed = parse_champion_table(nothing);
    EXPECT_TRUE(parsed.ids.empty()) << nothing;
    EXPECT_TRUE(parsed.names.empty()) << nothing;
  }
}

TEST(ChampionTable, DisplayNamesFallBackToTheIdentifier) {
  const struct {
    const char* id;
    json name;  // null: no "name" member
    std::string shown;
  } cases[] = {
      {"MonkeyKing", "Wukong", "Wukong"},
      {"Chogath", "Cho'Gath", "Cho'Gath"},
      {"Nunu", "Nunu & Willump", "Nunu & Willump"},
      {"DrMundo", "Dr. Mundo", "Dr. Mundo"},
      {"Belveth", "Bel'Veth", "Bel'Veth"},
      {"Markup", "<b>Bold</b>", "<b>Bold</b>"},  // text, shown as it is
      {"Accented", "Ka\xc3\xaf'Sa", "Ka\xc3\xaf'Sa"},
      {"NoName", nullptr, "NoName"},
      {"NumberName", 62, "NumberName"},
      {"ObjectName", json{{"en", "Wukong"}}, "ObjectName"},
      {"EmptyName", "", "EmptyName"},
      {"LongestAllowed", std::string(kMaxChampionNameBytes, 'x'), std::string(kMaxChampionNameBytes, 'x')},
      {"Overlong", std::string(kMaxChampionNameBytes + 1, 'x'), "Overlong"},
      {"Huge", std::string(1 << 20, 'x'), "Huge"},
      {"LineBreak", "Wu\nkong", "LineBreak"},
      {"Escape", "\x1b[2JWukong", "Escape"},
  };
  json data = json::object();
  int key = 1;
  for (const auto& c : cases) {
    json entry = {{"id", c.id}, {"key", std::to_string(key++)}};
    if (!c.name.is_null()) entry["name"] = c.name;
    data[c.id] = entry;
  }
  // An entry the map cannot file gives no name either.
  data["Keyless"] = {{"id", "Keyless"}, {"name", "Keyless One"}};
  const ChampionTable parsed = parse_champion_table({{"data", data}});
  EXPECT_EQ(parsed.names.size(), std::size(cases));
  for (const auto& c : cases) {
    const auto it = parsed.names.find(c.id);
    ASSERT_NE(it, parsed.names.end()) << c.id;
    EXPECT_EQ(it->second, c.shown) << c.id;
  }
  EXPECT_EQ(parsed.names.count("Keyless"), 0u);
  EXPECT_EQ(parsed.ids.at(1), "MonkeyKing") << "the map keeps the identifier";
}

TEST(ChampionName, FallsBackUntilStoredThenStaysFixed) {
  EXPECT_EQ(champion_name(7), "Champion7");
  EXPECT_EQ(champion_name(-3), "Champion-3");
  ASSERT_TRUE(store_champion_map({{7, "Alpha"}}));
  EXPECT_EQ(champion_name(7), "Alpha");
  EXPECT_EQ(champion_name(-3), "Champion-3");
  EXPECT_FALSE(store_champion_map({{7, "Other"}})) << "a second store is discarded";
  EXPECT_EQ(champion_name(7), "Alpha");
}

// get_champion_names waits for the table a bounded time, and never past the
// program's closing; once the table is stored it answers every name.
TEST(ChampionNames, WaitsForTheStoreThenAnswersTheNames) {
  if (champion_map_stored()) GTEST_SKIP() << "needs a process of its own";
  using namespace std::chrono_literals;
  using Clock = std::chrono::steady_clock;
  const Settings settings;

  std::stop_source closing;
  closing.request_stop();
  auto started = Clock::now();
  EXPECT_FALSE(wait_for_champion_map(10s, closing.get_token()));
  const CommandOutput closed = get_champion_names(CommandContext{settings, closing.get_token()});
  EXPECT_LT(Clock::now() - started, 1s) << "the closing ends the wait";
  ASSERT_TRUE(closed.ok());
  EXPECT_EQ(closed.value(), R"({"names":{},"loaded":false})");

  started = Clock::now();
  EXPECT_FALSE(wait_for_champion_map(50ms, {}));
  EXPECT_GE(Clock::now() - started, 50ms);

  std::thread loader([] {
    std::this_thread::sleep_for(100ms);
    store_champion_map({{62, "MonkeyKing"}, {20, "Nunu"}, {31, "Chogath"}},
                       {{"MonkeyKing", "Wukong"}, {"Nunu", "Nunu & Willump"}, {"Chogath", "Cho'Gath"},
                        {"Quoted", "\"Q\" \\ <b>"}});
  });
  started = Clock::now();
  const CommandOutput out = get_champion_names(CommandContext{settings, {}});
  const auto waited = Clock::now() - started;
  loader.join();
  EXPECT_LT(waited, kChampionNamesPatience) << "the store ends the wait";
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out.value(),
            R"({"names":{"Chogath":"Cho'Gath","MonkeyKing":"Wukong","Nunu":"Nunu & Willump",)"
            R"("Quoted":"\"Q\" \\ <b>"},"loaded":true})");
  EXPECT_EQ(champion_name(62), "MonkeyKing") << "records keep the identifier";
  EXPECT_TRUE(wait_for_champion_map(0ms, {}));
}

}  // namespace
}  // namespace rookbook
