// rookbook-server: the group's community server. It keeps the custom games
// its members upload from the app and answers the app's statistics.

#include <pwd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/files.h"
#include "core/text.h"
#include "server/api.h"
#include "server/config.h"
#include "server/service.h"
#include "server/store.h"
#include "server/tokens.h"
#include "server/webhook.h"

namespace {

using namespace rookbook;
using namespace rookbook::server;

// The defaults named here repeat those of ServerConfig and RecordRules as plain text, so a change
// to one of them has to be made here as well.
constexpr char kUsage[] =
    "rookbook-server: the group's community server for Morvika Tarsenal. It keeps the\n"
    "custom games that members upload from the app, and serves the group's statistics.\n"
    "\n"
    "Usage:\n"
    "  rookbook-server --db FILE serve [--config FILE] [--listen ADDRESS:PORT] [--timeout SECONDS]\n"
    "                                  [--threads N] [--count RULE] [--rate N] [--confirmations N]\n"
    "                                  [--min-games N] [--games-per-day N]\n"
    "                                  [--tls-certificate FILE --tls-key FILE]\n"
    "      serve GET /api/stats and POST /api/sync (default 127.0.0.1:8080; port 0 picks a\n"
    "      free one); prints \"ready PORT\" once it accepts connections and serves until\n"
    "      SIGTERM or SIGINT. --timeout bounds each request (default 15 s); --rate the\n"
    "      requests a member may make in a minute (default 120, 0 for no limit); --count\n"
    "      names which games count: 5v5 (the default) or 5v5+1v1, which also counts 1v1s\n"
    "      on a board of their own; --confirmations the members who must send a game before\n"
    "      it counts (default 1); --min-games the counted games a player needs to be ranked\n"
    "      (default 3); --games-per-day the new games a member may send in a day (default\n"
    "      200, 0 for no limit). With --tls-certificate and --tls-key (PEM files: the\n"
    "      chain, and its key without a passphrase) it speaks HTTPS only, TLS 1.2 and later.\n"
    "      The configuration file takes the same options as \"key = value\" lines, and\n"
    "      also \"webhook = https://...\", where a summary of each newly counted game is\n"
    "      posted. The command line wins.\n"
    "  rookbook-server --db FILE token add NAME [--player \"Name#TAG\"]\n"
    "      make a member's access token and print it; only its hash is kept. The token\n"
    "      speaks for one player: the one named, or else the player of its first upload\n"
    "  rookbook-server --db FILE token list\n"
    "      print the members holding a token, with the player each speaks for\n"
    "  rookbook-server --db FILE token revoke NAME [--purge]\n"
    "      end that member's token, also while the server runs (within a quarter second);\n"
    "      --purge also removes the copies of games that member alone sent\n"
    "  rookbook-server --db FILE games list [--member NAME] [--since YYYY-MM-DD] [--unconfirmed]\n"
    "      print the games, newest first: id, date, state, who sent them, players.\n"
    "      --unconfirmed: only games that one member alone sent\n"
    "  rookbook-server --db FILE games remove ID...      remove games, every copy\n"
    "  rookbook-server --db FILE games conflicts\n"
    "      print the games whose copies disagree, each form with who sent it\n"
    "  rookbook-server --db FILE games settle ID NAME\n"
    "      the copy that member sent becomes the game's record, whatever comes later\n"
    "  rookbook-server --db FILE backup DEST\n"
    "      copy the database to DEST, a new file readable by its owner alone; safe while\n"
    "      the server serves FILE, which it does not hold up. A copy that fails SQLite's\n"
    "      integrity check is removed, and the backup fails\n"
    "  rookbook-server --help | --version\n"
    "\n"
    "FILE is an SQLite database, made when it does not exist.\n";

// A configuration file is a few lines; anything larger is a mistake.
constexpr std::size_t kMaxConfigBytes = 64 * 1024;

// ROOKBOOK_VERSION must expand to a string literal, because the compiler joins it to the text
// beside it.
constexpr char kVersion[] = "rookbook-server " ROOKBOOK_VERSION;

// A mistake in the command line: the reason, then where to read more; status 1.
int misuse(const std::string& reason) {
  // Goes to stderr, as stdout carries results, such as a new token, that a script may capture.
  print_line(stderr, "rookbook-server: " + reason);
  print_line(stderr, "Try rookbook-server --help.");
  return 1;
}

// For a command that was well formed but could not be carried out, so it does not point to the
// help. Like misuse, it returns the exit status, which lets callers write return failure(...).
int failure(const std::string& reason) {
  print_line(stderr, "rookbook-server: " + reason);
  return 1;
}

// Where the package's daily backup timer keeps its copies (packaging/server).
constexpr char kBackupFolder[] = "/var/backups/rookbook-server";

// The database is damaged: what was found, and the way back to the latest
// backup; status 1. Nothing was written to it.
int damaged(const std::string& db, const StoreError& e) {
  // Escaped once for all the lines below, so that a control character in the path cannot break up
  // the instructions.
  const std::string file = escape_controls(db);
  // The -wal file has to leave along with the database: SQLite could otherwise apply the old log
  // to the backup put in its place. The -shm file is only an index of that log, which SQLite
  // builds anew, so it can be deleted.
  for (const std::string& line : std::initializer_list<std::string>{
           "rookbook-server: the database " + file + " is damaged: " + e.what(),
           "rookbook-server: nothing was written to it. To put the latest backup in its place:",
           "  1. stop the service: sudo systemctl stop rookbook-server",
           "  2. move the damaged file aside, with its log when there is one:",
           "       sudo mv " + file + " " + file + ".damaged; sudo mv " + file + "-wal " + file +
               ".damaged-wal; sudo rm -f " + file + "-shm",
           "  3. copy the latest backup in its place (\"rookbook-server --db FILE backup DEST\" makes",
           std::string("     them; the daily timer keeps them in ") + kBackupFolder + "):",
           "       sudo install -o rookbook-server -g rookbook-server -m 0600 BACKUP " + file,
           "  4. start it again: sudo systemctl start rookbook-server",
       }) {
    print_line(stderr, line);
  }
  return 1;
}

// A failure of the database for a verb: damage with the way back, or the reason.
int store_failure(const std::string& db, const StoreError& e) {
  // Damage is singled out first because its remedy is restoring a backup; other faults are
  // reported with the store's own reason.
  if (e.fault() == StoreFault::damage) return damaged(db, e);
  return failure(std::string("the database ") + db + ": " + e.what());
}

// The database opened for a verb; a check for damage that ran out of time is said, and the verb goes on.
std::unique_ptr<Store> open_store(const std::string& db) {
  // The verbs call this inside their try blocks, so a StoreError thrown while opening ends in
  // store_failure like one thrown later.
  auto store = std::make_unique<Store>(db);
  if (!store->checked()) {
    print_line(stderr, "rookbook-server: SQLite's check of " + escape_controls(db) + " for damage did not finish within " +
                           std::to_string(std::chrono::duration_cast<std::chrono::seconds>(kCheckBound).count()) +
                           " s: it is used unchecked");
  }
  return store;
}

// A member's name as the admin lists it: one line of visible text.
std::optional<std::string> bad_name(std::string_view name) {
  // The limit counts bytes, not characters: 64 bytes hold 64 ASCII letters, but only 16 characters
  // of four bytes each.
  if (name.empty() || name.size() > 64) return "a member's name has 1 to 64 bytes";
  // A name that escape_controls returns unchanged has nothing to escape, so comparing the two is
  // the test for control characters. UTF-8 is checked first, so the comparison runs on valid text
  // only.
  if (!is_valid_utf8(name) || escape_controls(name) != name) return "a member's name is text without control characters";
  if (name.front() == ' ' || name.back() == ' ') return "a member's name neither begins nor ends with a blank";
  return std::nullopt;
}

// The kernel ends the server with the process that started it, when that
// process names itself (as the tests do): no test leaves a server behind.
void follow_starter() {
  const char* starter = std::getenv("ROOKBOOK_STANDIN_PARENT");
  if (starter == nullptr) return;
  // Linux then sends SIGTERM when the parent ends, the same signal an ordinary stop uses. The
  // request has to come before the getppid check: in the other order, a parent dying between the
  // two would go unnoticed. The check compares decimal text, so the variable must hold the
  // parent's process id, such as "4120".
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  // The starter died before the line above: nobody is left to stop the server.
  if (std::to_string(getppid()) != starter) std::_Exit(0);
}

// The arguments are read as pairs of option and value, in two passes: the first only reads
// configuration files, the second applies the command line over them. After that the store, the
// Api and the webhook are built in this order, and serve blocks until the server stops; its result
// is the exit status.
int run_serve(const std::string& db, const std::vector<std::string_view>& args) {
  ServerConfig config;
  // The file first, wherever --config stands, so that the command line wins.
  for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
    // Only even positions are looked at, so a value that happens to read "--config" is not taken
    // for the option. A --config at the very end has no value and is left to the second pass,
    // which reports it. Several files are read in turn, the later ones overriding the earlier.
    if (args[i] != "--config") continue;
    const std::string file(args[i + 1]);
    const FileRead read = read_regular_file(file, kMaxConfigBytes);
    if (!read.ok()) {
      // An empty problem on a failed read stands for a file that is not there, so the words are
      // supplied here.
      const std::string problem = read.problem.empty() ? "does not exist" : read.problem;
      return failure("the configuration file " + escape_controls(file) + " " + problem);
    }
    if (auto why = read_config(config, read.text)) return failure(escape_controls(file) + ", " + *why);
  }
  for (std::size_t i = 0; i < args.size(); i += 2) {
    if (!args[i].starts_with("--")) return misuse("serve takes options, not " + escape_controls(args[i]));
    if (i + 1 >= args.size()) return misuse(std::string(args[i]) + " needs a value");
    // Already read in the first pass; the step of two still passes over its value.
    if (args[i] == "--config") continue;
    // substr(2) removes the dashes, so the command line and the file share the same keys. The
    // false makes set_option refuse the webhook here.
    if (auto why = set_option(config, args[i].substr(2), args[i + 1], false)) return misuse(*why);
  }
  // Only the network settings go to the service. The record rules go to the store, the counting
  // rule, rate and minimum of games to the Api, and the webhook's address to its own object.
  ServiceOptions options;
  options.address = config.address;
  options.port = config.port;
  options.timeout = config.timeout;
  options.threads = config.threads;
  options.tls_certificate = config.tls_certificate;
  options.tls_key = config.tls_key;
  // Done before the store is opened, since follow_starter may leave through _Exit, which runs no
  // destructors: at this point there is no database to close.
  follow_starter();
  try {
    const auto store = open_store(db);
    // The rules must be in place before serve starts taking uploads, as they decide when a game
    // counts and how many new ones a member may send.
    store->set_rules(config.rules);
    Api api(*store, config.count, config.rate_per_minute, config.min_games);
    // Its own thread, which ends with it: what is still queued at SIGTERM gets a couple of seconds.
    std::optional<Webhook> webhook;
    if (!config.webhook.empty()) {
      webhook.emplace(config.webhook);
      // The callback holds a reference to webhook, not a copy, so webhook must stay in this scope
      // for as long as api may call it, which is until serve has returned. With no address
      // configured, no callback is set.
      api.on_counted_game([&webhook](const Game& game) { webhook->post(game); });
    }
    return serve(api, options, [&](unsigned short port) {
      // The port passed in is the one really in use, which differs from the configured one when
      // that is 0. A program that starts the server can read it from this line.
      std::printf("ready %u\n", static_cast<unsigned>(port));
      // Output to a pipe is buffered in full, so without the flush a program waiting for the ready
      // line would not see it while the server runs.
      std::fflush(stdout);
      const char* scheme = options.tls_certificate.empty() ? "http://" : "https://";
      print_line(stderr, "rookbook-server: serving " + db + " on " + scheme + options.address + ":" + std::to_string(port));
      if (webhook) print_line(stderr, "rookbook-server: summaries of newly counted games go to the webhook");
    });
  } catch (const StoreError& e) {
    return store_failure(db, e);
  }
}

