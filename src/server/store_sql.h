#pragma once
// The store's SQLite helpers: a prepared statement and a transaction, each
// undone when it goes. Private to the store's files.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include <sqlite3.h>

#include "server/store.h"

namespace rookbook::server::sql {

// The statistics kept of each player in a column of its own.
#define ROOKBOOK_STORED_STATS(STAT)                                                                              \
  STAT(champion_id) STAT(team_id) STAT(kills) STAT(deaths) STAT(assists) STAT(cs) STAT(gold) STAT(gold_spent)   \
  STAT(damage) STAT(damage_taken) STAT(self_mitigated) STAT(healing) STAT(objective_damage) STAT(turret_damage) \
  STAT(cc_score) STAT(vision_score) STAT(level)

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
  Statement& bind_null(int i) {
    check(sqlite3_bind_null(stmt_, i));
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

// Runs `sql`, which returns no rows; throws StoreError with SQLite's reason.
inline void exec(sqlite3* db, const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    std::string text = message != nullptr ? message : sqlite3_errmsg(db);
    sqlite3_free(message);
    throw StoreError(text);
  }
}

}  // namespace rookbook::server::sql
