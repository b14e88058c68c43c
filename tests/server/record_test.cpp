// The group's record as members would try it: members who cheat or spoil,
// and honest groups whose evening must stay as easy as before; the move of an
// older database; and the admin's verbs while the server serves.

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <thread>

#include "core/http.h"
#include "server/games.h"
#include "server/logged_server.h"
#include "server/store.h"
#include "support/server_process.h"

namespace rookbook {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::five_against_five;
using testing_support::game;
using testing_support::LoggedServer;

constexpr std::int64_t kEvening = 1765000000000;  // 2025-12-06
constexpr std::int64_t kMinute = 60 * 1000;

std::string puuid(const std::string& riot_id) { return "puuid-" + riot_id; }

// An upload as the app sends it: the games, and the player signed in (none: an older app).
json upload_of(const std::vector<json>& games, const std::string& player = "") {
  json body = testing_support::upload(games);
  if (!player.empty()) body["player"] = puuid(player);
  return body;
}

// The evening's games of the group P1..P10: game i at kEvening + i * 40 min, blue winning the odd ones.
json evening_game(int i, const std::string& prefix = "P") {
  return game(1000 + i, five_against_five(prefix, i % 2 == 1), "CLASSIC", kEvening + i * 40 * kMinute);
}

class Record : public ::testing::Test {
 public:  // the tables' rows act through it
  void SetUp() override {
    dir_ = testing_support::make_temp_dir("rookbook-record-");
    db_ = dir_ / "group.db";
    log_ = dir_ / "server.log";
  }
  void TearDown() override {
    server_.reset();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  testing_support::Finished admin(std::vector<std::string> args) {
    args.insert(args.begin(), {ROOKBOOK_SERVER_EXE, "--db", db_.string()});
    return testing_support::run_to_end(args, dir_);
  }
  std::string add_member(const std::string& name, const std::string& player = "") {
    std::vector<std::string> args{"token", "add", name};
    if (!player.empty()) args.insert(args.end(), {"--player", player});
    const auto f = admin(args);
    EXPECT_EQ(f.status, 0) << f.err;
    tokens_[name] = f.out.substr(0, f.out.find('\n'));
    return tokens_[name];
  }
  void start(std::vector<std::string> extra = {}) {
    extra.insert(extra.end(), {"--rate", "0"});
    server_ = std::make_unique<LoggedServer>(ROOKBOOK_SERVER_EXE, db_, log_, std::move(extra));
  }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(server_->port()); }
  HttpResponse sync(const std::string& member, const json& body) {
    HttpSession http({});
    return http.post(origin() + "/api/sync", {"Content-Type: application/json", "Authorization: Bearer " + tokens_[member]},
                     body.dump());
  }
  // The answer of a sync that must be taken (200).
  json synced(const std::string& member, const json& body) {
    const HttpResponse r = sync(member, body);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.status == 200 ? json::parse(r.body) : json();
  }
  json stats() {
    HttpSession http({});
    const HttpResponse r = http.get(origin() + "/api/stats", {"Authorization: Bearer " + tokens_.begin()->second});
    EXPECT_EQ(r.status, 200) << r.body;
    return json::parse(r.body);
  }
  json board() {
    HttpSession http({});
    const HttpResponse r = http.get(origin() + "/api/board", {});
    EXPECT_EQ(r.status, 200) << r.body;
    return json::parse(r.body);
  }
  // A player's row among the ranked and those not ranked yet, by Riot ID; null when absent.
  static json row(const json& doc, const std::string& riot_id) {
    for (const char* list : {"players", "provisional"}) {
      for (const json& p : doc[list]) {
        if (p["riot_id"] == riot_id) return p;
      }
    }
    return nullptr;
  }
  std::string log() { return testing_support::read_text(log_); }

