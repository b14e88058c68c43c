#pragma once
// The server's one database, an SQLite file: its members, the copies of the
// games they uploaded, and which copy of each game counts. Its schema is
// versioned (PRAGMA user_version) and brought up to date when it is opened;
// it runs in WAL mode with a busy timeout, so the admin's verbs work on the
// file while the server serves it, and every upload is synced to disk
// (synchronous=FULL) before it is acknowledged.
//
// The record. Each member speaks for one player (a puuid), and each game they
// send must have that player among its players. Every member's copy of a game
// is kept; copies that agree on everything kept are one form. The form that
// the most members sent is the game's record, once at least `confirmations`
// members sent it; a tie at the top holds the game as a conflict, counting for
// nobody, until another copy or the admin settles it. A copy with fewer
// players that agrees with exactly one fuller form on every player it has (the
// app could not read the whole game) supports that form.
//
// Each method is one transaction; a failure throws StoreError and leaves the
// file as it was. One Store may be used from several threads: its calls take
// turns.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "server/game.h"
#include "server/tokens.h"
#include "server/upload.h"

namespace rookbook::server {

namespace sql {
class Database;
}

// What a failure of the store means for those who answer it.
enum class StoreFault {
  other,   // a refusal, a busy file or a mistake: nothing says the file is unsound
  damage,  // the file is damaged or cannot be read or written (SQLite's CORRUPT, NOTADB, IOERR and its kinds)
  full,    // the disk is full (SQLite's FULL): that transaction wrote nothing; a later one may succeed
};

class StoreError : public std::runtime_error {
 public:
  // `code`: SQLite's extended result code, 0 for an error that is not SQLite's.
  explicit StoreError(const std::string& what, int code = 0) : std::runtime_error(what), code_(code) {}
  int code() const { return code_; }
  StoreFault fault() const;

 private:
  int code_ = 0;
};

// The schema version that this program writes.
inline constexpr int kSchemaVersion = 2;

// How long SQLite's check for damage (PRAGMA quick_check) may take when a
// store opens its file: 0.09 s for 20,000 games (a 22 MB file) on a warm disk.
inline constexpr std::chrono::milliseconds kCheckBound{10000};

// How long the members' token hashes read are trusted before the file is
// asked whether another process (the admin's `token revoke`) changed them.
inline constexpr std::chrono::milliseconds kMemberRecheck{250};

// How the record is kept: set by the server's configuration, and kept in the
// database so that the admin's verbs judge games as the server does.
struct RecordRules {
  int confirmations = 1;        // members who must send a game before it counts
  int daily_new_games = 200;    // games new to the server one member may send in 24 hours; 0: no bound
};

// One member, as the admin lists them.
struct MemberListing {
  std::string name;
  std::string player;    // the Riot ID of the player the token speaks for, as last seen; empty when unbound
  std::string awaiting;  // the Riot ID the admin named, until an upload shows it
  std::size_t games = 0; // copies this member sent
};

// A game refused alone, with the reason in words.
struct Refusal {
  std::int64_t game_id = 0;
  std::string reason;
};

// A game whose record changed: the form that counts now, or none.
struct RecordChange {
  std::int64_t game_id = 0;
  std::optional<Game> record;
  bool first_counted = false;  // the game counts for the first time
};

struct UploadOutcome {
  std::string member;         // the member's name, for the log
  std::size_t received = 0;   // games in the upload
  std::size_t fresh = 0;      // of those, games the server did not have
  std::size_t confirmed = 0;  // copies of games it had, from a member who had sent none
  std::vector<Refusal> refused;
  std::vector<RecordChange> changes;
  // Over the member's daily bound on new games: nothing was stored, and the
  // upload may go again after this many seconds.
  std::int64_t quota_wait = 0;
  std::size_t quota_left = 0;  // new games the member may still send today, when over
};

// What `games list` shows of a game.
struct GameListing {
  std::int64_t game_id = 0;
  std::int64_t timestamp = 0;
  std::string state;                 // "counts", "waiting" (for confirmations) or "conflict"
  std::vector<std::string> players;  // the record's Riot IDs, or the first copy's when there is none
  std::vector<std::string> senders;  // member names, first sender first
  std::size_t forms = 1;             // different forms sent
  bool settled = false;              // by the admin
};

struct GameFilter {
  std::string member;             // only games this member sent; empty: any
  std::int64_t since_ms = 0;      // only games started at or after
  bool unconfirmed = false;       // only games that one member alone ever sent
};

// One form of a game in conflict, or differing from the record.
struct FormListing {
  std::vector<std::string> senders;
  bool counts = false;
  Game game;
};
struct Disagreement {
  std::int64_t game_id = 0;
  std::string state;
  bool settled = false;
  std::vector<FormListing> forms;  // the one that counts first
};

// What an admin's change did.
struct AdminChange {
  std::size_t games_removed = 0;
  std::size_t copies_removed = 0;
  std::size_t games_changed = 0;  // whose record changed, without being removed
};

// A line of the admin's log: each change made by an admin's verb.
struct AdminLogLine {
  std::int64_t id = 0;
  std::int64_t at = 0;  // seconds since 1970
  std::string command;
  std::string outcome;
};

class Store {
 public:
  // Opens `file`, creating it (readable by its owner alone) when it does not
  // exist, checks it for damage (PRAGMA quick_check) before writing anything
  // to it, and brings its schema up to date, saying on standard error what a
  // migration did. A damaged file, or one that is not a database, throws
  // StoreError (StoreFault::damage) and is left as it was. A check still
  // running after `check_bound` is given up, and the file opened unchecked
  // (checked()).
  explicit Store(const std::filesystem::path& file, std::chrono::milliseconds check_bound = kCheckBound);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // A new member with a token, speaking for the player with Riot ID `player`
  // (resolved at the first upload that shows it) or, when empty, for the
  // player of their first upload. False when a member of that name holds a token.
  bool add_member(std::string_view name, const TokenHash& hash, std::string_view player = {});
  // Ends the token of the member of that name; nothing when there is none.
  // With `purge`, also removes the copies that member alone sent, and then
  // the games that no copy supports. `command` goes to the admin's log.
  std::optional<AdminChange> revoke_member(std::string_view name, bool purge, std::string_view command);
  // The members holding a valid token, in alphabetical order.
  std::vector<MemberListing> members();
  // The names of the members whose tokens are valid, in alphabetical order.
  std::vector<std::string> member_names();
  // The member's name, for the log; empty when there is none.
  std::string member_name(std::int64_t member_id);
  // The valid tokens' hashes. Unless `fresh`, they may be up to
  // kMemberRecheck old: an admin's revocation from another process takes
  // effect within that.
  std::vector<MemberHash> member_hashes(bool fresh = false);

