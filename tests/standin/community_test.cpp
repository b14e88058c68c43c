// The community server client and the champion loader against the stand-in servers.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "app/commands.h"
#include "community/server.h"
#include "community/sync.h"
#include "core/http.h"
#include "core/settings.h"
#include "ddragon/champion_map.h"
#include "support/stand_in.h"

namespace rookbook {
namespace {

using nlohmann::json;
using testing_support::Service;

const std::string kToken = "3f0c9a7e5b1d4c2a8e6f0b9d7c5a3e1f2d4b6a8c0e9f7d5b3a1c2e4f6a8b0d9c";

// A failure's text before its advice, and the advice: its last line.
std::string before_advice(const std::string& text) { return text.substr(0, text.rfind('\n')); }
// Both helpers cut at the last line break, so line breaks inside the server's own text stay in the
// part before the advice. Text without a line break is wholly "before", and its advice is the
// empty string, which then fails a comparison with the expected advice.
std::string advice_of(const std::string& text) {
  const auto end = text.rfind('\n');
  return end == std::string::npos ? std::string() : text.substr(end + 1);
}

class Community : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = std::make_unique<testing_support::CommunityStandIn>(
        ROOKBOOK_TOOLS_DIR "/CommunitySim",
        R"({"players":[{"name":"Nightowl","avg_rating":7.4,"games":48,)"
        R"("win_rate":56.3,"mvps":6}],"extra":{"kept":true}})",
        kToken);
    settings_.server_url = server_->origin();
    settings_.server_token = kToken;
  }
  void fault(const std::string& path, const json& how) { server_->fault(path, how); }
  CommandOutput call(const std::string& name, const std::string& args = "{}") {
    return dispatch(name, args, CommandContext{settings_, {}});
  }
  // The call's outcome and what it printed.
  std::pair<CommandOutput, std::string> sync(const std::string& payload) {
    ::testing::internal::CaptureStdout();
    // The payload is spliced in as raw text, not built as a json value. That way its member order,
    // its escapes and a bare value such as null reach the command just as the test wrote them.
    CommandOutput out = call("sync_data", R"({"payload":)" + payload + "}");
    // Fetching the capture also ends it and gives standard output back. The test library allows
    // one capture at a time, so leaving it open would break the next call of this helper.
    return {std::move(out), ::testing::internal::GetCapturedStdout()};
  }
  json received() {
    HttpSession http({});
    return json::parse(http.get(server_->origin() + "/_test/received", {}).body);
  }
  // Each upload body as the text it came as.
  std::vector<std::string> received_text() {
    // Parsing an upload into a json value loses its spacing and the order of its members. Tests
    // that need the exact bytes sent compare these strings instead.
    HttpSession http({});
    return json::parse(http.get(server_->origin() + "/_test/received?as=text", {}).body).get<std::vector<std::string>>();
  }

  std::unique_ptr<testing_support::CommunityStandIn> server_;
  Settings settings_;
};

TEST_F(Community, StatisticsDownload) {
  const CommandOutput ok = call("fetch_server_stats");
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(json::parse(ok.value()),
            json::parse(R"({"players":[{"name":"Nightowl","avg_rating":7.4,"games":48,"win_rate":56.3,"mvps":6}],)"
                        R"("extra":{"kept":true},"total_games":0})"));

  // The error is compared by its beginning only, because the parser's own wording and the advice
  // follow it. Kind and advice are decided apart: a 503 with an HTML page is a parse error by its
  // body, yet its advice is that of a server fault by its status. A JSON error body is written out
  // again, compact and with sorted members, which is why "code" comes before "error" in the 401
  // row although the server sent them the other way round.
  const struct {
    json fault;
    std::string error;  // a prefix
    ErrorKind kind;
    ServerTrouble trouble;
  } cases[] = {
      {{{"status", 200}, {"body", ""}}, "Parse error: ", ErrorKind::kParse, ServerTrouble::kUnreadableAnswer},
      {{{"status", 401}, {"body", "{ \"error\" : \"unauthorized\",\n \"code\": 401 }"}},
       R"(Server error (401): {"code":401,"error":"unauthorized"})", ErrorKind::kServer, ServerTrouble::kTokenRefused},
      // The status says more than the unreadable page that came with it.
      {{{"status", 503}, {"body", "<html>down</html>"}, {"content_type", "text/html"}}, "Parse error: ",
       ErrorKind::kParse, ServerTrouble::kServerFault},
      {{{"status", 200}, {"cut", true}}, "Parse error: ", ErrorKind::kParse, ServerTrouble::kUnreadableAnswer},
      {{{"status", 500}, {"body", "[1,2]"}}, "Server error (500): [1,2]", ErrorKind::kServer,
       ServerTrouble::kServerFault},
      {{{"status", 404}, {"body", "{}"}}, "Server error (404): {}", ErrorKind::kServer, ServerTrouble::kRejected},
  };
  for (const auto& c : cases) {
    fault("/api/stats", c.fault);
    const CommandOutput out = call("fetch_server_stats");
    ASSERT_FALSE(out.ok()) << c.fault.dump();
    EXPECT_EQ(out.error().rfind(c.error, 0), 0u) << out.error();
    EXPECT_EQ(out.error_kind(), c.kind) << out.error();
    EXPECT_EQ(advice_of(out.error()), advice(c.trouble, settings_.server_url)) << out.error();
  }
  server_->clear_faults();
  settings_.server_token = "wrong";
  const std::string refused = call("fetch_server_stats").error();
  EXPECT_EQ(refused.rfind("Server error (401): ", 0), 0u);
  EXPECT_EQ(advice_of(refused), "Your group's server refused the token: ask your group's admin for a new one.");
}