// The command as the admin's log keeps it: the verb and its words, never the database's path.
std::string command_line(std::string_view verb, const std::vector<std::string_view>& args) {
  // For "token revoke Ana --purge" the caller passes "token" and the remaining words, and the
  // result is that same text. Each word is escaped, so a log entry stays on one line.
  std::string out(verb);
  for (const std::string_view a : args) out += " " + escape_controls(a);
  return out;
}

// An admin's verb run as another user than the database's owner would leave
// files (its journal, its index) that the service cannot open: it stops, and
// names the user to run it as.
std::optional<std::string> wrong_user(const std::string& db) {
  struct stat info {};
  if (::stat(db.c_str(), &info) != 0) return std::nullopt;  // a new database: whoever makes it owns it
  // The effective user is compared, because new files belong to it. Root is stopped as well when
  // the database has another owner, since files root creates would be root's.
  if (info.st_uid == ::geteuid()) return std::nullopt;
  // getpwuid returns null for a user id without an account, and the number is shown instead. Its
  // result lies in storage that a later call may overwrite, so the name is copied at once.
  const passwd* owner = ::getpwuid(info.st_uid);
  const std::string name = owner != nullptr ? owner->pw_name : "uid " + std::to_string(info.st_uid);
  return "the database " + escape_controls(db) + " belongs to " + name + ": run this as that user (sudo -u " + name +
         " rookbook-server ...), so that the server can still open every file it writes";
}

