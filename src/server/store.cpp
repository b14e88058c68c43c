#include "server/store.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <sqlite3.h>

#include "server/store_sql.h"

namespace rookbook::server {

using sql::now_seconds;
using sql::Statement;
using sql::Transaction;

namespace {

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
// The tables of version 2, made before the games of version 1 are moved
// into them (Store::migrate_to_2): each member's copy of a game, the forms
// that copies take, and each game's record.
constexpr const char* kVersion2Tables = R"sql(
ALTER TABLE members ADD COLUMN puuid TEXT;
ALTER TABLE members ADD COLUMN riot_id TEXT;
ALTER TABLE members ADD COLUMN awaiting TEXT;
ALTER TABLE members ADD COLUMN candidates TEXT;
CREATE UNIQUE INDEX members_players ON members(puuid) WHERE revoked_at IS NULL AND puuid IS NOT NULL;
CREATE TABLE forms(
  id INTEGER PRIMARY KEY,
  game_id INTEGER NOT NULL,
  hash BLOB NOT NULL,
  game_mode TEXT NOT NULL,
  duration REAL NOT NULL,
  timestamp INTEGER NOT NULL,
  UNIQUE(game_id, hash)
);
CREATE TABLE form_players(
  form_id INTEGER NOT NULL REFERENCES forms(id) ON DELETE CASCADE,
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
  PRIMARY KEY(form_id, slot)
) WITHOUT ROWID;
CREATE TABLE copies(
  game_id INTEGER NOT NULL,
  member_id INTEGER NOT NULL REFERENCES members(id),
  form_id INTEGER NOT NULL REFERENCES forms(id),
  sent_at INTEGER NOT NULL,
  PRIMARY KEY(game_id, member_id)
) WITHOUT ROWID;
CREATE INDEX copies_by_member ON copies(member_id);
CREATE INDEX copies_by_form ON copies(form_id);
CREATE TABLE records(
  game_id INTEGER PRIMARY KEY,
  form_id INTEGER REFERENCES forms(id),
  state TEXT NOT NULL CHECK(state IN ('counts', 'waiting', 'conflict')),
  settled INTEGER NOT NULL DEFAULT 0,
  first_by INTEGER NOT NULL,
  first_at INTEGER NOT NULL,
  counted_at INTEGER
);
CREATE INDEX records_by_sender ON records(first_by, first_at);
CREATE TABLE settings(key TEXT PRIMARY KEY, value INTEGER NOT NULL) WITHOUT ROWID;
CREATE TABLE admin_log(id INTEGER PRIMARY KEY, at INTEGER NOT NULL, command TEXT NOT NULL, outcome TEXT NOT NULL);
)sql";

}  // namespace

StoreFault StoreError::fault() const {
  switch (code_ & 0xff) {  // the primary code, whatever its kind
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_IOERR:
      return StoreFault::damage;
    case SQLITE_FULL:
      return StoreFault::full;
    default:
      return StoreFault::other;
  }
}

namespace sql {

Database::Database(const std::filesystem::path& file, int flags) {
  if (sqlite3_open_v2(file.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
    const std::string text = db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory";
    const int code = db_ != nullptr ? sqlite3_extended_errcode(db_) : SQLITE_NOMEM;
    sqlite3_close_v2(db_);
    throw StoreError("cannot open " + file.string() + ": " + text, code);
  }
  sqlite3_extended_result_codes(db_, 1);
}

Database::~Database() {
  for (const auto& [text, statements] : kept_) {
    for (sqlite3_stmt* stmt : statements) sqlite3_finalize(stmt);
  }
  sqlite3_close_v2(db_);
}

Database::Taken Database::take(std::string_view sql) {
  auto found = kept_.find(sql);
  if (found == kept_.end()) found = kept_.emplace(std::string(sql), std::vector<sqlite3_stmt*>()).first;
  std::vector<sqlite3_stmt*>& home = found->second;
  if (!home.empty()) {
    sqlite3_stmt* stmt = home.back();
    home.pop_back();
    return {stmt, &home};
  }
  sqlite3_stmt* stmt = nullptr;
  const int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt,
                                    nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    throw error(rc, "could not prepare a statement");
  }
  return {stmt, &home};
}

void Database::give_back(Taken taken) noexcept {
  sqlite3_reset(taken.stmt);
  sqlite3_clear_bindings(taken.stmt);
  try {
    taken.home->push_back(taken.stmt);
  } catch (...) {
    sqlite3_finalize(taken.stmt);  // no memory to keep it: prepared again when next needed
  }
}

StoreError Database::error(int rc, std::string_view what) {
  const std::string reason = sqlite3_errmsg(db_);
  StoreError e(what.empty() ? reason : std::string(what) + ": " + reason, rc);
  if (e.fault() == StoreFault::damage && !damaged_.load()) {
    damage_ = e.what();
    damage_code_ = rc;
    // Its log holds what was committed since the last checkpoint, whole:
    // kept apart from the damaged file rather than copied into it.
    keep_log();
    damaged_.store(true);
  }
  return e;
}

std::optional<StoreError> Database::damage() const {
  if (!damaged_.load()) return std::nullopt;
  return StoreError(damage_, damage_code_);
}

void exec(Database& db, const char* sql) {
  const int rc = sqlite3_exec(db.handle(), sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) throw db.error(rc, "");
}

}  // namespace sql