TEST_F(Community, UploadSortsMembersAndPrintsFourLines) {
  auto [out, printed] = sync(R"({"b":1,"a":{"d":[true,null],"c":"\u00e9"}})");
  ASSERT_TRUE(out.ok()) << out.error();
  // The server's answer as it came: an older server leaves "refused" out.
  EXPECT_EQ(json::parse(out.value()), R"({"new":0,"received":0,"status":"ok"})");
  EXPECT_EQ(printed,
            "[SYNC] Payload size: 38 bytes\n"  // é is two bytes

            "[SYNC] Payload keys: Some([\"a\", \"b\"])\n"
            "[SYNC] Response status: 200 OK\n"
            "[SYNC] Response body: {\"new\":0,\"received\":0,\"status\":\"ok\"}\n");
  EXPECT_EQ(received().back().dump(), R"({"a":{"c":"é","d":[true,null]},"b":1})");

  // A payload that is not an object has no keys to list, hence "None", but it is still sent: the
  // four bytes are the word null itself.
  auto [null_out, null_printed] = sync("null");
  EXPECT_TRUE(null_out.ok());
  EXPECT_EQ(null_printed.substr(0, null_printed.find("[SYNC] Response")),
            "[SYNC] Payload size: 4 bytes\n[SYNC] Payload keys: None\n");
  EXPECT_EQ(received().back(), nullptr);
}

TEST_F(Community, UploadAnswers) {
  // Unlike the statistics, an upload's answer need not be JSON: any of these 2xx statuses is a
  // success and its body is handed on as text, so an empty 200 passes here and fails there. A body
  // cut short counts as empty, and the status still decides between success and failure. Bytes
  // that are not UTF-8 become one replacement character each, so two bad bytes give two. A status
  // without a known phrase, such as 599, is printed with a placeholder.
  const struct {
    json fault;
    bool ok;
    std::string result;  // the text, or the error
    std::string status_line;
    ServerTrouble trouble = ServerTrouble::kRejected;  // for a failure
  } cases[] = {
      {{{"status", 200}, {"body", ""}}, true, "", "200 OK"},
      {{{"status", 500}, {"body", "boom"}, {"content_type", "text/plain"}}, false, "Server error (500): boom",
       "500 Internal Server Error", ServerTrouble::kServerFault},
      {{{"status", 201}, {"cut", true}}, true, "", "201 Created"},
      {{{"status", 502}, {"cut", true}}, false, "Server error (502): ", "502 Bad Gateway", ServerTrouble::kServerFault},
      {{{"status", 599}, {"body", "x"}}, false, "Server error (599): x", "599 <unknown status code>",
       ServerTrouble::kServerFault},
      {{{"status", 403}, {"body", "no"}}, false, "Server error (403): no", "403 Forbidden",
       ServerTrouble::kTokenRefused},
      {{{"status", 200}, {"body_hex", "6f6b20fffe20646f6e65"}}, true, "ok \xEF\xBF\xBD\xEF\xBF\xBD done", "200 OK"},
  };
  for (const auto& c : cases) {
    fault("/api/sync", c.fault);
    auto [out, printed] = sync(R"({"matches":[]})");
    ASSERT_EQ(out.ok(), c.ok) << c.fault.dump();
    // A success holds the server's text wrapped as a JSON string, so it is parsed once to get the
    // text back. A failure is plain text with the advice as its last line, which is cut off here.
    EXPECT_EQ(c.ok ? json::parse(out.value()).get<std::string>() : before_advice(out.error()), c.result);
    if (!c.ok) EXPECT_EQ(advice_of(out.error()), advice(c.trouble, settings_.server_url));
    EXPECT_NE(printed.find("[SYNC] Response status: " + c.status_line + "\n"), std::string::npos) << printed;
    // For a failure the body is what follows the first ": ", so "Server error (500): boom" gives
    // "boom". The cut 502 ends right after that separator and gives an empty string, which the
    // printed line must show as well.
    const std::string body = c.ok ? c.result : c.result.substr(c.result.find(": ") + 2);
    EXPECT_NE(printed.find("[SYNC] Response body: " + body + "\n"), std::string::npos) << printed;
  }
}

TEST_F(Community, WithoutTokenOrServerNothingIsSent) {
  settings_.server_token.clear();
  auto [out, printed] = sync(R"({"matches":[]})");
  EXPECT_EQ(out.error(),
            "The community server's access token is not configured\nNo access token is set for your group's server: "
            "open Settings and enter the one your group's admin gave you.");
  // Not even the payload's size and keys are printed, so the token is checked before the upload
  // reports anything.
  EXPECT_EQ(printed, "");
  EXPECT_EQ(out.error_kind(), ErrorKind::kConfiguration);
  EXPECT_EQ(call("fetch_server_stats").error(), out.error());
  // The token is put back before the address is cleared, so that only one setting is missing and
  // the message can be tied to it.
  settings_.server_token = kToken;
  settings_.server_url.clear();
  EXPECT_EQ(call("fetch_server_stats").error(),
            "The community server is not configured\nNo server is set up yet: open Settings.");
  EXPECT_EQ(received(), json::array());
}

TEST_F(Community, ServerDownIsAConnectionError) {
  server_->stop();
  const std::string stats = call("fetch_server_stats").error();
  EXPECT_EQ(stats.rfind("Connection error: ", 0), 0u);
  // The address as it is set, without its scheme.
  const std::string host = settings_.server_url.substr(settings_.server_url.find("://") + 3);
  EXPECT_EQ(advice_of(stats), "The group's server at " + host +
                                  " does not answer: check your internet connection, or ask your group's admin "
                                  "whether it is down.");
  auto [out, printed] = sync("{}");
  EXPECT_EQ(out.error().rfind("Connection error: ", 0), 0u);
  EXPECT_EQ(advice_of(out.error()), advice_of(stats));
  EXPECT_EQ(out.error_kind(), ErrorKind::kConnection);
  // Lines about the payload may be printed before the connection fails, but none about a response,
  // since none came.
  EXPECT_EQ(printed.find("Response"), std::string::npos);
}

