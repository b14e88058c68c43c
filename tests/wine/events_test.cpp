// The event stream on WinHTTP, under Wine, against the Linux stand-in client:
// events in order, every way a stream ends with its reason and within its
// bound, and no credentials to a server that holds another authority.

#include <gtest/gtest.h>

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "core/text.h"
#include "core/websocket.h"
#include "support/standins.h"
#include "support/stream_watch.h"

namespace rookbook {
namespace {

using namespace std::chrono_literals;
using testing_support::Following;
using wine_support::StandIn;
using Clock = std::chrono::steady_clock;

constexpr const char* kSubscription = R"([5,"OnJsonApiEvent_lol-gameflow_v1_gameflow-phase"])";

std::string basic_authorization(const StandIn& lcu) { return "Basic " + base64_encode("riot:" + lcu.password); }

std::wstring wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// POSTs to a control path of the stand-in with its credentials, over a
// WinHTTP request of its own; the stand-in's certificate is not checked
// here, this being the test's own request. The status, or 0.
DWORD control(const StandIn& lcu, const std::string& path, const std::string& body = "") {
  DWORD status = 0;
  HINTERNET session = WinHttpOpen(L"rookbook-test", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                  WINHTTP_NO_PROXY_BYPASS, 0);
  HINTERNET connect = WinHttpConnect(session, L"127.0.0.1", static_cast<INTERNET_PORT>(lcu.port), 0);
  HINTERNET request = WinHttpOpenRequest(connect, L"POST", wide(path).c_str(), nullptr, WINHTTP_NO_REFERER,
                                         WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE);
  DWORD flags = SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_CERT_CN_INVALID |
                SECURITY_FLAG_IGNORE_CERT_DATE_INVALID | SECURITY_FLAG_IGNORE_CERT_WRONG_USAGE;
  const std::wstring headers = L"Authorization: " + wide(basic_authorization(lcu)) + L"\r\nContent-Type: text/plain";
  DWORD size = sizeof(status);
  if (request != nullptr && WinHttpSetOption(request, WINHTTP_OPTION_SECURITY_FLAGS, &flags, sizeof(flags)) &&
      WinHttpSendRequest(request, headers.c_str(), static_cast<DWORD>(headers.size()),
                         const_cast<char*>(body.data()), static_cast<DWORD>(body.size()),
                         static_cast<DWORD>(body.size()), 0) &&
      WinHttpReceiveResponse(request, nullptr)) {
    WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                        &status, &size, WINHTTP_NO_HEADER_INDEX);
  }
  for (HINTERNET h : {request, connect, session}) {
    if (h != nullptr) WinHttpCloseHandle(h);
  }
  return status;
}

// What one stream saw, as its messages.
class Watch : public testing_support::StreamWatch<std::string> {
 public:
  WebSocketHandlers handlers() {
    return {[this] { opened(); }, [this](std::string_view m) { saw(std::string(m)); }};
  }
};

class WinHttpEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto found = wine_support::standin("lcu");
    if (!found) GTEST_SKIP() << "no stand-in lcu (run by standins.mjs)";
    lcu_ = *found;
  }
  // Every test leaves the stand-in's streams as it found them.
  void TearDown() override {
    if (lcu_.port == 0) return;
    EXPECT_EQ(control(lcu_, "/_test/stream-mode", "normal"), 200u);
    EXPECT_EQ(control(lcu_, "/_test/silent", "false"), 200u);
    EXPECT_EQ(control(lcu_, "/_test/refuse-upgrade", "false"), 200u);
  }

  // The stand-in's stream under the League Client's rules, pinned to its authority.
  WebSocketConfig config() const {
    WebSocketConfig c;
    c.port = lcu_.port;
    c.authorization = basic_authorization(lcu_);
    c.trust.pinned_roots_pem = wine_support::read_text(lcu_.ca_file);
    c.trust.check_host = false;
    c.trust.check_dates = false;
    c.trust.accept_weak_digest = true;
    return c;
  }

  std::unique_ptr<Following> follow(Watch& watch, const WebSocketConfig& c) {
    auto f = std::make_unique<Following>();
    f->end = std::async(std::launch::async, [c, &watch, stop = f->stop.get_token()] {
      return run_websocket(c, {kSubscription}, watch.handlers(), stop);
    });
    return f;
  }

  StandIn lcu_;
};

TEST_F(WinHttpEvents, PhaseChangesArriveInOrderAndStopEndsTheStreamAtOnce) {
  Watch watch;
  auto run = follow(watch, config());
  ASSERT_TRUE(watch.wait_open());
  // The subscription goes out right after the upgrade; let it land.
  std::this_thread::sleep_for(300ms);
  for (const char* phase : {"ChampSelect", "InProgress", "EndOfGame"}) {
    ASSERT_EQ(control(lcu_, "/_test/phase", phase), 200u);
  }
  ASSERT_TRUE(watch.wait_items(3));
  const auto messages = watch.items();
  ASSERT_EQ(messages.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    const char* phase = std::array{"ChampSelect", "InProgress", "EndOfGame"}[i];
    EXPECT_NE(messages[i].find(std::string("\"data\":\"") + phase + "\""), std::string::npos) << messages[i];
  }
  // A receive waiting on a quiet stream ends as soon as it is asked to.
  const auto asked = Clock::now();
  run->stop.request_stop();
  const WebSocketEnd end = run->ended();
  EXPECT_LT(Clock::now() - asked, 1s);
  EXPECT_TRUE(end.opened);
  EXPECT_EQ(end.reason, "");
}

