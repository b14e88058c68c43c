// A damaged database is found, never hidden: refused at start with the way
// back to the latest backup; met while serving, it turns the server
// read-only, which then acknowledges no upload it could not keep; and a
// backup of it fails, leaving no copy.

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "core/http.h"
#include "server/api.h"
#include "server/games.h"
#include "server/logged_server.h"
#include "server/store.h"
#include "support/server_process.h"

namespace rookbook {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::Finished;
using testing_support::five_against_five;
using testing_support::game;
using testing_support::LoggedServer;
using testing_support::ServerProcess;

// SQLite's page in the server's files.
constexpr std::size_t kPage = 4096;

// What a test writes over a page: 0xA5 begins no kind of b-tree page.
std::string garbage_page() { return std::string(kPage, '\xa5'); }

// The pages (1 is the first) that a table or index of the file holds, by SQLite's dbstat.
std::vector<std::size_t> pages_of(const fs::path& file, const std::string& name) {
  std::vector<std::size_t> pages;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT pageno FROM dbstat WHERE name = ?1", -1, &stmt, nullptr) == SQLITE_OK) {
      sqlite3_bind_text(stmt, 1, name.c_str(), -1, SQLITE_TRANSIENT);
      while (sqlite3_step(stmt) == SQLITE_ROW) pages.push_back(static_cast<std::size_t>(sqlite3_column_int64(stmt, 0)));
    }
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  if (pages.empty()) ADD_FAILURE() << "no page of " << name << " in " << file;
  return pages;
}

// Pages of a file overwritten with garbage_page(), and what each held.
struct Overwritten {
  fs::path file;
  std::map<std::size_t, std::string> before;  // by page
};

Overwritten overwrite(const fs::path& file, const std::vector<std::size_t>& pages) {
  Overwritten out{file, {}};
  std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
  for (const std::size_t page : pages) {
    std::string was(kPage, '\0');
    f.seekg(static_cast<std::streamoff>((page - 1) * kPage));
    f.read(was.data(), kPage);
    out.before[page] = was;
    f.seekp(static_cast<std::streamoff>((page - 1) * kPage));
    f.write(garbage_page().data(), kPage);
  }
  f.flush();
  if (!f) ADD_FAILURE() << "could not overwrite pages of " << file;
  return out;
}

// The repair: each page still holding the garbage gets its bytes back (one
// that SQLite wrote since holds what it wrote). How many were put back.
std::size_t put_back(const Overwritten& o) {
  std::size_t n = 0;
  std::fstream f(o.file, std::ios::in | std::ios::out | std::ios::binary);
  for (const auto& [page, was] : o.before) {
    std::string now(kPage, '\0');
    f.seekg(static_cast<std::streamoff>((page - 1) * kPage));
    f.read(now.data(), kPage);
    if (now != garbage_page()) continue;
    f.seekp(static_cast<std::streamoff>((page - 1) * kPage));
    f.write(was.data(), kPage);
    ++n;
  }
  f.flush();
  if (!f) ADD_FAILURE() << "could not put back the pages of " << o.file;
  return n;
}

std::vector<std::size_t> every_page_but_the_first(const fs::path& file) {
  std::vector<std::size_t> pages;
  for (std::size_t p = 2; p <= fs::file_size(file) / kPage; ++p) pages.push_back(p);
  return pages;
}

// The game ids the file holds, read by a connection of the test's own.
std::set<std::int64_t> held_game_ids(const fs::path& file) {
  std::set<std::int64_t> ids;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT game_id FROM records", -1, &stmt, nullptr) == SQLITE_OK) {
      while (sqlite3_step(stmt) == SQLITE_ROW) ids.insert(sqlite3_column_int64(stmt, 0));
    }
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  return ids;
}

