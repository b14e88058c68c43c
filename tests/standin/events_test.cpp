// The WebSocket client and the League Client's event stream against the
// stand-in client: the pinned certificate, the credentials, and every way a
// stream can go wrong ending it with a reason, never a hang.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "core/settings.h"
#include "core/websocket.h"
#include "lcu/events.h"
#include "lcu/lcu_client.h"
#include "lcu/lockfile.h"
#include "support/stand_in.h"
#include "support/stream_watch.h"

namespace rookbook {
namespace {

using testing_support::Following;
using testing_support::LcuStandIn;
using namespace std::chrono_literals;

const nlohmann::json kStreamSummoner = {{"gameName", "Nightowl"}, {"tagLine", "EUW"}, {"puuid", "p"}, {"accountId", 1}};

// What one stream saw, as the League Client's events.
class Watch : public testing_support::StreamWatch<LcuEvent> {
 public:
  LcuStreamHandlers handlers() {
    return {[this] { opened(); }, [this](const LcuEvent& e) { saw(e); }};
  }
};

class EventStream : public ::testing::Test {
 protected:
  void SetUp() override {
    lcu_.put("current-summoner.json", kStreamSummoner);
    lcu_.start();
    settings_.lcu_ca_file = lcu_.ca_file().string();
    info_ = *parse_lockfile(testing_support::read_text(lcu_.lockfile()));
  }

  std::unique_ptr<Following> follow(Watch& watch, std::chrono::milliseconds idle = 20s,
                                    std::optional<LockfileInfo> info = std::nullopt,
                                    std::optional<Settings> settings = std::nullopt) {
    auto f = std::make_unique<Following>();
    f->end = std::async(std::launch::async, [=, this, &watch, stop = f->stop.get_token()] {
      return follow_lcu_events(info.value_or(info_), settings.value_or(settings_),
                               {std::string(kGameflowPhaseEvent)}, watch.handlers(), stop, idle);
    });
    return f;
  }

  // The stand-in's stream reached as the program reaches it, for run_websocket itself.
  WebSocketConfig pinned_config() {
    std::string reason;
    auto trust = lcu_trust(settings_, reason);
    EXPECT_TRUE(trust.has_value()) << reason;
    WebSocketConfig config;
    config.port = info_.port;
    config.authorization = authorization(info_);
    if (trust) config.trust = std::move(*trust);
    return config;
  }

