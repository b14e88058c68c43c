// The group's server as a real process on 127.0.0.1: its admin verbs, its
// two routes as the app uses them, what it keeps, and what it refuses.

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <thread>

#include "core/http.h"
#include "server/games.h"
#include "server/store.h"
#include "server/upload.h"
#include "support/server_process.h"

namespace rookbook {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::Finished;
using testing_support::five_against_five;
using testing_support::game;
using testing_support::Line;
using testing_support::RawConnection;
using testing_support::ServerProcess;
using testing_support::status_of;
using testing_support::upload;

// The exact bytes of a 401 body. Tests compare whole strings, so the order of the keys counts as
// well as the wording, and the last test looks for the same text inside the app's own error
// message.
constexpr char kUnauthorized[] = R"({"error":"unauthorized","message":"A valid bearer token is required"})";

// A fixture that gives each test its own folder and database path. No server runs until a test
// calls start(), so a test can add members first and choose the options. get(), stats() and sync()
// go through server_ and need start() before them, while admin() and add_member() work on the
// database with or without a running server.
class Server : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing_support::make_temp_dir("rookbook-server-");
    // Just a path: nothing is created or opened here.
    db_ = dir_ / "group.db";
  }
  void TearDown() override {
    // The process object goes first, so that the folder is not removed while the test's server
    // still has its database open.
    server_.reset();
    // With an error code remove_all does not throw, so a folder that cannot be removed does not
    // fail a test that passed.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Runs the server program to its end with these arguments. They are taken by value, so putting
  // the program's path in front leaves the caller's list as it was, which CommandLine needs to
  // label its cases afterwards.
  Finished admin(std::vector<std::string> args) {
    args.insert(args.begin(), ROOKBOOK_SERVER_EXE);
    return testing_support::run_to_end(args, dir_);
  }
  // A new member's token; with `player`, it speaks for the player of that Riot ID.
  std::string add_member(const std::string& name, const std::string& player = {}) {
    if (!player.empty()) {
      // The shared helper takes no player, so this form runs the verb itself and takes the first
      // line of its output as the token. The checks are EXPECT because an ASSERT cannot return
      // from a function that has a value to give.
      const Finished f = admin({"--db", db_.string(), "token", "add", name, "--player", player});
      EXPECT_EQ(f.status, 0) << f.err;
      return f.out.substr(0, f.out.find('\n'));
    }
    std::string error;
    const std::string token = testing_support::add_member(ROOKBOOK_SERVER_EXE, db_, name, dir_, error);
    EXPECT_NE(token, "") << error;
    return token;
  }
  void start(std::vector<std::string> extra = {}) {
    // The new process is constructed before the assignment destroys the old object. A test that
    // restarts on the same file therefore calls stop() first, or two servers would overlap on one
    // database.
    server_ = std::make_unique<ServerProcess>(ROOKBOOK_SERVER_EXE, db_, std::move(extra));
  }

  HttpResponse get(const std::string& path, const std::vector<std::string>& headers) {
    // A session of its own for each request: no connection or setting carries over from one call
    // to the next. The headers go as given, so a test can leave out the token or garble it.
    HttpSession http({});
    return http.get(server_->origin() + path, headers);
  }
  HttpResponse stats(const std::string& token) { return get("/api/stats", {"Authorization: Bearer " + token}); }
  json stats_document(const std::string& token) {
    const HttpResponse r = stats(token);
    // A wrong status is noted and the body still parsed; a body that is not JSON then throws and
    // ends the test there.
    EXPECT_EQ(r.status, 200) << r.body;
    return json::parse(r.body);
  }
  // Takes the body as text and not as json, so that broken JSON can be sent too. With a session
  // per call, several threads may call it at once, as the kill test does.
  HttpResponse sync(const std::string& token, const std::string& body) {
    HttpSession http({});
    return http.post(server_->origin() + "/api/sync",
                     {"Content-Type: application/json", "Authorization: Bearer " + token}, body);
  }
  // An upload that is taken whole: 200, and no game refused.
  void sync_all(const std::string& token, const json& body) {
    const HttpResponse r = sync(token, body.dump());
    // An ASSERT in a helper leaves just the helper: the calling test goes on after a failure here.
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(json::parse(r.body)["refused"], json::array()) << r.body;
  }
  // The player entry of that name in the statistics, null when absent.
  static json player(const json& doc, const std::string& name) {
    // The name is the Riot ID without its tag: "Ace" finds the player whose riot_id is "Ace#EUW".
    // The comparison heeds case, so "Ace" and "ACE" differ. The document must have a players list,
    // since operator[] on a const json does not add a missing key.
    for (const json& p : doc["players"]) {
      if (p["name"] == name) return p;
    }
    // Becomes a JSON null, which callers test with is_null() before they read any field.
    return nullptr;
  }

  fs::path dir_, db_;
  // Null until start().
  std::unique_ptr<ServerProcess> server_;
};

