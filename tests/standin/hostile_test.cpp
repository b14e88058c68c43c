// Every command that reads outside data, against documents no real service
// sends: nested 100,000 deep where the command reads, and a compressed reply
// that decodes to 200 MB; and the HTTP session against header blocks no real
// service sends. The answer is an error text (or the answer without the
// optional part), never a crash.

#include <sys/resource.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "app/commands.h"
#include "core/http.h"
#include "core/settings.h"
#include "support/header_checks.h"
#include "support/stand_in.h"

namespace rookbook {
namespace {

using nlohmann::json;
using testing_support::LcuStandIn;

const std::string kDeep = std::string(100000, '[') + std::string(100000, ']');
const std::string kTooDeep = "Parse error: the document nests deeper than 128 levels";
const std::string kHostileServerToken = "9a8b7c6d5e4f30211203f4e5d6c7b8a99a8b7c6d5e4f30211203f4e5d6c7b8a9";

const json kMe = {{"puuid", "me-puuid"}, {"accountId", 42}, {"gameName", "Nightowl"}, {"tagLine", "EUW"}};
const json kCustomGame = {
    {"gameId", 77}, {"queueId", 0}, {"gameType", "CUSTOM_GAME"}, {"gameMode", "CLASSIC"}, {"gameCreation", 1000},
    {"participants", {{{"participantId", 1}, {"championId", 1}, {"stats", {{"kills", 3}}}}}},
    {"participantIdentities", {{{"participantId", 1}, {"player", {{"puuid", "me-puuid"}}}}}}};

struct DeepCase {
  const char* name;
  const char* command;
  const char* args;
  const char* deep_document;  // the scenario document served nested 100,000 deep
  const char* answer;         // the error text, or for an answer a piece of it
  bool ok;
};

void PrintTo(const DeepCase& c, std::ostream* os) { *os << c.name; }

class DeepLcuDocument : public ::testing::TestWithParam<DeepCase> {};

TEST_P(DeepLcuDocument, AnswersWithoutCrashing) {
  const DeepCase& c = GetParam();
  LcuStandIn lcu;
  lcu.put("current-summoner.json", kMe);
  lcu.put("current-ranked-stats.json", json::object());
  lcu.put("matches.json", {{"games", {{"games", {kCustomGame}}}}});
  lcu.put("games/77.json", kCustomGame);
  lcu.put_text(c.deep_document, kDeep);
  lcu.start();
  Settings s;
  s.lcu_ca_file = lcu.ca_file().string();
  const CommandOutput out = dispatch(c.command, c.args, CommandContext{s, {}});
  ASSERT_EQ(out.ok(), c.ok) << (out.ok() ? out.value().substr(0, 200) : out.error());
  if (c.ok) {
    EXPECT_NE(out.value().find(c.answer), std::string::npos) << out.value().substr(0, 400);
  } else {
    EXPECT_EQ(out.error(), c.answer);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, DeepLcuDocument,
    ::testing::Values(
        DeepCase{"profile_summoner", "get_profile", "{}", "current-summoner.json", kTooDeep.c_str(), false},
        // The ranked standing is optional: the profile comes without it.
        DeepCase{"profile_ranked", "get_profile", "{}", "current-ranked-stats.json", R"("ranked_solo":null)", true},
        DeepCase{"history_summoner", "get_match_history", "{}", "current-summoner.json", kTooDeep.c_str(), false},
        DeepCase{"history_list", "get_match_history", "{}", "matches.json", kTooDeep.c_str(), false},
        // A game's detail is optional: the list's own entry serves as the game.
        DeepCase{"history_detail", "get_match_history", "{}", "games/77.json", R"("game_id":77)", true},
        DeepCase{"game_dump", "debug_game_data", R"({"gameId":77})", "games/77.json", kTooDeep.c_str(), false}),
    [](const ::testing::TestParamInfo<DeepCase>& info) { return std::string(info.param.name); });

class HostileServer : public ::testing::Test {
 protected:
  void fault(const std::string& path, const json& how) { server_.fault(path, how); }
  CommandOutput call(const std::string& name, const std::string& args = "{}") {
    Settings s;
    s.server_url = server_.origin();
    s.server_token = kHostileServerToken;
    return dispatch(name, args, CommandContext{s, {}});
  }

  testing_support::CommunityStandIn server_{ROOKBOOK_TOOLS_DIR "/CommunitySim", R"({"players":[]})", kHostileServerToken};
};

TEST_F(HostileServer, NestedStatisticsAreRefusedAndANestedUploadAnswerIsText) {
  fault("/api/stats", {{"body", kDeep}});
  const CommandOutput stats = call("fetch_server_stats");
  ASSERT_FALSE(stats.ok());
  EXPECT_EQ(stats.error().substr(0, stats.error().rfind('\n')), kTooDeep);

  // The upload's answer is passed on as text; read past the bound, it refuses nothing.
  fault("/api/sync", {{"body", kDeep}});
  ::testing::internal::CaptureStdout();
  const CommandOutput sync = call("sync_data", R"({"payload":{"matches":[]}})");
  ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(sync.ok()) << sync.error();
  EXPECT_EQ(json::parse(sync.value()).get<std::string>(), kDeep);
}

// A response's fields are read in any case; a header block past the bounds,
// in fields or in bytes, is refused whole, as if no answer had come.
TEST_F(HostileServer, HeaderFieldsAreReadAndTheirBlockIsBounded) {
  const struct {
    const char* name;
    json fault;
    bool accepted;
  } cases[] = {
      {"named_fields", {{"headers", {{"Retry-After", "7"}, {"x-spaced", "  a  b  "}}}}, true},
      // With the stand-in's own few fields, 100 fillers and 12 KiB stay within.
      {"many_within_the_bounds", {{"filler_headers", 100}, {"filler_bytes", 100}}, true},
      {"too_many_fields", {{"filler_headers", 129}}, false},
      {"too_many_bytes", {{"filler_headers", 40}, {"filler_bytes", 2000}}, false},
      {"a_field_of_8_mb", {{"filler_headers", 1}, {"filler_bytes", 8 << 20}}, false},
      {"two_hundred_thousand_fields", {{"filler_headers", 200000}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json how = c.fault;
    how["body"] = "{}";
    fault("/api/stats", how);
    HttpSession http({});
    const auto started = std::chrono::steady_clock::now();
    const HttpResponse r = http.get(server_.origin() + "/api/stats", {});
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    testing_support::expect_header_block(r, c.accepted, c.fault.contains("headers"));
  }
}

// The exchange's whole time bounds a peer that holds its answer back, apart
// from the bound on silence (here a minute); a trickled answer meets the same bound.
TEST_F(HostileServer, TheWholeExchangeIsBounded) {
  fault("/api/stats", {{"delay_ms", 4000}, {"body", "{}"}});
  HttpLimits limits;
  limits.total = std::chrono::seconds(1);
  HttpSession http({}, limits);
  const auto started = std::chrono::steady_clock::now();
  const HttpResponse r = http.get(server_.origin() + "/api/stats", {});
  EXPECT_FALSE(r.completed());
  EXPECT_FALSE(r.responded());
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2500));
}

// `rookbook --invoke fetch_server_stats` as its own process: its standard
// error and its peak resident memory.
struct InvokeRun {
  std::string error;
  long peak_kb = 0;
  int status = 0;
};

InvokeRun invoke_fetch_server_stats(const std::string& origin) {
  const std::filesystem::path err = testing_support::make_temp_dir("rookbook-invoke-") / "stderr";
  const pid_t pid = fork();
  if (pid == 0) {
    if (!freopen(err.c_str(), "w", stderr) || !freopen("/dev/null", "w", stdout)) _exit(120);
    const std::string url = "ROOKBOOK_SERVER_URL=" + origin, token = "ROOKBOOK_SERVER_TOKEN=" + kHostileServerToken;
    char* env[] = {const_cast<char*>("HOME=/nonexistent"), const_cast<char*>("ROOKBOOK_DDRAGON_URL=http://127.0.0.1:9"),
                   const_cast<char*>(url.c_str()), const_cast<char*>(token.c_str()), nullptr};
    execle(ROOKBOOK_EXE, ROOKBOOK_EXE, "--invoke", "fetch_server_stats", static_cast<char*>(nullptr), env);
    _exit(121);
  }
  InvokeRun r;
  rusage usage{};
  wait4(pid, &r.status, 0, &usage);
  r.peak_kb = usage.ru_maxrss;
  r.error = testing_support::read_text(err);
  std::filesystem::remove_all(err.parent_path());
  return r;
}

TEST_F(HostileServer, ADecompressionBombIsRefusedNearTheBound) {
  if (!std::filesystem::exists(ROOKBOOK_EXE)) GTEST_SKIP() << "built without the program";
  fault("/api/stats", {{"gzip_spaces", 200 << 20}});
  const InvokeRun r = invoke_fetch_server_stats(server_.origin());
  EXPECT_EQ(WEXITSTATUS(r.status), 1);
  EXPECT_EQ(r.error.substr(0, r.error.find('\n') + 1),
            "Connection error: the response is larger than the limit of 64 MiB\n");
  EXPECT_LT(r.peak_kb, 150 * 1024) << "peak RSS " << r.peak_kb / 1024 << " MB";
  std::printf("peak RSS under a 200 MB decompression bomb: %ld MB\n", r.peak_kb / 1024);
}

}  // namespace
}  // namespace rookbook
