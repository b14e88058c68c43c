// The group's server as a real process: which games count under each rule,
// the rate limit per token, and a backup taken while members upload.

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>

#include <atomic>
#include <thread>

#include "core/http.h"
#include "server/games.h"
#include "server/store.h"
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

class ServerStats : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing_support::make_temp_dir("rookbook-server-stats-");
    db_ = dir_ / "group.db";
  }
  void TearDown() override {
    servers_.clear();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  Finished admin(std::vector<std::string> args) {
    args.insert(args.begin(), ROOKBOOK_SERVER_EXE);
    return testing_support::run_to_end(args, dir_);
  }
  std::string add_member(const std::string& name) {
    std::string error;
    const std::string token = testing_support::add_member(ROOKBOOK_SERVER_EXE, db_, name, dir_, error);
    EXPECT_NE(token, "") << error;
    return token;
  }
  ServerProcess& start(std::vector<std::string> extra = {}, const fs::path& db = {}) {
    servers_.push_back(std::make_unique<ServerProcess>(ROOKBOOK_SERVER_EXE, db.empty() ? db_ : db, std::move(extra)));
    return *servers_.back();
  }
  static HttpResponse stats(const ServerProcess& s, const std::string& token) {
    HttpSession http({});
    return http.get(s.origin() + "/api/stats", {"Authorization: Bearer " + token});
  }
  static json stats_document(const ServerProcess& s, const std::string& token) {
    const HttpResponse r = stats(s, token);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.status == 200 ? json::parse(r.body) : json();
  }
  static HttpResponse sync(const ServerProcess& s, const std::string& token, const std::string& body) {
    HttpSession http({});
    return http.post(s.origin() + "/api/sync", {"Content-Type: application/json", "Authorization: Bearer " + token},
                     body);
  }
  static json player(const json& board, const std::string& name) {
    for (const json& p : board["players"]) {
      if (p["name"] == name) return p;
    }
    return nullptr;
  }

  fs::path dir_, db_;
  std::vector<std::unique_ptr<ServerProcess>> servers_;
};

std::vector<Line> duel(const std::string& winner, const std::string& loser) {
  return {{winner + "#EUW", 100, true, 5, 1, 2, 20000, 9000, 10, 3000},
          {loser + "#EUW", 200, false, 1, 5, 0, 9000, 7000, 5, 0}};
}

TEST_F(ServerStats, DuelsCountApartUnderTheirRule) {
  const std::string token = add_member("alice");
  constexpr std::int64_t kHour = 3600 * 1000;
  constexpr std::int64_t kStart = 1765000000000;
  std::vector<json> games = {
      game(1, five_against_five("P"), "CLASSIC", kStart),
      game(2, duel("P1", "Solo"), "CLASSIC", kStart + kHour),  // P1 also plays a duel
      game(3, duel("Solo", "P1"), "ARAM", kStart + 2 * kHour),
      game(4, duel("Solo", "P1"), "PRACTICETOOL", kStart + 3 * kHour),
  };
  json split = game(5, duel("Solo", "P1"), "CLASSIC", kStart + 4 * kHour);
  split["participants"][1]["win"] = true;  // both won: no result to count
  games.push_back(split);

  // One game is enough to be ranked here: the boards, not the newcomers, are under test.
  ServerProcess& both = start({"--count", "5v5+1v1", "--min-games", "1"});
  const HttpResponse synced = sync(both, token, upload(games, "P1#EUW").dump());
  ASSERT_EQ(synced.status, 200) << synced.body;
  EXPECT_EQ(json::parse(synced.body)["refused"], json::array()) << synced.body;
  const json doc = stats_document(both, token);
  EXPECT_EQ(doc["rules"]["counted"], "5v5+1v1");
  EXPECT_EQ(doc["total_games"], 1);
  EXPECT_EQ(doc["stored_games"], 5);
  ASSERT_TRUE(doc.contains("duels")) << doc.dump();
  const json& duels = doc["duels"];
  EXPECT_EQ(duels["total_games"], 2);
  ASSERT_EQ(duels["players"].size(), 2u) << duels.dump();
  EXPECT_EQ(player(duels, "P1")["games"], 2);
  EXPECT_EQ(player(duels, "P1")["wins"], 1);
  EXPECT_EQ(player(duels, "Solo")["games"], 2);
  EXPECT_FALSE(player(duels, "P1").contains("mvps"));
  EXPECT_TRUE(player(duels, "P1").contains("skill"));
  // Nobody of the duels reaches the group's board, nor changes it.
  EXPECT_TRUE(player(doc, "Solo").is_null());
  EXPECT_EQ(doc["provisional"], json::array());
  EXPECT_EQ(player(doc, "P1")["games"], 1);

  // The same file under the default rule: the same board, and no duels.
  servers_.clear();
  ServerProcess& five = start({"--min-games", "1"});
  const json plain = stats_document(five, token);
  EXPECT_EQ(plain["rules"]["counted"], "5v5");
  EXPECT_FALSE(plain.contains("duels"));
  EXPECT_EQ(plain["players"], doc["players"]);
  EXPECT_EQ(plain["total_games"], 1);

  // The rule from a configuration file, and a rule that is not there.
  servers_.clear();
  testing_support::write_text(dir_ / "server.conf", "# the group's server\ncount = 5v5+1v1\nmin-games = 1\n");
  ServerProcess& configured = start({"--config", (dir_ / "server.conf").string()});
  const json from_file = stats_document(configured, token);
  EXPECT_EQ(from_file["duels"]["total_games"], 2);
  EXPECT_EQ(from_file["players"], doc["players"]);
  servers_.clear();
  const Finished wrong = admin({"--db", db_.string(), "serve", "--count", "1v1"});
  EXPECT_EQ(wrong.status, 1);
  EXPECT_NE(wrong.err.find("count takes"), std::string::npos) << wrong.err;
}