// Every way a stream can end leaves with its reason, within its bound.
TEST_F(WinHttpEvents, EachEndHasItsReason) {
  struct Case {
    const char* name;
    const char* mode;     // the stand-in's stream mode from the upgrade on
    const char* control;  // then asked of the stand-in, once open
    std::string body;
    bool misbehaved;
    const char* reason;  // how the reason begins
  };
  const Case cases[] = {
      {"dropped", "normal", "/_test/drop-stream", "", false, "the stream ended: "},
      {"dropped at the upgrade", "drop-after-upgrade", nullptr, "", false, "the stream ended: "},
      {"binary", "binary", nullptr, "", true,
       "closed as misbehaving: the other side sent a binary message where text was expected"},
      {"empty fragments without end", "empty-fragments", nullptr, "", true,
       "closed as misbehaving: a message did not complete within 1 s"},
      {"past the size bound", "normal", "/_test/publish", std::string(3000, 'x'), false,
       "the stream ended: The WebSocket message exceeded the locally configured limit"},
      {"not UTF-8", "normal", "/_test/publish", "\xff\xfe", false,
       "the stream ended: The WebSocket frame payload was not valid utf8"},
  };
  WebSocketConfig c = config();
  c.idle = 1s;
  c.max_message = 1000;
  c.message_time = 1s;
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    ASSERT_EQ(control(lcu_, "/_test/stream-mode", row.mode), 200u);
    Watch watch;
    auto run = follow(watch, c);
    const auto started = Clock::now();
    if (row.control != nullptr) {
      ASSERT_TRUE(watch.wait_open());
      ASSERT_EQ(control(lcu_, row.control, row.body), 200u);
    }
    const WebSocketEnd end = run->ended();
    EXPECT_TRUE(end.opened);
    EXPECT_EQ(end.misbehaved, row.misbehaved);
    EXPECT_EQ(end.reason.rfind(row.reason, 0), 0u) << end.reason;
    EXPECT_LT(Clock::now() - started, 5s);
    ASSERT_EQ(control(lcu_, "/_test/silent", "false"), 200u);
  }
}

// WinHTTP cannot ping, so a quiet peer cannot be told from a hung one: the
// League Client is quiet for a whole game, and its stream stays open through
// silence (and through pings, which WinHTTP answers unseen) until it is
// stopped or its socket closes.
TEST_F(WinHttpEvents, AQuietStreamStaysOpenUntilStopped) {
  struct Case {
    const char* name;
    const char* mode;
    const char* control;
  };
  const Case cases[] = {{"silent", "normal", "/_test/silent"}, {"only pings", "ping-flood", nullptr}};
  WebSocketConfig c = config();
  c.idle = 1s;
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    ASSERT_EQ(control(lcu_, "/_test/stream-mode", row.mode), 200u);
    Watch watch;
    auto run = follow(watch, c);
    ASSERT_TRUE(watch.wait_open());
    if (row.control != nullptr) ASSERT_EQ(control(lcu_, row.control, "true"), 200u);
    EXPECT_EQ(run->end.wait_for(3 * c.idle), std::future_status::timeout) << "silence ended the stream";
    const auto asked = Clock::now();
    run->stop.request_stop();
    const WebSocketEnd end = run->ended();
    EXPECT_LT(Clock::now() - asked, 1s);
    EXPECT_EQ(end.reason, "");
    ASSERT_EQ(control(lcu_, "/_test/silent", "false"), 200u);
  }
}

TEST_F(WinHttpEvents, DeclinedUpgradesSayWhyWithoutThePassword) {
  struct Case {
    const char* name;
    std::string password;
    const char* refuse;  // the stand-in refuses every upgrade
  };
  const Case cases[] = {{"wrong password", "not-the-password", "false"}, {"refused", lcu_.password, "true"}};
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    ASSERT_EQ(control(lcu_, "/_test/refuse-upgrade", row.refuse), 200u);
    WebSocketConfig c = config();
    c.authorization = "Basic " + base64_encode("riot:" + row.password);
    Watch watch;
    const WebSocketEnd end = follow(watch, c)->ended();
    EXPECT_FALSE(end.opened);
    EXPECT_EQ(end.reason, "the upgrade failed: The WebSocket handshake was declined by the remote peer");
    EXPECT_EQ(end.reason.find(row.password), std::string::npos);
  }
}

// A server that holds another authority is refused before the credentials
// go out: the stand-in logs every Authorization header it receives.
TEST_F(WinHttpEvents, AnotherAuthorityIsRefusedBeforeTheCredentials) {
  // The League Client's own root, which did not sign the stand-in's certificate.
  std::string root = "Z:" ROOKBOOK_LCU_ROOT_PEM;
  std::replace(root.begin(), root.end(), '/', '\\');
  WebSocketConfig c = config();
  c.trust.pinned_roots_pem = wine_support::read_text(root);
  ASSERT_FALSE(c.trust.pinned_roots_pem->empty());
  const auto logged = wine_support::lines(lcu_.auth_log);
  Watch watch;
  const WebSocketEnd end = follow(watch, c)->ended();
  EXPECT_FALSE(end.opened);
  EXPECT_EQ(end.reason.rfind("the TLS handshake failed: ", 0), 0u) << end.reason;
  EXPECT_EQ(wine_support::lines(lcu_.auth_log).size(), logged.size()) << "an Authorization header reached it";
}

}  // namespace
}  // namespace rookbook