  fs::path dir_, db_, log_;
  std::map<std::string, std::string> tokens_;
  std::unique_ptr<LoggedServer> server_;
};

// Each reason refused, by its game id.
std::map<std::int64_t, std::string> refusals(const json& answer) {
  std::map<std::int64_t, std::string> out;
  for (const json& r : answer.value("refused", json::array())) out[r["game_id"].get<std::int64_t>()] = r["reason"];
  return out;
}

// Members who want to win the board or spoil it. Alice (P1) and Bob (P2)
// send the real evening; Mallory (P10) tries each attack; the board after
// must be the honest one.
TEST_F(Record, HostileMembers) {
  const struct Attack {
    const char* what;
    std::function<void(Record&)> attack;
    std::function<void(Record&, const json& stats)> check;
  } attacks[] = {
      {"the same player five times in one game: refused, counts nothing",
       [](Record& r) {
         json g = game(5000, five_against_five("P"), "CLASSIC", kEvening - 60 * kMinute);
         for (int i = 5; i < 9; ++i) g["participants"][i] = g["participants"][9];
         const json a = r.synced("mallory", upload_of({g}, "P10#EUW"));
         EXPECT_EQ(a["new"], 0);
         EXPECT_EQ(refusals(a)[5000], "a player (P10#EUW) is in it twice");
       },
       [](Record&, const json& s) { EXPECT_EQ(row(s, "P10#EUW")["games"], 4); }},
      {"a name of another case and tag, under another account, takes over no row",
       [](Record& r) {
         std::vector<testing_support::Line> lines = five_against_five("P");
         lines[0].name = "p1#FAKE";  // Mallory's second account poses as P1
         lines[0].kills = 99;
         json g = game(5001, lines, "CLASSIC", kEvening - 60 * kMinute);
         EXPECT_EQ(r.synced("mallory", upload_of({g}, "P10#EUW"))["new"], 1);
       },
       [](Record&, const json& s) {
         EXPECT_EQ(row(s, "P1#EUW")["name"], "P1");
         EXPECT_EQ(row(s, "P1#EUW")["games"], 4);
         EXPECT_EQ(row(s, "p1#FAKE")["games"], 1);
       }},
      {"a game dated year 9999 pins nothing",
       [](Record& r) {
         const json g = game(5002, five_against_five("P"), "CLASSIC", 253402300799000);
         EXPECT_EQ(refusals(r.synced("mallory", upload_of({g}, "P10#EUW")))[5002], "it starts more than a day from now");
       },
       [](Record& r, const json&) { EXPECT_EQ(r.board()["session"]["games"], 4); }},
      {"empty games under the coming game ids hide no real game",
       [](Record& r) {
         const json a = r.synced("mallory", upload_of({game(1005, {}), game(1006, {})}, "P10#EUW"));
         EXPECT_EQ(refusals(a).size(), 2u) << a.dump();
         // The real games come later, and are new.
         EXPECT_EQ(r.synced("alice", upload_of({evening_game(5), evening_game(6)}, "P1#EUW"))["new"], 2);
       },
       [](Record&, const json& s) { EXPECT_EQ(s["total_games"], 6); }},
      {"a made-up copy of a real game under its id is outvoted by the real players' copies",
       [](Record& r) {
         json fake = evening_game(7);
         for (int i = 0; i < 5; ++i) fake["participants"][i]["win"] = false;
         for (int i = 5; i < 10; ++i) fake["participants"][i]["win"] = true;
         EXPECT_EQ(r.synced("mallory", upload_of({fake}, "P10#EUW"))["new"], 1);
         r.synced("alice", upload_of({evening_game(7)}, "P1#EUW"));
         r.synced("bob", upload_of({evening_game(7)}, "P2#EUW"));
       },
       [](Record&, const json& s) {
         EXPECT_EQ(s["total_games"], 5);
         EXPECT_EQ(row(s, "P1#EUW")["wins"], 3);  // games 1, 3 and 7: the real result
       }},
      {"another member's player cannot be claimed",
       [](Record& r) {
         const json a = r.synced("mallory", upload_of({evening_game(8)}, "P1#EUW"));
         EXPECT_EQ(refusals(a)[1008], "the player signed in has a token of another member");
       },
       [](Record&, const json& s) { EXPECT_EQ(s["total_games"], 4); }},
      {"unknown members are not kept",
       [](Record& r) {
         json g = evening_game(9);
         g["padding"] = std::string(1 << 20, 'x');
         g["participants"][9]["more"] = std::string(500 << 10, 'y');
         EXPECT_EQ(r.synced("mallory", upload_of({g}, "P10#EUW"))["new"], 1);
       },
       [](Record& r, const json&) {
         std::error_code ec;
         const auto size = fs::file_size(r.db_, ec) + fs::file_size(r.db_.string() + "-wal", ec);
         EXPECT_LT(size, 1u << 20) << "the database holds what was sent";
       }},
  };
  for (const Attack& a : attacks) {
    SCOPED_TRACE(a.what);
    TearDown();
    SetUp();
    tokens_.clear();
    add_member("alice");
    add_member("bob");
    add_member("mallory");
    start({"--min-games", "1"});
    // The honest evening: Alice sends it, Bob confirms what he has of it.
    std::vector<json> evening;
    for (int i = 1; i <= 4; ++i) evening.push_back(evening_game(i));
    EXPECT_EQ(synced("alice", upload_of(evening, "P1#EUW"))["new"], 4);
    EXPECT_EQ(synced("bob", upload_of(evening, "P2#EUW"))["new"], 0);
    a.attack(*this);
    a.check(*this, stats());
  }
}

// Made-up games with the cheater in them: bounded by the day's quota, and
// with two confirmations required, counting for nobody.
TEST_F(Record, MadeUpGamesAreBoundedAndNeedConfirming) {
  add_member("alice");
  add_member("mallory");
  start({"--games-per-day", "150", "--confirmations", "2", "--min-games", "1"});
  std::vector<json> made_up;
  for (int i = 0; i < 100; ++i) made_up.push_back(game(900000 + i, five_against_five("M", true), "CLASSIC", kEvening + i));
  const json first = synced("mallory", upload_of(made_up, "M1#EUW"));
  EXPECT_EQ(first["new"], 100);
  for (json& g : made_up) g["game_id"] = g["game_id"].get<std::int64_t>() + 1000;
  const HttpResponse over = sync("mallory", upload_of(made_up, "M1#EUW"));
  EXPECT_EQ(over.status, 429) << over.body;
  EXPECT_NE(over.body.find("50 this token may still send today"), std::string::npos) << over.body;
  EXPECT_TRUE(over.header("retry-after").has_value());
  // None counts: one member alone sent each.
  EXPECT_EQ(stats()["total_games"], 0);
  EXPECT_EQ(stats()["stored_games"], 0);
  EXPECT_EQ(board()["players"].size(), 0u);
  // A game the real players both send counts.
  synced("alice", upload_of({evening_game(1)}, "P1#EUW"));
  EXPECT_EQ(stats()["total_games"], 0);
  add_member("bob");
  synced("bob", upload_of({evening_game(1)}, "P2#EUW"));
  EXPECT_EQ(stats()["total_games"], 1);
  // `games list --unconfirmed` shows where the made-up games are.
  const auto listed = admin({"games", "list", "--unconfirmed"});
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(std::count(listed.out.begin(), listed.out.end(), '\n'), 100) << listed.out;
  EXPECT_NE(listed.out.find("waiting  sent by mallory"), std::string::npos) << listed.out;
  EXPECT_EQ(listed.out.find("1001 "), std::string::npos);
}

// Honest groups: every member's evening is as easy as before, and the board
// shows each game once.
TEST_F(Record, HonestGroups) {
  std::vector<json> evening;
  for (int i = 1; i <= 5; ++i) evening.push_back(evening_game(i));
  const struct Group {
    const char* what;
    std::vector<std::string> confirmations;
    std::function<void(Record&)> evening;
    int counted;  // games on the board after
  } groups[] = {
      {"ten members upload the same evening",
       {},
       [&](Record& r) {
         int fresh = 0;
         for (int p = 1; p <= 10; ++p) {
           const std::string name = "m" + std::to_string(p);
           r.add_member(name);
           fresh += r.synced(name, upload_of(evening, "P" + std::to_string(p) + "#EUW"))["new"].get<int>();
         }
         EXPECT_EQ(fresh, 5);
       },
       5},
      {"one member alone, from an older app that does not say who is signed in",
       {},
       [&](Record& r) {
         r.add_member("solo");
         const json a = r.synced("solo", upload_of(evening));
         EXPECT_EQ(a["new"], 5);
         EXPECT_EQ(a["refused"], json::array());
       },
       5},
      {"a late copy and a partial one confirm the game",
       {"--confirmations", "2"},
       [&](Record& r) {
         r.add_member("alice");
         r.add_member("bob");
         r.add_member("carol");
         r.synced("alice", upload_of(evening, "P1#EUW"));
         // Bob's app could read only his own line of game 1001.
         json partial = evening[0];
         partial["participants"] = json::array({evening[0]["participants"][1]});
         r.synced("bob", upload_of({partial}, "P2#EUW"));
         // Carol's copies come a day late.
         r.synced("carol", upload_of({evening[1], evening[2]}, "P3#EUW"));
       },
       3},
      {"an admin-named player is bound at the first upload that shows them",
       {},
       [&](Record& r) {
         r.add_member("dave", "p4#euw");
         const json other = game(1999, five_against_five("Q"), "CLASSIC", kEvening);
         const json a = r.synced("dave", upload_of({other, evening[0], evening[1]}));
         EXPECT_EQ(refusals(a)[1999], "the player the admin named for this token (p4#euw) is not among its players");
         EXPECT_EQ(a["new"], 2);
         const auto list = r.admin({"token", "list"});
         EXPECT_NE(list.out.find("dave  player P4#EUW  2 games sent"), std::string::npos) << list.out;
       },
       2},
  };
  for (const Group& g : groups) {
    SCOPED_TRACE(g.what);
    TearDown();
    SetUp();
    tokens_.clear();
    std::vector<std::string> extra = g.confirmations;
    extra.insert(extra.end(), {"--min-games", "1"});
    start(extra);
    g.evening(*this);
    const json s = stats();
    EXPECT_EQ(s["total_games"], g.counted);
    EXPECT_EQ(row(s, "P1#EUW")["games"], g.counted);
    EXPECT_EQ(board()["session"]["games"], g.counted);
    EXPECT_EQ(admin({"games", "conflicts"}).out, "");
  }
}

// Two forms with one member each: a conflict, counting for nobody, until
// the admin settles it; then removals and a purge, all while the server
// serves, each in the server's log.
TEST_F(Record, TheAdminSeesAndUndoes) {
  add_member("alice");
  add_member("bob");
  add_member("mallory");
  start({"--min-games", "1"});
  synced("alice", upload_of({evening_game(1), evening_game(2)}, "P1#EUW"));
  json other = evening_game(2);
  other["participants"][0]["kills"] = 30;
  synced("bob", upload_of({other}, "P2#EUW"));
  EXPECT_EQ(stats()["total_games"], 1);
  const auto conflicts = admin({"games", "conflicts"});
  EXPECT_NE(conflicts.out.find("game 1002: conflict"), std::string::npos) << conflicts.out;
  EXPECT_NE(conflicts.out.find("sent by alice"), std::string::npos);
  EXPECT_NE(conflicts.out.find("sent by bob"), std::string::npos);

  EXPECT_EQ(admin({"games", "settle", "1002", "alice"}).status, 0);
  EXPECT_EQ(stats()["total_games"], 2);
  EXPECT_EQ(row(stats(), "P1#EUW")["games"], 2);
  EXPECT_EQ(admin({"games", "settle", "1002", "nobody"}).status, 1);

  const auto removed = admin({"games", "remove", "1001", "77"});
  EXPECT_EQ(removed.status, 0) << removed.err;
  EXPECT_EQ(removed.out, "rookbook-server: 1 of 2 games removed, with 1 copies\n");
  EXPECT_EQ(stats()["total_games"], 1);

  // Mallory's made-up games go with her token.
  json made_up = game(7000, five_against_five("P"), "CLASSIC", kEvening - 600 * kMinute);
  synced("mallory", upload_of({made_up, evening_game(2)}, "P10#EUW"));
  EXPECT_EQ(stats()["total_games"], 2);
  const auto purged = admin({"token", "revoke", "mallory", "--purge"});
  EXPECT_EQ(purged.status, 0) << purged.err;
  EXPECT_NE(purged.out.find("1 copies of games that member alone sent are removed, 1 games with them"), std::string::npos)
      << purged.out;
  EXPECT_EQ(stats()["total_games"], 1);
  // The token itself ends within the time the server trusts the tokens it read.
  std::this_thread::sleep_for(server::kMemberRecheck + std::chrono::milliseconds(100));
  EXPECT_EQ(sync("mallory", upload_of({})).status, 401);

  const std::string said = log();
  EXPECT_NE(said.find("the admin ran \"games settle 1002 alice\": game 1002 counts as alice sent it"), std::string::npos)
      << said;
  EXPECT_NE(said.find("the admin ran \"games remove 1001 77\": 1 game removed, with 1 copy"), std::string::npos);
  EXPECT_NE(said.find("the admin ran \"token revoke mallory --purge\""), std::string::npos);
  EXPECT_NE(said.find("upload from bob: 1 game, 0 new, 1 confirmed, 0 refused"), std::string::npos);
  for (const auto& [name, token] : tokens_) EXPECT_EQ(said.find(token), std::string::npos) << name;
}

TEST_F(Record, RefusedTokensAreCountedNotLogged) {
  add_member("alice");
  start();
  HttpSession http({});
  for (int i = 0; i < 3; ++i) EXPECT_EQ(http.get(origin() + "/api/stats", {"Authorization: Bearer wrong"}).status, 401);
  // The count is said once its minute is over, never the tokens tried.
  EXPECT_EQ(log().find("wrong"), std::string::npos);
}

// An admin's verb as another user than the database's owner would leave
// files the service cannot open: it stops and names the owner.
TEST_F(Record, AdminVerbsRunAsTheDatabasesOwner) {
  add_member("alice");
  if (geteuid() != 0) GTEST_SKIP() << "only root can give the file to another user here";
  ASSERT_EQ(chown(db_.c_str(), 65534, 65534), 0);
  const auto f = admin({"token", "list"});
  EXPECT_EQ(f.status, 1);
  EXPECT_NE(f.err.find("belongs to nobody: run this as that user (sudo -u nobody"), std::string::npos) << f.err;
  ASSERT_EQ(chown(db_.c_str(), 0, 0), 0);
}

// A database of the first schema: each game becomes its sender's copy, a
// player uploaded without a puuid is folded into the account of the same
// Riot ID, and the name that stood for two accounts is said apart.
TEST_F(Record, TheFirstSchemaIsMoved) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(db_.c_str(), &db), SQLITE_OK);
  const char* v1 = R"sql(
