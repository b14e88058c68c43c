// The store's connection keeps the statements it prepared: a text used again
// runs the statement kept, which was reset and its bindings cleared when it
// was given back, whatever its last use did.

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <functional>
#include <string>

#include "server/store_sql.h"
#include "support/files.h"

namespace rookbook::server {
namespace {

namespace fs = std::filesystem;
using sql::Database;
using sql::Statement;

// The statements the connection holds, in use or kept.
int statements_of(const Database& db) {
  int n = 0;
  // Passing null asks SQLite for the connection's first statement, then each call gives the one
  // after it. Finalized statements are not on that list, so a kept one counts just like one in
  // use.
  for (sqlite3_stmt* s = sqlite3_next_stmt(db.handle(), nullptr); s != nullptr; s = sqlite3_next_stmt(db.handle(), s)) ++n;
  return n;
}

std::string count_of(Database& db) {
  // This text is kept as well, so calling this adds one to what statements_of reports afterwards.
  Statement count(db, "SELECT count(*) FROM t");
  return count.step() ? std::to_string(count.integer(0)) : "none";
}

TEST(StoreStatements, PreparedOnceAndGivenBackClean) {
  const fs::path dir = testing_support::make_temp_dir("rookbook-statements-");
  const struct {
    const char* name;
    std::function<std::string(Database&)> act;  // what it saw
    std::string seen;
  } cases[] = {
      {"a text used again runs the statement kept",
       [](Database& db) {
         // Statements finalized after each use would leave 0 here, and a new one per use would
         // leave 5.
         for (int i = 0; i < 5; ++i) count_of(db);
         return std::to_string(statements_of(db));
       },
       "1"},
      {"a statement's bindings are cleared when it is given back",
       [](Database& db) {
         { Statement s(db, "SELECT ?1 IS NULL"); s.bind(1, std::int64_t{7}).step(); }
         // Left unbound on purpose: an unbound parameter reads as NULL, giving 1, while a leftover
         // 7 would give 0.
         Statement again(db, "SELECT ?1 IS NULL");
         return std::to_string(again.step() ? again.integer(0) : -1) + " of " + std::to_string(statements_of(db));
       },
       "1 of 1"},
      {"a statement left with rows unread is reset, holding no read",
       [](Database& db) {
         { Statement s(db, "SELECT a FROM t ORDER BY a"); s.step(); }
         int busy = 0;
         // SQLite calls a statement busy once it has been stepped but neither run to its end nor
         // reset. One step over three rows would leave it so.
         for (sqlite3_stmt* s = sqlite3_next_stmt(db.handle(), nullptr); s; s = sqlite3_next_stmt(db.handle(), s)) {
           busy += sqlite3_stmt_busy(s);
         }
         Statement again(db, "SELECT a FROM t ORDER BY a");
         return std::to_string(busy) + " busy, first row " + std::to_string(again.step() ? again.integer(0) : -1);
       },
       "0 busy, first row 1"},
      {"the same text in use inside itself is a second statement, and both are kept",
       [](Database& db) {
         std::string seen;
         {
           Statement outer(db, "SELECT a FROM t WHERE a >= ?1 ORDER BY a");
           outer.bind(1, std::int64_t{2});
           // The outer rows are 2 and 3. For 2 the inner asks for 3 and up and finds 3; for 3 it
           // asks for 4 and up and finds nothing, hence "2:3 3:- ". The second round's inner takes
           // the statement the first gave back, so the total stays at 2.
           while (outer.step()) {
             Statement inner(db, "SELECT a FROM t WHERE a >= ?1 ORDER BY a");
             inner.bind(1, outer.integer(0) + 1);
             seen += std::to_string(outer.integer(0)) + ":" + (inner.step() ? std::to_string(inner.integer(0)) : "-") + " ";
           }
         }
         for (int i = 0; i < 3; ++i) {
           Statement again(db, "SELECT a FROM t WHERE a >= ?1 ORDER BY a");
         }
         return seen + std::to_string(statements_of(db));
       },
       "2:3 3:- 2"},
      {"a statement whose step failed runs again",
       [](Database& db) {
         std::string seen;
         try {
           // Key 1 is already in the table, so the run throws and unwinding gives the statement
           // back right after its failure.
           Statement insert(db, "INSERT INTO t(a, b) VALUES(?1, 'x')");
           insert.bind(1, std::int64_t{1}).run();
         } catch (const StoreError& e) {
           // This compares the extended code; a plain SQLITE_CONSTRAINT would show as 0.
           seen = std::to_string(e.code() == SQLITE_CONSTRAINT_PRIMARYKEY) + " ";
         }
         Statement insert(db, "INSERT INTO t(a, b) VALUES(?1, 'x')");
         insert.bind(1, std::int64_t{4}).run();
         seen += count_of(db);
         return seen + " of " + std::to_string(statements_of(db));
       },
       "1 4 of 2"},
      {"a text that cannot be prepared throws with SQLite's code and reason",
       [](Database& db) {
         try {
           Statement s(db, "SELECT * FROM missing");
         } catch (const StoreError& e) {
           return std::to_string(e.code()) + " " + e.what();
         }
         return std::string("prepared");
       },
       std::to_string(SQLITE_ERROR) + " could not prepare a statement: no such table: missing"},
      {"a transaction begun and committed keeps its two statements",
       [](Database& db) {
         for (int i = 0; i < 3; ++i) {
           sql::Transaction t(db);
           Statement insert(db, "INSERT INTO t(a, b) VALUES(?1, 'x')");
           // Keys 10 to 12 miss the rows 1 to 3, so six rows result.
           insert.bind(1, std::int64_t{10 + i}).run();
           t.commit();
         }
         { sql::Transaction rolled_back(db); }
         // Counted in a line of its own because the count prepares a statement too, and the
         // operands of + have no fixed order. The four are begin, commit, the insert and this
         // count; the rollback adds none.
         const std::string count = count_of(db);
         return count + " of " + std::to_string(statements_of(db));
       },
       "6 of 4"},
  };
  int n = 0;
  for (const auto& c : cases) {
    const fs::path file = dir / ("case" + std::to_string(++n) + ".db");
    // A new database for each case, so no statements or rows carry over.
    Database db(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    sql::exec(db, "CREATE TABLE t(a INTEGER PRIMARY KEY, b TEXT); INSERT INTO t(a, b) VALUES(1, 'x'), (2, 'y'), (3, 'z')");
    // An unexpected StoreError fails its own case by name, and the later cases still run.
    try {
      EXPECT_EQ(c.act(db), c.seen) << c.name;
    } catch (const StoreError& e) {
      ADD_FAILURE() << c.name << ": " << e.what();
    }
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace
}  // namespace rookbook::server
