// Following the League Client as the window does, against a stand-in client
// that misbehaves: how often it is tried again, what reaches the page, and a
// failure that never stops the following.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/settings.h"
#include "lcu/watcher.h"
#include "support/stand_in.h"

namespace rookbook {
namespace {

using testing_support::LcuStandIn;
using namespace std::chrono_literals;

// The page's events as they were sent, safe to read from the test's thread.
class PageEvents {
 public:
  EventSink sink() {
    return [this](std::string_view name, std::string payload) {
      {
        std::lock_guard lock(mutex_);
        if (throw_next_) {
          throw_next_ = false;
          throw std::runtime_error("the page is gone for a moment");
        }
        events_.emplace_back(std::string(name), nlohmann::json::parse(payload));
      }
      changed_.notify_all();
    };
  }
  void throw_next() {
    std::lock_guard lock(mutex_);
    throw_next_ = true;
  }
  std::vector<nlohmann::json> named(const std::string& name) {
    std::lock_guard lock(mutex_);
    std::vector<nlohmann::json> out;
    for (const auto& [n, payload] : events_) {
      if (n == name) out.push_back(payload);
    }
    return out;
  }
  // The times the stream opened, as the page hears it.
  std::vector<nlohmann::json> connects() {
    std::vector<nlohmann::json> out;
    for (const auto& status : named("lcu-status")) {
      if (status["connected"] == true) out.push_back(status);
    }
    return out;
  }
  bool wait_named(const std::string& name, std::size_t n, std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, bound, [&] {
      return static_cast<std::size_t>(std::count_if(events_.begin(), events_.end(),
                                                    [&](const auto& e) { return e.first == name; })) >= n;
    });
  }
  bool wait_connects(std::size_t n, std::chrono::milliseconds bound = 10s) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, bound, [&] {
      std::size_t seen = 0;
      for (const auto& [name, payload] : events_) seen += name == "lcu-status" && payload["connected"] == true;
      return seen >= n;
    });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool throw_next_ = false;
  std::vector<std::pair<std::string, nlohmann::json>> events_;
};

class Following : public ::testing::Test {
 protected:
  void start_client(const std::string& stream_mode, bool signed_out = false) {
    LcuStandIn::Options options;
    options.stream_mode = stream_mode;
    options.signed_out = signed_out;
    lcu_ = std::make_unique<LcuStandIn>(options);
    lcu_->put("current-summoner.json", {{"gameName", "Nightowl"}, {"tagLine", "EUW"}, {"puuid", "p"}});
    lcu_->start();
    settings_.lcu_ca_file = lcu_->ca_file().string();
  }
  void follow() {
    follower_ = std::jthread([this](std::stop_token stop) { follow_league_client(settings_, stop, page_.sink()); });
  }

  std::unique_ptr<LcuStandIn> lcu_;
  Settings settings_;
  PageEvents page_;
  std::jthread follower_;  // last: stops before the rest goes
};

// A client that drops each stream right after the upgrade is tried again
// after 1, 2 and 4 seconds, not every second, and it stays the same client.
TEST_F(Following, AStreamDroppedAtOnceWaitsLongerEachTime) {
  start_client("drop-after-upgrade");
  follow();
  std::this_thread::sleep_for(8s);
  const auto connects = page_.connects();
  EXPECT_GE(connects.size(), 3u);
  EXPECT_LE(connects.size(), 5u);  // tries at 0, 1, 3 and 7 s; a try a second made 8
  for (const auto& c : connects) EXPECT_EQ(c["client"], connects.front()["client"]);
}

// The same "EndOfGame" thousands of times a second, from the upgrade on, is
// one phase change and one ended game.
TEST_F(Following, AFloodOfOnePhaseIsActedOnOnce) {
  start_client("flood");
  follow();
  ASSERT_TRUE(page_.wait_connects(1));
  std::this_thread::sleep_for(2s);
  EXPECT_EQ(page_.named("game-ended").size(), 1u);
  ASSERT_EQ(page_.named("gameflow-phase").size(), 1u);
  EXPECT_EQ(page_.named("gameflow-phase")[0]["phase"], "EndOfGame");
  ASSERT_TRUE(lcu_->control("/_test/stream-mode", "normal"));
  std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(lcu_->control("/_test/phase", "Lobby"));
  ASSERT_TRUE(lcu_->control("/_test/phase", "EndOfGame"));
  // A new game is a change again; it comes after what the flood left in the
  // socket's buffers, which a sanitized build takes its time over.
  ASSERT_TRUE(page_.wait_named("game-ended", 2, 90s));
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(page_.named("game-ended").size(), 2u);
}

