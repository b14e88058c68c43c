/*
 * Checks which participant of a game is taken as the player. Each participant carries a number "n"
 * that found() reads back, so a test can tell which one was chosen. A match by identity or puuid
 * is preferred, and the first participant stands in when nothing matches.
 */
#include "matches/match_history.h"

#include <gtest/gtest.h>

#include "support/documents.h"

namespace rookbook {
namespace {

using nlohmann::json;

// The "n" of the participant found for the player, or -1 when none is.
std::int64_t found(const json& entry, std::string_view account, std::string_view puuid) {
  const FastDocument doc = testing_support::fast_document(entry);
  const auto p = find_player_participant(doc.root(), account, puuid);
  return p ? json_int(*p, "n", 0) : -1;
}

TEST(FindPlayerParticipant, Cases) {
  const json two_by_puuid = {{"participants", {{{"puuid", "x"}, {"n", 1}}, {{"puuid", "me"}, {"n", 2}}}}};
  EXPECT_EQ(found(two_by_puuid, "1", "me"), 2);
  const json two_unknown = {{"participants", {{{"n", 1}}, {{"n", 2}}}}};
  EXPECT_EQ(found(two_unknown, "1", "me"), 1);
  const json single = {{"participants", {{{"n", 7}}}}};
  EXPECT_EQ(found(single, "", ""), 7);
  // An empty list, a value that is not an array and an absent member all mean that there is nobody
  // to fall back to.
  EXPECT_EQ(found({{"participants", json::array()}}, "1", "me"), -1);
  EXPECT_EQ(found({{"participants", json::object()}}, "1", "me"), -1);
  EXPECT_EQ(found(json::object(), "1", "me"), -1);

  const json by_identity = {
      {"participants", {{{"participantId", 1}, {"n", 1}}, {{"participantId", 2}, {"n", 2}}, {{"participantId", 3}, {"n", 3}}}},
      {"participantIdentities",
       {{{"participantId", 9}, {"player", {{"puuid", "me"}}}},  // no participant 9: next identity
        {{"participantId", 3}, {"player", {{"currentAccountId", "42"}}}}}}};
  // The first identity matches by puuid but points at no participant; the second matches by
  // currentAccountId and leads to participant 3.
  EXPECT_EQ(found(by_identity, "42", "me"), 3);
  // accountId is compared as text: a number never matches.
  const json account_number = {
      {"participants", {{{"participantId", 1}, {"n", 1}}, {{"participantId", 2}, {"n", 2}}}},
      {"participantIdentities", {{{"participantId", 2}, {"player", {{"accountId", 42}}}}}}};
  EXPECT_EQ(found(account_number, "42", "me"), 1);
  // A matching identity without a usable number skips the game.
  for (const json& bad : {json(nullptr), json(2.0), json("2"), json(9223372036854775808ULL)}) {
    json entry = {{"participants", {{{"participantId", 2}, {"puuid", "me"}}, {{"n", 0}}}},
                  {"participantIdentities", {{{"participantId", bad}, {"player", {{"puuid", "me"}}}}}}};
    // Either participant would read as 0 here, so -1 shows that neither the puuid on the
    // participant nor the first-participant fallback was used.
    EXPECT_EQ(found(entry, "", "me"), -1) << bad.dump();
  }
}

}  // namespace
}  // namespace rookbook