// The request's answer as sent, through a connection of its own.
std::string raw_get(int port, const std::string& path, const std::string& token) {
  RawConnection c(port);
  c.send_text("GET " + path + " HTTP/1.1\r\nHost: x\r\n" +
              (token.empty() ? std::string() : "Authorization: Bearer " + token + "\r\n") + "Connection: close\r\n\r\n");
  return c.read_until_closed(std::chrono::seconds(10)).text;
}

TEST_F(ServerStats, RateLimitPerToken) {
  const std::string alice = add_member("alice");
  const std::string bob = add_member("bob");
  ServerProcess& s = start({"--rate", "3"});
  // Three requests a minute: any route, any mix.
  EXPECT_EQ(stats(s, alice).status, 200);
  EXPECT_EQ(sync(s, alice, upload({game(1, five_against_five("R"))}).dump()).status, 200);
  EXPECT_EQ(stats(s, alice).status, 200);
  for (int i = 0; i < 3; ++i) {
    const std::string answer = raw_get(s.port(), "/api/stats", alice);
    EXPECT_EQ(status_of(answer), 429) << answer.substr(0, 200);
    const auto at = answer.find("\r\nRetry-After: ");
    ASSERT_NE(at, std::string::npos) << answer.substr(0, 300);
    const int wait = std::stoi(answer.substr(at + 15));
    EXPECT_GE(wait, 1);
    EXPECT_LE(wait, 20);  // one request comes back every 20 s
    const json body = json::parse(answer.substr(answer.find("\r\n\r\n") + 4));
    EXPECT_EQ(body["error"], "too_many_requests");
    EXPECT_TRUE(body["message"].is_string());
    EXPECT_NE(answer.find("Content-Type: application/json"), std::string::npos);
  }
  EXPECT_EQ(sync(s, alice, upload({game(2, five_against_five("R"))}).dump()).status, 429);
  // Another member's token has its own minute.
  EXPECT_EQ(stats(s, bob).status, 200);
  // No token or a wrong one: 401, however many.
  std::string wrong = alice;
  wrong.back() = wrong.back() == '0' ? '1' : '0';
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(status_of(raw_get(s.port(), "/api/stats", "")), 401);
    EXPECT_EQ(status_of(raw_get(s.port(), "/api/stats", wrong)), 401);
  }
  // The refused upload stored nothing.
  EXPECT_EQ(stats_document(s, bob)["stored_games"], 1);

  // --rate 0: no limit.
  servers_.clear();
  ServerProcess& open = start({"--rate", "0"});
  for (int i = 0; i < 30; ++i) ASSERT_EQ(stats(open, alice).status, 200) << i;
}

// Rows of a query on a database file, as text.
std::vector<std::vector<std::string>> rows(const fs::path& file, const std::string& sql) {
  std::vector<std::vector<std::string>> out;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    ADD_FAILURE() << "cannot open " << file;
    return out;
  }
  sqlite3_stmt* stmt = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    std::vector<std::string> row;
    for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
      const auto* text = sqlite3_column_text(stmt, i);
      row.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
    }
    out.push_back(row);
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return out;
}

// A backup taken while a member uploads without pause is one state the live
// server went through: every game whole, and as many as were acknowledged
// at some moment while the backup ran.
// Game `id` of the backup's test, a minute after the one before.
json backup_game(std::int64_t id) { return game(id, five_against_five("B"), "CLASSIC", 1765000000000 + id * 60000); }

