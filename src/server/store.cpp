#include "server/store.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <iterator>
#include <map>
#include <utility>

#include <sqlite3.h>

namespace rookbook::server {
namespace {

// The statistics kept of each player in a column of its own (the whole
// match entry is kept too, as received).
#define ROOKBOOK_STORED_STATS(STAT)                                                                              \
  STAT(champion_id) STAT(team_id) STAT(kills) STAT(deaths) STAT(assists) STAT(cs) STAT(gold) STAT(gold_spent)   \
  STAT(damage) STAT(damage_taken) STAT(self_mitigated) STAT(healing) STAT(objective_damage) STAT(turret_damage) \
  STAT(cc_score) STAT(vision_score) STAT(level)

// Each step takes the schema from the version before it to its own.
constexpr const char* kMigrations[] = {
    // 1: members, games and their players.
    R"sql(
CREATE TABLE members(
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  token_hash BLOB NOT NULL UNIQUE,
  created_at INTEGER NOT NULL,
  revoked_at INTEGER
);
CREATE UNIQUE INDEX members_holding_tokens ON members(name) WHERE revoked_at IS NULL;
CREATE TABLE games(
  game_id INTEGER PRIMARY KEY,
  uploaded_by INTEGER NOT NULL REFERENCES members(id),
  uploaded_at INTEGER NOT NULL,
  duration REAL NOT NULL,
  game_mode TEXT NOT NULL,
  timestamp INTEGER NOT NULL,
  document TEXT NOT NULL
);
CREATE TABLE participants(
  game_id INTEGER NOT NULL REFERENCES games(game_id),
  slot INTEGER NOT NULL,
  summoner_name TEXT NOT NULL,
  puuid TEXT NOT NULL,
  champion TEXT NOT NULL,
  win INTEGER NOT NULL,
  champion_id INTEGER NOT NULL,
  team_id INTEGER NOT NULL,
  kills INTEGER NOT NULL,
  deaths INTEGER NOT NULL,
  assists INTEGER NOT NULL,
  cs INTEGER NOT NULL,
  gold INTEGER NOT NULL,
  gold_spent INTEGER NOT NULL,
  damage INTEGER NOT NULL,
  damage_taken INTEGER NOT NULL,
  self_mitigated INTEGER NOT NULL,
  healing INTEGER NOT NULL,
  objective_damage INTEGER NOT NULL,
  turret_damage INTEGER NOT NULL,
  cc_score INTEGER NOT NULL,
  vision_score INTEGER NOT NULL,
  level INTEGER NOT NULL,
  PRIMARY KEY(game_id, slot)
) WITHOUT ROWID;
)sql",
};
static_assert(std::size(kMigrations) == kSchemaVersion);

std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// One prepared statement, finalized when it goes.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) fail("could not prepare a statement");
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& bind(int i, std::int64_t v) {
    check(sqlite3_bind_int64(stmt_, i, v));
    return *this;
  }
  Statement& bind(int i, double v) {
    check(sqlite3_bind_double(stmt_, i, v));
    return *this;
  }
  Statement& bind(int i, std::string_view v) {
    check(sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
    return *this;
  }
  Statement& bind(int i, const TokenHash& v) {
    check(sqlite3_bind_blob(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
    return *this;
  }
  // True while there is a row; false when done.
  bool step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    fail("a statement failed");
  }
  void run() {
    while (step()) {
    }
    sqlite3_reset(stmt_);
  }
  void reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  std::int64_t integer(int col) const { return sqlite3_column_int64(stmt_, col); }
  double real(int col) const { return sqlite3_column_double(stmt_, col); }
  std::string text(int col) const {
    const auto* p = sqlite3_column_text(stmt_, col);
    return p == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(p),
                                                      static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)));
  }
  TokenHash hash(int col) const {
    TokenHash h{};
    const void* p = sqlite3_column_blob(stmt_, col);
    if (p != nullptr && sqlite3_column_bytes(stmt_, col) == static_cast<int>(h.size())) {
      std::memcpy(h.data(), p, h.size());
    }
    return h;
  }

 private:
  void check(int rc) {
    if (rc != SQLITE_OK) fail("could not bind a value");
  }
  [[noreturn]] void fail(const char* what) { throw StoreError(std::string(what) + ": " + sqlite3_errmsg(db_)); }

  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

