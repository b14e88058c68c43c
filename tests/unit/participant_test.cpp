/*
 * Checks how a participant and its game become a record, going through the same JSON output that
 * readers of the record get. Each table case supplies the two documents as nlohmann values; the
 * test converts them to FastDocument, builds and writes the record, then parses the text back and
 * compares only the members the case names. format_kda has a table of its own.
 */
#include "matches/participant.h"

#include <gtest/gtest.h>

#include "core/json_writer.h"
#include "support/documents.h"

namespace rookbook {
namespace {

using nlohmann::json;

// The ratio is (kills + assists) / deaths with two decimals, so 3/2/4 gives 7 / 2 = 3.50. Zero
// deaths avoid the division and print the three numbers instead, even when they are negative. In
// the last row the sum is 4294967294, which does not fit a 32-bit int, so the addition has to be
// done in a wider type.
TEST(FormatKda, Table) {
  const struct {
    int k, d, a;
    const char* text;
  } cases[] = {
      {3, 2, 4, "3.50"},   {1, 8, 0, "0.12"},  {3, 8, 0, "0.38"},    {2, 3, 0, "0.67"},
      {0, 4, 0, "0.00"},   {5, 0, 3, "Perfect (5/0/3)"},             {0, 0, 0, "Perfect (0/0/0)"},
      // Exact binary ties go to the even digit; near-ties follow the binary value.
      {5, 8, 0, "0.62"},   {7, 8, 0, "0.88"},  {1, 16, 0, "0.06"},   {3, 16, 0, "0.19"},
      {201, 200, 0, "1.00"},                   // 1.005 is stored below the tie
      {-1, 8, 0, "-0.12"}, {1, -8, 0, "-0.12"}, {-3, 0, -4, "Perfect (-3/0/-4)"},
      {2147483647, 1, 2147483647, "4294967294.00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_kda(c.k, c.d, c.a), c.text) << c.k << "/" << c.d << "/" << c.a;
  }
}

struct ParticipantCase {
  const char* name;
  json p;
  json game;
  const char* expected;  // members of the record that the case is about, as JSON
};

// GoogleTest finds this overload by argument type and prints the case name in place of the raw
// bytes of the struct.
void PrintTo(const ParticipantCase& c, std::ostream* os) { *os << c.name; }

class ParticipantTest : public ::testing::TestWithParam<ParticipantCase> {};

TEST_P(ParticipantTest, Record) {
  const ParticipantCase& c = GetParam();
  std::string text;
  JsonWriter w(text);
  const FastDocument p = testing_support::fast_document(c.p);
  const FastDocument game = testing_support::fast_document(c.game);
  write_json(w, build_participant(p.root(), game.root()));
  const json record = json::parse(text);
  const json expected = json::parse(c.expected);
  for (const auto& [key, value] : expected.items()) {
    // at() throws for an absent key, so a member missing from the record fails the case.
    EXPECT_EQ(record.at(key), value) << key;
  }
  // No case supplies a rating, summoner name or puuid, so these defaults hold for the whole table.
  EXPECT_EQ(record["rating"], 0.0);
  EXPECT_EQ(record["is_mvp"], false);
  EXPECT_EQ(record["is_ace"], false);
  EXPECT_EQ(record["summoner_name"], "");
  EXPECT_EQ(record["puuid"], "");
}

// Creep score is the sum of both minion counts, 150 + 30 = 180. Zero and negative items are
// dropped and the rest keep slot order, giving 3078, 6672, 3340; the zero perk is dropped
// likewise.
const json kStats = {{"kills", 3},     {"deaths", 2},          {"assists", 4},
                     {"win", true},    {"goldEarned", 12000},  {"totalMinionsKilled", 150},
                     {"neutralMinionsKilled", 30}, {"totalDamageDealtToChampions", 21000}, {"champLevel", 16},
                     {"item0", 3078},  {"item1", 0},           {"item2", 6672},
                     {"item3", 0},     {"item4", -5},          {"item5", 0},
                     {"item6", 3340},  {"perk0", 8010},        {"perk1", 0},
                     {"perk5", 8299},  {"perkPrimaryStyle", 8000}, {"goldSpent", 11000}};

// Puts the same numbers directly on the participant, without a "stats" member, which must read the
// same as the nested form.
json with_stats_flat() {
  json p = kStats;
  p["championId"] = 103;
  p["teamId"] = 200;
  return p;
}

// A "stats" that is present but null still counts, so the outer kills of 9 is ignored. Integers
// within 64 bits wrap to 32: 4294967496 - 4294967296 = 200, and 2147483647 + 1 creeps become
// -2147483648. Fractional, exponent or larger numbers read as 0. A boolean win decides; otherwise
// a team entry with the same numeric id and exactly "Win" is needed, and an earlier "Fail" does
// not end the search. Augments come from slots 1 to 6. An empty champion name is kept, while an
// absent one falls back to "Champion" and the id.
INSTANTIATE_TEST_SUITE_P(
    Table, ParticipantTest,
    ::testing::Values(
        ParticipantCase{"nested_stats", {{"championId", 103}, {"teamId", 200}, {"stats", kStats}}, json::object(),
                        R"j({"champion_id":103,"team_id":200,"win":true,"kills":3,"deaths":2,"assists":4,"cs":180,
                            "gold":12000,"damage":21000,"level":16,"items":[3078,6672,3340],"perks":[8010,8299],
                            "perk_primary_style":8000,"gold_spent":11000,"kda":"3.50","augments":[]})j"},
        ParticipantCase{"flat_stats_same_record", with_stats_flat(), json::object(),
                        R"j({"champion_id":103,"team_id":200,"win":true,"kills":3,"cs":180,"items":[3078,6672,3340],
                            "perks":[8010,8299],"kda":"3.50"})j"},
        ParticipantCase{"stats_null_reads_nothing", {{"stats", nullptr}, {"kills", 9}, {"teamId", 100}},
                        {{"teams", {{{"teamId", 100}, {"win", "Win"}}}}},
                        R"j({"kills":0,"items":[],"augments":[],"perks":[],"kda":"Perfect (0/0/0)","win":true,
                            "team_id":100})j"},
        ParticipantCase{"missing_team_is_blue", json::object(), json::object(), R"j({"team_id":100,"win":false})j"},
        ParticipantCase{"team_id_wraps", {{"teamId", 4294967496LL}}, json::object(), R"j({"team_id":200})j"},
        ParticipantCase{"win_from_teams", {{"teamId", 200}},
                        {{"teams", {{{"teamId", 200}, {"win", "Fail"}}, {{"teamId", 200}, {"win", "Win"}}}}},
                        R"j({"win":true})j"},
        ParticipantCase{"win_lower_case_does_not_count", {{"teamId", 200}},
                        {{"teams", {{{"teamId", 200}, {"win", "win"}}}}}, R"j({"win":false})j"},
        ParticipantCase{"win_team_id_as_text_does_not_count", {{"teamId", 200}},
                        {{"teams", {{{"teamId", "200"}, {"win", "Win"}}}}}, R"j({"win":false})j"},
        ParticipantCase{"boolean_win_beats_teams", {{"teamId", 100}, {"stats", {{"win", false}}}},
                        {{"teams", {{{"teamId", 100}, {"win", "Win"}}}}}, R"j({"win":false})j"},
        ParticipantCase{"numbers_fractional_and_wrapping",
                        {{"stats", {{"kills", 7.0}, {"goldEarned", 3000000000LL}, {"deaths", 1e2},
                                    {"assists", 18446744073709551615ULL}, {"totalMinionsKilled", 2147483647},
                                    {"neutralMinionsKilled", 1}}}},
                        json::object(),
                        R"j({"kills":0,"gold":-1294967296,"deaths":0,"assists":0,"cs":-2147483648})j"},
        ParticipantCase{"augments_positive_in_slot_order",
                        {{"playerAugment1", 0}, {"playerAugment2", 45}, {"playerAugment3", -1},
                         {"playerAugment6", 7}, {"playerAugment0", 99}, {"playerAugment7", 98}},
                        json::object(), R"j({"augments":[45,7]})j"},
        ParticipantCase{"empty_champion_name_is_kept", {{"championName", ""}, {"championId", 103}}, json::object(),
                        R"j({"champion":"","champion_id":103})j"},
        ParticipantCase{"champion_name_from_stats_is_not_read", {{"championId", 103}, {"stats", {{"championName", "Ahri"}}}},
                        json::object(), R"j({"champion":"Champion103"})j"},
        ParticipantCase{"champion_from_map_fallback", {{"championId", -3}}, json::object(),
                        R"j({"champion":"Champion-3"})j"}),
    [](const ::testing::TestParamInfo<ParticipantCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rookbook
