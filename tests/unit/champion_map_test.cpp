#include "ddragon/champion_map.h"

#include <gtest/gtest.h>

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
  const ChampionMap map = parse_champion_table(table);
  const ChampionMap expected{{7, "Beta"}, {8, "Plus"}, {-9, "Minus"}, {-2147483648, "Small"}, {238, "Zed"}};
  EXPECT_EQ(map, expected) << "members in name order: Beta files 7 after Alpha";
  EXPECT_TRUE(parse_champion_table(json::object()).empty());
  EXPECT_TRUE(parse_champion_table({{"data", json::array()}}).empty());
  EXPECT_TRUE(parse_champion_table(json::array()).empty());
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

}  // namespace
}  // namespace rookbook