TEST_F(Server, TokensAddedListedRevokedAndChecked) {
  const std::string alice = add_member("alice");
  const std::string bob = add_member("bob");
  EXPECT_TRUE(std::regex_match(alice, std::regex("[0-9a-f]{64}"))) << alice;
  EXPECT_TRUE(std::regex_match(bob, std::regex("[0-9a-f]{64}"))) << bob;
  EXPECT_NE(alice, bob);

  // A second token under a name in use is refused, and nothing goes to the standard output, where
  // a caller would otherwise read a token.
  const Finished twice = admin({"--db", db_.string(), "token", "add", "alice"});
  EXPECT_EQ(twice.status, 1);
  EXPECT_NE(twice.err.find("alice holds a token already"), std::string::npos) << twice.err;
  EXPECT_EQ(twice.out, "");

  const Finished list = admin({"--db", db_.string(), "token", "list"});
  EXPECT_EQ(list.status, 0);
  EXPECT_EQ(list.out,
            "alice  player not bound yet (bound at the first upload)  0 games sent\n"
            "bob  player not bound yet (bound at the first upload)  0 games sent\n");

  // Only hashes are kept: no token is in the database's files.
  for (const char* suffix : {"", "-wal"}) {
    // Both files are searched because SQLite in write-ahead mode can hold fresh commits in the
    // -wal file before they reach the main one.
    const std::string bytes = testing_support::read_text(db_.string() + suffix);
    EXPECT_EQ(bytes.find(alice), std::string::npos) << suffix;
    EXPECT_EQ(bytes.find(bob), std::string::npos) << suffix;
  }

  start();
  EXPECT_EQ(stats(alice).status, 200);
  EXPECT_EQ(stats(bob).status, 200);
  EXPECT_EQ(get("/api/stats", {"Authorization: bearer " + alice}).status, 200);  // the scheme in any case

  // Every refusal reads the same, whatever was wrong.
  std::string wrong = alice;
  // Changes the last digit and nothing else: a token ending in 0 now ends in 1, any other ends in
  // 0. It keeps 64 hex digits, so it is refused for its value and not for its form.
  wrong.back() = wrong.back() == '0' ? '1' : '0';
  // In order: no header, a token one digit off, an empty token, another scheme, no scheme at all,
  // and a token far too long.
  const std::vector<std::vector<std::string>> refused = {
      {},
      {"Authorization: Bearer " + wrong},
      {"Authorization: Bearer "},
      {"Authorization: Basic " + alice},
      {"Authorization: " + alice},
      {"Authorization: Bearer " + std::string(10000, 'a')},
  };
  for (const auto& headers : refused) {
    const HttpResponse r = get("/api/stats", headers);
    EXPECT_EQ(r.status, 401) << (headers.empty() ? "none" : headers[0].substr(0, 40));
    EXPECT_EQ(r.body, kUnauthorized);
    // The upload itself is well formed, so the 401 can come from the token alone. It is sent with
    // an empty token in the first round and with the wrong one in the others.
    const HttpResponse s = sync(headers.empty() ? "" : wrong, upload({game(1, five_against_five("R"))}).dump());
    EXPECT_EQ(s.status, 401);
    EXPECT_EQ(s.body, kUnauthorized);
  }

  // The verbs work on the file while the server serves it: a revocation
  // within the time the server trusts the tokens it read.
  EXPECT_EQ(admin({"--db", db_.string(), "token", "revoke", "bob"}).status, 0);
  // The server may go on using the members it read before for up to kMemberRecheck. Asking sooner
  // could still give bob a 200; the 100 ms are a margin on top.
  std::this_thread::sleep_for(server::kMemberRecheck + std::chrono::milliseconds(100));
  EXPECT_EQ(stats(bob).status, 401);
  EXPECT_EQ(stats(bob).body, kUnauthorized);
  EXPECT_EQ(sync(bob, upload({game(1, five_against_five("R"))}).dump()).status, 401);
  EXPECT_EQ(stats(alice).status, 200);
  const std::string carol = add_member("carol", "Carol#EUW");
  // No wait before this request: a revocation may take a moment to be noticed, but a token just
  // added has to work at once.
  EXPECT_EQ(stats(carol).status, 200);
  const Finished again = admin({"--db", db_.string(), "token", "revoke", "bob"});
  // Revoking a name that is already gone is an error and not a silent success, so a mistyped name
  // shows.
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find("no member named bob"), std::string::npos) << again.err;
  // The refused uploads sent nothing in anyone's name.
  EXPECT_EQ(admin({"--db", db_.string(), "token", "list"}).out,
            "alice  player not bound yet (bound at the first upload)  0 games sent\n"
            "carol  player Carol#EUW (bound at the first upload that shows it)  0 games sent\n");

  // A revoked name may be given a new token; the old one stays refused.
  const std::string bob2 = add_member("bob");
  // Both tokens were issued to the name bob, so this pair shows that a request is judged by its
  // token and not by the member's name.
  EXPECT_EQ(stats(bob2).status, 200);
  EXPECT_EQ(stats(bob).status, 401);
  // Nothing was stored by the refused uploads.
  EXPECT_EQ(stats_document(alice)["stored_games"], 0);
}

TEST_F(Server, CommandLine) {
  const std::string db = db_.string();
  // Each case is one run of the program. Several values sit just past a bound: a name of 65 bytes
  // where 64 is the most, or port 70000 where a port ends at 65535. The text in says is a
  // fragment, so the rest of a message can be reworded without touching the table.
  const struct {
    std::vector<std::string> args;
    int status;
    std::string says;  // in the output (status 0) or the error output
  } cases[] = {
      {{"--help"}, 0, "Usage:"},
      {{"-h"}, 0, "token add NAME"},
      {{"--version"}, 0, "rookbook-server "},
      {{}, 1, "--db FILE"},
      {{"--db"}, 1, "--db FILE"},
      {{"--db", db}, 1, "--db FILE"},
      {{"--db", db, "frobnicate"}, 1, "no command frobnicate"},
      {{"--db", db, "token"}, 1, "token needs"},
      {{"--db", db, "token", "add"}, 1, "takes one NAME"},
      {{"--db", db, "token", "add", ""}, 1, "1 to 64 bytes"},
      {{"--db", db, "token", "add", std::string(65, 'n')}, 1, "1 to 64 bytes"},
      {{"--db", db, "token", "add", "line\nbreak"}, 1, "control characters"},
      {{"--db", db, "token", "add", "a", "b"}, 1, "takes one NAME"},
      {{"--db", db, "token", "list", "x"}, 1, "takes nothing more"},
      {{"--db", db, "token", "mint", "x"}, 1, "no verb mint"},
      {{"--db", db, "token", "revoke", "nobody"}, 1, "no member named nobody"},
      {{"--db", db, "serve", "--listen", "nowhere"}, 1, "ADDRESS:PORT"},
      {{"--db", db, "serve", "--listen", "127.0.0.1:70000"}, 1, "ADDRESS:PORT"},
      {{"--db", db, "serve", "--listen", "example.org:80"}, 1, "not an IP address"},
      {{"--db", db, "serve", "--timeout", "0"}, 1, "timeout takes"},
      {{"--db", db, "serve", "--colour", "red"}, 1, "no option colour"},
      {{"--db", db, "serve", "listen", "127.0.0.1:0"}, 1, "takes options, not listen"},
      {{"--db", db, "serve", "--webhook", "https://example.org/hook"}, 1, "from the configuration file only"},
      {{"--db", db, "serve", "--config", (dir_ / "none.conf").string()}, 1, "none.conf does not exist"},
      {{"--db", db, "serve", "--config", dir_.string()}, 1, "is not a regular file"},
      {{"--db", db, "serve", "--listen"}, 1, "needs a value"},
      {{"--db", (dir_ / "no" / "such" / "folder" / "x.db").string(), "token", "list"}, 1, "cannot open"},
  };
  for (const auto& c : cases) {
    const Finished f = admin(c.args);
    // Labels a failure with the last argument. The case without arguments needs its own label,
    // because back() on an empty vector is undefined.
    const std::string shown = c.args.empty() ? "(none)" : c.args.back();
    EXPECT_EQ(f.status, c.status) << shown << ": " << f.err;
    // Help and version answer on the standard output, errors on the error output; a failing run
    // must leave the former empty.
    EXPECT_NE((c.status == 0 ? f.out : f.err).find(c.says), std::string::npos) << shown << ": " << f.out << f.err;
    if (c.status != 0) EXPECT_EQ(f.out, "") << shown;
  }
  // A file that is not a database is refused, and left as it was.
  testing_support::write_text(dir_ / "notes.txt", "not a database\n");
  const Finished notes = admin({"--db", (dir_ / "notes.txt").string(), "token", "list"});
  EXPECT_EQ(notes.status, 1);
  EXPECT_EQ(testing_support::read_text(dir_ / "notes.txt"), "not a database\n");
}