TEST_F(Community, TheTokenIsNeverPrinted) {
  if (!std::filesystem::exists(ROOKBOOK_EXE)) GTEST_SKIP() << "built without the program";
  fault("/api/sync", {{"status", 401}, {"body", "denied"}});
  // The built program is run by a shell, once for each command, with the token in its environment.
  // Both streams are joined by 2>&1, so one search covers standard output and the error text
  // alike. The single quotes keep the shell from touching the JSON.
  const std::string command = "ROOKBOOK_SERVER_URL=" + server_->origin() + " ROOKBOOK_SERVER_TOKEN=" + kToken +
                              " '" ROOKBOOK_EXE "' --invoke sync_data '{\"payload\":{\"a\":1}}' 2>&1; '" ROOKBOOK_EXE
                              "' --invoke fetch_server_stats 2>&1";
  FILE* p = popen(command.c_str(), "r");
  std::string all;
  char buf[4096];
  while (std::size_t n = fread(buf, 1, sizeof buf, p)) all.append(buf, n);
  pclose(p);
  // This shows that the program really ran and reached the server; without it, empty output would
  // pass the check for the token as well.
  EXPECT_NE(all.find("Server error (401): denied"), std::string::npos) << all;
  EXPECT_EQ(all.find(kToken), std::string::npos);
}

// A server's control characters reach the terminal escaped, on standard
// output and in the error text alike.
TEST_F(Community, ServerTextReachesTheTerminalEscaped) {
  // ESC ] 0 ; owned BEL, CR LF, then a forged line.
  fault("/api/sync", {{"status", 500}, {"body_hex", "1b5d303b6f776e6564070d0a5b53594e435d206f6b"}});
  auto [out, printed] = sync(R"({"matches":[]})");
  ASSERT_FALSE(out.ok());
  // The line break in the server's text is escaped too. "[SYNC] ok" therefore stays inside the
  // response body's line and cannot stand as a log line of its own.
  EXPECT_NE(printed.find("[SYNC] Response body: \\x1b]0;owned\\x07\\x0d\\x0a[SYNC] ok\n"), std::string::npos)
      << printed;
  EXPECT_EQ(printed.find('\x1b'), std::string::npos);
}

// `rookbook --invoke` as its own process with its own environment: what it
// wrote, and its process while it runs.
class Invocation {
 public:
  Invocation(const std::vector<std::string>& args, const std::vector<std::string>& env)
      : dir_(testing_support::make_temp_dir("rookbook-invoke-")) {
    // The pointers lead into the strings of args and env, which outlive the fork; execve needs a
    // null at the end of both lists. The casts only satisfy its signature, as it does not change
    // the strings.
    std::vector<char*> argv{const_cast<char*>(ROOKBOOK_EXE), const_cast<char*>("--invoke")}, envp;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // This list replaces the whole environment. The program inherits nothing from whoever runs the
    // tests, so each test must name every variable it relies on, HOME included.
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      // 120 means that the output could not be redirected and 121 that the program could not be
      // started, which keeps both apart from the 0 and 1 the tests expect of the program. _exit,
      // unlike exit, does not run the test process's exit handlers or flush its copied buffers a
      // second time in the child.
      if (!freopen((dir_ / "out").c_str(), "w", stdout) || !freopen((dir_ / "err").c_str(), "w", stderr)) _exit(120);
      execve(ROOKBOOK_EXE, argv.data(), envp.data());
      _exit(121);
    }
  }
  ~Invocation() {
    // Killing comes before waiting, so a command still held up by a slow server does not hold up
    // the test. The folder goes last, once the process that writes to it has ended.
    kill(pid_, SIGKILL);
    finish();
    std::filesystem::remove_all(dir_);
  }
  pid_t pid() const { return pid_; }
  // Its exit status once it has ended.
  int finish() {
    // A negative status_ means that nobody has waited yet. Once the child is reaped the status is
    // kept, so the destructor's call, or a second one by a test, does not wait again. A program
    // ended by a signal gives -1.
    if (status_ < 0) waitpid(pid_, &status_, 0);
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
  }
  // The output is complete only after finish: before that, the program may still hold part of it
  // in its buffer.
  std::string out() const { return testing_support::read_text(dir_ / "out"); }
  std::string err() const { return testing_support::read_text(dir_ / "err"); }

 private:
  std::filesystem::path dir_;
  pid_t pid_ = -1;
  int status_ = -1;
};

TEST_F(Community, AnInvokedCommandsOutputIsEscaped) {
  if (!std::filesystem::exists(ROOKBOOK_EXE)) GTEST_SKIP() << "built without the program";
  fault("/api/sync", {{"status", 500}, {"body_hex", "1b5b324a626f6f6d"}});  // ESC [ 2 J boom
  Invocation run({"sync_data", R"({"payload":{"matches":[]}})"},
                 {"HOME=/nonexistent", "ROOKBOOK_DDRAGON_URL=http://127.0.0.1:9", "ROOKBOOK_SERVER_URL=" + server_->origin(),
                  "ROOKBOOK_SERVER_TOKEN=" + kToken});
  EXPECT_EQ(run.finish(), 1);
  // The advice is a line of its own.
  EXPECT_EQ(run.err(),
            "Server error (500): \\x1b[2Jboom\n" + advice(ServerTrouble::kServerFault, server_->origin()) + "\n");
  EXPECT_EQ(run.out().find('\x1b'), std::string::npos) << run.out();

  // The result line is JSON, the same value with DEL and C1 controls escaped as well.
  fault("/api/sync", {{"status", 200}, {"body_hex", "1b5b324a7fc29b"}});  // ESC [ 2 J DEL CSI
  Invocation ok({"sync_data", R"({"payload":{"matches":[]}})"},
                {"HOME=/nonexistent", "ROOKBOOK_DDRAGON_URL=http://127.0.0.1:9", "ROOKBOOK_SERVER_URL=" + server_->origin(),
                 "ROOKBOOK_SERVER_TOKEN=" + kToken});
  EXPECT_EQ(ok.finish(), 0);
  const std::string out = ok.out();
  // Only the last line is the result; the [SYNC] lines come before it. The search starts at size -
  // 2 to step over the closing line break: in "a\nb\n", of size 4, it finds the break at 1 and the
  // line from 2 on, "b\n". With a single line nothing is found, and npos + 1 wraps to 0, the
  // start.
  EXPECT_EQ(out.substr(out.rfind('\n', out.size() - 2) + 1), "\"\\u001b[2J\\u007f\\u009b\"\n");
}