// Garbage over every page of the served file but its first, then a commit
// by another connection. In WAL mode a connection keeps the pages it read
// from one transaction to the next until another connection commits: that
// commit makes the server read its pages again, from the file. First every
// commit is moved into the file itself, where the garbage goes; the first
// page is left whole, as the commit writes it. Returns what the pages held.
Overwritten damage_while_served(const fs::path& db) {
  sqlite3* other = nullptr;
  EXPECT_EQ(sqlite3_open_v2(db.c_str(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  sqlite3_busy_timeout(other, 10000);
  int rc = SQLITE_BUSY;
  for (int tries = 0; rc == SQLITE_BUSY && tries < 100; ++tries) {
    rc = sqlite3_wal_checkpoint_v2(other, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
  }
  EXPECT_EQ(rc, SQLITE_OK) << sqlite3_errmsg(other);
  EXPECT_EQ(sqlite3_exec(other, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr), SQLITE_OK);
  Overwritten out = overwrite(db, every_page_but_the_first(db));
  EXPECT_EQ(sqlite3_exec(other, "PRAGMA user_version = 2", nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(other);
  sqlite3_close(other);
  return out;
}

std::size_t count_of(const std::string& text, const std::string& words) {
  std::size_t n = 0;
  for (std::size_t at = text.find(words); at != std::string::npos; at = text.find(words, at + 1)) ++n;
  return n;
}

class Damage : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing_support::make_temp_dir("rookbook-damage-");
    db_ = dir_ / "group.db";
    log_ = dir_ / "server.log";
  }
  void TearDown() override {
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
  static HttpResponse get(int port, const std::string& path, const std::string& token) {
    HttpSession http({});
    return http.get("http://127.0.0.1:" + std::to_string(port) + path, {"Authorization: Bearer " + token});
  }
  static HttpResponse sync(int port, const std::string& token, const json& body) {
    HttpSession http({});
    return http.post("http://127.0.0.1:" + std::to_string(port) + "/api/sync",
                     {"Content-Type: application/json", "Authorization: Bearer " + token}, body.dump());
  }
  static json upload_of(const std::vector<std::int64_t>& ids) {
    std::vector<json> games;
    for (const std::int64_t id : ids) games.push_back(game(id, five_against_five("P"), "CLASSIC", 1765000000000 + id * 60000));
    return testing_support::upload(games, "P1#EUW");
  }
  // A database as the server makes it: a member, and 12 games in 2 uploads;
  // the server stopped. The member's token.
  std::string make_database() {
    const std::string token = add_member("alice");
    ServerProcess server(ROOKBOOK_SERVER_EXE, db_);
    for (const std::vector<std::int64_t>& ids : {std::vector<std::int64_t>{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}}) {
      EXPECT_EQ(sync(server.port(), token, upload_of(ids)).status, 200);
    }
    server.stop();
    EXPECT_FALSE(fs::exists(db_.string() + "-wal"));  // all in the file itself
    return token;
  }
  // Each verb that opens the database, on `file`: refused with the way
  // back, and nothing written to the file or its log. `said`: the case.
  void expect_refused(const fs::path& file, const std::string& says, const std::string& said) {
    const fs::path log = file.string() + "-wal";
    const std::string bytes = testing_support::read_text(file);
    const std::string log_bytes = fs::exists(log) ? testing_support::read_text(log) : "";
    for (std::vector<std::string> verb : std::vector<std::vector<std::string>>{
             {"serve", "--listen", "127.0.0.1:0"}, {"token", "list"}, {"token", "add", "bob"}, {"games", "list"},
             {"games", "remove", "1"}}) {
      const std::string which = said + ", " + verb[0] + " " + verb[1];
      verb.insert(verb.begin(), {"--db", file.string()});
      const Finished f = admin(verb);
      EXPECT_EQ(f.status, 1) << which << ": " << f.err;
      EXPECT_EQ(f.out, "") << which;  // nothing listed, and never "ready"
      for (const std::string& words : std::vector<std::string>{
               "rookbook-server: the database " + file.string() + " is damaged: ",
               says,
               "sudo systemctl stop rookbook-server",
               "sudo mv " + file.string() + " " + file.string() + ".damaged; sudo mv " + file.string() + "-wal",
               "rookbook-server --db FILE backup DEST",
               "/var/backups/rookbook-server",
               "sudo install -o rookbook-server -g rookbook-server -m 0600 BACKUP " + file.string(),
               "sudo systemctl start rookbook-server",
           }) {
        EXPECT_NE(f.err.find(words), std::string::npos) << which << ": no \"" << words << "\" in\n" << f.err;
      }
      EXPECT_TRUE(testing_support::read_text(file) == bytes) << which;
      // Its log, when it has one, is not copied into it (opening the file may make an empty one).
      EXPECT_TRUE(testing_support::read_text(log) == log_bytes) << which;
    }
  }

  fs::path dir_, db_, log_;
};

// Each kind of damage, as the server's database file can meet it.
struct Harm {
  const char* name;
  std::function<void(const fs::path&)> done;  // to the file
  std::string says;                           // in the reason
};

std::vector<Harm> harms() {
  return {
      {"garbage over the players of every game",
       [](const fs::path& f) { overwrite(f, pages_of(f, "form_players")); }, "PRAGMA quick_check"},
      {"garbage over the members", [](const fs::path& f) { overwrite(f, pages_of(f, "members")); },
       "PRAGMA quick_check"},
      {"garbage over every page but the first", [](const fs::path& f) { overwrite(f, every_page_but_the_first(f)); },
       "PRAGMA quick_check"},
      {"garbage over the first page", [](const fs::path& f) { overwrite(f, {1}); }, "not a database"},
      {"cut to half its length",
       [](const fs::path& f) { fs::resize_file(f, fs::file_size(f) / kPage / 2 * kPage); }, "PRAGMA quick_check"},
      {"not a database at all", [](const fs::path& f) { testing_support::write_text(f, "the admin's notes\n"); },
       "not a database"},
  };
}

TEST_F(Damage, ADamagedFileIsRefusedAtStartWithTheWayBackAndLeftAsItIs) {
  const std::string token = make_database();
  ASSERT_FALSE(HasFailure());
  int n = 0;
  for (const Harm& harm : harms()) {
    const fs::path file = dir_ / ("damaged" + std::to_string(++n) + ".db");
    fs::copy_file(db_, file);
    harm.done(file);
    expect_refused(file, harm.says, harm.name);
  }
  // The same file, whole, is listed and served.
  for (const std::vector<std::string>& verb : {std::vector<std::string>{"token", "list"}, {"games", "list"}}) {
    std::vector<std::string> args{"--db", db_.string()};
    args.insert(args.end(), verb.begin(), verb.end());
    const Finished f = admin(args);
    EXPECT_EQ(f.status, 0) << verb[0] << ": " << f.err;
    EXPECT_EQ(f.err.find("damaged"), std::string::npos) << f.err;
  }
  // A file whose log holds games committed since its last checkpoint (its
  // server killed), with garbage over the pages of the file itself.
  {
    ServerProcess server(ROOKBOOK_SERVER_EXE, db_);
    ASSERT_EQ(sync(server.port(), token, upload_of({13, 14})).status, 200);
    server.stop(SIGKILL);
  }
  ASSERT_GT(fs::file_size(db_.string() + "-wal"), 0u);
  // An index the upload left alone is only in the file: the check lists what it found.
  overwrite(db_, pages_of(db_, "members_holding_tokens"));
  expect_refused(db_, "PRAGMA quick_check) found: Page ", "garbage over an index, the log holding games");
  overwrite(db_, every_page_but_the_first(db_));
  expect_refused(db_, "PRAGMA quick_check", "garbage over the file, the log holding games");
}

TEST_F(Damage, ABackupOfADamagedFileFailsAndLeavesNoCopy) {
  make_database();
  ASSERT_FALSE(HasFailure());
  int n = 0;
  for (const Harm& harm : harms()) {
    const fs::path file = dir_ / ("damaged" + std::to_string(++n) + ".db");
    const fs::path copy = dir_ / ("copy" + std::to_string(n) + ".db");
    fs::copy_file(db_, file);
    harm.done(file);
    const Finished f = admin({"--db", file.string(), "backup", copy.string()});
    EXPECT_EQ(f.status, 1) << harm.name << ": " << f.err;
    EXPECT_EQ(f.out, "") << harm.name;
    EXPECT_NE(f.err.find("the database " + file.string() + " is damaged: "), std::string::npos) << harm.name << ": " << f.err;
    EXPECT_NE(f.err.find("sudo systemctl stop rookbook-server"), std::string::npos) << harm.name << ": " << f.err;
    for (const char* beside : {"", "-journal", "-wal", "-shm"}) {
      EXPECT_FALSE(fs::exists(copy.string() + beside)) << harm.name << ": " << beside;
    }
  }
  // The whole file's copy passes.
  const Finished f = admin({"--db", db_.string(), "backup", (dir_ / "copy.db").string()});
  EXPECT_EQ(f.status, 0) << f.err;
  EXPECT_TRUE(fs::exists(dir_ / "copy.db"));
  EXPECT_FALSE(fs::exists(dir_ / "copy.db-wal"));
}

TEST_F(Damage, MetWhileServingTheServerTurnsReadOnlyAndAcknowledgesOnlyWhatItKept) {
  const std::string token = add_member("alice");
  auto server = std::make_unique<LoggedServer>(ROOKBOOK_SERVER_EXE, db_, log_,
                                               std::vector<std::string>{"--rate", "0", "--games-per-day", "0"});
  const int port = server->port();
  // Uploads of two new games each, one after another; every answer kept, in order.
  struct Answered {
    std::vector<std::int64_t> ids;
    long status;
    std::string body;
  };
  std::mutex mutex;
  std::vector<Answered> answers;
  std::int64_t next_id = 1;
  const auto upload_two = [&] {
    const std::vector<std::int64_t> ids{next_id, next_id + 1};
    next_id += 2;
    const HttpResponse r = sync(port, token, upload_of(ids));
    std::lock_guard lock(mutex);
    answers.push_back({ids, r.status, r.body});
  };
  const auto answered = [&](long status) {
    std::lock_guard lock(mutex);
    return std::count_if(answers.begin(), answers.end(), [&](const Answered& a) { return a.status == status; });
  };
  for (int i = 0; i < 3; ++i) upload_two();
  ASSERT_EQ(answered(200), 3);
  ASSERT_EQ(get(port, "/api/stats", token).status, 200);  // the games now held in memory

  std::atomic<bool> stop{false};
  std::thread uploader([&] {
    while (!stop) upload_two();
  });
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (answered(200) < 6 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const Overwritten damage = damage_while_served(db_);
  while (answered(503) < 3 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  stop = true;
  uploader.join();

  // Each upload was kept and acknowledged, or refused as unavailable; none
  // acknowledged once one was refused.
  std::set<std::int64_t> acknowledged;
  bool refused = false;
  const std::string unavailable = server::error_body("unavailable", server::kDamagedMessage);
  for (const Answered& a : answers) {
    if (a.status == 200) {
      EXPECT_FALSE(refused) << "game " << a.ids[0] << " acknowledged after a refusal";
      acknowledged.insert(a.ids.begin(), a.ids.end());
    } else {
      EXPECT_EQ(a.status, 503) << "game " << a.ids[0] << ": " << a.body;
      EXPECT_EQ(a.body, unavailable) << "game " << a.ids[0];
      refused = true;
    }
  }
  ASSERT_GE(answered(503), 3) << testing_support::read_text(log_);
  ASSERT_GE(acknowledged.size(), 12u);

  // The statistics and the board go on from memory: every game acknowledged.
  const HttpResponse stats = get(port, "/api/stats", token);
  ASSERT_EQ(stats.status, 200) << stats.body;
  EXPECT_EQ(json::parse(stats.body)["stored_games"], acknowledged.size());
  EXPECT_EQ(get(port, "/api/board", "").status, 200);
  EXPECT_EQ(sync(port, token, upload_of({9000})).status, 503);
  server.reset();
  const std::string log = testing_support::read_text(log_);
  EXPECT_EQ(count_of(log, "was found damaged"), 1u) << log;
  EXPECT_EQ(count_of(log, "the server is read-only from now on, refusing every upload (503)"), 1u) << log;
  EXPECT_NE(log.find("the database " + db_.string() + " was found damaged (a statement failed: database disk image "
                     "is malformed)"),
            std::string::npos)
      << log;

  // Repaired, the file holds each game acknowledged, and none refused.
  EXPECT_GT(put_back(damage), 0u);
  ServerProcess again(ROOKBOOK_SERVER_EXE, db_);
  const HttpResponse after = get(again.port(), "/api/stats", token);
  ASSERT_EQ(after.status, 200) << after.body;
  EXPECT_EQ(json::parse(after.body)["stored_games"], acknowledged.size());
  EXPECT_EQ(held_game_ids(db_), acknowledged);
}

// The check at opening gives up at its bound, and the store opens unchecked.
TEST(DamageCheck, RunningOutOfTimeIsGivenUpAndTheStoreOpens) {
  const fs::path dir = testing_support::make_temp_dir("rookbook-damage-check-");
  const fs::path file = dir / "large.db";
  {
    // Some 25 MB: tens of milliseconds of checking.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE filler(a INTEGER PRIMARY KEY, b TEXT NOT NULL); WITH RECURSIVE n(i) AS "
                           "(SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400000) INSERT INTO filler SELECT i, "
                           "hex(randomblob(16)) FROM n",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }
  const struct {
    const char* name;
    std::chrono::milliseconds bound;
    bool checked;
  } cases[] = {
      {"a bound of a millisecond", std::chrono::milliseconds(1), false},
      {"the server's bound", server::kCheckBound, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    const auto start = std::chrono::steady_clock::now();
    server::Store store(file, c.bound);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(store.checked(), c.checked) << c.name;
    if (!c.checked) EXPECT_LT(took, std::chrono::seconds(2)) << c.name;
    // It works as any store: what it writes, it reads.
    const std::string name = "member" + std::to_string(++n);
    EXPECT_TRUE(store.add_member(name, server::hash_token(name))) << c.name;
    EXPECT_EQ(store.member_names().back(), name) << c.name;
    EXPECT_FALSE(store.damage()) << c.name;
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
}

TEST(DamageCheck, WhichSqliteErrorsMeanDamage) {
  using server::StoreFault;
  const struct {
    int code;
    StoreFault fault;
  } cases[] = {
      {SQLITE_CORRUPT, StoreFault::damage},        {SQLITE_CORRUPT_INDEX, StoreFault::damage},
      {SQLITE_NOTADB, StoreFault::damage},         {SQLITE_IOERR, StoreFault::damage},
      {SQLITE_IOERR_FSYNC, StoreFault::damage},    {SQLITE_IOERR_WRITE, StoreFault::damage},
      {SQLITE_IOERR_SHORT_READ, StoreFault::damage}, {SQLITE_FULL, StoreFault::full},
      {SQLITE_BUSY, StoreFault::other},            {SQLITE_LOCKED, StoreFault::other},
      {SQLITE_CONSTRAINT_UNIQUE, StoreFault::other}, {SQLITE_NOMEM, StoreFault::other},
      {SQLITE_READONLY, StoreFault::other},        {SQLITE_INTERRUPT, StoreFault::other},
      {SQLITE_CANTOPEN, StoreFault::other},        {0, StoreFault::other},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(server::StoreError("x", c.code).fault(), c.fault) << sqlite3_errstr(c.code) << " (" << c.code << ")";
  }
}

}  // namespace
}  // namespace rookbook