TEST_F(Server, UnknownAddressesAnswer404Json) {
  const std::string token = add_member("alice");
  start();
  // The token is valid, so a 404 here comes from the address and not from a refusal. A known path
  // with the wrong method answers 404 as well, and paths heed case: /API/STATS is unknown.
  for (const auto& [method, path] : std::vector<std::pair<std::string, std::string>>{
           {"GET", "/favicon.ico"}, {"GET", "/api"}, {"GET", "/api/stats/x"}, {"GET", "/api/sync"}, {"POST", "/api/stats"},
           {"POST", "/api/unknown"}, {"DELETE", "/api/sync"}, {"GET", "/API/STATS"}}) {
    RawConnection c(server_->port());
    // Written by hand because the fixture's helpers send no other method than GET and POST.
    // "Connection: close" lets read_until_closed finish as soon as the answer is complete.
    c.send_text(method + " " + path + " HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + token +
                "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    const auto answer = c.read_until_closed(std::chrono::seconds(10));
    EXPECT_EQ(status_of(answer.text), 404) << method << " " << path;
    // The body starts after the blank line that ends the headers; the 4 skips its "\r\n\r\n".
    const std::string body = answer.text.substr(answer.text.find("\r\n\r\n") + 4);
    // Compared as JSON, so spacing in the answer does not matter.
    EXPECT_EQ(json::parse(body), json::parse(R"({"error":"not found"})")) << body;
  }
  // A query string does not change the route.
  EXPECT_EQ(get("/api/stats?fresh=1", {"Authorization: Bearer " + token}).status, 200);
}

TEST_F(Server, StatisticsCompressedForClientsThatAsk) {
  const std::string token = add_member("alice");
  start();
  ASSERT_EQ(sync(token, upload({game(1, five_against_five("G"))}).dump()).status, 200);
  // Fetched by a session that did not ask for compression. It is the reference for the decoded
  // body below, which must match it byte for byte.
  const HttpResponse plain = stats(token);
  HttpSession http({});
  http.accept_compression();  // as the app asks
  const HttpResponse decoded = http.get(server_->origin() + "/api/stats", {"Authorization: Bearer " + token});
  EXPECT_EQ(decoded.status, 200);
  EXPECT_EQ(decoded.body, plain.body);
  // The session hands over a body that is already decoded, so the same request is made on a bare
  // connection, where the encoding header itself can be seen.
  RawConnection c(server_->port());
  c.send_text("GET /api/stats HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + token +
              "\r\nAccept-Encoding: gzip\r\nConnection: close\r\n\r\n");
  const auto answer = c.read_until_closed(std::chrono::seconds(10));
  EXPECT_EQ(status_of(answer.text), 200);
  EXPECT_NE(answer.text.find("Content-Encoding: gzip\r\n"), std::string::npos) << answer.text.substr(0, 300);
  EXPECT_NE(answer.text.find("Content-Type: application/json; charset=utf-8\r\n"), std::string::npos);
}

// Every member's copy of a game is kept: the form that most members sent
// counts, a tie counts for nobody, and a copy that agrees confirms.
TEST_F(Server, EachMembersCopyIsKeptAndTheFormMostSentCounts) {
  const std::string alice = add_member("alice");
  const std::string bob = add_member("bob");
  const std::string carol = add_member("carol");
  // With a minimum of one game, players rank after their first; the counts of 10 and 0 in the
  // players list below rest on that.
  start({"--min-games", "1"});
  const json first = game(7001, five_against_five("P"));
  // Each member uploads as a different player of the game (P1, P2, P3), since an upload is taken
  // for games in which the member's player took part.
  HttpResponse r = sync(alice, upload({first}, "P1#EUW").dump());
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, R"({"new":1,"received":1,"refused":[],"status":"ok"})");
  // Kept as text: later answers are compared with it whole, so any change in the statistics shows,
  // not just in the fields checked here.
  const std::string before = stats(alice).body;
  const json doc = json::parse(before);
  EXPECT_EQ(doc["total_games"], 1);
  EXPECT_EQ(doc["players"].size(), 10u);

  // Bob's copy of the same game says otherwise: one copy against one, and
  // the game counts for nobody.
  json other = game(7001, five_against_five("P", /*blue_wins=*/false));
  for (json& p : other["participants"]) p["kills"] = 40;
  r = sync(bob, upload({other}, "P2#EUW").dump());
  // "new" counts games the server did not know yet. Bob's copy is received, but game 7001 is known
  // from Alice's, hence 0 new.
  EXPECT_EQ(r.body, R"({"new":0,"received":1,"refused":[],"status":"ok"})");
  const json tied = stats_document(bob);
  // A tied game leaves both totals, although its two copies are still held: the conflict listing
  // below finds them.
  EXPECT_EQ(tied["total_games"], 0);
  EXPECT_EQ(tied["stored_games"], 0);
  EXPECT_EQ(tied["players"].size(), 0u);
  EXPECT_EQ(tied["provisional"].size(), 0u);
  const Finished conflicts = admin({"--db", db_.string(), "games", "conflicts"});
  EXPECT_EQ(conflicts.status, 0) << conflicts.err;
  // rfind with position 0 can match at the start alone, so this tests that the output begins with
  // the line.
  EXPECT_EQ(conflicts.out.rfind("game 7001: conflict\n", 0), 0u) << conflicts.out;

  // Carol's copy agrees with Alice's: two against one, and the game counts
  // again as it did.
  r = sync(carol, upload({first}, "P3#EUW").dump());
  EXPECT_EQ(r.body, R"({"new":0,"received":1,"refused":[],"status":"ok"})");
  // Equal to the answer from before the conflict, byte for byte: Bob's copy, now outvoted, leaves
  // no trace in the figures.
  EXPECT_EQ(stats(carol).body, before);
  // The same copy again changes nothing.
  r = sync(alice, upload({first}, "P1#EUW").dump());
  EXPECT_EQ(r.body, R"({"new":0,"received":1,"refused":[],"status":"ok"})");
  EXPECT_EQ(stats(alice).body, before);

  // Twice in one upload, beside a new one: the first copy is kept, the
  // second refused alone. Bob's copy of 7001 now agrees, and takes the place
  // of his earlier one: no form disagrees any more.
  r = sync(bob, upload({game(7002, five_against_five("P")), game(7002, five_against_five("P")), first}, "P2#EUW").dump());
  // Three received: the first copy of 7002 is the one new game, its double the one refused, and
  // 7001 was known already.
  EXPECT_EQ(r.body,
            R"({"new":1,"received":3,"refused":[{"game_id":7002,"reason":"it is in this upload twice"}],"status":"ok"})");
  const json after = stats_document(alice);
  EXPECT_EQ(after["total_games"], 2);
  EXPECT_EQ(after["stored_games"], 2);
  // P1 plays in 7001 and in 7002, so a game counted once per copy would show here as more than 2.
  EXPECT_EQ(player(after, "P1")["games"], 2);
  EXPECT_EQ(admin({"--db", db_.string(), "games", "conflicts"}).out, "");
  // An empty upload is fine too.
  EXPECT_EQ(sync(alice, R"({"matches":[]})").body, R"({"new":0,"received":0,"refused":[],"status":"ok"})");
}