CREATE TABLE members(id INTEGER PRIMARY KEY, name TEXT NOT NULL, token_hash BLOB NOT NULL UNIQUE,
  created_at INTEGER NOT NULL, revoked_at INTEGER);
CREATE UNIQUE INDEX members_holding_tokens ON members(name) WHERE revoked_at IS NULL;
CREATE TABLE games(game_id INTEGER PRIMARY KEY, uploaded_by INTEGER NOT NULL REFERENCES members(id),
  uploaded_at INTEGER NOT NULL, duration REAL NOT NULL, game_mode TEXT NOT NULL, timestamp INTEGER NOT NULL,
  document TEXT NOT NULL);
CREATE TABLE participants(game_id INTEGER NOT NULL REFERENCES games(game_id), slot INTEGER NOT NULL,
  summoner_name TEXT NOT NULL, puuid TEXT NOT NULL, champion TEXT NOT NULL, win INTEGER NOT NULL,
  champion_id INTEGER NOT NULL, team_id INTEGER NOT NULL, kills INTEGER NOT NULL, deaths INTEGER NOT NULL,
  assists INTEGER NOT NULL, cs INTEGER NOT NULL, gold INTEGER NOT NULL, gold_spent INTEGER NOT NULL,
  damage INTEGER NOT NULL, damage_taken INTEGER NOT NULL, self_mitigated INTEGER NOT NULL, healing INTEGER NOT NULL,
  objective_damage INTEGER NOT NULL, turret_damage INTEGER NOT NULL, cc_score INTEGER NOT NULL,
  vision_score INTEGER NOT NULL, level INTEGER NOT NULL, PRIMARY KEY(game_id, slot)) WITHOUT ROWID;
