// The HTTP session on WinHTTP under Wine, against the Linux stand-ins: the
// League Client's certificate rules, credentials never sent to a foreign
// authority, kept connections, the decoded body's bound, the response's
// header fields and their bound, the waits' bounds, and the program's closing.

#include <chrono>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "core/http.h"
#include "core/json_document.h"
#include "lcu/lockfile.h"
#include "support/header_checks.h"
#include "support/standins.h"

namespace rookbook {
namespace {

using wine_support::lines;
using wine_support::read_text;
using wine_support::StandIn;
using wine_support::write_text;

std::string url(const StandIn& s, const std::string& path) {
  return "https://127.0.0.1:" + std::to_string(s.port) + path;
}

std::vector<std::string> credentials(const StandIn& s) {
  return {"Authorization: " + authorization({s.password, static_cast<std::uint16_t>(s.port)})};
}

// The League Client's rules with `authority_of`'s authority pinned.
TlsTrust pinned_to(const StandIn& authority_of) {
  TlsTrust trust;
  trust.pinned_roots_pem = read_text(authority_of.ca_file);
  trust.check_host = false;
  trust.check_dates = false;
  trust.accept_weak_digest = true;
  return trust;
}

HttpResponse get_summoner(const StandIn& s, const TlsTrust& trust, HttpLimits limits = {}) {
  HttpSession http({}, limits, url(s, ""));
  http.trust(trust);
  return http.get(url(s, "/lol-summoner/v1/current-summoner"), credentials(s));
}

TEST(WinHttp, TheClientsCertificates) {
  ROOKBOOK_STANDIN_OR_SKIP(sha256, "lcu");
  ROOKBOOK_STANDIN_OR_SKIP(sha1, "lcu_sha1");
  ROOKBOOK_STANDIN_OR_SKIP(expired, "lcu_expired");
  const struct {
    const char* name;
    const StandIn& server;
    const StandIn& authority;
    bool accepted;
  } cases[] = {
      {"sha256_authority_and_leaf", sha256, sha256, true},
      {"sha1_authority_and_leaf", sha1, sha1, true},
      {"expired_sha1_leaf", expired, expired, true},
      {"another_authority", sha1, sha256, false},
  };
  for (const auto& c : cases) {
    const HttpResponse r = get_summoner(c.server, pinned_to(c.authority));
    EXPECT_EQ(r.completed(), c.accepted) << c.name << ": " << (r.failure ? r.failure->description : "");
    if (c.accepted) {
      EXPECT_EQ(r.status, 200) << c.name;
    } else {
      EXPECT_EQ(r.failure->description, "SSL certificate problem: unable to get local issuer certificate") << c.name;
    }
  }
}

TEST(WinHttp, NoCredentialsReachAForeignAuthority) {
  ROOKBOOK_STANDIN_OR_SKIP(foreign, "lcu_foreign");
  ROOKBOOK_STANDIN_OR_SKIP(ours, "lcu");
  for (int i = 0; i < 3; ++i) {
    const HttpResponse r = get_summoner(foreign, pinned_to(ours));
    ASSERT_FALSE(r.completed());
    EXPECT_EQ(r.failure->description, "SSL certificate problem: unable to get local issuer certificate");
  }
  EXPECT_EQ(lines(foreign.auth_log), std::vector<std::string>{});
  // The log itself works: the stand-in with the pinned authority saw the credentials.
  ASSERT_TRUE(get_summoner(ours, pinned_to(ours)).completed());
  EXPECT_FALSE(lines(ours.auth_log).empty());
}

TEST(WinHttp, CallsToTheSameOriginKeepTheirConnection) {
  ROOKBOOK_STANDIN_OR_SKIP(lcu, "lcu_reuse");
  for (int call = 0; call < 3; ++call) {
    const HttpResponse r = get_summoner(lcu, pinned_to(lcu));
    ASSERT_TRUE(r.completed()) << r.failure->description;
  }
  std::set<std::string> ports;
  const std::vector<std::string> log = lines(lcu.request_log);
  for (const std::string& line : log) ports.insert(line.substr(0, line.find(' ')));
  EXPECT_EQ(ports.size(), 1u) << log.size() << " requests";
  EXPECT_GE(log.size(), 3u);
}

TEST(WinHttp, ADecodedBodyIsBoundedAndADeepDocumentRefused) {
  ROOKBOOK_STANDIN_OR_SKIP(server, "community");
  write_text(server.faults, R"({"/api/stats":{"gzip_spaces":209715200}})");
  HttpSession http({});
  http.accept_compression();
  const auto started = std::chrono::steady_clock::now();
  HttpResponse r = http.get(server.origin + "/api/stats", {});
  ASSERT_FALSE(r.completed()) << r.status << " " << r.body.size() << " " << server.faults;
  EXPECT_EQ(r.failure->description, "the response is larger than the limit of 64 MiB");
  EXPECT_TRUE(r.body.empty());
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));