TEST_F(Server, WhatCountsAsAGroupGame) {
  // Puts the case's letter before every player's name, so no two cases share a player and a name
  // in the statistics tells which game it came from: "A" and "1#EUW" give "A1#EUW".
  auto named = [](const std::string& prefix, std::vector<Line> lines) {
    for (Line& l : lines) l.name = prefix + l.name;
    return lines;
  };
  std::vector<Line> ten = five_against_five("");
  std::vector<Line> six_four = ten;
  // Index 5 is the first player of the second team. Moving it over, with the winners' result,
  // makes six against four while the result stays consistent, so the team sizes alone rule the
  // game out.
  six_four[5].team = 100;
  six_four[5].win = true;
  std::vector<Line> one_team = ten;
  // The win flags stay as they were, five and five: the teams are what is wrong here.
  for (Line& l : one_team) l.team = 100;
  std::vector<Line> no_winner = ten;
  for (Line& l : no_winner) l.win = false;
  std::vector<Line> split_result = ten;
  // One of the five winners now has a loss, so the team does not agree on its own result.
  split_result[0].win = false;
  // Leaves out the last player: five against four.
  std::vector<Line> nine(ten.begin(), ten.begin() + 9);
  // One game per case with an id of its own; counts says whether its players may appear in the
  // statistics.
  const struct {
    std::string prefix;
    json game;
    bool counts;
  } cases[] = {
      {"A", game(1, named("A", ten)), true},
      {"R", game(2, named("R", five_against_five("", false))), true},  // the red side won
      {"O", game(3, named("O", {{"1#EUW", 100, true}, {"2#EUW", 200, false}})), false},  // 1v1
      {"S", game(4, named("S", {{"1#EUW", 100, true}})), false},                         // one player
      {"T", game(5, named("T", ten), "PRACTICETOOL"), false},                             // even with ten
      {"F", game(6, named("F", six_four)), false},
      {"E", game(7, named("E", one_team)), false},
      {"W", game(8, named("W", no_winner)), false},
      {"X", game(9, named("X", split_result)), false},
      {"N", game(10, named("N", nine)), false},
      {"Z", game(11, {}), false},
      {"C", game(12, named("C", ten), "ARAM"), true},  // any mode of five against five
  };
  // Each game from a member who played it (its first player), as the app sends it.
  std::map<std::string, std::string> tokens;
  // One member per case, because a member is bound to one player and every game here has different
  // ones.
  for (const auto& c : cases) tokens[c.prefix] = add_member("member " + c.prefix);
  start({"--min-games", "1"});
  for (const auto& c : cases) {
    const HttpResponse r = sync(tokens[c.prefix], upload({c.game}, c.prefix + "1#EUW").dump());
    ASSERT_EQ(r.status, 200) << c.prefix << ": " << r.body;
    // A game without players is nobody's: no member can send it.
    const json refused = c.game["participants"].empty()
                             ? json::array({{{"game_id", c.game["game_id"]},
                                             {"reason", "this member's player is not among its players"}}})
                             : json::array();
    EXPECT_EQ(json::parse(r.body)["refused"], refused) << c.prefix;
  }
  const json doc = stats_document(tokens["A"]);
  EXPECT_EQ(doc["rules"]["counted"], "5v5");
  EXPECT_EQ(doc["total_games"], 3);
  // Being kept and counting are separate: of the 12 games 11 are stored, all but the one without
  // players, and 3 count (A, R and C).
  EXPECT_EQ(doc["stored_games"], std::size(cases) - 1);
  for (const auto& c : cases) {
    const json p = player(doc, c.prefix + "1");
    // Looks for the first player of the case's game: present exactly when the game counts.
    EXPECT_EQ(!p.is_null(), c.counts) << c.prefix;
    if (c.counts) {
      EXPECT_EQ(p["games"], 1) << c.prefix;
    }
  }
  // Three counting games of ten different players each.
  EXPECT_EQ(doc["players"].size(), 30u);
}

// The game whose ratings statistics_test.cpp computes by hand.
std::vector<Line> rated_game() {
  // Ace stands out on the winning side. Blue2 to Blue5 share one set of figures and so do Red7 to
  // Red10, so a check on one of each group speaks for the whole group.
  std::vector<Line> lines = {{"Ace#EUW", 100, true, 6, 0, 3, 40000, 15000, 30, 20000}};
  for (int i = 2; i <= 5; ++i) lines.push_back({"Blue" + std::to_string(i) + "#EUW", 100, true, 1, 1, 2, 20000, 10000, 20, 5000});
  lines.push_back({"Red6#EUW", 200, false, 3, 2, 3, 30000, 12000, 10, 10000});
  for (int i = 7; i <= 10; ++i) lines.push_back({"Red" + std::to_string(i) + "#EUW", 200, false, 1, 2, 2, 12500, 8250, 20, 0});
  return lines;
}