// All arguments are checked before the database is touched, so a mistyped command changes nothing.
// Then come the check of the user, the opening of the store and the verb itself.
int run_token(const std::string& db, const std::vector<std::string_view>& args) {
  if (args.empty()) return misuse("token needs add NAME, list or revoke NAME");
  const std::string_view verb = args[0];
  // add and revoke share the rules for a NAME in second place; list takes none.
  const bool named = verb == "add" || verb == "revoke";
  if (!named && verb != "list") return misuse("token has no verb " + escape_controls(verb));
  std::string player;
  bool purge = false;
  if (verb == "list" && args.size() != 1) return misuse("token list takes nothing more");
  if (named) {
    if (args.size() < 2) return misuse("token " + std::string(verb) + " takes one NAME");
    for (std::size_t i = 2; i < args.size(); ++i) {
      // Requiring player to be empty still, and purge to be unset below, makes a repeated option a
      // mistake instead of letting the last one win. The bound on i + 1 sends a --player without a
      // value to the same message.
      if (verb == "add" && args[i] == "--player" && i + 1 < args.size() && player.empty()) {
        // The increment consumes the value, so the loop does not read it as an option of its own.
        player = args[++i];
        if (player.empty() || player.size() > kMaxTextBytes || player.find('#') == std::string::npos ||
            escape_controls(player) != player) {
          return misuse("--player takes a Riot ID, Name#TAG");
        }
      } else if (verb == "revoke" && args[i] == "--purge" && !purge) {
        purge = true;
      } else {
        return misuse(verb == "add" ? "token add takes one NAME, and --player \"Name#TAG\""
                                    : "token revoke takes one NAME, and --purge");
      }
    }
  }
  const std::string name = named ? std::string(args[1]) : std::string();
  if (named) {
    if (auto why = bad_name(name)) return misuse(*why);
  }
  // Comes before open_store, because opening can already create files under the wrong owner.
  if (auto why = wrong_user(db)) return failure(*why);
  try {
    const auto store = open_store(db);
    if (verb == "list") {
      for (const MemberListing& m : store->members()) {
        std::string line = m.name + "  ";
        // Three cases: the token already speaks for a player, a player was named but has not yet
        // appeared in an upload, or none was named. A bound player takes precedence over an
        // awaited one. A line reads like "Ana  player Ana#EUW  12 games sent".
        if (!m.player.empty()) {
          line += "player " + m.player;
        } else if (!m.awaiting.empty()) {
          line += "player " + m.awaiting + " (bound at the first upload that shows it)";
        } else {
          line += "player not bound yet (bound at the first upload)";
        }
        line += "  " + std::to_string(m.games) + (m.games == 1 ? " game sent" : " games sent");
        print_line(stdout, escape_controls(line));
      }
    } else if (verb == "revoke") {
      // The command's text goes along with the change for the admin's log. An empty result means
      // that no token is held under that name, which is reported as a failure, not as a revocation
      // of nothing.
      const auto change = store->revoke_member(name, purge, command_line("token", args));
      if (!change) return failure("no member named " + escape_controls(name) + " holds a token");
      std::string said = "rookbook-server: the token of " + escape_controls(name) + " is revoked";
      // The counts are shown only for a purge; without one, the message says instead that the
      // games stay.
      if (purge) {
        said += "; " + std::to_string(change->copies_removed) + " copies of games that member alone sent are removed, " +
                std::to_string(change->games_removed) + " games with them, and " +
                std::to_string(change->games_changed) + " games are judged again";
      } else {
        said += "; the games that member sent stay (--purge removes those they alone sent)";
      }
      print_line(stdout, said);
    } else {
      const auto token = new_token();
      if (!token) return failure("the system's random source failed: no token was made");
      // Only the hash reaches the store, so the token cannot be shown again later. It is printed
      // after add_member has succeeded; when the name already holds a token, the new one is
      // dropped without being shown.
      if (!store->add_member(name, hash_token(*token), player)) {
        return failure(name + " holds a token already: revoke it first to make a new one");
      }
      std::fputs((*token + "\n").c_str(), stdout);
    }
  } catch (const StoreError& e) {
    return store_failure(db, e);
  }
  // stdout is buffered, so a full disk or a closed pipe may only show at the flush. Its result
  // becomes the status, so a script does not take lost output for success.
  return std::fflush(stdout) == 0 ? 0 : 1;
}