// --invoke sync_data may send what the page never would: a participant that
// is not an object goes as it came, and the body is then the payload itself,
// compact, with every object's members in ascending order. upload_size, which
// the page shows before it sends, counts that body's bytes.
TEST_F(Community, AnInvokedUploadKeepsAParticipantOfAnotherShape) {
  if (!std::filesystem::exists(ROOKBOOK_EXE)) GTEST_SKIP() << "built without the program";
  // The text has spaces, members out of order and an escaped letter on purpose: each of these must
  // differ in the body that is sent, while the odd participants keep their values and their order
  // in the list.
  const std::string payload =
      R"({"synced_at": "2026-12-17T10:00:00.000Z", "matches": [{"timestamp": 1765000000000, "game_mode": "CLASSIC",)"
      R"( "participants": [7, "Ann#EUW", null, true, -0.5, [], [3, {"b": 2, "a": "\u00e9"}]],)"
      R"( "game_id": 9001, "duration_minutes": 31.5}]})";
  const std::string sent =
      R"({"matches":[{"duration_minutes":31.5,"game_id":9001,"game_mode":"CLASSIC",)"
      R"("participants":[7,"Ann#EUW",null,true,-0.5,[],[3,{"a":"é","b":2}]],"timestamp":1765000000000}],)"
      R"("synced_at":"2026-12-17T10:00:00.000Z"})";
  const std::vector<std::string> env{"HOME=/nonexistent", "ROOKBOOK_DDRAGON_URL=http://127.0.0.1:9",
                                     "ROOKBOOK_SERVER_URL=" + server_->origin(), "ROOKBOOK_SERVER_TOKEN=" + kToken};

  Invocation size({"upload_size", R"({"payload":)" + payload + "}"}, env);
  EXPECT_EQ(size.finish(), 0) << size.err();
  // Both commands must agree on this number: it is compared here with the length of the expected
  // body, and below with the size that sync_data prints.
  EXPECT_EQ(size.out(), std::to_string(sent.size()) + "\n");
  EXPECT_EQ(received_text(), std::vector<std::string>{}) << "sends nothing";

  Invocation run({"sync_data", R"({"payload":)" + payload + "}"}, env);
  EXPECT_EQ(run.finish(), 0) << run.err();
  EXPECT_NE(run.out().find("[SYNC] Payload size: " + std::to_string(sent.size()) + " bytes\n"), std::string::npos)
      << run.out();
  EXPECT_EQ(received_text(), std::vector<std::string>{sent});
}

// A server that judges what it is sent: the stand-in under rules, and a data
// folder of the test's own, so that the sync memory is written.
class JudgingCommunity : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = std::make_unique<testing_support::CommunityStandIn>(
        ROOKBOOK_TOOLS_DIR "/CommunitySim",
        R"({"players":[{"name":"Nightowl","avg_rating":7.4,"games":2,"win_rate":50.0,"mvps":0}]})", kToken,
        json::object());
    settings_.server_url = server_->origin();
    settings_.server_token = kToken;
    settings_.data_dir = (dir_ / "data").string();
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // A game of ten, the signed-in player among them, as the page's records are.
  static json game(std::int64_t id, const std::string& other = "Kestrel#EUW") {
    json participants = json::array();
    // The signed-in player comes first, so a test can take them out with erase(0). The other
    // player's puuid is made from the name, "p-Kestrel#EUW" by default, which lets a test predict
    // it.
    participants.push_back({{"summoner_name", "Nightowl#EUW"}, {"puuid", kPuuid}, {"kills", 5}, {"win", true}});
    participants.push_back({{"summoner_name", other}, {"puuid", "p-" + other}, {"deaths", 3}});
    return {{"game_id", id}, {"timestamp", 1765000000000 + id}, {"game_mode", "CLASSIC"}, {"participants", participants}};
  }
  // The page's payload: five games and the signed-in player.
  static json five_games() {
    json matches = json::array();
    for (std::int64_t id = 1001; id <= 1005; ++id) matches.push_back(game(id));
    return {{"matches", matches}, {"synced_at", "2026-12-17T10:00:00.000Z"}, {"player", kPuuid}};
  }
  std::pair<CommandOutput, std::string> sync(const json& payload) {
    ::testing::internal::CaptureStdout();
    CommandOutput out = dispatch("sync_data", json{{"payload", payload}}.dump(), CommandContext{settings_, {}});
    return {std::move(out), ::testing::internal::GetCapturedStdout()};
  }
  // The memory is read through the command itself, not from its file, so the tests do not depend
  // on how it is stored. It lies under data_dir, which belongs to this test alone.
  json memory() { return json::parse(dispatch("get_sync_memory", "{}", CommandContext{settings_, {}}).value()); }
  json stats() { return json::parse(dispatch("fetch_server_stats", "{}", CommandContext{settings_, {}}).value()); }
  json received() {
    HttpSession http({});
    return json::parse(http.get(server_->origin() + "/_test/received", {}).body);
  }

  static constexpr const char* kPuuid = "6f1c2a8e-3b7d-5e90-a4c1-2d8f7b6e9a01";
  std::filesystem::path dir_ = testing_support::make_temp_dir("rookbook-judged-");
  std::unique_ptr<testing_support::CommunityStandIn> server_;
  Settings settings_;
};