  // Keeps the member's copy of each game of the upload that it may keep, all
  // in one transaction, and says which games it refused and why, and whose
  // record changed. Returns once the transaction is on disk.
  UploadOutcome store_upload(std::int64_t member_id, const UploadBody& upload, std::int64_t now_ms);

  // The record's games: the form that counts of each game that has one.
  std::vector<Game> records();
  std::size_t game_count();  // game ids held, with a record or not

  // The rules, as the server set them (the defaults until it did).
  RecordRules rules();
  void set_rules(const RecordRules& rules);

  // The admin's verbs on games; each change is logged with `command`.
  std::vector<GameListing> list_games(const GameFilter& filter);
  std::vector<Disagreement> disagreements();
  // Removes the games of those ids, every copy; the ids not held are left out of the count.
  AdminChange remove_games(const std::vector<std::int64_t>& ids, std::string_view command);
  // The form that `member` sent of the game becomes its record, whatever
  // copies come later. False when that member sent no copy of it.
  bool settle_game(std::int64_t game_id, std::string_view member, std::string_view command);

  // Whether another process (an admin's verb) changed the file since the
  // last call; cheap, for every statistics request. False once the file is
  // found damaged: it is not followed any longer.
  bool changed_elsewhere();

  // The first error since the file was opened that means damage
  // (StoreFault::damage), if any. From then on the store writes nothing
  // (each write throws StoreError, StoreFault::damage), the members' hashes
  // are those read before, and closing it leaves its write-ahead log as it
  // is, beside it. Cheap, and safe beside any other call.
  std::optional<StoreError> damage() const;
  // False when the check for damage at opening ran out of time.
  bool checked() const { return checked_; }
  const std::filesystem::path& file() const { return file_; }

  // The admin's log lines after `after` (an id), oldest first.
  std::vector<AdminLogLine> admin_log(std::int64_t after);

 private:
  void migrate();
  void migrate_to_2();
  void exec(const char* sql);
  void log_change(std::string_view command, std::string_view outcome);
  // Judges the game again from its copies; the change when its record
  // changed. `sent`: a form just sent, and its game as sent, which is the
  // record's when that form wins; `replaced`: a copy was replaced or removed,
  // so that a form may be left with none.
  struct SentForm {
    std::int64_t form_id;
    const Game* game;
  };
  std::optional<RecordChange> judge(std::int64_t game_id, const RecordRules& rules, std::optional<SentForm> sent = {},
                                    bool replaced = true);
  RecordRules read_rules();

  const std::filesystem::path file_;
  std::unique_ptr<sql::Database> db_;
  bool checked_ = false;
  std::mutex mutex_;
  std::vector<MemberHash> hashes_;
  bool hashes_read_ = false;  // hashes_ was read once at least
  std::int64_t hashes_version_ = -1;  // PRAGMA data_version when read; -1: to be read
  std::chrono::steady_clock::time_point hashes_checked_;
  std::int64_t seen_version_ = -1;  // PRAGMA data_version at the last changed_elsewhere()
};

// Copies the database `from` to a new file `to`, readable by its owner
// alone, with SQLite's online backup: a few pages at a time from one read
// snapshot of `from`, so the copy is one consistent state and a server
// serving `from` meanwhile is never held up (WAL: readers block no writer).
// The copy is then read again from its file and must pass SQLite's
// integrity check: one that fails (StoreFault::damage, as the source is
// damaged) is removed. Refuses a `to` that exists and a `from` that does
// not, or whose schema is newer than this program's. Throws StoreError,
// leaving no `to` behind.
void backup_database(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace rookbook::server