TEST_F(Server, RatingsWinRatesAndMvpsOfTheLeaderboard) {
  const std::string token = add_member("alice");
  start({"--min-games", "1"});
  sync_all(token, upload({game(1, rated_game(), "CLASSIC", 1765000000000)}, "Ace#EUW"));
  json doc = stats_document(token);
  // One row for each kind of player in rated_game().
  const struct {
    std::string name;
    double avg_rating;
    int games;
    double win_rate;
    int mvps;
  } first[] = {
      {"Ace", 10.0, 1, 100.0, 1},
      {"Blue2", 6.5, 1, 100.0, 0},
      {"Red6", 5.9, 1, 0.0, 0},  // 5.92
      {"Red7", 3.3, 1, 0.0, 0},  // 3.32
  };
  for (const auto& row : first) {
    const json p = player(doc, row.name);
    ASSERT_FALSE(p.is_null()) << row.name;
    // Exact comparison of doubles works because the server sends the rating rounded to one
    // decimal: 5.92 arrives as 5.9, which parses to the same double as the literal.
    EXPECT_EQ(p["avg_rating"].get<double>(), row.avg_rating) << row.name;
    EXPECT_EQ(p["games"], row.games) << row.name;
    EXPECT_EQ(p["win_rate"].get<double>(), row.win_rate) << row.name;
    EXPECT_EQ(p["mvps"], row.mvps) << row.name;
  }
  EXPECT_EQ(player(doc, "Ace")["riot_id"], "Ace#EUW");
  EXPECT_EQ(doc["players"][0]["name"], "Ace");  // best first

  // A later game where Ace, on the same account under a new Riot ID, loses
  // with nothing to show: in a game of all zeros everyone is average (5.0,
  // or 6.5 for a win).
  std::vector<Line> quiet = five_against_five("Q", /*blue_wins=*/false);
  // Keeps name, team and result and sets every other field back to its default, which gives the
  // game of zeros.
  for (Line& l : quiet) l = {l.name, l.team, l.win};
  // The first player is on the blue side, which loses this game.
  quiet[0].name = "ACE#NA1";
  // Starts 3600000 ms, one hour, after the first game, so this is the newer one and its Riot ID is
  // the one to show.
  json later = game(2, quiet, "CLASSIC", 1765003600000);
  // Gives the renamed player the account id that belongs to "Ace#EUW". This alone ties the two
  // games together; without it ACE would be a new player with one game.
  later["participants"][0]["puuid"] = testing_support::puuid_of("Ace#EUW");
  // The upload still names Ace#EUW while the game shows ACE#NA1, and sync_all demands that the
  // game is not refused for it.
  sync_all(token, upload({later}, "Ace#EUW"));
  doc = stats_document(token);
  const json ace = player(doc, "ACE");
  ASSERT_FALSE(ace.is_null()) << doc.dump();
  EXPECT_TRUE(player(doc, "Ace").is_null());  // one account, shown by the Riot ID of its newest game
  EXPECT_EQ(ace["riot_id"], "ACE#NA1");
  EXPECT_EQ(ace["games"], 2);
  // The mean of the two games: (10.0 + 5.0) / 2 = 7.5. One win in two gives 50.0 below, and the
  // one MVP is from the first game.
  EXPECT_EQ(ace["avg_rating"].get<double>(), 7.5);
  EXPECT_EQ(ace["win_rate"].get<double>(), 50.0);
  EXPECT_EQ(ace["mvps"], 1);
  // The quiet game's MVP: the first of the winners, all rated alike.
  EXPECT_EQ(player(doc, "Q6")["mvps"], 1);
  // Q7 won with the same rating as Q6 but stands after it, so the tie gives one MVP and not five.
  EXPECT_EQ(player(doc, "Q7")["mvps"], 0);
  EXPECT_EQ(player(doc, "Q7")["avg_rating"].get<double>(), 6.5);
}