// A transaction that rolls back unless committed.
class Transaction {
 public:
  // IMMEDIATE: the write lock is taken (or waited for) at the start, not
  // halfway through, where a busy database could no longer be waited for.
  // A reading one is deferred: it waits for no writer.
  explicit Transaction(sqlite3* db, bool writes = true) : db_(db) { exec(writes ? "BEGIN IMMEDIATE" : "BEGIN"); }
  ~Transaction() {
    if (open_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  void commit() {
    exec("COMMIT");
    open_ = false;
  }

 private:
  void exec(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
      std::string text = message != nullptr ? message : sqlite3_errmsg(db_);
      sqlite3_free(message);
      throw StoreError(std::string(sql) + " failed: " + text);
    }
  }
  sqlite3* db_;
  bool open_ = true;
};

}  // namespace

Store::Store(const std::filesystem::path& file) {
  // A new file is the owner's alone: it holds the group's player identifiers.
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) throw StoreError("cannot open " + file.string() + ": " + std::strerror(errno));
  ::close(fd);
  if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK) {
    std::string text = db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close_v2(db_);
    db_ = nullptr;
    throw StoreError("cannot open " + file.string() + ": " + text);
  }
  try {
    // Another process (an admin's verb beside the server) may hold the file for a moment.
    sqlite3_busy_timeout(db_, 10000);
    sqlite3_extended_result_codes(db_, 1);
    exec("PRAGMA journal_mode=WAL");
    exec("PRAGMA synchronous=FULL");
    exec("PRAGMA foreign_keys=ON");
    migrate();
  } catch (...) {
    sqlite3_close_v2(db_);
    db_ = nullptr;
    throw;
  }
}

Store::~Store() {
  if (db_ != nullptr) sqlite3_close_v2(db_);
}

void Store::exec(const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    std::string text = message != nullptr ? message : sqlite3_errmsg(db_);
    sqlite3_free(message);
    throw StoreError(text);
  }
}