TEST_F(ServerStats, BackupWhileUploading) {
  const std::string token = add_member("alice");
  // Uploads without pause, far beyond a member's minute and day.
  ServerProcess& live = start({"--rate", "0", "--games-per-day", "0"});
  constexpr int kPerUpload = 5;
  // Enough games beforehand that the copy takes many steps.
  std::int64_t next_id = 1;
  for (int u = 0; u < 60; ++u) {
    std::vector<json> games;
    for (int g = 0; g < 20; ++g, ++next_id) games.push_back(backup_game(next_id));
    const HttpResponse r = sync(live, token, upload(games, "B1#EUW").dump());
    ASSERT_EQ(r.status, 200) << r.body;
    ASSERT_EQ(json::parse(r.body)["new"], 20) << r.body;
  }
  // Games acknowledged, and games whose upload was sent: a committed game is
  // sent and maybe not yet acknowledged, so the copy's count lies between.
  std::atomic<std::int64_t> acknowledged{next_id - 1};
  std::atomic<std::int64_t> sent{next_id - 1};
  std::atomic<bool> stop{false};
  std::atomic<int> failures{0};
  std::atomic<long> failed_status{0};
  std::thread uploader([&, id = next_id]() mutable {
    while (!stop) {
      std::vector<json> games;
      for (int g = 0; g < kPerUpload; ++g, ++id) games.push_back(backup_game(id));
      sent = id - 1;
      const HttpResponse r = sync(live, token, upload(games, "B1#EUW").dump());
      if (r.status == 200 && json::parse(r.body)["new"] == kPerUpload) {
        acknowledged = id - 1;
      } else {
        ++failures;
        failed_status = r.status;
        break;
      }
    }
  });
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (acknowledged < next_id + 20 && failures == 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const std::int64_t before = acknowledged;
  const fs::path copy = dir_ / "copy.db";
  const Finished backup = admin({"--db", db_.string(), "backup", copy.string()});
  const std::int64_t after = sent;
  stop = true;
  uploader.join();
  ASSERT_EQ(backup.status, 0) << backup.err;
  EXPECT_EQ(failures, 0) << "an upload was answered " << failed_status;
  EXPECT_NE(backup.out.find("copy.db"), std::string::npos) << backup.out;

  // Private to its owner.
  struct stat st{};
  ASSERT_EQ(::stat(copy.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // At the current schema version, sound, and each game whole: counted, as
  // the member's one copy, with its ten players.
  const auto value = [&copy](const std::string& sql) {
    const auto r = rows(copy, sql);
    return r.empty() || r[0].empty() ? std::string() : r[0][0];
  };
  EXPECT_EQ(rows(copy, "PRAGMA user_version"),
            (std::vector<std::vector<std::string>>{{std::to_string(server::kSchemaVersion)}}));
  EXPECT_EQ(rows(copy, "PRAGMA integrity_check"), (std::vector<std::vector<std::string>>{{"ok"}}));
  EXPECT_EQ(rows(copy, "SELECT form_id FROM form_players GROUP BY form_id HAVING count(*) != 10").size(), 0u);
  const std::string count = value("SELECT count(*) FROM records");
  ASSERT_NE(count, "");
  const std::int64_t games = std::stoll(count);
  EXPECT_EQ(value("SELECT count(*) FROM records WHERE state != 'counts' OR form_id NOT IN (SELECT form_id FROM "
                  "form_players)"),
            "0");
  EXPECT_EQ(value("SELECT count(*) FROM copies"), count);
  EXPECT_GE(games, before);
  EXPECT_LE(games, after);
  // Whole uploads only: the ids are 1..games, in steps of five past the start.
  EXPECT_EQ(value("SELECT max(game_id) FROM records"), std::to_string(games));
  EXPECT_EQ((games - (next_id - 1)) % kPerUpload, 0) << games;

  // A second server serves the copy, with the same members and games.
  ServerProcess& second = start({}, copy);
  const json doc = stats_document(second, token);
  EXPECT_EQ(doc["stored_games"], games);
  EXPECT_EQ(doc["total_games"], games);
  std::int64_t appearances = 0;
  for (const json& p : doc["players"]) appearances += p["games"].get<std::int64_t>();
  EXPECT_EQ(appearances, 10 * games);
}

TEST_F(ServerStats, BackupRefusals) {
  add_member("alice");
  const fs::path taken = dir_ / "taken.db";
  testing_support::write_text(taken, "the admin's notes\n");
  const struct {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{"--db", db_.string(), "backup", taken.string()}, "exists already"},
      {{"--db", db_.string(), "backup", db_.string()}, "exists already"},
      {{"--db", db_.string(), "backup"}, "backup takes one DEST"},
      {{"--db", db_.string(), "backup", "a", "b"}, "backup takes one DEST"},
      {{"--db", (dir_ / "none.db").string(), "backup", (dir_ / "x.db").string()}, "does not exist"},
      {{"--db", db_.string(), "backup", (dir_ / "no" / "folder" / "x.db").string()}, "cannot make"},
  };
  for (const auto& c : cases) {
    const Finished f = admin(c.args);
    EXPECT_EQ(f.status, 1) << c.args.back();
    EXPECT_NE(f.err.find(c.says), std::string::npos) << c.args.back() << ": " << f.err;
    EXPECT_EQ(f.out, "");
  }
  EXPECT_EQ(testing_support::read_text(taken), "the admin's notes\n");
  EXPECT_FALSE(fs::exists(dir_ / "none.db"));
  EXPECT_FALSE(fs::exists(dir_ / "x.db"));
  // A database of a newer schema is not copied.
  ASSERT_EQ(rows(db_, "PRAGMA user_version").size(), 1u);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(db_.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "PRAGMA user_version=99", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  const Finished newer = admin({"--db", db_.string(), "backup", (dir_ / "y.db").string()});
  EXPECT_EQ(newer.status, 1);
  EXPECT_NE(newer.err.find("newer than this program's"), std::string::npos) << newer.err;
  EXPECT_FALSE(fs::exists(dir_ / "y.db"));
}

}  // namespace
}  // namespace rookbook