TEST_F(Server, HostileUploadsAreRefusedWholeAndChangeNothing) {
  const std::string token = add_member("alice");
  start();
  // Builds a good upload of two games and lets the case spoil it. Most cases spoil the second
  // game, so that a server which stored games as it read them would have kept the first; the check
  // on stored_games after the loop relies on this.
  auto with = [](const std::function<void(json&)>& change) {
    json doc = upload({game(1, five_against_five("V")), game(2, five_against_five("V", /*blue_wins=*/false))}, "V1#EUW");
    change(doc);
    return doc.dump();
  };
  // Lists nested 200 deep inside matches: valid JSON, refused for its depth alone.
  std::string deep = R"({"matches":[)";
  for (int i = 0; i < 200; ++i) deep += "[";
  for (int i = 0; i < 200; ++i) deep += "]";
  deep += "]}";
  std::vector<json> many(101, game(3, five_against_five("M")));
  // Gives the 101 copies the ids 100 to 200, so that their number is the one thing wrong and not a
  // repeated id.
  for (std::size_t i = 0; i < many.size(); ++i) many[i]["game_id"] = 100 + i;
  // The reasons name the place of the fault, such as matches[1].participants[3].kills, so a case
  // fails if the upload was refused for something else. Values lie close past a bound where there
  // is one: 2147483648 is one more than the largest kills allowed. The 3 MiB body is past the
  // bound of 2097152 bytes.
  const struct {
    std::string what;
    std::string body;
    int status;
    std::string reason;  // in the error
  } cases[] = {
      {"over 2 MiB", R"({"matches":[],"pad":")" + std::string(3u << 20, 'x') + "\"}", 413, "larger than 2097152"},
      {"200 levels deep", deep, 400, "deeper than 128"},
      {"not JSON", "{\"matches\":", 400, "not JSON"},
      {"not an object", "[1,2]", 400, "not a JSON object"},
      {"no matches", R"({"synced_at":"x"})", 400, "matches: missing"},
      {"matches not a list", R"({"matches":{}})", 400, "matches: not a list"},
      {"101 matches", upload(many).dump(), 400, "101 games, more than 100"},
      {"11 participants", with([](json& d) {
         d["matches"][1]["participants"].push_back(d["matches"][1]["participants"][0]);
       }), 400, "matches[1].participants: 11 players, more than 10"},
      {"a match not an object", with([](json& d) { d["matches"][1] = 5; }), 400, "matches[1]: not an object"},
      {"game id as text", with([](json& d) { d["matches"][1]["game_id"] = "2"; }), 400, "matches[1].game_id"},
      {"game id with a fraction", with([](json& d) { d["matches"][1]["game_id"] = 2.5; }), 400, "matches[1].game_id"},
      {"game id zero", with([](json& d) { d["matches"][1]["game_id"] = 0; }), 400, "matches[1].game_id"},
      {"no game id", with([](json& d) { d["matches"][1].erase("game_id"); }), 400, "matches[1].game_id: missing"},
      {"no participants", with([](json& d) { d["matches"][1].erase("participants"); }), 400, "participants: missing"},
      {"duration negative", with([](json& d) { d["matches"][1]["duration_minutes"] = -1; }), 400, "duration_minutes"},
      {"duration of years", with([](json& d) { d["matches"][1]["duration_minutes"] = 1e9; }), 400, "duration_minutes"},
      {"timestamp as text", with([](json& d) { d["matches"][1]["timestamp"] = "now"; }), 400, "timestamp"},
      {"game mode a number", with([](json& d) { d["matches"][1]["game_mode"] = 5; }), 400, "game_mode"},
      {"kills as text", with([](json& d) { d["matches"][1]["participants"][3]["kills"] = "3"; }), 400,
       "matches[1].participants[3].kills: not an integer from 0 to 2147483647"},
      {"kills negative", with([](json& d) { d["matches"][1]["participants"][3]["kills"] = -1; }), 400,
       "participants[3].kills"},
      {"kills beyond 32 bits", with([](json& d) { d["matches"][1]["participants"][3]["kills"] = 2147483648LL; }),
       400, "participants[3].kills"},
      {"damage with a fraction", with([](json& d) { d["matches"][1]["participants"][0]["damage"] = 1.5; }), 400,
       "participants[0].damage"},
      {"win as a number", with([](json& d) { d["matches"][1]["participants"][0]["win"] = 1; }), 400,
       "participants[0].win: not true or false"},
      {"no team", with([](json& d) { d["matches"][1]["participants"][0].erase("team_id"); }), 400,
       "participants[0].team_id: missing"},
      {"no name", with([](json& d) { d["matches"][1]["participants"][0].erase("summoner_name"); }), 400,
       "participants[0].summoner_name: missing"},
      {"a name of 300 bytes", with([](json& d) { d["matches"][1]["participants"][0]["summoner_name"] = std::string(300, 'n'); }),
       400, "participants[0].summoner_name: not a text of at most 256 bytes"},
      {"items not a list", with([](json& d) { d["matches"][1]["participants"][0]["items"] = 3020; }), 400,
       "participants[0].items"},
      {"33 items", with([](json& d) { d["matches"][1]["participants"][0]["items"] = std::vector<int>(33, 1); }), 400,
       "participants[0].items"},
      {"an item as text", with([](json& d) { d["matches"][1]["participants"][0]["perks"] = {1, "2"}; }), 400,
       "participants[0].perks"},
      {"a participant not an object", with([](json& d) { d["matches"][0]["participants"][9] = nullptr; }), 400,
       "matches[0].participants[9]: not an object"},
      {"synced_at a number", with([](json& d) { d["synced_at"] = 5; }), 400, "synced_at"},
  };
  for (const auto& c : cases) {
    const HttpResponse r = sync(token, c.body);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body.substr(0, 200);
    // Parsing without exceptions gives a discarded value for a body that is not JSON. The ASSERT
    // below catches it, and value() is then called on an object, as it must be.
    const json error = json::parse(r.body, nullptr, false);
    ASSERT_TRUE(error.is_object()) << c.what << ": " << r.body.substr(0, 200);
    EXPECT_EQ(error.value("error", ""), c.status == 413 ? "too_large" : "bad_request") << c.what;
    EXPECT_NE(error.value("message", "").find(c.reason), std::string::npos) << c.what << ": " << r.body;
  }
  // The valid first game of each refused upload was not kept either.
  EXPECT_EQ(stats_document(token)["stored_games"], 0);
  // And the server takes a good upload after all that.
  EXPECT_EQ(sync(token, with([](json&) {})).body, R"({"new":2,"received":2,"refused":[],"status":"ok"})");

  // A well-formed game that no real game could be is refused alone, with
  // its reason; the rest of its upload is kept.
  const struct {
    std::string what;
    std::function<void(json&)> change;
    std::string reason;
  } impossible[] = {
      {"no start time", [](json& g) { g.erase("timestamp"); }, "it has no start time"},
      {"a start in 2008", [](json& g) { g["timestamp"] = 1230767999999; }, "it starts before 2009, before the game came out"},
      {"a start next week", [](json& g) { g["timestamp"] = server::now_milliseconds() + 7LL * 24 * 3600 * 1000; },
       "it starts more than a day from now"},
      {"seven hours", [](json& g) { g["duration_minutes"] = 420; }, "it lasts more than 6 hours"},
      {"a player twice", [](json& g) { g["participants"][7]["puuid"] = g["participants"][2]["puuid"]; },
       "a player (V8#EUW) is in it twice"},
      {"501 kills", [](json& g) { g["participants"][3]["kills"] = 501; },
       "participants[3].kills: more than a game can hold (at most 500)"},
  };
  // Ids go in pairs, the bad game and a good one: 10 and 11, then 12 and 13, up to 20 and 21.
  // Starting at 10 keeps clear of games 1 and 2, stored just above, so "new" is 1 each time.
  std::int64_t id = 10;
  for (const auto& c : impossible) {
    json bad = game(id, five_against_five("V"));
    c.change(bad);
    // The bad game comes first, so the good one is kept only if the server goes on after a
    // refusal.
    const HttpResponse r = sync(token, upload({bad, game(id + 1, five_against_five("V"))}, "V1#EUW").dump());
    EXPECT_EQ(r.status, 200) << c.what << ": " << r.body;
    // The braces around the refused entry matter: the outer pair makes a list, the next the object
    // in it. One pair fewer would compare against an object and fail.
    EXPECT_EQ(json::parse(r.body),
              json({{"new", 1}, {"received", 2}, {"refused", {{{"game_id", id}, {"reason", c.reason}}}}, {"status", "ok"}}))
        << c.what;
    id += 2;
  }
  // Games 1 and 2 from the good upload and one good game from each of the six rounds: 8.
  EXPECT_EQ(stats_document(token)["stored_games"], 2 + std::size(impossible));
}

TEST_F(Server, OversizedAndMalformedRequestsOnTheWire) {
  const std::string token = add_member("alice");
  start();
  // Ends with its own line break, so a request needs one more "\r\n" after it to close the header
  // block.
  const std::string auth = "Authorization: Bearer " + token + "\r\n";
  {  // A body announced too large is answered before it is sent.
    RawConnection c(server_->port());
    // Not one byte of the 3000000 follows. A server that waited for the body would not answer
    // before its timeout, and the status would not be 413.
    c.send_text("POST /api/sync HTTP/1.1\r\nHost: x\r\n" + auth + "Content-Length: 3000000\r\n\r\n");
    const auto answer = c.read_until_closed(std::chrono::seconds(10));
    EXPECT_EQ(status_of(answer.text), 413) << answer.text;
    EXPECT_TRUE(answer.closed);
  }
  {  // A chunked body that grows past the bound.
    RawConnection c(server_->port());
    c.send_text("POST /api/sync HTTP/1.1\r\nHost: x\r\n" + auth + "Transfer-Encoding: chunked\r\n\r\n");
    // No length is announced, so the size shows only as the chunks arrive. Two chunks of 1 MiB
    // reach the bound of 2097152 bytes exactly and the third passes it. The closing empty chunk is
    // left out.
    const std::string chunk(1 << 20, 'x');
    for (int i = 0; i < 3; ++i) {
      char size[32];
      std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
      // The server may answer and close before the last chunk is sent; a failed send is then
      // expected, and the answer is still read below.
      if (!c.send_text(size + chunk + "\r\n")) break;
    }
    const auto answer = c.read_until_closed(std::chrono::seconds(10));
    EXPECT_EQ(status_of(answer.text), 413) << answer.text.substr(0, 100);
  }
  {  // A header block beyond 16 KiB.
    RawConnection c(server_->port());
    // 20000 bytes of padding pass the 16384 by themselves. The rest of the request, token
    // included, is good, so the size is what gets it refused.
    c.send_text("GET /api/stats HTTP/1.1\r\nHost: x\r\nX-Pad: " + std::string(20000, 'p') + "\r\n" + auth + "\r\n");
    const auto answer = c.read_until_closed(std::chrono::seconds(10));
    EXPECT_EQ(status_of(answer.text), 431) << answer.text.substr(0, 100);
  }
  {  // Not HTTP at all.
    RawConnection c(server_->port());
    c.send_text("HELLO THERE\r\n\r\n");
    const auto answer = c.read_until_closed(std::chrono::seconds(10));
    EXPECT_EQ(status_of(answer.text), 400) << answer.text.substr(0, 100);
  }
  {  // Two requests on one kept connection.
    RawConnection c(server_->port());
    // Both requests go out in one piece, the second before the first is answered. Just the second
    // asks to close, so the server has to keep the connection after the first.
    c.send_text("GET /api/stats HTTP/1.1\r\nHost: x\r\n" + auth + "\r\nGET /api/stats HTTP/1.1\r\nHost: x\r\n" + auth +
                "Connection: close\r\n\r\n");
    const auto answer = c.read_until_closed(std::chrono::seconds(10));
    EXPECT_EQ(status_of(answer.text), 200);
    // The search starts at offset 10, inside the first status line, so what it finds is the second
    // answer.
    EXPECT_NE(answer.text.find("HTTP/1.1 200", 10), std::string::npos);
  }
  EXPECT_EQ(stats_document(token)["stored_games"], 0);
}