  LcuStandIn lcu_;
  Settings settings_;
  LockfileInfo info_;
};

TEST_F(EventStream, PhaseChangesArriveInOrderAndStopEndsTheStream) {
  Watch watch;
  auto run = follow(watch);
  ASSERT_TRUE(watch.wait_open());
  // The subscription goes out right after the upgrade; let it land.
  std::this_thread::sleep_for(200ms);
  for (const char* phase : {"ChampSelect", "InProgress", "EndOfGame"}) ASSERT_TRUE(lcu_.control("/_test/phase", phase));
  ASSERT_TRUE(watch.wait_items(3));
  const auto events = watch.items();
  EXPECT_EQ(events[0].data, "ChampSelect");
  EXPECT_EQ(events[1].data, "InProgress");
  EXPECT_EQ(events[2].data, "EndOfGame");
  EXPECT_EQ(events[2].name, kGameflowPhaseEvent);
  EXPECT_EQ(events[2].uri, "/lol-gameflow/v1/gameflow-phase");
  EXPECT_EQ(events[2].event_type, "Update");
  run->stop.request_stop();
  const WebSocketEnd end = run->ended();
  EXPECT_TRUE(end.opened);
  EXPECT_EQ(end.reason, "");
}

TEST_F(EventStream, RefusedCredentialsAndAuthorities) {
  Watch watch;
  LockfileInfo wrong = info_;
  wrong.password = "not-the-password";
  auto refused = follow(watch, 20s, wrong);
  const WebSocketEnd end = refused->ended();
  EXPECT_FALSE(end.opened);
  EXPECT_EQ(end.reason.rfind("the upgrade failed: ", 0), 0u) << end.reason;
  EXPECT_EQ(end.reason.find(wrong.password), std::string::npos);
  EXPECT_EQ(end.reason.find(info_.password), std::string::npos);

  // The League Client's own root did not sign the stand-in's certificate.
  auto unpinned = follow(watch, 20s, std::nullopt, Settings{});
  const WebSocketEnd other = unpinned->ended();
  EXPECT_FALSE(other.opened);
  EXPECT_EQ(other.reason.rfind("the TLS handshake failed: ", 0), 0u) << other.reason;

  ASSERT_TRUE(lcu_.control("/_test/refuse-upgrade", "true"));
  auto declined = follow(watch);
  const WebSocketEnd no = declined->ended();
  EXPECT_FALSE(no.opened);
  EXPECT_EQ(no.reason.rfind("the upgrade failed: ", 0), 0u) << no.reason;
}

// Messages that are not events are passed over; the stream goes on.
TEST_F(EventStream, MalformedAndHostileMessagesArePassedOver) {
  Watch watch;
  auto run = follow(watch);
  ASSERT_TRUE(watch.wait_open());
  std::this_thread::sleep_for(200ms);
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  std::string deep_event = "[8, \"OnJsonApiEvent\", {\"data\": " + deep + "}]";
  for (const std::string& bad :
       {std::string("not json"), std::string("[8]"), std::string("[8, 1, {}]"), std::string("[8, \"x\", 5]"),
        std::string("{\"8\": 1}"), std::string("[9223372036854775808, \"x\", {}]"), deep,
        deep_event, std::string("[8, \"x\", {\"data\": \"") + std::string(1 << 20, 'a') + "\"}]"}) {
    ASSERT_TRUE(lcu_.control("/_test/publish", bad)) << bad.substr(0, 20);
  }
  ASSERT_TRUE(lcu_.control("/_test/phase", "Lobby"));
  ASSERT_TRUE(watch.wait_items(2));
  const auto events = watch.items();
  EXPECT_EQ(events.size(), 2u);  // the megabyte of text, then the phase
  EXPECT_EQ(events.back().data, "Lobby");
  run->stop.request_stop();
  EXPECT_EQ(run->ended().reason, "");
}

// Every way a stream can end leaves with a reason: dropped, silent, or a
// text frame that is not UTF-8 (which WebSocket says ends the connection).
TEST_F(EventStream, ADroppedSilentOrBrokenStreamEnds) {
  {
    SCOPED_TRACE("not UTF-8");
    Watch watch;
    auto run = follow(watch);
    ASSERT_TRUE(watch.wait_open());
    ASSERT_TRUE(lcu_.control("/_test/publish", "\xff\xfe"));
    const WebSocketEnd end = run->ended();
    EXPECT_TRUE(end.opened);
    EXPECT_EQ(end.reason.rfind("the stream ended: ", 0), 0u) << end.reason;
  }
  {
    SCOPED_TRACE("dropped");
    Watch watch;
    auto run = follow(watch);
    ASSERT_TRUE(watch.wait_open());
    ASSERT_TRUE(lcu_.control("/_test/drop-stream"));
    const WebSocketEnd end = run->ended();
    EXPECT_TRUE(end.opened);
    EXPECT_EQ(end.reason.rfind("the stream ended: ", 0), 0u) << end.reason;
  }
  {
    SCOPED_TRACE("silent");
    Watch watch;
    auto run = follow(watch, 1s);
    ASSERT_TRUE(watch.wait_open());
    ASSERT_TRUE(lcu_.control("/_test/silent", "true"));
    const WebSocketEnd end = run->ended();
    EXPECT_TRUE(end.opened);
    EXPECT_EQ(end.reason.rfind("the stream ended: ", 0), 0u) << end.reason;
  }
}

// A message past the bound ends the stream rather than filling memory.
TEST_F(EventStream, AMessagePastTheBoundEndsTheStream) {
  WebSocketConfig config = pinned_config();
  config.max_message = 1000;
  std::promise<void> opened;
  Following run;
  run.end = std::async(std::launch::async, [&, stop = run.stop.get_token()] {
    return run_websocket(config, {}, {[&] { opened.set_value(); }, nullptr}, stop);
  });
  ASSERT_EQ(opened.get_future().wait_for(10s), std::future_status::ready);
  ASSERT_TRUE(lcu_.control("/_test/publish", std::string(2000, 'x')));
  const WebSocketEnd end = run.ended();
  EXPECT_EQ(end.reason.rfind("the stream ended: ", 0), 0u) << end.reason;
}

// A peer that breaks the stream's bounds is closed as misbehaving within
// moments, and says which bound; one that only drops the stream is not.
TEST_F(EventStream, AHostilePeerIsClosedAsMisbehaving) {
  struct Case {
    const char* mode;
    bool misbehaved;
    const char* reason;
  };
  const Case cases[] = {
      {"ping-flood", true, "closed as misbehaving: the other side sent control frames faster than 20 a second"},
      {"empty-fragments", true, "closed as misbehaving: a message did not complete within 1 s"},
      {"binary", true, "closed as misbehaving: the other side sent a binary message where text was expected"},
      {"drop-after-upgrade", false, "the stream ended: "},
  };
  WebSocketConfig config = pinned_config();
  config.message_time = 1s;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    ASSERT_TRUE(lcu_.control("/_test/stream-mode", c.mode));
    const auto started = std::chrono::steady_clock::now();
    Following run;
    run.end = std::async(std::launch::async, [&, stop = run.stop.get_token()] {
      return run_websocket(config, {}, {}, stop);
    });
    const WebSocketEnd end = run.ended();
    EXPECT_TRUE(end.opened);
    EXPECT_EQ(end.misbehaved, c.misbehaved);
    EXPECT_EQ(end.reason.rfind(c.reason, 0), 0u) << end.reason;
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  }
}

// The same event over and over is one event; changing ones all arrive, and
// the stream, which breaks no bound, goes on.
TEST_F(EventStream, AFloodOfOneEventIsOneEvent) {
  {
    Watch watch;
    auto run = follow(watch);
    ASSERT_TRUE(watch.wait_open());
    ASSERT_TRUE(lcu_.control("/_test/stream-mode", "flood"));
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(lcu_.control("/_test/stream-mode", "normal"));
    std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(lcu_.control("/_test/phase", "Lobby"));
    // What the flood left in the socket's buffers comes first: a sanitized
    // build takes its time over tens of thousands of messages.
    ASSERT_TRUE(watch.wait_items(2, 90s));
    const auto events = watch.items();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].data, "EndOfGame");
    EXPECT_EQ(events[1].data, "Lobby");
  }
  {
    Watch watch;
    auto run = follow(watch);
    ASSERT_TRUE(watch.wait_open());
    ASSERT_TRUE(lcu_.control("/_test/stream-mode", "flood-changing"));
    ASSERT_TRUE(watch.wait_items(1000));
    ASSERT_TRUE(lcu_.control("/_test/stream-mode", "normal"));
    const auto events = watch.items();
    for (std::size_t i = 1; i < 1000; ++i) ASSERT_NE(events[i].data, events[i - 1].data) << i;
    run->stop.request_stop();
    EXPECT_FALSE(run->ended().misbehaved);
  }
}

TEST(EventMessages, OnlyEventsAreRead) {
  const auto e = parse_lcu_event(R"([8,"OnJsonApiEvent_lol-gameflow_v1_gameflow-phase",{"data":"Lobby","eventType":"Update","uri":"/lol-gameflow/v1/gameflow-phase"}])");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->data, "Lobby");
  EXPECT_EQ(wamp_subscription(kGameflowPhaseEvent), R"([5,"OnJsonApiEvent_lol-gameflow_v1_gameflow-phase"])");
  for (const char* other : {"[0, \"session\", 1, \"server\"]", "[5, \"OnJsonApiEvent\"]", "[8, \"x\"]", "[8.0, \"x\", {}]",
                            "[\"8\", \"x\", {}]", "[8, \"x\", {}, 1]", "null", ""}) {
    EXPECT_FALSE(parse_lcu_event(other)) << other;
  }
  // Absent members read as empty.
  const auto bare = parse_lcu_event(R"([8,"x",{}])");
  ASSERT_TRUE(bare);
  EXPECT_TRUE(bare->data.is_null());
  EXPECT_EQ(bare->uri, "");
}

}  // namespace
}  // namespace rookbook
