// The League Client link against the stand-in client: the real process scan,
// TLS with the pinned root, and get_profile's answers.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/commands.h"
#include "core/http.h"
#include "core/http_curl.h"
#include "core/settings.h"
#include "lcu/lockfile.h"
#include "support/stand_in.h"

namespace rookbook {
namespace {

using nlohmann::json;
using testing_support::LcuStandIn;

// The player most tests serve. Its gameName and tagLine give the "Nightowl#EUW" and its
// summonerLevel the 412 that later answers are compared with, so a change here must be carried
// into the expected texts.
const json kSummoner = {{"accountId", 2345678},     {"displayName", "Nightowl"}, {"gameName", "Nightowl"},
                        {"tagLine", "EUW"},         {"summonerLevel", 412},      {"profileIconId", 5367},
                        {"puuid", "a1b2c3d4-0001"}};

// Runs a command inside the test process, with a new CommandContext for each call. Anything that
// carries over from one call to the next, such as the kept connections tested further down,
// therefore lives outside the context.
CommandOutput call(const std::string& name, const Settings& settings, const std::string& args = "{}") {
  return dispatch(name, args, CommandContext{settings, {}});
}

Settings trusting(const LcuStandIn& lcu) {
  Settings s;
  s.lcu_ca_file = lcu.ca_file().string();
  return s;
}

TEST(CheckConnection, FindsTheRunningClientByItsProcess) {
  Settings settings;
  EXPECT_EQ(call("check_connection", settings).value(), "false");
  LcuStandIn lcu;
  lcu.put("current-summoner.json", kSummoner);
  lcu.start();
  EXPECT_EQ(call("check_connection", settings).value(), "true");
  EXPECT_TRUE(call("get_profile", trusting(lcu)).ok());
  lcu.stop();
  EXPECT_EQ(call("check_connection", settings).value(), "false") << "a stopped client is no longer found";
}

TEST(CheckConnection, AStaleLockfileStillCountsButRequestsFailInTransport) {
  // A lockfile whose port nobody listens on any more, beside a running client process.
  LcuStandIn exited;
  exited.start();
  // Read while this client still runs, to keep the text of a lockfile whose port will be dead
  // after the crash.
  const std::string stale = testing_support::read_text(exited.lockfile());
  exited.crash();

  LcuStandIn lcu;
  lcu.start();
  // Replaces the running client's lockfile with the dead one's. The scan still finds a live
  // process, but the port it leads to refuses connections, which separates "client found" from
  // "client answers".
  testing_support::write_text(lcu.lockfile(), stale);
  EXPECT_EQ(call("check_connection", Settings{}).value(), "true");
  const CommandOutput out = call("get_profile", trusting(lcu));
  ASSERT_FALSE(out.ok());
  // rfind with position 0 can match only at the very start, so this is a prefix test; the same
  // idiom recurs through the tests below.
  EXPECT_EQ(out.error().rfind("Connection error: ", 0), 0u) << out.error();
  EXPECT_NE(out.error().find("Couldn't connect"), std::string::npos) << out.error();

  // The third field holds a word where the port number belongs. check_connection still says
  // "true", while get_profile stops at the parse, with its own error kind, and makes no connection
  // attempt to report.
  testing_support::write_text(lcu.lockfile(), "LeagueClient:1:port:pw:https");
  EXPECT_EQ(call("check_connection", Settings{}).value(), "true");
  const CommandOutput unreadable = call("get_profile", trusting(lcu));
  EXPECT_EQ(unreadable.error(), "Failed to parse lockfile");
  EXPECT_EQ(unreadable.error_kind(), ErrorKind::kParse);
}

struct ProfileCase {
  const char* name;
  json summoner;         // null: no document (404 JSON error)
  json ranked;           // null: no document
  // A nullptr in the table becomes JSON null, which is not an object, so no fault is installed and
  // the document, or its absence, decides the reply.
  json summoner_fault;   // object: how the summoner request misbehaves
  json ranked_fault;
  // A text that starts with neither "!" nor ends with "}" is an unfinished object, which the test
  // completes with kNoRank before comparing. It must not be empty, since its first and last
  // characters are read.
  std::string expected;  // JSON text, or an error prefix starting with "!"
};

// GoogleTest finds this by argument-dependent lookup and shows the case's name on a failure;
// without it the struct would be printed as raw bytes.
void PrintTo(const ProfileCase& c, std::ostream* os) { *os << c.name; }

const json kSolo = {{"queueType", "RANKED_SOLO_5x5"}, {"tier", "GOLD"}, {"division", "II"},
                    {"leaguePoints", 57},             {"wins", 41},     {"losses", 38}};
// Starts with a comma and ends with the closing brace, so it fits only behind an expected text
// that was left open after profile_icon_id.
const char* const kNoRank = R"(,"ranked_solo":null,"ranked_flex":null})";

class ProfileTest : public ::testing::TestWithParam<ProfileCase> {};

TEST_P(ProfileTest, Answers) {
  const ProfileCase& c = GetParam();
  LcuStandIn lcu;
  if (!c.summoner.is_null()) lcu.put("current-summoner.json", c.summoner);
  if (!c.ranked.is_null()) lcu.put("current-ranked-stats.json", c.ranked);
  if (c.summoner_fault.is_object()) lcu.fault("/lol-summoner/v1/current-summoner", c.summoner_fault);
  if (c.ranked_fault.is_object()) lcu.fault("/lol-ranked/v1/current-ranked-stats", c.ranked_fault);
  lcu.start();
  const CommandOutput out = call("get_profile", trusting(lcu));
  std::string expected = c.expected;
  // Cases without a ranked standing end with both queues null.
  if (expected.front() != '!' && expected.back() != '}') expected += kNoRank;
  if (expected.rfind('!', 0) == 0) {
    ASSERT_FALSE(out.ok()) << out.value();
    // substr(1) drops the "!" marker, so "!Parse error: " demands an error that begins with "Parse
    // error: " and leaves the parser's own wording open.
    EXPECT_EQ(out.error().rfind(expected.substr(1), 0), 0u) << out.error();
    EXPECT_EQ(out.error().find(lcu.password()), std::string::npos);
  } else {
    ASSERT_TRUE(out.ok()) << out.error();
    EXPECT_EQ(out.value(), expected);
  }
}

// The puuid rows mark the length bound: 5 + 123 = 128 characters are kept, 129 give an empty id.
// In ranked_rules, tier NONE, a missing tier and a lower-case queueType yield no standing. The
// BRONZE row is the one reported: its 7.5 points are no whole number and read as 0, its 3 wins
// stay, and its absent losses read as 0. The cut replies count as unparsable documents, not as
// connection errors.
INSTANTIATE_TEST_SUITE_P(
    Table, ProfileTest,
    ::testing::Values(
        ProfileCase{"full", kSummoner,
                    {{"queues",
                      {kSolo,
                       {{"queueType", "RANKED_FLEX_SR"}, {"tier", "SILVER"}, {"division", "I"}, {"leaguePoints", 0}}}}},
                    nullptr, nullptr,
                    R"({"summoner_name":"Nightowl#EUW","puuid":"a1b2c3d4-0001","summoner_level":412,"profile_icon_id":5367,)"
                    R"("ranked_solo":{"tier":"GOLD","division":"II","lp":57,"wins":41,"losses":38},)"
                    R"("ranked_flex":{"tier":"SILVER","division":"I","lp":0,"wins":0,"losses":0}})"},
        ProfileCase{"display_name_with_tag", {{"displayName", "Owl"}, {"tagLine", "EUW"}}, nullptr, nullptr, nullptr,
                    R"({"summoner_name":"Owl#EUW","puuid":"","summoner_level":0,"profile_icon_id":0)"},
        ProfileCase{"empty_game_name_is_kept", {{"gameName", ""}, {"displayName", "Owl"}, {"tagLine", "EUW"}},
                    nullptr, nullptr, nullptr, R"({"summoner_name":"#EUW","puuid":"","summoner_level":0,"profile_icon_id":0)"},
        ProfileCase{"tag_null_or_empty", {{"gameName", "Ann"}, {"tagLine", nullptr}}, nullptr, nullptr, nullptr,
                    R"({"summoner_name":"Ann","puuid":"","summoner_level":0,"profile_icon_id":0)"},
        // The player's id, as the page and the upload compare it, only when it reads as one.
        ProfileCase{"puuid_base64url", {{"gameName", "Ann"}, {"puuid", "Ab-9_" + std::string(123, 'x')}}, nullptr,
                    nullptr, nullptr,
                    R"({"summoner_name":"Ann","puuid":"Ab-9_)" + std::string(123, 'x') +
                        R"(","summoner_level":0,"profile_icon_id":0)"},
        ProfileCase{"puuid_too_long", {{"gameName", "Ann"}, {"puuid", std::string(129, 'a')}}, nullptr, nullptr, nullptr,
                    R"({"summoner_name":"Ann","puuid":"","summoner_level":0,"profile_icon_id":0)"},
        ProfileCase{"puuid_with_markup", {{"gameName", "Ann"}, {"puuid", "a1\"<b>"}}, nullptr, nullptr, nullptr,
                    R"({"summoner_name":"Ann","puuid":"","summoner_level":0,"profile_icon_id":0)"},
        ProfileCase{"puuid_not_text", {{"gameName", "Ann"}, {"puuid", 42}}, nullptr, nullptr, nullptr,
                    R"({"summoner_name":"Ann","puuid":"","summoner_level":0,"profile_icon_id":0)"},
        ProfileCase{"error_document_reads_defaults", nullptr, nullptr,
                    {{"status", 404}, {"body", R"({"errorCode":"RPC_ERROR","httpStatus":404})"}}, nullptr,
                    R"({"summoner_name":"Unknown","puuid":"","summoner_level":0,"profile_icon_id":0)"},
        ProfileCase{"ranked_rules", kSummoner,
                    {{"queues",
                      {{{"queueType", "RANKED_SOLO_5x5"}, {"tier", "NONE"}},
                       {{"queueType", "RANKED_FLEX_SR"}},
                       {{"queueType", "ranked_solo_5x5"}, {"tier", "DIAMOND"}},
                       {{"queueType", "RANKED_SOLO_5x5"}, {"tier", "IRON"}, {"leaguePoints", -12}},
                       {{"queueType", "RANKED_SOLO_5x5"}, {"tier", "BRONZE"}, {"leaguePoints", 7.5}, {"wins", 3}}}}},
                    nullptr, nullptr,
                    R"({"summoner_name":"Nightowl#EUW","puuid":"a1b2c3d4-0001","summoner_level":412,"profile_icon_id":5367,)"
                    R"("ranked_solo":{"tier":"BRONZE","division":"","lp":0,"wins":3,"losses":0},"ranked_flex":null})"},
        ProfileCase{"ranked_not_json", kSummoner, nullptr, nullptr, {{"status", 200}, {"body", "<html>"}},
                    R"({"summoner_name":"Nightowl#EUW","puuid":"a1b2c3d4-0001","summoner_level":412,"profile_icon_id":5367)"},
        ProfileCase{"ranked_cut", kSummoner, nullptr, nullptr, {{"cut", true}, {"body", "{\"queues\":["}},
                    R"({"summoner_name":"Nightowl#EUW","puuid":"a1b2c3d4-0001","summoner_level":412,"profile_icon_id":5367)"},
        ProfileCase{"summoner_not_json", nullptr, nullptr, {{"status", 200}, {"body", "not json"}}, nullptr,
                    "!Parse error: "},
        ProfileCase{"summoner_cut", nullptr, nullptr, {{"cut", true}, {"body", "{\"gameName\":"}}, nullptr,
                    "!Parse error: "}),
    [](const ::testing::TestParamInfo<ProfileCase>& info) { return std::string(info.param.name); });

TEST(GetProfile, CertificateChecks) {
  {
    LcuStandIn lcu;
    lcu.put("current-summoner.json", kSummoner);
    lcu.start();
    Settings bundled_root;  // the League Client's own root did not sign the stand-in's certificate
    const CommandOutput out = call("get_profile", bundled_root);
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error().rfind("Connection error: SSL certificate problem", 0), 0u) << out.error();

    Settings missing_file;
    // An authority file that cannot be read is an error that names the path. The command does not
    // fall back to the bundled root.
    missing_file.lcu_ca_file = "/nonexistent/ca.pem";
    EXPECT_EQ(call("get_profile", missing_file).error(),
              "Connection error: the certificate authority file /nonexistent/ca.pem could not be read");
  }
  {
    // The certificate is expired but signed by the pinned root, so the chain holds and the profile
    // is answered.
    LcuStandIn lcu({.expired_cert = true});
    lcu.put("current-summoner.json", kSummoner);
    lcu.start();
    const CommandOutput out = call("get_profile", trusting(lcu));
    EXPECT_TRUE(out.ok()) << "dates are not checked: " << out.error();
  }
}

// A client up before its player signs in answers the summoner with 404 "You
// are not logged in.": the profile reads as nobody's, the match history has
// no player's id to ask for, and that sentence is what tells the page to wait.
// Once the player signs in, both answer.
TEST(GetProfile, BeforeAndAfterThePlayerSignsIn) {
  LcuStandIn lcu({.generate = "10:3", .signed_out = true});
  lcu.put("current-summoner.json", kSummoner);
  lcu.start();
  // The same settings serve before and after the sign-in, so the change in the answers comes from
  // the client's state alone.
  const Settings settings = trusting(lcu);
  const CommandOutput profile = call("get_profile", settings);
  ASSERT_TRUE(profile.ok()) << profile.error();
  const json read = json::parse(profile.value());
  EXPECT_EQ(read["summoner_name"], "Unknown");
  EXPECT_EQ(read["summoner_level"], 0);
  const CommandOutput history = call("get_match_history", settings, R"({"count": 200})");
  ASSERT_FALSE(history.ok());
  EXPECT_EQ(history.error(), "Could not get player PUUID");

  ASSERT_TRUE(lcu.control("/_test/sign-in"));
  EXPECT_EQ(json::parse(call("get_profile", settings).value())["summoner_level"], kSummoner["summonerLevel"]);
  const CommandOutput after = call("get_match_history", settings, R"({"count": 200})");
  ASSERT_TRUE(after.ok()) << after.error();
  EXPECT_FALSE(json::parse(after.value()).empty());
}

// The client's own authority signs with SHA-1, and so may its leaf: the pin,
// not the digest, is what the trust rests on.
TEST(GetProfile, TheClientsDigestAlgorithmsOnThePinnedChain) {
  // The two sha1 rows with a valid date differ only in which root is pinned, and only the pinned
  // one is accepted. That shows the digest neither blocks a trusted chain nor lets a foreign one
  // in.
  const struct {
    const char* name;
    LcuStandIn::Options options;
    bool pinned;  // the stand-in's own authority is the pinned root; else the bundled one is
    bool accepted;
  } cases[] = {
      {"sha1_authority_and_leaf", {.sha1 = true}, true, true},
      {"sha256_authority_and_leaf", {}, true, true},
      {"sha1_leaf_from_another_authority", {.sha1 = true}, false, false},
      {"expired_sha1_leaf", {.expired_cert = true, .sha1 = true}, true, true},
  };
  for (const auto& c : cases) {
    LcuStandIn lcu(c.options);
    lcu.put("current-summoner.json", kSummoner);
    lcu.start();
    const CommandOutput out = call("get_profile", c.pinned ? trusting(lcu) : Settings{});
    EXPECT_EQ(out.ok(), c.accepted) << c.name << ": " << (out.ok() ? out.value() : out.error());
    if (!c.accepted) {
      EXPECT_EQ(out.error().rfind("Connection error: SSL certificate problem", 0), 0u) << c.name << ": " << out.error();
      // A missing log means that the handshake failed before any request was sent, and with it the
      // Authorization header. The other branch requires the log to exist, which keeps this check
      // from passing merely because nothing is ever logged.
      EXPECT_FALSE(std::filesystem::exists(lcu.auth_log())) << c.name << ": the password reached the server";
    } else {
      EXPECT_TRUE(std::filesystem::exists(lcu.auth_log())) << c.name << ": the log of what arrived";
    }
  }
}

TEST(GetProfile, NoClientAndUnparsableLockfile) {
  Settings settings;
  EXPECT_EQ(call("get_profile", settings).error(), "League Client not found. Make sure the client is open.");
}

// For the tests that drive HttpSession directly and so must supply the header that get_profile
// otherwise sends by itself.
std::vector<std::string> auth(const LcuStandIn& lcu) {
  return {"Authorization: " + authorization({lcu.password(), 0})};
}

// The answer is held back for 5 seconds and the test allows less than 4, so it cannot pass by
// simply waiting for the reply. "Operation too slow" is libcurl's low-speed error, which shows
// that the bound on silence ended the request.
TEST(HttpSession, AServerThatNeverAnswersIsBounded) {
  LcuStandIn lcu;
  lcu.fault("/slow", {{"delay_ms", 5000}, {"body", "{}"}});
  lcu.start();
  HttpSession http({}, HttpLimits{std::chrono::seconds(2), std::chrono::seconds(1)});
  curl_easy_setopt(curl_handle(http), CURLOPT_SSL_VERIFYPEER, 0L);
  const auto started = std::chrono::steady_clock::now();
  const HttpResponse r = http.get("https://127.0.0.1:" + std::to_string(lcu.port()) + "/slow", auth(lcu));
  EXPECT_FALSE(r.completed());
  EXPECT_NE(r.failure->description.find("Operation too slow"), std::string::npos) << r.failure->description;
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
}

TEST(HttpSession, ClosingTheProgramAbortsARequestInFlight) {
  LcuStandIn lcu;
  lcu.fault("/slow", {{"delay_ms", 5000}, {"body", "{}"}});
  lcu.start();
  std::stop_source closing;
  HttpSession http(closing.get_token());
  curl_easy_setopt(curl_handle(http), CURLOPT_SSL_VERIFYPEER, 0L);
  // The pause of 300 ms lets the request get under way first, so the stop arrives while the
  // session waits for the answer and not before it starts.
  std::thread closer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    closing.request_stop();
  });
  const auto started = std::chrono::steady_clock::now();
  const HttpResponse r = http.get("https://127.0.0.1:" + std::to_string(lcu.port()) + "/slow", auth(lcu));
  // A std::thread that is still joinable when destroyed ends the program, and the thread also
  // refers to the local stop source.
  closer.join();
  EXPECT_EQ(r.failure->description, "the request was cancelled because the program is closing");
  // Well under the 5 seconds of delay, so the stop ended the request and not the arrival of the
  // answer.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
}

}  // namespace
}  // namespace rookbook