TEST_F(Server, SlowAndIdleClientsTimeOut) {
  const std::string token = add_member("alice");
  // A bound of one second keeps the test short; the times below are measured against it.
  start({"--timeout", "1"});
  // Connects and sends nothing.
  RawConnection idle(server_->port());
  RawConnection slow(server_->port());
  // The blank line that ends the headers is left out, so this request is never complete.
  slow.send_text("GET /api/stats HTTP/1.1\r\nHost: x\r\n");
  // One byte at a time within the bound is still too slow for the whole request.
  std::thread dribble([&] {
    // Up to 30 bytes at 100 ms each take about three seconds, well past the timeout, while no
    // single pause comes near it. A bound on the pauses alone would let this client stay. The loop
    // ends early once a send fails.
    for (int i = 0; i < 30; ++i) {
      if (!slow.send_text("X")) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  const auto idle_end = idle.read_until_closed(std::chrono::seconds(10));
  EXPECT_TRUE(idle_end.closed);
  // An idle client is cut off without an answer, since it asked nothing.
  EXPECT_EQ(idle_end.text, "");
  // Wide limits around the one second, so that a coarse timer or a busy machine does not fail the
  // test.
  EXPECT_GE(idle_end.after.count(), 800);
  EXPECT_LT(idle_end.after.count(), 5000);
  const auto slow_end = slow.read_until_closed(std::chrono::seconds(10));
  EXPECT_TRUE(slow_end.closed);
  // The thread uses slow by reference and has to end before it goes. The checks since its start
  // are EXPECT for the same reason: an ASSERT would return past this join, and destroying a thread
  // not yet joined ends the program.
  dribble.join();
  // Others are served all the while.
  EXPECT_EQ(stats(token).status, 200);
}

// A kill -9 in the middle of uploads: every game whose upload was answered
// 200 is in the database afterwards, each with all its players, and the
// database is sound.
TEST_F(Server, AKillDuringUploadsLosesNoAcknowledgedGame) {
  const std::string token = add_member("alice");
  start({"--games-per-day", "0"});  // far more games than a member's day
  std::mutex mutex;
  // Filled by the uploaders under the mutex; the test's own thread reads it after joining them,
  // when no lock is needed.
  std::set<std::int64_t> acknowledged;
  std::atomic<bool> killed{false};
  std::atomic<int> answered{0};
  std::vector<std::thread> uploaders;
  for (int t = 0; t < 3; ++t) {
    uploaders.emplace_back([&, t] {
      for (std::int64_t n = 0; !killed; ++n) {
        std::vector<json> games;
        std::vector<std::int64_t> ids;
        for (int g = 0; g < 5; ++g) {
          // Ids that do not meet: a million per thread, ten per round, five used. Thread 1, round
          // 2, game 3 gives 2000000 + 20 + 3 = 2000023. This holds for fewer than 100000 rounds in
          // a thread.
          ids.push_back(1000000 * (t + 1) + n * 10 + g);
          games.push_back(game(ids.back(), five_against_five("K")));
        }
        const HttpResponse r = sync(token, upload(games, "K1#EUW").dump());
        // Without a 200 nothing is promised, so these ids are not recorded. Once the server is
        // dead the requests fail and the loop runs on until killed is set.
        if (r.status != 200) continue;
        ++answered;
        std::lock_guard lock(mutex);
        acknowledged.insert(ids.begin(), ids.end());
      }
    });
  }
  // Waits for 20 answered uploads, but not beyond 20 seconds, so a server that does not answer
  // fails the test instead of hanging it.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (answered < 20 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  // The kill comes before the flag. The other way round the uploaders could stop first, and the
  // signal would hit a server with nothing in progress.
  server_->stop(SIGKILL);
  killed = true;
  for (std::thread& t : uploaders) t.join();
  // 20 answers of 5 games each. With fewer, the checks below would prove little, so the test stops
  // here.
  ASSERT_GE(acknowledged.size(), 100u);

  sqlite3* db = nullptr;
  // Opened for writing so that SQLite can recover the log the killed process left behind. Without
  // the create flag a missing file is an error, not a new empty database.
  ASSERT_EQ(sqlite3_open_v2(db_.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  auto rows = [&](const std::string& sql) {
    std::vector<std::vector<std::string>> out;
    sqlite3_stmt* stmt = nullptr;
    // If the SQL does not compile, the failure is noted and stmt stays null; stepping it then
    // yields no row, and the caller gets an empty list.
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      std::vector<std::string> row;
      for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        const auto* text = sqlite3_column_text(stmt, i);
        // Copied at once, because SQLite's pointer is good only until the next step. NULL becomes
        // an empty text.
        row.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
      }
      out.push_back(row);
    }
    sqlite3_finalize(stmt);
    return out;
  };
  // The one value of a query; empty when it has none.
  auto value = [&](const std::string& sql) {
    const auto r = rows(sql);
    return r.empty() || r[0].empty() ? std::string() : r[0][0];
  };
  // SQLite answers with the single row "ok" when it finds no damage.
  EXPECT_EQ(rows("PRAGMA integrity_check"), (std::vector<std::vector<std::string>>{{"ok"}}));
  std::set<std::int64_t> stored;
  for (const auto& row : rows("SELECT game_id FROM records WHERE state = 'counts'")) stored.insert(std::stoll(row[0]));
  // Checked in one direction: there may be more stored games than acknowledged ones, because the
  // kill can fall between a commit and its answer.
  for (const std::int64_t id : acknowledged) EXPECT_TRUE(stored.count(id)) << "acknowledged game " << id << " lost";
  // All or nothing: each stored game counts, as Alice's one copy with its ten players.
  EXPECT_EQ(value("SELECT count(*) FROM records"), std::to_string(stored.size()));
  // With one member and each game sent once, a game has one record, one copy and one form, so the
  // three tables must have the same count. A difference would mean an upload was written in part.
  EXPECT_EQ(value("SELECT count(*) FROM copies"), std::to_string(stored.size()));
  EXPECT_EQ(value("SELECT count(*) FROM forms"), std::to_string(stored.size()));
  // The join drops a record whose form is missing or belongs to another game, so an equal count
  // shows that every record points to a form of its own game.
  EXPECT_EQ(value("SELECT count(*) FROM records r JOIN forms f ON f.id = r.form_id AND f.game_id = r.game_id"),
            std::to_string(stored.size()));
  // Finds forms with some players but not ten. A form with no players at all has no rows to group
  // and would slip through here; the count of distinct forms below catches that.
  EXPECT_EQ(rows("SELECT form_id FROM form_players GROUP BY form_id HAVING count(*) != 10").size(), 0u);
  EXPECT_EQ(value("SELECT count(DISTINCT form_id) FROM form_players"), std::to_string(stored.size()));
  sqlite3_close(db);

  // The server starts again on the same file and counts them all.
  start();
  EXPECT_EQ(stats_document(token)["stored_games"], stored.size());
}

// SIGTERM ends the service cleanly: the database is closed, its log folded
// back into the file, and the games are there for the next start.
TEST_F(Server, EndsCleanlyOnSigterm) {
  const std::string token = add_member("alice");
  start();
  ASSERT_EQ(sync(token, upload({game(1, five_against_five("T"))}).dump()).status, 200);
  // The log has to be there while the server runs, or its absence after the stop would show
  // nothing.
  EXPECT_TRUE(fs::exists(db_.string() + "-wal"));
  server_->stop(SIGTERM);
  // SQLite removes the log when the last connection closes in order, so its absence shows that the
  // database was closed and not just dropped.
  EXPECT_FALSE(fs::exists(db_.string() + "-wal"));
  start();
  EXPECT_EQ(stats_document(token)["total_games"], 1);
}

// The app's own commands, as a player runs them, against the server.
TEST_F(Server, TheAppSyncsAndReadsItsStatistics) {
  // The path is fixed when the tests are built, but the app itself may not have been built.
  if (!fs::exists(ROOKBOOK_EXE)) GTEST_SKIP() << "built without the program";
  const std::string token = add_member("alice");
  start({"--min-games", "1"});
  // The page's records of a game: the upload keeps of them what the server takes.
  json record = game(5550001, five_against_five("App"));
  // Fields the server's format does not need, added to the game and to its players below, as the
  // page's records carry them.
  record["game_type_label"] = "Custom Game";
  record["champion"] = "Annie";
  record["rating"] = 0.0;
  for (json& p : record["participants"]) {
    p["kda"] = "1/2/3";
    p["rating"] = 0.0;
    p["is_mvp"] = false;
    p["is_ace"] = false;
  }
  // One player in a practice mode. Both games go into the payload, and the answer must still say
  // one received.
  json practice = game(5550002, {{"Solo#EUW", 100, true}}, "PRACTICETOOL");
  const json payload = {{"matches", {record, practice}}, {"synced_at", "2026-12-18T01:00:00.000Z"}};
  const fs::path args = dir_ / "args.json";
  // The JSON goes through a file and is read back by cat within double quotes, so the shell
  // neither splits it nor interprets its quotes.
  testing_support::write_text(args, json{{"payload", payload}}.dump());
  // Points the app's settings and data at the test's folder and its session bus at a path that
  // does not exist, so the run depends on nothing kept on this machine and leaves nothing there.
  // The server's address and token come in through the environment.
  const std::string env = "env -u ROOKBOOK_SERVER_TOKEN XDG_CONFIG_HOME='" + dir_.string() + "' XDG_DATA_HOME='" +
                          dir_.string() + "' DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/rookbook-bus " +
                          "ROOKBOOK_SERVER_URL=" + server_->origin() + " ROOKBOOK_SERVER_TOKEN=" + token + " ";
  auto run = [&](const std::string& command) {
    // The command is not quoted here, because it may bring arguments with quotes of its own. The
    // error output is folded in, so the log lines checked below are caught whichever stream they
    // go to.
    const std::string line = env + "'" ROOKBOOK_EXE "' --invoke " + command + " 2>&1";
    FILE* p = popen(line.c_str(), "r");
    std::string all;
    char buf[4096];
    while (std::size_t n = fread(buf, 1, sizeof buf, p)) all.append(buf, n);
    // pclose gives a wait status and not an exit code; a run ended by a signal becomes -1, which
    // no check takes for success.
    const int status = pclose(p);
    return std::make_pair(WIFEXITED(status) ? WEXITSTATUS(status) : -1, all);
  };
  const auto [synced, sync_output] = run("sync_data \"$(cat '" + args.string() + "')\"");
  EXPECT_EQ(synced, 0) << sync_output;
  EXPECT_NE(sync_output.find("[SYNC] Response status: 200 OK"), std::string::npos) << sync_output;
  // The Practice Tool session never left the app.
  EXPECT_NE(sync_output.find(R"([SYNC] Response body: {"new":1,"received":1,"refused":[],"status":"ok"})"),
            std::string::npos)
      << sync_output;
  // The app logs its requests, but the member's token must not appear in what it prints.
  EXPECT_EQ(sync_output.find(token), std::string::npos);

  const auto [fetched, stats_output] = run("fetch_server_stats");
  // Stops here on failure, since the output would then be a message and not JSON. As both streams
  // are joined, the parse below also shows that a good run prints nothing but the document.
  ASSERT_EQ(fetched, 0) << stats_output;
  const json doc = json::parse(stats_output);
  EXPECT_EQ(doc["total_games"], 1);
  EXPECT_EQ(doc["players"].size(), 10u);
  EXPECT_FALSE(player(doc, "App1").is_null()) << doc.dump();

  // A wrong token: the app's own words for a refusal.
  const std::string wrong_env = env + "ROOKBOOK_SERVER_TOKEN=" + std::string(64, 'f') + " ";
  // wrong_env sets the token a second time, and env takes the later value. Its 64 hex digits have
  // the form of a real token, so the refusal comes from the server.
  FILE* p = popen((wrong_env + "'" ROOKBOOK_EXE "' --invoke fetch_server_stats 2>&1").c_str(), "r");
  std::string refused;
  char buf[4096];
  while (std::size_t n = fread(buf, 1, sizeof buf, p)) refused.append(buf, n);
  pclose(p);
  EXPECT_NE(refused.find(std::string("Server error (401): ") + kUnauthorized), std::string::npos) << refused;
}

}  // namespace
}  // namespace rookbook
