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
  return true;
}

bool Store::revoke_member(std::string_view name) {
  std::lock_guard lock(mutex_);
  Transaction t(db_);
  Statement revoke(db_, "UPDATE members SET revoked_at = ?2 WHERE name = ?1 AND revoked_at IS NULL");
  revoke.bind(1, name).bind(2, now_seconds()).run();
  const bool revoked = sqlite3_changes(db_) > 0;
  t.commit();
  return revoked;
}

std::vector<std::string> Store::member_names() {
  std::lock_guard lock(mutex_);
  Statement select(db_, "SELECT name FROM members WHERE revoked_at IS NULL ORDER BY name");
  std::vector<std::string> names;
  while (select.step()) names.push_back(select.text(0));
  return names;
}

std::vector<MemberHash> Store::member_hashes() {
  std::lock_guard lock(mutex_);
  Statement select(db_, "SELECT id, token_hash FROM members WHERE revoked_at IS NULL");
  std::vector<MemberHash> hashes;
  while (select.step()) hashes.push_back({select.integer(0), select.hash(1)});
  return hashes;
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
  Stored stored{games.size(), 0};
  for (const UploadedGame& upload : games) {
    const Game& g = upload.game;
    game.reset();
    game.bind(1, g.game_id).bind(2, member_id).bind(3, now).bind(4, g.duration_minutes).bind(5, g.game_mode);
    game.bind(6, g.timestamp).bind(7, upload.document).run();
    if (sqlite3_changes(db_) == 0) continue;  // stored before: this copy adds nothing
    ++stored.fresh;
    stored.fresh_at.push_back(static_cast<std::size_t>(&upload - games.data()));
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

std::size_t Store::game_count() {
  std::lock_guard lock(mutex_);
  Statement count(db_, "SELECT count(*) FROM games");
  return count.step() ? static_cast<std::size_t>(count.integer(0)) : 0;
}

}  // namespace rookbook::server