namespace {

// What SQLite's check says of the file, on one line: its first findings,
// and how many more. Its heading ("*** in database main ***") is left out.
std::string check_lines(const std::vector<std::string>& rows) {
  std::vector<std::string> lines;
  for (const std::string& row : rows) {
    for (std::size_t start = 0; start < row.size();) {
      const std::size_t end = std::min(row.find('\n', start), row.size());
      const std::string line = row.substr(start, end - start);
      if (!line.empty() && !line.starts_with("*** ")) lines.push_back(line);
      start = end + 1;
    }
  }
  constexpr std::size_t kShown = 3;
  std::string out;
  for (std::size_t i = 0; i < lines.size() && i < kShown; ++i) out += (i == 0 ? "" : "; ") + lines[i];
  if (lines.size() > kShown) out += "; and " + std::to_string(lines.size() - kShown) + " more";
  return out;
}

// Interrupts the connection's statements from a thread of its own once
// `bound` is past, and again every few milliseconds (an interrupt before a
// statement starts is forgotten when it starts), until it goes.
class Interrupter {
 public:
  Interrupter(sqlite3* db, std::chrono::milliseconds bound)
      : thread_([this, db, bound] {
          std::unique_lock lock(mutex_);
          if (finished_.wait_for(lock, bound, [this] { return done_; })) return;
          do {
            sqlite3_interrupt(db);
          } while (!finished_.wait_for(lock, std::chrono::milliseconds(5), [this] { return done_; }));
        }) {}
  ~Interrupter() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    finished_.notify_one();
    thread_.join();
  }
  Interrupter(const Interrupter&) = delete;
  Interrupter& operator=(const Interrupter&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable finished_;
  bool done_ = false;
  std::thread thread_;  // last: it starts once the rest is made
};

// PRAGMA quick_check of the whole file: true when it found it sound, false
// when it ran past `bound`; throws StoreError (StoreFault::damage) with what
// it found otherwise. SQLite 3.40 calls no progress handler within its walk
// of the b-trees (measured: once, after the whole 0.33 s of a 160 MB file),
// but that walk heeds sqlite3_interrupt.
bool quick_check(sql::Database& db, std::chrono::milliseconds bound) {
  std::vector<std::string> found;
  try {
    const Interrupter at_bound(db.handle(), bound);
    Statement check(db, "PRAGMA quick_check");
    while (check.step()) found.push_back(check.text(0));
  } catch (const StoreError& e) {
    if (e.code() == SQLITE_INTERRUPT) return false;
    throw StoreError(std::string("its check (PRAGMA quick_check) failed: ") + sqlite3_errmsg(db.handle()), e.code());
  }
  if (found.size() == 1 && found.front() == "ok") return true;
  throw StoreError("its check (PRAGMA quick_check) found: " + check_lines(found), SQLITE_CORRUPT);
}

}  // namespace

Store::Store(const std::filesystem::path& file, std::chrono::milliseconds check_bound) : file_(file) {
  // A new file is the owner's alone: it holds the group's player identifiers.
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) throw StoreError("cannot open " + file.string() + ": " + std::strerror(errno));
  ::close(fd);
  db_ = std::make_unique<sql::Database>(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX);
  // Another process (an admin's verb beside the server) may hold the file for a moment.
  sqlite3_busy_timeout(db_->handle(), 10000);
  // Before anything is written to it: a damaged file is left as it is, and
  // its log (the commits since its last checkpoint) beside it.
  try {
    checked_ = quick_check(*db_, check_bound);
  } catch (const StoreError& e) {
    if (e.fault() == StoreFault::damage) db_->keep_log();
    throw;
  }
  exec("PRAGMA journal_mode=WAL");
  exec("PRAGMA synchronous=FULL");
  exec("PRAGMA foreign_keys=ON");
  migrate();
}

Store::~Store() = default;

void Store::exec(const char* sql) { sql::exec(*db_, sql); }