  // A small compressed body arrives whole.
  write_text(server.faults, R"({"/api/stats":{"gzip_spaces":1000}})");
  r = http.get(server.origin + "/api/stats", {});
  ASSERT_TRUE(r.completed()) << r.failure->description;
  EXPECT_EQ(r.body, std::string(1000, ' '));

  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  write_text(server.faults, nlohmann::json{{"/api/stats", {{"body", deep}}}}.dump());
  r = http.get(server.origin + "/api/stats", {});
  ASSERT_TRUE(r.completed()) << r.failure->description;
  EXPECT_EQ(r.body.size(), deep.size());
  EXPECT_EQ(parse_document(r.body).error(), "the document nests deeper than 128 levels");
  write_text(server.faults, "{}");
}

// A response's fields are read in any case; a header block past the bounds
// is refused whole, as if no answer had come. Too many fields are refused
// here as on Linux. Wine's WinHTTP cuts a long header line short itself
// rather than failing as Windows does past the block's size: there the bound
// seen is that no more than it is ever held.
TEST(WinHttp, HeaderFieldsAreReadAndTheirBlockIsBounded) {
  ROOKBOOK_STANDIN_OR_SKIP(server, "community");
  enum class Expect { kAccepted, kRefused, kHeldWithinBounds };
  const struct {
    const char* name;
    const char* fault;
    Expect expect;
  } cases[] = {
      {"named_fields", R"({"headers":{"Retry-After":"7","x-spaced":"  a  b  "},"body":"{}"})", Expect::kAccepted},
      // With the stand-in's own few fields, 100 fillers and 12 KiB stay within.
      {"many_within_the_bounds", R"({"filler_headers":100,"filler_bytes":100,"body":"{}"})", Expect::kAccepted},
      {"too_many_fields", R"({"filler_headers":129,"body":"{}"})", Expect::kRefused},
      {"too_many_bytes", R"({"filler_headers":40,"filler_bytes":2000,"body":"{}"})", Expect::kHeldWithinBounds},
      {"a_field_of_8_mb", R"({"filler_headers":1,"filler_bytes":8388608,"body":"{}"})", Expect::kHeldWithinBounds},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_text(server.faults, std::string(R"({"/api/stats":)") + c.fault + "}");
    HttpSession http({});
    const auto started = std::chrono::steady_clock::now();
    const HttpResponse r = http.get(server.origin + "/api/stats", {});
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    if (c.expect != Expect::kHeldWithinBounds) {
      testing_support::expect_header_block(r, c.expect == Expect::kAccepted, std::string(c.name) == "named_fields");
      continue;
    }
    if (!r.completed()) {
      EXPECT_EQ(r.failure->description, testing_support::kHeadersRefused);
      continue;
    }
    std::size_t held = 0;
    for (const HttpHeader& h : r.headers) held += h.name.size() + h.value.size();
    EXPECT_LE(held, HttpLimits{}.max_header_bytes);
    EXPECT_LE(r.headers.size(), HttpLimits{}.max_headers);
  }
  write_text(server.faults, "{}");
}

// The exchange's whole time bounds a peer that holds its answer back, apart
// from the bound on silence (here a minute).
TEST(WinHttp, TheWholeExchangeIsBounded) {
  ROOKBOOK_STANDIN_OR_SKIP(server, "community");
  write_text(server.faults, R"({"/api/stats":{"delay_ms":4000,"body":"{}"}})");
  HttpLimits limits;
  limits.total = std::chrono::seconds(1);
  HttpSession http({}, limits);
  const auto started = std::chrono::steady_clock::now();
  const HttpResponse r = http.get(server.origin + "/api/stats", {});
  ASSERT_FALSE(r.completed());
  EXPECT_EQ(r.failure->description, "the operation timed out");
  EXPECT_FALSE(r.responded());
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2500));
  write_text(server.faults, "{}");
}

TEST(WinHttp, AServerThatNeverAnswersIsBounded) {
  ROOKBOOK_STANDIN_OR_SKIP(server, "community");
  write_text(server.faults, R"({"/api/stats":{"delay_ms":5000,"body":"{}"}})");
  HttpSession http({}, HttpLimits{std::chrono::seconds(2), std::chrono::seconds(1)});
  const auto started = std::chrono::steady_clock::now();
  const HttpResponse r = http.get(server.origin + "/api/stats", {});
  ASSERT_FALSE(r.completed()) << r.status << " " << r.body;
  EXPECT_EQ(r.failure->description, "the operation timed out");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
  write_text(server.faults, "{}");
}

TEST(WinHttp, NothingListeningFailsAtOnce) {
  HttpSession http({});
  const HttpResponse r = http.get("http://127.0.0.1:9/", {});
  ASSERT_FALSE(r.completed());
  EXPECT_FALSE(r.responded());
  EXPECT_EQ(r.failure->kind, HttpFailure::Kind::kTransport);
}

TEST(WinHttp, ClosingTheProgramAbortsARequestInFlight) {
  ROOKBOOK_STANDIN_OR_SKIP(server, "community");
  write_text(server.faults, R"({"/api/stats":{"delay_ms":5000,"body":"{}"}})");
  std::stop_source closing;
  HttpSession http(closing.get_token());
  std::thread closer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    closing.request_stop();
  });
  const auto started = std::chrono::steady_clock::now();
  const HttpResponse r = http.get(server.origin + "/api/stats", {});
  closer.join();
  ASSERT_FALSE(r.completed());
  EXPECT_EQ(r.failure->description, "the request was cancelled because the program is closing");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
  write_text(server.faults, "{}");
}

}  // namespace
}  // namespace rookbook
