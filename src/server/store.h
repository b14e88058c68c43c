#pragma once
// The server's one database, an SQLite file: its members and the games they
// uploaded. Its schema is versioned (PRAGMA user_version) and brought up to
// date when it is opened; it runs in WAL mode with a busy timeout, so the
// admin's verbs work on the file while the server serves it, and every
// upload is synced to disk (synchronous=FULL) before it is acknowledged.
//
// Each method is one transaction; a failure throws StoreError and leaves the
// file as it was. One Store may be used from several threads: its calls take
// turns.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "server/game.h"
#include "server/tokens.h"
#include "server/upload.h"

struct sqlite3;

namespace rookbook::server {

class StoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The schema version that this program writes.
inline constexpr int kSchemaVersion = 1;

class Store {
 public:
  // Opens `file`, creating it (readable by its owner alone) when it does not exist.
  explicit Store(const std::filesystem::path& file);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // A new member with a token; false when a member of that name holds one already.
  bool add_member(std::string_view name, const TokenHash& hash);
  // Ends the token of the member of that name; false when there is none.
  bool revoke_member(std::string_view name);
  // The names of the members whose tokens are valid, in alphabetical order.
  std::vector<std::string> member_names();
  std::vector<MemberHash> member_hashes();

  struct Stored {
    std::size_t received = 0;  // games in the upload
    std::size_t fresh = 0;     // of those, the ones not stored before
    std::vector<std::size_t> fresh_at;  // their positions in the upload
  };
  // Stores each game not stored before, by its game id, all in one
  // transaction: a game already there, whoever uploaded it, stays as it is.
  // Returns once the transaction is on disk.
  Stored store_games(std::int64_t member_id, const std::vector<UploadedGame>& games);

  std::vector<Game> games();
  std::size_t game_count();

 private:
  void migrate();
  void exec(const char* sql);

  sqlite3* db_ = nullptr;
  std::mutex mutex_;
};

}  // namespace rookbook::server