namespace rookbook {
namespace {

// Runs `rookbook --invoke ...` and returns everything it wrote, both streams.
std::string invoke_output(const std::string& args, const std::string& ca_file) {
  // The shell sets the variable for this one command. The paths are quoted, but args is not, so
  // the shell splits it into words. Standard error is joined to standard output so that a password
  // printed on either would be seen.
  const std::string command = "ROOKBOOK_LCU_CA_FILE='" + ca_file + "' '" ROOKBOOK_EXE "' --invoke " + args + " 2>&1";
  FILE* p = popen(command.c_str(), "r");
  std::string out;
  char buf[4096];
  while (std::size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  // Waits for the program to end. Its exit status is dropped, so callers judge a run by its text
  // alone.
  pclose(p);
  return out;
}

// Runs the real program down four paths, a profile, a refused certificate, a connection check and
// an unparsable reply, and searches the output of the three get_profile runs for the password.
TEST(Password, NeverLeavesTheAuthorizationHeader) {
  if (!std::filesystem::exists(ROOKBOOK_EXE)) GTEST_SKIP() << "built without the program";
  LcuStandIn lcu;
  lcu.put("current-summoner.json", kSummoner);
  // The ranked request fails with a page that is not JSON, so the successful run passes through
  // error handling as well and must still print the profile.
  lcu.fault("/lol-ranked/v1/current-ranked-stats", {{"status", 500}, {"body", "<html>oops</html>"}});
  lcu.start();
  const std::string password = lcu.password();
  // An empty password would be found in any text and a very short one could turn up by chance, so
  // the searches below need a long one.
  ASSERT_GE(password.size(), 16u);

  const std::string ok = invoke_output("get_profile", lcu.ca_file().string());
  EXPECT_NE(ok.find("\"summoner_name\":\"Nightowl#EUW\""), std::string::npos) << ok;
  EXPECT_EQ(ok.find(password), std::string::npos);

  // /dev/null can be read but holds no certificate, so no chain can be verified and the run ends
  // in a connection error.
  const std::string bad_root = invoke_output("get_profile", "/dev/null");
  EXPECT_NE(bad_root.find("Connection error: "), std::string::npos) << bad_root;
  EXPECT_EQ(bad_root.find(password), std::string::npos);

  const std::string check = invoke_output("check_connection", lcu.ca_file().string());
  // The comparison is exact and covers both streams, so a stray warning on standard error would
  // fail it too.
  EXPECT_EQ(check, "true\n");

  lcu.fault("/lol-summoner/v1/current-summoner", {{"status", 200}, {"body", password}});
  lcu.stop();
  lcu.start();  // a new password; the body now echoes the old one, which must not matter
  const std::string parse = invoke_output("get_profile", lcu.ca_file().string());
  EXPECT_NE(parse.find("Parse error: "), std::string::npos) << parse;
  // Asks for the password again instead of using the saved copy, which since the restart holds the
  // old one.
  EXPECT_EQ(parse.find(lcu.password()), std::string::npos);
}

}  // namespace
}  // namespace rookbook

namespace rookbook {
namespace {

// The program ports that `paths` came from, in order.
std::vector<int> ports_of(const LcuStandIn& lcu, std::string_view path) {
  std::vector<int> out;
  for (const auto& r : lcu.requests_with_ports()) {
    // The target must match exactly, so other requests of the same command are left out. Each
    // client port stands for one TCP connection: equal ports mean a reused connection, different
    // ones a new connection.
    if (r.target == path) out.push_back(r.port);
  }
  return out;
}

constexpr std::string_view kSummonerPath = "/lol-summoner/v1/current-summoner";

// Calls after the first skip the connection and the handshake.
TEST(KeptConnections, LaterCallsUseTheFirstCallsConnection) {
  LcuStandIn lcu;
  lcu.put("current-summoner.json", kSummoner);
  lcu.start();
  const Settings settings = trusting(lcu);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(call("get_profile", settings).ok());
  const std::vector<int> ports = ports_of(lcu, kSummonerPath);
  // An ASSERT, since the lines below index into the vector.
  ASSERT_EQ(ports.size(), 3u);
  EXPECT_EQ(ports[1], ports[0]);
  EXPECT_EQ(ports[2], ports[0]);
}

TEST(KeptConnections, TwoCallsInFlightUseTwoConnections) {
  LcuStandIn lcu;
  lcu.put("current-summoner.json", kSummoner);
  // The delay holds the first request open while the second starts, so its connection is busy and
  // cannot be shared.
  lcu.fault(std::string(kSummonerPath), {{"delay_ms", 400}});  // only a delay
  lcu.start();
  const Settings settings = trusting(lcu);
  // A failure to begin with, so that a thread that never stored its result would show up as "not
  // run".
  CommandOutput first = CommandOutput::failure(ErrorKind::kInternal, "not run");
  CommandOutput second = first;
  {
    // Both threads join at the end of this block, so the results are read only after the writing
    // is done. Each thread writes its own variable and they only read the shared settings.
    std::jthread a([&] { first = call("get_profile", settings); });
    std::jthread b([&] { second = call("get_profile", settings); });
  }
  EXPECT_TRUE(first.ok()) << first.error();
  EXPECT_TRUE(second.ok()) << second.error();
  const std::vector<int> ports = ports_of(lcu, kSummonerPath);
  ASSERT_EQ(ports.size(), 2u);
  EXPECT_NE(ports[0], ports[1]);
}

// A connection the client closed while it lay idle is replaced without a word.
TEST(KeptConnections, AConnectionClosedWhileIdleIsReplaced) {
  // The server drops a connection after one idle second, and the pause of 2.5 seconds leaves ample
  // margin for the close to have happened before the second call.
  LcuStandIn lcu({.keep_alive_seconds = 1});
  lcu.put("current-summoner.json", kSummoner);
  lcu.start();
  const Settings settings = trusting(lcu);
  ASSERT_TRUE(call("get_profile", settings).ok());
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  const CommandOutput again = call("get_profile", settings);
  EXPECT_TRUE(again.ok()) << again.error();
  const std::vector<int> ports = ports_of(lcu, kSummonerPath);
  // Exactly two entries: the dead connection cost neither a visible error nor an extra request in
  // the log.
  ASSERT_EQ(ports.size(), 2u);
  EXPECT_NE(ports[0], ports[1]);
}

// A restarted client (another port, another authority) is found and checked
// afresh; a kept connection never stands in for the certificate check.
TEST(KeptConnections, ARestartedClientIsCheckedAfresh) {
  const auto keep = testing_support::make_temp_dir("rookbook-old-ca-");
  Settings first_settings;
  first_settings.lcu_ca_file = (keep / "ca.pem").string();
  {
    LcuStandIn first;
    first.put("current-summoner.json", kSummoner);
    first.start();
    std::filesystem::copy_file(first.ca_file(), first_settings.lcu_ca_file);
    // Leaves a verified connection idle. The next call targets the same client under a different
    // root, so reusing that connection would wrongly succeed.
    ASSERT_TRUE(call("get_profile", first_settings).ok());
    // Another authority, while the checked connection lies idle: refused.
    const CommandOutput refused = call("get_profile", Settings{});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().rfind("Connection error: SSL certificate problem", 0), 0u) << refused.error();
  }
  // Starts only after the block above has ended the first client, so the scan finds this one, with
  // its own port and authority.
  LcuStandIn restarted;
  restarted.put("current-summoner.json", kSummoner);
  restarted.start();
  const CommandOutput out = call("get_profile", trusting(restarted));
  EXPECT_TRUE(out.ok()) << out.error();
  // The old authority does not vouch for the new client. (Both authorities
  // bear one name, so OpenSSL words this as a failed signature check.)
  const CommandOutput old = call("get_profile", first_settings);
  ASSERT_FALSE(old.ok());
  EXPECT_EQ(old.error().rfind("Connection error: ", 0), 0u) << old.error();
  std::filesystem::remove_all(keep);
}

}  // namespace
}  // namespace rookbook