void Store::migrate() {
  Transaction t(db_);
  int current = 0;
  {
    Statement version(db_, "PRAGMA user_version");
    if (version.step()) current = static_cast<int>(version.integer(0));
  }
  if (current > kSchemaVersion) {
    throw StoreError("the database has schema version " + std::to_string(current) + ", newer than this program's " +
                     std::to_string(kSchemaVersion));
  }
  for (int v = current; v < kSchemaVersion; ++v) exec(kMigrations[v]);
  if (current != kSchemaVersion) exec(("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str());
  t.commit();
}

bool Store::add_member(std::string_view name, const TokenHash& hash) {
  std::lock_guard lock(mutex_);
  Transaction t(db_);
  Statement holding(db_, "SELECT 1 FROM members WHERE name = ?1 AND revoked_at IS NULL");
  holding.bind(1, name);
  if (holding.step()) return false;
  Statement insert(db_, "INSERT INTO members(name, token_hash, created_at) VALUES(?1, ?2, ?3)");
  insert.bind(1, name).bind(2, hash).bind(3, now_seconds()).run();
  t.commit();
  hashes_version_ = -1;
  return true;
}

bool Store::revoke_member(std::string_view name) {
  std::lock_guard lock(mutex_);
  Transaction t(db_);
  Statement revoke(db_, "UPDATE members SET revoked_at = ?2 WHERE name = ?1 AND revoked_at IS NULL");
  revoke.bind(1, name).bind(2, now_seconds()).run();
  const bool revoked = sqlite3_changes(db_) > 0;
  t.commit();
  hashes_version_ = -1;
  return revoked;
}

std::vector<std::string> Store::member_names() {
  std::lock_guard lock(mutex_);
  Statement select(db_, "SELECT name FROM members WHERE revoked_at IS NULL ORDER BY name");
  std::vector<std::string> names;
  while (select.step()) names.push_back(select.text(0));
  return names;
}

std::vector<MemberHash> Store::member_hashes(bool fresh) {
  std::lock_guard lock(mutex_);
  // Asking the file costs a read transaction and its locks, which a busy
  // server would pay at every request: unless `fresh`, the hashes read are
  // trusted for kMemberRecheck.
  const auto now = std::chrono::steady_clock::now();
  if (!fresh && hashes_version_ != -1 && now - hashes_checked_ < kMemberRecheck) return hashes_;
  hashes_checked_ = now;
  // data_version changes when another connection commits; this one's own
  // changes to the members reset hashes_version_ instead.
  std::int64_t version = 0;
  {
    Statement data_version(db_, "PRAGMA data_version");
    if (data_version.step()) version = data_version.integer(0);
  }
  if (version != hashes_version_) {
    Statement select(db_, "SELECT id, token_hash FROM members WHERE revoked_at IS NULL");
    std::vector<MemberHash> hashes;
    while (select.step()) hashes.push_back({select.integer(0), select.hash(1)});
    hashes_ = std::move(hashes);
    hashes_version_ = version;
  }
  return hashes_;
}

#define ROOKBOOK_COLUMN(name) ", " #name
#define ROOKBOOK_PLACE(name) ", ?"

Store::Stored Store::store_games(std::int64_t member_id, const std::vector<UploadedGame>& games) {
  std::lock_guard lock(mutex_);
  Transaction t(db_);
  Statement game(db_,
                 "INSERT OR IGNORE INTO games(game_id, uploaded_by, uploaded_at, duration, game_mode, timestamp, "
                 "document) VALUES(?, ?, ?, ?, ?, ?, ?)");
  Statement player(db_, "INSERT INTO participants(game_id, slot, summoner_name, puuid, champion, win" ROOKBOOK_STORED_STATS(
                            ROOKBOOK_COLUMN) ") VALUES(?, ?, ?, ?, ?, ?" ROOKBOOK_STORED_STATS(ROOKBOOK_PLACE) ")");
  const std::int64_t now = now_seconds();
  Stored stored{games.size(), 0, {}};
  for (std::size_t at = 0; at < games.size(); ++at) {
    const Game& g = games[at].game;
    game.reset();
    game.bind(1, g.game_id).bind(2, member_id).bind(3, now).bind(4, g.duration_minutes).bind(5, g.game_mode);
    game.bind(6, g.timestamp).bind(7, games[at].document).run();
    if (sqlite3_changes(db_) == 0) continue;  // stored before: this copy adds nothing
    ++stored.fresh;
    stored.fresh_at.push_back(at);
    for (std::size_t slot = 0; slot < g.participants.size(); ++slot) {
      const ParticipantRecord& p = g.participants[slot];
      player.reset();
      player.bind(1, g.game_id).bind(2, static_cast<std::int64_t>(slot)).bind(3, p.summoner_name);
      player.bind(4, p.puuid).bind(5, p.champion).bind(6, std::int64_t{p.win ? 1 : 0});
      int i = 6;
#define ROOKBOOK_BIND_STAT(name) \
  ++i;                           \
  player.bind(i, static_cast<std::int64_t>(p.name));
      ROOKBOOK_STORED_STATS(ROOKBOOK_BIND_STAT)
#undef ROOKBOOK_BIND_STAT
      player.run();
    }
  }
  t.commit();  // synchronous=FULL: on disk when this returns
  return stored;
}

std::vector<Game> Store::games() {
  std::lock_guard lock(mutex_);
  // One read transaction, so that both queries see the same games.
  Transaction t(db_, false);
  std::vector<Game> out;
  std::map<std::int64_t, std::size_t> at;
  Statement select(db_, "SELECT game_id, game_mode, duration, timestamp FROM games ORDER BY game_id");
  while (select.step()) {
    Game g;
    g.game_id = select.integer(0);
    g.game_mode = select.text(1);
    g.duration_minutes = select.real(2);
    g.timestamp = select.integer(3);
    at.emplace(g.game_id, out.size());
    out.push_back(std::move(g));
  }
  Statement players(db_, "SELECT game_id, summoner_name, puuid, champion, win" ROOKBOOK_STORED_STATS(
                             ROOKBOOK_COLUMN) " FROM participants ORDER BY game_id, slot");
  while (players.step()) {
    const auto found = at.find(players.integer(0));
    if (found == at.end()) continue;
    ParticipantRecord p;
    p.summoner_name = players.text(1);
    p.puuid = players.text(2);
    p.champion = players.text(3);
    p.win = players.integer(4) != 0;
    int col = 4;
#define ROOKBOOK_READ_STAT(name) \
  ++col;                         \
  p.name = static_cast<std::int32_t>(players.integer(col));
    ROOKBOOK_STORED_STATS(ROOKBOOK_READ_STAT)
#undef ROOKBOOK_READ_STAT
    out[found->second].participants.push_back(std::move(p));
  }
  t.commit();
  return out;
}

#undef ROOKBOOK_COLUMN
#undef ROOKBOOK_PLACE

namespace {

// An SQLite connection, closed when it goes.
struct Connection {
  sqlite3* db = nullptr;
  ~Connection() { sqlite3_close_v2(db); }
  std::string error() const { return db != nullptr ? sqlite3_errmsg(db) : "out of memory"; }
};

// Pages copied in one step, and the pause between steps that leaves the disk
// to the server for a moment: 256 pages of 4 KiB is 1 MiB a step.
constexpr int kBackupStepPages = 256;
constexpr int kBackupPauseMs = 5;
// How long a busy or locked step is retried before the backup gives up.
constexpr int kBackupBusyTries = 2000;

}  // namespace

void backup_database(const std::filesystem::path& from, const std::filesystem::path& to) {
  Connection source;
  // No SQLITE_OPEN_CREATE: a mistyped source is an error, not a new empty
  // database; read-write, as reading a WAL database may need its index made.
  if (sqlite3_open_v2(from.c_str(), &source.db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    throw StoreError("cannot open " + from.string() + ": " + source.error());
  }
  sqlite3_busy_timeout(source.db, 10000);
  // One read transaction for the whole copy: every step reads the same
  // snapshot, so the server's commits meanwhile neither restart the copy
  // nor reach it halfway.
  Transaction snapshot(source.db, false);
  int version = 0;
  {
    Statement check(source.db, "PRAGMA user_version");
    if (check.step()) version = static_cast<int>(check.integer(0));
  }
  if (version > kSchemaVersion) {
    throw StoreError(from.string() + " has schema version " + std::to_string(version) + ", newer than this program's " +
                     std::to_string(kSchemaVersion));
  }

  // O_EXCL: never over a file that is there, whatever it is.
  const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    if (errno == EEXIST) throw StoreError(to.string() + " exists already: the backup is written to a new file only");
    throw StoreError("cannot make " + to.string() + ": " + std::strerror(errno));
  }
  ::close(fd);
  // From here on a failure removes the unfinished copy.
  struct Unfinished {
    const std::filesystem::path& file;
    bool done = false;
    ~Unfinished() {
      if (done) return;
      std::error_code ignored;
      std::filesystem::remove(file, ignored);
      std::filesystem::remove(file.string() + "-journal", ignored);
    }
  } unfinished{to};

  Connection dest;
  if (sqlite3_open_v2(to.c_str(), &dest.db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    throw StoreError("cannot open " + to.string() + ": " + dest.error());
  }
  sqlite3_backup* backup = sqlite3_backup_init(dest.db, "main", source.db, "main");
  if (backup == nullptr) throw StoreError("cannot start the backup: " + dest.error());
  int rc = SQLITE_OK;
  for (int busy = 0; busy < kBackupBusyTries;) {
    rc = sqlite3_backup_step(backup, kBackupStepPages);
    if (rc == SQLITE_DONE) break;
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
      ++busy;
    } else if (rc != SQLITE_OK) {
      break;
    }
    sqlite3_sleep(kBackupPauseMs);
  }
  // finish() returns the step's error, if any.
  const int finished = sqlite3_backup_finish(backup);
  if (rc != SQLITE_DONE || finished != SQLITE_OK) {
    throw StoreError("the backup failed: " + std::string(rc == SQLITE_BUSY || rc == SQLITE_LOCKED
                                                            ? "the database stayed busy"
                                                            : sqlite3_errstr(finished != SQLITE_OK ? finished : rc)));
  }
  snapshot.commit();
  unfinished.done = true;
}

std::size_t Store::game_count() {
  std::lock_guard lock(mutex_);
  Statement count(db_, "SELECT count(*) FROM games");
  return count.step() ? static_cast<std::size_t>(count.integer(0)) : 0;
}

}  // namespace rookbook::server