// "YYYY-MM-DD" as milliseconds since 1970 at midnight UTC; nothing for another form.
std::optional<std::int64_t> date_ms(std::string_view text) {
  int y = 0, m = 0, d = 0;
  // The length is tested along with the pattern because sscanf alone would accept shorter forms
  // such as "2024-5-1" and ignore text after the day. The view is copied into a string since
  // sscanf needs a terminating zero.
  if (text.size() != 10 || std::sscanf(std::string(text).c_str(), "%4d-%2d-%2d", &y, &m, &d) != 3 || m < 1 || m > 12 ||
      d < 1 || d > 31 || y < 1970) {
    return std::nullopt;
  }
  // tm counts years from 1900 and months from 0, hence the two subtractions. timegm reads the
  // fields as UTC whatever the machine's time zone: "1970-01-02" gives 86400 seconds, so 86400000
  // milliseconds.
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = m - 1;
  tm.tm_mday = d;
  return static_cast<std::int64_t>(timegm(&tm)) * 1000;
}

// Formats in UTC, to match date_ms, so a date seen in a listing can be given to --since. Seconds
// are left out: 90061000 milliseconds is one day, one hour, one minute and one second, and prints
// as "1970-01-02 01:01".
std::string date_text(std::int64_t ms) {
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &tm);
  return text;
}

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  // The separator goes in front of a name once out holds text, so none is left at the end: "Ana"
  // and "Bo" give "Ana, Bo", and an empty list gives empty text.
  for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