PRAGMA user_version = 1;
INSERT INTO members VALUES(1, 'alice', x'01', 1, NULL);
)sql";
  ASSERT_EQ(sqlite3_exec(db, v1, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  // Three games of Alice#EUW; in the last her puuid is missing; aLiCe#FAKE, another account, in the second.
  for (int g = 1; g <= 3; ++g) {
    const std::string insert_game = "INSERT INTO games VALUES(" + std::to_string(g) + ", 1, 1, 30, 'CLASSIC', " +
                                    std::to_string(kEvening + g * 3600000LL) + ", '{}')";
    ASSERT_EQ(sqlite3_exec(db, insert_game.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    for (int slot = 0; slot < 10; ++slot) {
      std::string name = slot == 0 ? "Alice#EUW" : "X" + std::to_string(slot) + "#EUW";
      std::string id = slot == 0 && g == 3 ? "" : puuid(name);
      if (g == 2 && slot == 9) name = "aLiCe#FAKE", id = "puuid-fake";
      const std::string insert = "INSERT INTO participants VALUES(" + std::to_string(g) + ", " + std::to_string(slot) +
                                 ", '" + name + "', '" + id + "', 'Annie', " + (slot < 5 ? "1" : "0") + ", 1, " +
                                 (slot < 5 ? "100" : "200") + ", 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1)";
      ASSERT_EQ(sqlite3_exec(db, insert.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    }
  }
  sqlite3_close(db);

  const auto f = admin({"token", "list"});
  EXPECT_EQ(f.status, 0) << f.err;
  EXPECT_NE(f.err.find("migration to schema 2: 3 games kept, each as its first sender's copy"), std::string::npos)
      << f.err;
  EXPECT_NE(f.err.find("1 game of Alice#EUW, uploaded without the player's puuid, folded into that Riot ID's player"),
            std::string::npos)
      << f.err;
  EXPECT_NE(f.err.find("the name \"alice\" stood for 2 players, now apart: Alice#EUW (3 games) aLiCe#FAKE (1 game)"),
            std::string::npos)
      << f.err;
  server::Store store(db_);
  const auto games = store.records();
  ASSERT_EQ(games.size(), 3u);
  EXPECT_EQ(games[2].participants[0].puuid, puuid("Alice#EUW"));
  EXPECT_EQ(store.list_games({})[0].senders, std::vector<std::string>{"alice"});
  const auto log = store.admin_log(0);
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].command, "migration to schema 2");
}

// The app's own sync against the server, one game of five refused: the
// answer it prints names that game and why.
TEST_F(Record, TheAppHearsWhichGameWasRefused) {
  if (!fs::exists(ROOKBOOK_EXE)) GTEST_SKIP() << "built without the program";
  const std::string token = add_member("alice");
  start();
  std::vector<json> games;
  for (int i = 1; i <= 5; ++i) games.push_back(evening_game(i));
  games[3]["timestamp"] = 253402300799000;
  json payload = upload_of(games, "P1#EUW");
  const fs::path args = dir_ / "args.json";
  testing_support::write_text(args, json{{"payload", payload}}.dump());
  const std::string line = "env -u ROOKBOOK_SERVER_TOKEN XDG_CONFIG_HOME='" + dir_.string() + "' XDG_DATA_HOME='" +
                           dir_.string() + "' DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/rookbook-bus " +
                           "ROOKBOOK_SERVER_URL=" + origin() + " ROOKBOOK_SERVER_TOKEN=" + token + " '" ROOKBOOK_EXE
                           "' --invoke sync_data \"$(cat '" + args.string() + "')\" 2>&1";
  FILE* p = popen(line.c_str(), "r");
  std::string out;
  char buf[4096];
  while (std::size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  EXPECT_EQ(pclose(p), 0) << out;
  EXPECT_NE(out.find(R"([SYNC] Response body: {"new":4,"received":5,"refused":[{"game_id":1004,)"
                     R"("reason":"it starts more than a day from now"}],"status":"ok"})"),
            std::string::npos)
      << out;
}

}  // namespace
}  // namespace rookbook