void Store::migrate() {
  Transaction t(*db_);
  int current = 0;
  {
    Statement version(*db_, "PRAGMA user_version");
    if (version.step()) current = static_cast<int>(version.integer(0));
  }
  if (current > kSchemaVersion) {
    throw StoreError("the database has schema version " + std::to_string(current) + ", newer than this program's " +
                     std::to_string(kSchemaVersion));
  }
  if (current < 1) exec(kMigrations[0]);
  if (current < 2) {
    exec(kVersion2Tables);
    migrate_to_2();
  }
  if (current != kSchemaVersion) exec(("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str());
  t.commit();
}

void Store::log_change(std::string_view command, std::string_view outcome) {
  Statement insert(*db_, "INSERT INTO admin_log(at, command, outcome) VALUES(?1, ?2, ?3)");
  insert.bind(1, now_seconds()).bind(2, command).bind(3, outcome).run();
}

std::vector<AdminLogLine> Store::admin_log(std::int64_t after) {
  std::lock_guard lock(mutex_);
  Statement select(*db_, "SELECT id, at, command, outcome FROM admin_log WHERE id > ?1 ORDER BY id");
  select.bind(1, after);
  std::vector<AdminLogLine> lines;
  while (select.step()) lines.push_back({select.integer(0), select.integer(1), select.text(2), select.text(3)});
  return lines;
}

bool Store::changed_elsewhere() {
  std::lock_guard lock(mutex_);
  if (db_->damage()) return false;
  std::int64_t version = 0;
  try {
    Statement data_version(*db_, "PRAGMA data_version");
    if (data_version.step()) version = data_version.integer(0);
  } catch (const StoreError& e) {
    // The damage is kept (damage()) for the server to say; what it holds goes on.
    if (e.fault() == StoreFault::damage) return false;
    throw;
  }
  const bool changed = seen_version_ != -1 && version != seen_version_;
  seen_version_ = version;
  return changed;
}

RecordRules Store::read_rules() {
  RecordRules rules;
  Statement select(*db_, "SELECT key, value FROM settings");
  while (select.step()) {
    const std::string key = select.text(0);
    if (key == "confirmations") rules.confirmations = static_cast<int>(select.integer(1));
    if (key == "daily_new_games") rules.daily_new_games = static_cast<int>(select.integer(1));
  }
  return rules;
}

RecordRules Store::rules() {
  std::lock_guard lock(mutex_);
  return read_rules();
}

void Store::set_rules(const RecordRules& rules) {
  std::lock_guard lock(mutex_);
  Transaction t(*db_);
  const RecordRules before = read_rules();
  Statement set(*db_, "INSERT OR REPLACE INTO settings(key, value) VALUES(?1, ?2)");
  set.bind(1, std::string_view("confirmations")).bind(2, std::int64_t{rules.confirmations}).run();
  set.reset();
  set.bind(1, std::string_view("daily_new_games")).bind(2, std::int64_t{rules.daily_new_games}).run();
  // Another number of confirmations judges every game again.
  if (before.confirmations != rules.confirmations) {
    std::vector<std::int64_t> ids;
    Statement all(*db_, "SELECT game_id FROM records");
    while (all.step()) ids.push_back(all.integer(0));
    for (const std::int64_t id : ids) judge(id, rules);
  }
  t.commit();
}

bool Store::add_member(std::string_view name, const TokenHash& hash, std::string_view player) {
  std::lock_guard lock(mutex_);
  Transaction t(*db_);
  Statement holding(*db_, "SELECT 1 FROM members WHERE name = ?1 AND revoked_at IS NULL");
  holding.bind(1, name);
  if (holding.step()) return false;
  Statement insert(*db_, "INSERT INTO members(name, token_hash, created_at, awaiting) VALUES(?1, ?2, ?3, ?4)");
  insert.bind(1, name).bind(2, hash).bind(3, now_seconds());
  if (player.empty()) {
    insert.bind_null(4);
  } else {
    insert.bind(4, player);
  }
  insert.run();
  t.commit();
  hashes_version_ = -1;
  return true;
}

std::vector<MemberListing> Store::members() {
  std::lock_guard lock(mutex_);
  Statement select(*db_,
                   "SELECT name, coalesce(riot_id, ''), coalesce(awaiting, ''), "
                   "(SELECT count(*) FROM copies WHERE copies.member_id = members.id) "
                   "FROM members WHERE revoked_at IS NULL ORDER BY name");
  std::vector<MemberListing> out;
  while (select.step()) {
    out.push_back({select.text(0), select.text(1), select.text(2), static_cast<std::size_t>(select.integer(3))});
  }
  return out;
}

std::string Store::member_name(std::int64_t member_id) {
  std::lock_guard lock(mutex_);
  Statement select(*db_, "SELECT name FROM members WHERE id = ?1");
  select.bind(1, member_id);
  return select.step() ? select.text(0) : std::string();
}

std::vector<std::string> Store::member_names() {
  std::lock_guard lock(mutex_);
  Statement select(*db_, "SELECT name FROM members WHERE revoked_at IS NULL ORDER BY name");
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
  // A damaged file is asked no more: the members are those it held before.
  if (hashes_read_ && db_->damage()) return hashes_;
  hashes_checked_ = now;
  try {
    // data_version changes when another connection commits; this one's own
    // changes to the members reset hashes_version_ instead.
    std::int64_t version = 0;
    {
      Statement data_version(*db_, "PRAGMA data_version");
      if (data_version.step()) version = data_version.integer(0);
    }
    if (version != hashes_version_) {
      Statement select(*db_, "SELECT id, token_hash FROM members WHERE revoked_at IS NULL");
      std::vector<MemberHash> hashes;
      while (select.step()) hashes.push_back({select.integer(0), select.hash(1)});
      hashes_ = std::move(hashes);
      hashes_version_ = version;
      hashes_read_ = true;
    }
  } catch (const StoreError& e) {
    // The damage is kept (damage()) for the server to say; its members go on.
    if (e.fault() == StoreFault::damage && hashes_read_) return hashes_;
    throw;
  }
  return hashes_;
}


namespace {

// Pages copied in one step, and the pause between steps that leaves the disk
// to the server for a moment: 256 pages of 4 KiB is 1 MiB a step.
constexpr int kBackupStepPages = 256;
constexpr int kBackupPauseMs = 5;
// How long a busy or locked step is retried before the backup gives up.
constexpr int kBackupBusyTries = 2000;

}  // namespace

namespace {

// The copy, read again from its file by a connection of its own, passes
// SQLite's integrity check (its b-trees, and each index against its table);
// otherwise throws StoreError (StoreFault::damage). Being page for page the
// source's, a copy that fails says the source is damaged.
void check_copy(const std::filesystem::path& to) {
  sql::Database copy(to, SQLITE_OPEN_READWRITE);
  std::vector<std::string> found;
  try {
    Statement check(copy, "PRAGMA integrity_check");
    while (check.step()) found.push_back(check.text(0));
  } catch (const StoreError& e) {
    if (e.fault() != StoreFault::damage) throw StoreError(std::string("the copy could not be checked: ") + e.what(), e.code());
    found = {sqlite3_errmsg(copy.handle())};
  }
  if (found.size() == 1 && found.front() == "ok") return;
  throw StoreError("its copy " + to.string() + " fails SQLite's check (PRAGMA integrity_check: " + check_lines(found) +
                       "), and is removed",
                   SQLITE_CORRUPT);
}

}  // namespace

void backup_database(const std::filesystem::path& from, const std::filesystem::path& to) {
  // No SQLITE_OPEN_CREATE: a mistyped source is an error, not a new empty
  // database; read-write, as reading a WAL database may need its index made.
  sql::Database source(from, SQLITE_OPEN_READWRITE);
  sqlite3_busy_timeout(source.handle(), 10000);
  // One read transaction for the whole copy: every step reads the same
  // snapshot, so the server's commits meanwhile neither restart the copy
  // nor reach it halfway.
  Transaction snapshot(source, false);
  int version = 0;
  {
    Statement check(source, "PRAGMA user_version");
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
      for (const char* beside : {"-journal", "-wal", "-shm"}) std::filesystem::remove(file.string() + beside, ignored);
    }
  } unfinished{to};

  {
    sql::Database dest(to, SQLITE_OPEN_READWRITE);
    sqlite3_backup* backup = sqlite3_backup_init(dest.handle(), "main", source.handle(), "main");
    if (backup == nullptr) throw dest.error(sqlite3_extended_errcode(dest.handle()), "cannot start the backup");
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
      const int code = finished != SQLITE_OK ? finished : rc;
      throw StoreError("the backup failed: " + std::string(rc == SQLITE_BUSY || rc == SQLITE_LOCKED
                                                              ? "the database stayed busy"
                                                              : sqlite3_errstr(code)),
                       code);
    }
  }
  snapshot.commit();
  check_copy(to);
  unfinished.done = true;
}

std::optional<StoreError> Store::damage() const { return db_->damage(); }

std::size_t Store::game_count() {
  std::lock_guard lock(mutex_);
  Statement count(*db_, "SELECT count(*) FROM records");
  return count.step() ? static_cast<std::size_t>(count.integer(0)) : 0;
}

}  // namespace rookbook::server
