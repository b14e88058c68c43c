#pragma once
// The store's SQLite helpers: a connection with the statements it keeps
// prepared, a statement in use and a transaction, each undone when it goes.
// Private to the store's files.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <sqlite3.h>

#include "server/store.h"

namespace rookbook::server::sql {

// Seconds since 1970 by the system's clock, as the store's times are kept.
inline std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The statistics kept of each player in a column of its own.
#define ROOKBOOK_STORED_STATS(STAT)                                                                              \
  STAT(champion_id) STAT(team_id) STAT(kills) STAT(deaths) STAT(assists) STAT(cs) STAT(gold) STAT(gold_spent)   \
  STAT(damage) STAT(damage_taken) STAT(self_mitigated) STAT(healing) STAT(objective_damage) STAT(turret_damage) \
  STAT(cc_score) STAT(vision_score) STAT(level)

// One connection to the database file, and the statements prepared on it:
// each SQL text is prepared once (SQLITE_PREPARE_PERSISTENT) and kept, so a
// store's calls run statements already compiled: Store::store_upload of 20
// new games, committed, took 1.33 ms against 2.35 ms when each call prepared
// its own (bench/server_bench, two runs each, a quiet 2-core machine).
// Closed when it goes.
class Database {
 public:
  // sqlite3_open_v2 of `file` with `flags`, extended result codes on.
  Database(const std::filesystem::path& file, int flags);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  sqlite3* handle() const { return db_; }

  // A statement in use, and the list of its text's statements it goes back to.
  struct Taken {
    sqlite3_stmt* stmt;
    std::vector<sqlite3_stmt*>* home;
  };
  // A statement of `sql`: one kept from an earlier use, or else prepared now.
  // Two in use at once (a statement and the same one inside it) are two.
  Taken take(std::string_view sql);
  // Kept for the next use of its text, reset and its bindings cleared.
  void give_back(Taken taken) noexcept;

  // The error for SQLite's result `rc` on this connection: "what: SQLite's
  // reason", or the reason alone when `what` is empty. The first that means
  // damage is kept: the connection then writes no more (Transaction).
  StoreError error(int rc, std::string_view what);
  // That first error meaning damage; read from any thread.
  std::optional<StoreError> damage() const;
  // Closing the connection leaves its write-ahead log as it is, beside the
  // file, rather than copying it in (a checkpoint) and removing it.
  void keep_log() { sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr); }

 private:
  // The statements by their text, looked up from a string_view without a copy.
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  sqlite3* db_ = nullptr;
  std::unordered_map<std::string, std::vector<sqlite3_stmt*>, TextHash, std::equal_to<>> kept_;
  // Written once, under the store's turns, before damaged_ says so.
  std::string damage_;
  int damage_code_ = 0;
  std::atomic<bool> damaged_{false};
};

// One statement in use: taken from its connection, and given back when it goes.
class Statement {
 public:
  Statement(Database& db, std::string_view sql) : db_(db), taken_(db.take(sql)), stmt_(taken_.stmt) {}
  ~Statement() { db_.give_back(taken_); }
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
  Statement& bind_null(int i) {
    check(sqlite3_bind_null(stmt_, i));
    return *this;
  }
  // True while there is a row; false when done.
  bool step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw db_.error(rc, "a statement failed");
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
  bool null(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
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
    if (rc != SQLITE_OK) throw db_.error(rc, "could not bind a value");
  }

  Database& db_;
  Database::Taken taken_;
  sqlite3_stmt* stmt_;
};

// A transaction that rolls back unless committed.
class Transaction {
 public:
  // IMMEDIATE: the write lock is taken (or waited for) at the start, not
  // halfway through, where a busy database could no longer be waited for.
  // A reading one is deferred: it waits for no writer.
  // A writing one on a connection that met damage is refused with it.
  explicit Transaction(Database& db, bool writes = true) : db_(db) {
    if (auto damage = db.damage(); damage && writes) {
      throw StoreError("the database was found damaged (" + std::string(damage->what()) + "): it takes no more writes",
                       damage->code());
    }
    run(writes ? "BEGIN IMMEDIATE" : "BEGIN");
  }
  ~Transaction() {
    if (open_) sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
  }
  // Throws StoreError when the commit fails: nothing of the transaction is kept then.
  void commit() {
    run("COMMIT");
    open_ = false;
  }

 private:
  void run(const char* sql) {
    const Database::Taken taken = db_.take(sql);
    const int rc = sqlite3_step(taken.stmt);
    db_.give_back(taken);  // the connection keeps the step's reason
    if (rc != SQLITE_DONE) throw db_.error(rc, std::string(sql) + " failed");
  }
  Database& db_;
  bool open_ = true;
};

// Runs `sql`, one or more statements that return no rows, prepared for this
// one use (a migration's script, a setting); throws StoreError with SQLite's reason.
void exec(Database& db, const char* sql);

}  // namespace rookbook::server::sql