// Takes a positive decimal number that fills the whole text. "0", "-5", "12x" and a number beyond
// 64 bits give nothing, which the callers report as a misuse.
std::optional<std::int64_t> game_id(std::string_view text) {
  std::int64_t id = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
  if (ec != std::errc() || end != text.data() + text.size() || id <= 0) return std::nullopt;
  return id;
}

// The first half turns the words into filter, ids and member without opening the database; the
// second half carries out the verb with them. The final else of each half stands for settle, so a
// new verb needs its own branch in both, besides the test of known verbs.
int run_games(const std::string& db, const std::vector<std::string_view>& args) {
  if (args.empty()) return misuse("games needs list, remove ID..., conflicts or settle ID NAME");
  const std::string_view verb = args[0];
  if (verb != "list" && verb != "remove" && verb != "conflicts" && verb != "settle") {
    return misuse("games has no verb " + escape_controls(verb));
  }
  GameFilter filter;
  std::vector<std::int64_t> ids;
  std::string member;
  if (verb == "list") {
    // The options may come in any order; when --member or --since is repeated, the last value
    // counts. One of them at the end without a value falls through to the message below.
    for (std::size_t i = 1; i < args.size(); ++i) {
      if (args[i] == "--unconfirmed") {
        filter.unconfirmed = true;
      } else if (args[i] == "--member" && i + 1 < args.size()) {
        filter.member = args[++i];
      } else if (args[i] == "--since" && i + 1 < args.size()) {
        const auto since = date_ms(args[++i]);
        if (!since) return misuse("--since takes a date, YYYY-MM-DD");
        filter.since_ms = *since;
      } else {
        return misuse("games list takes --member NAME, --since YYYY-MM-DD and --unconfirmed");
      }
    }
  } else if (verb == "remove") {
    if (args.size() < 2) return misuse("games remove takes the ids of the games to remove");
    // Every id is parsed before the store is opened, so one bad id among several means that none
    // of the games is removed.
    for (std::size_t i = 1; i < args.size(); ++i) {
      const auto id = game_id(args[i]);
      if (!id) return misuse("games remove takes game ids, not " + escape_controls(args[i]));
      ids.push_back(*id);
    }
  } else if (verb == "conflicts") {
    if (args.size() != 1) return misuse("games conflicts takes nothing more");
  } else {
    // The count is tested first, which makes reading args[1] here and args[2] below valid. A wrong
    // count and an unusable id both leave id empty and share one message.
    const auto id = args.size() == 3 ? game_id(args[1]) : std::nullopt;
    if (!id) return misuse("games settle takes a game id and the member whose copy counts");
    ids.push_back(*id);
    member = args[2];
  }
  // Applies to list and conflicts too, because opening the database may create its side files even
  // when the verb only reads.
  if (auto why = wrong_user(db)) return failure(*why);
  try {
    const auto store = open_store(db);
    if (verb == "list") {
      for (const GameListing& g : store->list_games(filter)) {
        // Notes are added to the state in a fixed order: a settled game with two forms shows its
        // state, then " (settled)", then ", 2 forms". A single form adds nothing.
        std::string state = g.state;
        if (g.settled) state += " (settled)";
        if (g.forms > 1) state += ", " + std::to_string(g.forms) + " forms";
        // The line is put together first and escaped as a whole, so a control character in a
        // player's name cannot split a game over two lines.
        print_line(stdout, escape_controls(std::to_string(g.game_id) + "  " + date_text(g.timestamp) + "  " + state +
                                           "  sent by " + joined(g.senders) + "  " + joined(g.players)));
      }
    } else if (verb == "conflicts") {
      for (const Disagreement& d : store->disagreements()) {
        print_line(stdout, escape_controls("game " + std::to_string(d.game_id) + ": " + d.state +
                                           (d.settled ? " (settled by the admin)" : "")));
        // The star marks the form that counts as the game's record, and the dash the others. Each
        // participant follows with team, result and kills/deaths/assists, such as "Ana#EUW 100 won
        // 5/2/7", so that two forms can be compared by eye.
        for (const FormListing& f : d.forms) {
          std::string line = std::string(f.counts ? "  * counts:" : "  -") + " sent by " + joined(f.senders) + ": " +
                             date_text(f.game.timestamp);
          for (const ParticipantRecord& p : f.game.participants) {
            line += "; " + p.summoner_name + " " + std::to_string(p.team_id) + (p.win ? " won " : " lost ") +
                    std::to_string(p.kills) + "/" + std::to_string(p.deaths) + "/" + std::to_string(p.assists);
          }
          print_line(stdout, escape_controls(line));
        }
      }
    } else if (verb == "remove") {
      // All ids go to the store in one call, with one command text for the log. The total printed
      // is the number of ids as typed, so an id given twice counts twice in it.
      const AdminChange change = store->remove_games(ids, command_line("games", args));
      print_line(stdout, "rookbook-server: " + std::to_string(change.games_removed) + " of " + std::to_string(ids.size()) +
                             " games removed, with " + std::to_string(change.copies_removed) + " copies");
    } else {
      // A false result means that this member sent no copy of the game, so there is nothing to
      // settle on; it ends with status 1.
      if (!store->settle_game(ids.front(), member, command_line("games", args))) {
        return failure(escape_controls(member) + " sent no copy of game " + std::to_string(ids.front()));
      }
      print_line(stdout, "rookbook-server: game " + std::to_string(ids.front()) + " counts as " +
                             escape_controls(member) + " sent it");
    }
  } catch (const StoreError& e) {
    return store_failure(db, e);
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}

int run_backup(const std::string& db, const std::vector<std::string_view>& args) {
  if (args.size() != 1 || args[0].empty()) return misuse("backup takes one DEST, a file that does not exist yet");
  const std::string dest(args[0]);
  std::error_code ec;
  // A database that does not exist is made when the other commands open it, so a mistyped path has
  // to be refused here, before an empty one could be copied. The form with an error code returns
  // false where the other would throw.
  if (!std::filesystem::is_regular_file(db, ec)) return failure("the database " + escape_controls(db) + " does not exist");
  try {
    backup_database(db, dest);
  } catch (const StoreError& e) {
    // Damage gets the instructions for restoring. Other faults may concern DEST as much as the
    // database, so the store's reason stands alone, without the "the database ..." that
    // store_failure puts before it.
    if (e.fault() == StoreFault::damage) return damaged(db, e);
    return failure(escape_controls(e.what()));
  }
  // Reached only when backup_database threw nothing, so this line can be taken as the sign of a
  // finished copy.
  print_line(stdout, "rookbook-server: " + escape_controls(db) + " copied to " + escape_controls(dest));
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

// Finds the command and passes it the words after it; what the command returns is the process's
// exit status. The views point into argv, which lasts as long as the process, so they can be
// handed on without copying.
int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  // Recognised only as the sole argument, so asking for help needs no database.
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::fputs(kUsage, stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (args.size() == 1 && args[0] == "--version") {
    print_line(stdout, kVersion);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  // This check also guarantees that args[1] and args[2] exist and that begin() + 3 is at most the
  // end.
  if (args.size() < 3 || args[0] != "--db") return misuse("give the database first: --db FILE, then a command");
  const std::string db(args[1]);
  if (db.empty()) return misuse("--db needs a file");
  // Leaves out "--db", the file and the command: "--db g.db token list" passes only "list" on. It
  // may be empty, which serve accepts and the other commands answer with a misuse.
  const std::vector<std::string_view> rest(args.begin() + 3, args.end());
  if (args[2] == "serve") return run_serve(db, rest);
  if (args[2] == "token") return run_token(db, rest);
  if (args[2] == "games") return run_games(db, rest);
  if (args[2] == "backup") return run_backup(db, rest);
  return misuse("no command " + escape_controls(args[2]) + ": serve, token, games or backup");
}