// A peer closed as misbehaving waits like a failed try; once it behaves, the
// stream is followed again.
TEST_F(Following, AMisbehavingPeerIsTriedAgainWithBackoff) {
  start_client("ping-flood");
  follow();
  std::this_thread::sleep_for(5s);
  EXPECT_LE(page_.connects().size(), 3u);  // at 0, 1 and 3 s
  ASSERT_TRUE(lcu_->control("/_test/stream-mode", "normal"));
  const std::size_t before = page_.connects().size();
  ASSERT_TRUE(page_.wait_connects(before + 1, 8s));
}

// A client started before its player signs in: the summoner and the login
// session both say so when the player does, and the page hears it once; a
// player signing in again without signing out is no news either.
TEST_F(Following, APlayerSigningInIsToldOnce) {
  start_client("", true);
  follow();
  ASSERT_TRUE(page_.wait_connects(1));
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(page_.named("lcu-signed-in").empty()) << "nobody signed in yet";
  ASSERT_TRUE(lcu_->control("/_test/sign-in"));
  ASSERT_TRUE(page_.wait_named("lcu-signed-in", 1, 5s));
  ASSERT_TRUE(lcu_->control("/_test/sign-in"));
  std::this_thread::sleep_for(500ms);
  const auto told = page_.named("lcu-signed-in");
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0], (nlohmann::json{{"signed_in", true}}));
  EXPECT_TRUE(page_.named("gameflow-phase").empty());
}

// What the player's events say, as the client words them: signed in, signed
// out, or nothing the page is told (another state's name, too long to be one).
TEST_F(Following, ThePlayersEventsAreReadAsTheClientWritesThem) {
  start_client("");
  follow();
  ASSERT_TRUE(page_.wait_connects(1));
  const std::string summoner = "OnJsonApiEvent_lol-summoner_v1_current-summoner";
  const std::string session = "OnJsonApiEvent_lol-login_v1_session";
  auto event = [](const std::string& name, const std::string& type, const nlohmann::json& data) {
    return nlohmann::json::array({8, name, {{"data", data}, {"eventType", type}, {"uri", "/"}}}).dump();
  };
  struct Step {
    std::string message;
    std::vector<bool> told;  // everything told so far
  };
  const std::vector<Step> steps{
      {event(session, "Update", {{"state", "IN_PROGRESS"}}), {false}},
      {event(session, "Update", {{"state", std::string(65, 'S')}}), {false}},
      {event(summoner, "Update", {{"puuid", std::string(129, 'p')}}), {false}},
      {event(summoner, "Update", {{"puuid", "p"}}), {false, true}},
      {event(session, "Update", {{"state", "SUCCEEDED"}}), {false, true}},
      {event(summoner, "Update", "not a summoner"), {false, true}},
      {event(summoner, "Delete", nullptr), {false, true, false}},
      {event(session, "Update", {{"state", "SUCCEEDED"}}), {false, true, false, true}},
      {event(session, "Delete", {{"state", "SUCCEEDED"}}), {false, true, false, true, false}},
  };
  for (const Step& step : steps) {
    ASSERT_TRUE(lcu_->control("/_test/publish", step.message));
    ASSERT_TRUE(page_.wait_named("lcu-signed-in", step.told.size(), 5s)) << step.message;
    std::this_thread::sleep_for(150ms);
    std::vector<bool> told;
    for (const auto& e : page_.named("lcu-signed-in")) told.push_back(e["signed_in"].get<bool>());
    EXPECT_EQ(told, step.told) << step.message;
  }
}

// A failure inside the following (here the page's end of it) is reported,
// and the following goes on: the page still learns the client is there.
TEST_F(Following, AFailureNeverEndsTheFollowing) {
  start_client("");
  page_.throw_next();
  follow();
  ASSERT_TRUE(page_.wait_connects(1));
  ASSERT_TRUE(lcu_->control("/_test/phase", "EndOfGame"));
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(page_.named("game-ended").size(), 1u);
}

}  // namespace
}  // namespace rookbook
