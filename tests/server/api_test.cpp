// The server's answers apart from sockets: which encodings a client takes.

#include <gtest/gtest.h>

#include "server/api.h"
#include "server/games.h"
#include "server/rate_limit.h"
#include "server/tokens.h"
#include "support/files.h"

namespace rookbook::server {
namespace {

TEST(Encoding, WhoTakesGzip) {
  const struct {
    const char* header;
    bool gzip;
  } cases[] = {
      {"", false},
      {"gzip", true},
      {"deflate, gzip, br, zstd", true},  // libcurl's list
      {"GZIP", true},
      {"br;q=1.0, gzip;q=0.8", true},
      {"gzip;q=0", false},
      {"gzip; q=0.000", false},
      {"gzip;q=0.001", true},
      {"*", true},
      {"*;q=0", false},
      {"identity", false},
      {"x-gzip-not", false},
      {",,,", false},
  };
  for (const auto& c : cases) EXPECT_EQ(accepts_gzip(c.header), c.gzip) << c.header;
}

// The statistics are remade from the games kept in memory after each upload
// that changed the record: always the document a fresh read of the database
// makes, as games come, leave for a conflict, and come back.
TEST(Statistics, KeptInMemoryAsTheDatabaseHasThem) {
  using testing_support::five_against_five;
  using testing_support::game;
  using testing_support::upload;
  constexpr std::int64_t kStart = 1765000000000;
  const auto dir = testing_support::make_temp_dir("rookbook-api-");
  {
    Store store(dir / "group.db");
    // Three players of game 1, each with a token of their own.
    ASSERT_TRUE(store.add_member("alice", hash_token("alice-token")));
    ASSERT_TRUE(store.add_member("bob", hash_token("bob-token")));
    ASSERT_TRUE(store.add_member("carol", hash_token("carol-token"), "A3#EUW"));
    Api api(store, CountRule::kFiveVersusFiveAndDuels);
    const auto stats = [&](Api& a) { return a.answer("GET", "/api/stats", "Bearer alice-token", "", "").body; };
    const auto afresh = [&] {
      Api other(store, CountRule::kFiveVersusFiveAndDuels);
      return stats(other);
    };
    // Each upload is taken whole.
    const auto sync = [&](const std::string& token, const std::vector<nlohmann::json>& games, const std::string& player) {
      const Answer a = api.answer("POST", "/api/sync", "Bearer " + token, "", upload(games, player).dump());
      EXPECT_EQ(nlohmann::json::parse(a.body)["refused"], nlohmann::json::array()) << a.body;
      return a.status;
    };
    const nlohmann::json first = game(1, five_against_five("A"), "CLASSIC", kStart + 300);
    ASSERT_EQ(sync("alice-token", {first}, "A1#EUW"), 200u);
    const std::string one = stats(api);
    EXPECT_EQ(one, afresh());
    // Bob's copy of game 1 says otherwise, and comes with a new game 2,
    // older: game 1 is in conflict, and leaves the record.
    ASSERT_EQ(sync("bob-token",
                   {game(1, five_against_five("A", false), "CLASSIC", kStart + 300),
                    game(2, five_against_five("A", false), "CLASSIC", kStart + 100)},
                   "A2#EUW"),
              200u);
    const std::string two = stats(api);
    EXPECT_NE(two, one);
    EXPECT_EQ(two, afresh());
    EXPECT_EQ(nlohmann::json::parse(two)["stored_games"], 1);
    // Carol's copy agrees with Alice's: game 1 counts again. And a duel.
    ASSERT_EQ(sync("carol-token", {first}, "A3#EUW"), 200u);
    ASSERT_EQ(sync("alice-token", {game(3, {{"A1#EUW", 100, true}, {"A2#EUW", 200, false}}, "CLASSIC", kStart + 900)},
                   "A1#EUW"),
              200u);
    const std::string three = stats(api);
    EXPECT_EQ(three, afresh());
    const auto doc = nlohmann::json::parse(three);
    EXPECT_EQ(doc["stored_games"], 3);
    EXPECT_EQ(doc["total_games"], 2);
    EXPECT_EQ(doc["duels"]["total_games"], 1);
    // A copy that agrees changes no record: the same document.
    ASSERT_EQ(sync("bob-token", {game(3, {{"A1#EUW", 100, true}, {"A2#EUW", 200, false}}, "CLASSIC", kStart + 900)},
                   "A2#EUW"),
              200u);
    EXPECT_EQ(stats(api), three);
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

TEST(RateLimit, AMinutesWorthThenEvenlyRefilled) {
  using namespace std::chrono_literals;
  const RateLimit::Clock::time_point t0{};
  RateLimit limit(3);  // one request every 20 s, three at once
  const struct {
    std::chrono::milliseconds at;
    std::int64_t member;
    std::int64_t wait;  // 0: taken
  } steps[] = {
      {0ms, 1, 0},      {0ms, 1, 0},      {0ms, 1, 0},
      {0ms, 1, 20},     // the bucket is empty: one comes back in 20 s
      {0ms, 2, 0},      // another member has a bucket of its own
      {5000ms, 1, 15},  // a refusal takes nothing
      {19999ms, 1, 1},  // whole seconds, never 0 while refused
      {20000ms, 1, 0},  {20000ms, 1, 20},
      {600000ms, 1, 0},  {600000ms, 1, 0}, {600000ms, 1, 0},  // a long pause fills it to three, no more
      {600000ms, 1, 20},
  };
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    EXPECT_EQ(limit.take(steps[i].member, t0 + steps[i].at), steps[i].wait) << "step " << i;
  }
  // A clock read late by another thread does not refill or fail.
  EXPECT_EQ(limit.take(1, t0 + 599000ms), 20);

  RateLimit none(0);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(none.take(7, t0), 0);
}

TEST(RateLimit, BoundedInMembers) {
  RateLimit limit(1);
  const RateLimit::Clock::time_point t0{};
  for (std::int64_t m = 0; m < static_cast<std::int64_t>(RateLimit::kMaxMembers) * 3; ++m) {
    ASSERT_EQ(limit.take(m, t0), 0) << m;
  }
  // The last members' buckets are kept.
  EXPECT_GT(limit.take(static_cast<std::int64_t>(RateLimit::kMaxMembers) * 3 - 1, t0), 0);
}

}  // namespace
}  // namespace rookbook::server