// Five games sent, one refused: the page is told which and why, and only the
// four the server kept count as synced.
TEST_F(JudgingCommunity, ARefusedGameIsNotRecordedAsSynced) {
  server_->set_rules({{"refuse", {{{"game_id", 1003}, {"reason", "This game was already sent by another member"}}}}});
  auto [out, printed] = sync(five_games());
  ASSERT_TRUE(out.ok()) << out.error();
  // The answer as the server wrote it, for the page to read.
  const std::string answer = json::parse(out.value()).get<std::string>();
  // The answer is unwrapped twice: the command's value is a JSON string, and the text in it is the
  // server's JSON document.
  const json result = json::parse(answer);
  EXPECT_EQ(result["refused"],
            json::parse(R"([{"game_id":1003,"reason":"This game was already sent by another member"}])"));
  EXPECT_EQ(result["new"], 4);
  EXPECT_NE(printed.find("[SYNC] Response body: " + answer + "\n"), std::string::npos) << printed;
  const json kept = memory();
  EXPECT_EQ(kept["games"], json({1001, 1002, 1004, 1005}));
  EXPECT_EQ(kept["last_sync"]["count"], 4);
  EXPECT_EQ(stats()["total_games"], 4);

  // Refused again, the game stays unsynced; once the server takes it, it is.
  server_->set_rules({{"refuse", {{{"game_id", 1003}, {"reason", "again"}}}}});
  EXPECT_EQ(json::parse(json::parse(sync(five_games()).first.value()).get<std::string>())["refused"].size(), 1u);
  EXPECT_EQ(memory()["games"], json({1001, 1002, 1004, 1005}));
  // With the rules lifted, all five games are sent again. The four already recorded must not
  // appear twice in the memory; only 1003 is added.
  server_->set_rules(json::object());
  const json taken = json::parse(json::parse(sync(five_games()).first.value()).get<std::string>());
  EXPECT_EQ(taken["refused"], json::array());
  EXPECT_EQ(memory()["games"], json({1001, 1002, 1003, 1004, 1005}));
}

TEST_F(JudgingCommunity, WhatTheAnswerRefusesAndWhatTheMemoryKeeps) {
  const struct {
    const char* name;
    json rules;         // the stand-in's, or null for a fault's answer
    std::string body;   // the faulty answer, with rules null
    json refused;       // as the native side reads the answer, for the memory
    json games;         // the memory after
  } cases[] = {
      {"by a participant", {{"refuse", {{{"player", "kestrel"}, {"reason", "Kestrel has left the group"}}}}}, "",
       json::parse(R"([{"game_id":1002,"reason":"Kestrel has left the group"}])"), json({1001, 1003, 1004, 1005})},
      {"every game", {{"refuse", {{{"player", "Nightowl"}, {"reason", "not a member"}}}}}, "",
       json::array({{{"game_id", 1001}, {"reason", "not a member"}}, {{"game_id", 1002}, {"reason", "not a member"}},
                    {{"game_id", 1003}, {"reason", "not a member"}}, {{"game_id", 1004}, {"reason", "not a member"}},
                    {{"game_id", 1005}, {"reason", "not a member"}}}),
       json::array()},
      {"an older server", nullptr, R"({"new":5,"received":5,"status":"ok"})", json::array(),
       json({1001, 1002, 1003, 1004, 1005})},
      {"refused that is no list", nullptr, R"({"refused":{"game_id":1001,"reason":"x"}})", json::array(),
       json({1001, 1002, 1003, 1004, 1005})},
      {"a game it was not sent, and one it was", nullptr,
       R"({"refused":[{"game_id":77,"reason":"x"},{"game_id":"1001"},{"game_id":1005,"reason":"<img src=x>\u001b[2J"}]})",
       json::parse(R"([{"game_id":1005,"reason":"<img src=x> [2J"}])"), json({1001, 1002, 1003, 1004})},
  };
  for (const auto& c : cases) {
    // The sync memory would otherwise carry over from the row before, and a game refused in this
    // row could still be listed as synced.
    std::filesystem::remove_all(dir_ / "data");
    server_->clear_faults();
    server_->set_rules(c.rules.is_null() ? json::object() : c.rules);
    if (c.rules.is_null()) server_->fault("/api/sync", {{"status", 200}, {"body", c.body}});
    json payload = five_games();
    // Kestrel plays in game 1002 only, the other four being given to Quietstorm. The rule on
    // "kestrel", written in lower case and without the tag, must therefore hit exactly this one
    // game.
    payload["matches"][1] = game(1002, "Kestrel#EUW");
    for (const std::size_t i : {0, 2, 3, 4}) payload["matches"][i] = game(static_cast<std::int64_t>(1001 + i), "Quietstorm#EUW");
    auto [out, printed] = sync(payload);
    ASSERT_TRUE(out.ok()) << c.name << ": " << out.error();
    json read = json::array();
    // The refusals are read against the document that was uploaded, since an entry counts only if
    // its game was part of it.
    for (const RefusedGame& r : refused_games(json::parse(out.value()).get<std::string>(), upload_document(payload))) {
      read.push_back({{"game_id", r.game_id}, {"reason", r.reason}});
    }
    EXPECT_EQ(read, c.refused) << c.name;
    EXPECT_EQ(memory()["games"], c.games) << c.name;
  }
}

// The upload names the signed-in player beside the games; a payload without
// one (as --invoke may send) goes without.
TEST_F(JudgingCommunity, TheUploadNamesThePlayer) {
  ASSERT_TRUE(sync(five_games()).first.ok());
  json without = five_games();
  without.erase("player");
  ASSERT_TRUE(sync(without).first.ok());
  const json uploads = received();
  ASSERT_EQ(uploads.size(), 2u);
  EXPECT_EQ(uploads[0]["player"], kPuuid);
  EXPECT_EQ(uploads[0]["matches"].size(), 5u);
  // The player's puuid still stands among the participants of each game, but it is not used to
  // fill in the missing member.
  EXPECT_FALSE(uploads[1].contains("player"));
}

// Past the member's quota of new games the server answers 429 with its reason:
// the error says it in words, beneath it what to do, and nothing counts as synced.
TEST_F(JudgingCommunity, PastTheDailyQuotaNothingIsRecorded) {
  // Five new games against a quota of three: the upload is refused as a whole, not cut to the
  // first three, so below both the server's total and the memory stay empty.
  server_->set_rules({{"new_games_per_day", 3}});
  auto [out, printed] = sync(five_games());
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error_kind(), ErrorKind::kServer);
  EXPECT_EQ(before_advice(out.error()),
            "Server error (429): This server takes 3 new games a day from each member: sync the rest tomorrow.");
  EXPECT_EQ(advice_of(out.error()), advice(ServerTrouble::kTooManyRequests, settings_.server_url));
  EXPECT_NE(printed.find("[SYNC] Response status: 429 Too Many Requests\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find(R"([SYNC] Response body: {"error":"too_many_requests",)"), std::string::npos) << printed;
  EXPECT_EQ(memory(), json::parse(R"({"last_sync":null,"games":[]})"));
  EXPECT_EQ(stats()["total_games"], 0);

  // A 429 without the server's words says what came.
  server_->fault("/api/sync", {{"status", 429}, {"body", "slow down"}});
  EXPECT_EQ(before_advice(sync(five_games()).first.error()), "Server error (429): slow down");
}

// Under rules the statistics carry each player's puuid, the rules, and the
// players short of the minimum apart from the ranked ones, with what each needs.
TEST_F(JudgingCommunity, TheStatisticsOfAServerWithRules) {
  server_->set_rules({{"min_games", 6}});
  json payload = five_games();
  // This adds a sixth game with Quietstorm, and the next line takes the signed-in player out of
  // it. Against a minimum of 6, Nightowl has 2 + 5 = 7 games and is ranked, with 1 + 5 wins of 7,
  // or 85.7 percent. Kestrel has 5 and needs 1 more; Quietstorm has 1 and needs 5.
  payload["matches"].push_back(game(1006, "Quietstorm#EUW"));
  payload["matches"][5]["participants"].erase(0);
  ASSERT_TRUE(sync(payload).first.ok());
  const json doc = stats();
  EXPECT_EQ(doc["rules"], json({{"min_games", 6}}));
  EXPECT_EQ(doc["players"], json::parse(R"([{"name":"Nightowl","avg_rating":8.2,"games":7,"win_rate":85.7,"mvps":0,)"
                                        R"("puuid":"6f1c2a8e-3b7d-5e90-a4c1-2d8f7b6e9a01"}])"))
      << doc.dump();
  ASSERT_EQ(doc["provisional"].size(), 2u) << doc.dump();
  EXPECT_EQ(doc["provisional"][0]["name"], "Kestrel");
  EXPECT_EQ(doc["provisional"][0]["puuid"], "p-Kestrel#EUW");
  EXPECT_EQ(doc["provisional"][0]["games"], 5);
  EXPECT_EQ(doc["provisional"][0]["games_needed"], 1);
  EXPECT_EQ(doc["provisional"][1]["name"], "Quietstorm");
  EXPECT_EQ(doc["provisional"][1]["games_needed"], 5);
}

// A settings file token holding a line break would send a header of its own:
// the program refuses to start, naming the setting, and sends nothing.
TEST_F(Community, ATokenThatWouldAddAHeaderIsRefusedBeforeAnythingIsSent) {
  if (!std::filesystem::exists(ROOKBOOK_EXE)) GTEST_SKIP() << "built without the program";
  const auto config = testing_support::make_temp_dir("rookbook-config-");
  // dump escapes the line break, so the file itself is valid JSON and the break exists only in the
  // value read from it.
  testing_support::write_text(config / "rookbook" / "settings.json",
                              json{{"server_token", "abc\r\nX-Injected: yes"}}.dump());
  {
    // ROOKBOOK_SERVER_TOKEN is left out of the environment here, so that the token comes from the
    // settings file found through XDG_CONFIG_HOME.
    Invocation run({"sync_data", R"({"payload":{"matches":[]}})"},
                   {"HOME=/nonexistent", "XDG_CONFIG_HOME=" + config.string(), "ROOKBOOK_SERVER_URL=" + server_->origin()});
    EXPECT_EQ(run.finish(), 1);
    EXPECT_EQ(run.err(), "The setting server_token in the settings file " +
                             (config / "rookbook" / "settings.json").string() + " holds a control character\n");
  }
  EXPECT_EQ(received(), json::array());
  std::filesystem::remove_all(config);
}

// unsetenv leaves the starting environment block as it was, and Linux shows
// that block in /proc/PID/environ: the token's bytes there are wiped as well.
TEST_F(Community, TheTokenLeavesTheProcessEnvironmentBlock) {
  if (!std::filesystem::exists(ROOKBOOK_EXE)) GTEST_SKIP() << "built without the program";
  fault("/api/stats", {{"delay_ms", 3000}});  // keeps the command waiting on the server
  Invocation run({"fetch_server_stats"}, {"HOME=/nonexistent", "ROOKBOOK_DDRAGON_URL=http://127.0.0.1:9",
                                          "ROOKBOOK_SERVER_URL=" + server_->origin(), "ROOKBOOK_SERVER_TOKEN=" + kToken});
  const std::string environ_file = "/proc/" + std::to_string(run.pid()) + "/environ";
  std::string shown;
  // The 2 s limit is shorter than the 3 s by which the answer is delayed, so the last look still
  // falls while the command waits for the server.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  do {
    // The pause comes before the first look because a child that has not reached execve yet shows
    // the environment of the test process, where a missing token would prove nothing.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    shown = testing_support::read_text(environ_file);
  } while (shown.find(kToken) != std::string::npos && std::chrono::steady_clock::now() < deadline);
  EXPECT_EQ(shown.find(kToken), std::string::npos) << "the token is still readable in " << environ_file;
  // The environment of an ended process reads as empty and would pass the check above. Finding a
  // neighbouring variable shows that the right block was read and that only the token is gone from
  // it.
  EXPECT_NE(shown.find("ROOKBOOK_SERVER_URL="), std::string::npos) << "looked while the command still ran";
  EXPECT_EQ(kill(run.pid(), 0), 0) << "looked while the command still ran";
}

class DataDragon : public ::testing::Test {
 protected:
  void TearDown() override {
    // This also runs after SetUp has skipped the test, and dir_ is then still empty.
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  void SetUp() override {
    // The map is stored once per process; ctest runs every test in a process of its own.
    if (champion_map_stored()) GTEST_SKIP() << "needs a process of its own";
    dir_ = testing_support::make_temp_dir("rookbook-ddragon-");
    // The table is copied because the test's folder also receives the version list and the faults,
    // and both differ from test to test.
    std::filesystem::copy(ROOKBOOK_SOURCE_DIR "/tools/scenarios/ddragon/champion.json", dir_ / "champion.json");
  }
  Settings start(const std::string& versions, const json& faults = json::object()) {
    // Both files are written before the service starts on the folder. The faults are keyed by
    // request path, and an empty object means that nothing is faked. The service lives in server_,
    // so the returned settings hold good only as long as the fixture does.
    testing_support::write_text(dir_ / "versions.json", versions);
    testing_support::write_text(dir_ / "faults.json", faults.dump());
    server_ = std::make_unique<Service>(ROOKBOOK_TOOLS_DIR "/DataDragonSim",
                                        std::vector<std::string>{"--data", dir_.string()});
    Settings s;
    s.ddragon_url = server_->origin();
    return s;
  }
  std::filesystem::path dir_;
  std::unique_ptr<Service> server_;
};

// Each test runs in a process of its own, so each may store the map once.
TEST_F(DataDragon, LoadsTheTableOfTheFirstVersion) {
  const Settings s = start(R"(["14.24.1","14.23.1"])");
  // Before a table is stored, an identifier is shown as "Champion" and its number. Asking early
  // stores nothing, so the load that follows still takes effect.
  EXPECT_EQ(champion_name(62), "Champion62");
  load_champion_map(s, {});
  EXPECT_EQ(champion_name(62), "MonkeyKing") << "the member name, not the display name";
  EXPECT_EQ(champion_name(103), "Ahri");
  EXPECT_EQ(champion_name(-3), "Champion-3");
}

TEST_F(DataDragon, AnEmptyVersionListFallsBackToTheDefaultVersion) {
  load_champion_map(start("[]"), {});
  EXPECT_EQ(champion_name(103), "Ahri") << "the table of 14.24.1 was requested";
}

TEST_F(DataDragon, AnErrorStatusWithAJsonListIsUsed) {
  // The version list is judged by its body and not by its status: a 500 whose body is a proper
  // list is used like any other.
  load_champion_map(start(R"(["14.24.1"])", {{"/api/versions.json", {{"status", 500}, {"body", R"(["14.24.1"])"}}}}),
                    {});
  EXPECT_EQ(champion_name(103), "Ahri");
}

TEST_F(DataDragon, AnUnknownVersionStoresAnEmptyMap) {
  // The client is told of version 15.1.1 by the faked answer, while the service's own list holds
  // 99.1.1. No table is found for it, and the load ends by storing an empty map.
  load_champion_map(start(R"(["99.1.1"])", {{"/api/versions.json", {{"status", 200}, {"body", R"(["15.1.1"])"}}}}), {});
  EXPECT_EQ(champion_name(103), "Champion103");
  EXPECT_FALSE(store_champion_map({{103, "Late"}})) << "the empty map was stored and stays";
}

TEST_F(DataDragon, UnreachableStoresAnEmptyMap) {
  Settings s;
  s.ddragon_url = "http://127.0.0.1:9";
  load_champion_map(s, {});
  EXPECT_EQ(champion_name(103), "Champion103");
  // Storing fails even for an empty map, which shows that the load had already stored one although
  // nothing answered it.
  EXPECT_FALSE(store_champion_map({}));
}

TEST_F(DataDragon, ReadersNeverSeeAPartialMap) {
  const Settings s = start(R"(["14.24.1"])");
  std::atomic<bool> done{false};
  std::vector<std::thread> readers;
  std::atomic<int> inconsistent{0};
  for (int t = 0; t < 3; ++t) {
    readers.emplace_back([&] {
      while (!done) {
        // Once any name resolves, every other one must too.
        const bool a = champion_name(103) == "Ahri";
        // The order of the two reads matters. If "Sett" were asked first, the map could be stored
        // between the reads, and a false b beside a true a would be counted though no map was ever
        // partial. Asked second, it must resolve once "Ahri" has.
        const bool b = champion_name(875) == "Sett";
        if (a && !b) ++inconsistent;
      }
    });
  }
  std::thread loader([&] { load_champion_map(s, {}); });
  loader.join();
  // The flag is set only after the loader has ended, so the readers run across the whole load.
  // They use the locals by reference and must be joined before the test returns.
  done = true;
  for (auto& r : readers) r.join();
  EXPECT_EQ(inconsistent.load(), 0);
  // Without this, a load that stored nothing would pass too, since a would then never have been
  // true.
  EXPECT_EQ(champion_name(875), "Sett");
}

// --invoke get_champion_names reads the table first and answers the names
// players know, by identifier; without Data Dragon it answers none, and a
// hostile table's names are bounded.
TEST_F(DataDragon, InvokedChampionNamesAreTheNamesPlayersKnow) {
  if (!std::filesystem::exists(ROOKBOOK_EXE)) GTEST_SKIP() << "built without the program";
  const Settings s = start(R"(["14.24.1"])");
  // Each call starts a new process, which loads a map of its own. The "stored once" rule therefore
  // does not keep a later call from seeing a changed table or address.
  const auto answer = [](const std::vector<std::string>& env) {
    Invocation run({"get_champion_names"}, env);
    EXPECT_EQ(run.finish(), 0) << run.err();
    const std::string out = run.out();
    return json::parse(out.substr(out.rfind('\n', out.size() - 2) + 1), nullptr, false);
  };
  const std::vector<std::string> env{"HOME=/nonexistent", "XDG_DATA_HOME=/nonexistent",
                                     "ROOKBOOK_DDRAGON_URL=" + s.ddragon_url};

  const json known = answer(env);
  EXPECT_EQ(known.value("loaded", false), true) << known;
  const json& names = known["names"];
  const std::pair<const char*, const char*> expected[] = {
      {"MonkeyKing", "Wukong"}, {"Chogath", "Cho'Gath"},       {"Kaisa", "Kai'Sa"},   {"MissFortune", "Miss Fortune"},
      {"Nunu", "Nunu & Willump"}, {"DrMundo", "Dr. Mundo"}, {"Belveth", "Bel'Veth"}, {"Ahri", "Ahri"},
  };
  for (const auto& [id, name] : expected) EXPECT_EQ(names.value(id, ""), name) << id;
  EXPECT_EQ(names.size(), 29u) << "every champion of the table";

  // The service is already running; the file is rewritten under it, and the next request for the
  // table must get this answer. Of the four names, one is markup, one has 100000 characters, one
  // holds a control character and one is not a string.
  testing_support::write_text(
      dir_ / "faults.json",
      json{{"/cdn/14.24.1/data/en_US/champion.json",
            {{"status", 200},
             {"body", json{{"data",
                            {{"MonkeyKing", {{"key", "62"}, {"name", "<img src=x onerror=alert(1)>"}}},
                             {"Long", {{"key", "1"}, {"name", std::string(100000, 'x')}}},
                             {"Escape", {{"key", "2"}, {"name", "\x1b[2JWukong"}}},
                             {"Number", {{"key", "3"}, {"name", 3}}}}}}
                          .dump()}}}}
          .dump());
  const json hostile = answer(env);
  EXPECT_EQ(hostile["names"], (json{{"MonkeyKing", "<img src=x onerror=alert(1)>"},
                                    {"Long", "Long"},
                                    {"Escape", "Escape"},
                                    {"Number", "Number"}}))
      << "markup is text for the page to show as text; the rest fall back to the identifier";

  const json unreachable =
      answer({"HOME=/nonexistent", "XDG_DATA_HOME=/nonexistent", "ROOKBOOK_DDRAGON_URL=http://127.0.0.1:9"});
  // "loaded" says that the load is over, not that it succeeded: it is true here with no names at
  // all.
  EXPECT_EQ(unreachable, (json{{"names", json::object()}, {"loaded", true}}));
}

// Data Dragon is asked only by --invoke of a command whose answer names
// champions: a listener on the loopback counts the connections it receives.
TEST(InvokeChampionNames, OnlyACommandThatNamesChampionsLoadsThem) {
  if (!std::filesystem::exists(ROOKBOOK_EXE)) GTEST_SKIP() << "built without the program";
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port in the address is still 0, so the system picks a free one, and getsockname below
  // reads it back for the program's environment.
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
  ASSERT_EQ(listen(listener, 16), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  std::atomic<int> connections{0};
  std::thread acceptor([&] {
    for (int peer; (peer = accept(listener, nullptr, nullptr)) >= 0;) {
      ++connections;
      close(peer);  // answered at once with nothing: the load gives up
    }
  });
  const std::vector<std::string> env{"HOME=/nonexistent", "XDG_DATA_HOME=/nonexistent",
                                     "ROOKBOOK_DDRAGON_URL=http://127.0.0.1:" + std::to_string(ntohs(address.sin_port))};
  for (const char* command : {"check_connection", "get_profile", "get_sync_memory", "fetch_server_stats"}) {
    Invocation run({command}, env);
    // How these commands end does not matter and is not checked, but they must have ended before
    // the count is read, or a later connection would be missed.
    run.finish();
    EXPECT_EQ(connections.load(), 0) << command;
  }
  Invocation history({"get_match_history"}, env);
  history.finish();
  EXPECT_GT(connections.load(), 0) << "get_match_history shows champion names";
  // One command may connect more than once, so the count is kept and must grow, whatever its
  // value. The next command is a new process without a map, so it has to ask again.
  const int after_history = connections.load();
  Invocation names({"get_champion_names"}, env);
  EXPECT_EQ(names.finish(), 0);
  EXPECT_GT(connections.load(), after_history) << "get_champion_names answers them";
  // The acceptor is blocked in accept. Shutting the listener down makes that call fail, which ends
  // its loop; closing the descriptor alone need not wake it, and join could then wait for ever.
  shutdown(listener, SHUT_RDWR);
  close(listener);
  acceptor.join();
}

}  // namespace
}  // namespace rookbook
