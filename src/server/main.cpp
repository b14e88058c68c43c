// rookbook-server: the group's community server. It keeps the custom games
// its members upload from the app and answers the app's statistics.

#include <sys/prctl.h>
#include <unistd.h>

#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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

constexpr char kUsage[] =
    "rookbook-server: the group's community server for Morvika Tarsenal. It keeps the\n"
    "custom games that members upload from the app, and serves the group's statistics.\n"
    "\n"
    "Usage:\n"
    "  rookbook-server --db FILE serve [--config FILE] [--listen ADDRESS:PORT] [--timeout SECONDS]\n"
    "                                  [--threads N] [--count RULE] [--rate N]\n"
    "                                  [--tls-certificate FILE --tls-key FILE]\n"
    "      serve GET /api/stats and POST /api/sync (default 127.0.0.1:8080; port 0 picks a\n"
    "      free one); prints \"ready PORT\" once it accepts connections and serves until\n"
    "      SIGTERM or SIGINT. --timeout bounds each request (default 15 s); --rate the\n"
    "      requests a member may make in a minute (default 120, 0 for no limit); --count\n"
    "      names which games count: 5v5 (the default) or 5v5+1v1, which also counts 1v1s\n"
    "      on a board of their own. With --tls-certificate and --tls-key (PEM files: the\n"
    "      chain, and its key without a passphrase) it speaks HTTPS only, TLS 1.2 and later.\n"
    "      The configuration file takes the same options as \"key = value\" lines, and\n"
    "      also \"webhook = https://...\", where a summary of each newly counted game is\n"
    "      posted. The command line wins.\n"
    "  rookbook-server --db FILE token add NAME\n"
    "      make a member's access token and print it; only its hash is kept\n"
    "  rookbook-server --db FILE token list      print the names of the members holding a token\n"
    "  rookbook-server --db FILE token revoke NAME\n"
    "      end that member's token, also while the server runs (within a quarter second)\n"
    "  rookbook-server --db FILE backup DEST\n"
    "      copy the database to DEST, a new file readable by its owner alone; safe while\n"
    "      the server serves FILE, which it does not hold up\n"
    "  rookbook-server --help | --version\n"
    "\n"
    "FILE is an SQLite database, made when it does not exist.\n";

// A configuration file is a few lines; anything larger is a mistake.
constexpr std::size_t kMaxConfigBytes = 64 * 1024;

constexpr char kVersion[] = "rookbook-server " ROOKBOOK_VERSION;

// A mistake in the command line: the reason, then where to read more; status 1.
int misuse(const std::string& reason) {
  print_line(stderr, "rookbook-server: " + reason);
  print_line(stderr, "Try rookbook-server --help.");
  return 1;
}

int failure(const std::string& reason) {
  print_line(stderr, "rookbook-server: " + reason);
  return 1;
}

// A member's name as the admin lists it: one line of visible text.
std::optional<std::string> bad_name(std::string_view name) {
  if (name.empty() || name.size() > 64) return "a member's name has 1 to 64 bytes";
  if (!is_valid_utf8(name) || escape_controls(name) != name) return "a member's name is text without control characters";
  if (name.front() == ' ' || name.back() == ' ') return "a member's name neither begins nor ends with a blank";
  return std::nullopt;
}

// The kernel ends the server with the process that started it, when that
// process names itself (as the tests do): no test leaves a server behind.
void follow_starter() {
  const char* starter = std::getenv("ROOKBOOK_STANDIN_PARENT");
  if (starter == nullptr) return;
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  // The starter died before the line above: nobody is left to stop the server.
  if (std::to_string(getppid()) != starter) std::_Exit(0);
}

int run_serve(const std::string& db, const std::vector<std::string_view>& args) {
  ServerConfig config;
  // The file first, wherever --config stands, so that the command line wins.
  for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
    if (args[i] != "--config") continue;
    const std::string file(args[i + 1]);
    const FileRead read = read_regular_file(file, kMaxConfigBytes);
    if (!read.ok()) {
      const std::string problem = read.problem.empty() ? "does not exist" : read.problem;
      return failure("the configuration file " + escape_controls(file) + " " + problem);
    }
    if (auto why = read_config(config, read.text)) return failure(escape_controls(file) + ", " + *why);
  }
  for (std::size_t i = 0; i < args.size(); i += 2) {
    if (!args[i].starts_with("--")) return misuse("serve takes options, not " + escape_controls(args[i]));
    if (i + 1 >= args.size()) return misuse(std::string(args[i]) + " needs a value");
    if (args[i] == "--config") continue;
    if (auto why = set_option(config, args[i].substr(2), args[i + 1], false)) return misuse(*why);
  }
  ServiceOptions options;
  options.address = config.address;
  options.port = config.port;
  options.timeout = config.timeout;
  options.threads = config.threads;
  options.tls_certificate = config.tls_certificate;
  options.tls_key = config.tls_key;
  follow_starter();
  try {
    Store store(db);
    Api api(store, config.count, config.rate_per_minute);
    // Its own thread, which ends with it: what is still queued at SIGTERM gets a couple of seconds.
    std::optional<Webhook> webhook;
    if (!config.webhook.empty()) {
      webhook.emplace(config.webhook);
      api.on_counted_game([&webhook](const Game& game) { webhook->post(game); });
    }
    return serve(api, options, [&](unsigned short port) {
      std::printf("ready %u\n", static_cast<unsigned>(port));
      std::fflush(stdout);
      const char* scheme = options.tls_certificate.empty() ? "http://" : "https://";
      print_line(stderr, "rookbook-server: serving " + db + " on " + scheme + options.address + ":" + std::to_string(port));
      if (webhook) print_line(stderr, "rookbook-server: summaries of newly counted games go to the webhook");
    });
  } catch (const StoreError& e) {
    return failure(std::string("the database ") + db + ": " + e.what());
  }
}

int run_token(const std::string& db, const std::vector<std::string_view>& args) {
  if (args.empty()) return misuse("token needs add NAME, list or revoke NAME");
  const std::string_view verb = args[0];
  const bool named = verb == "add" || verb == "revoke";
  if (!named && verb != "list") return misuse("token has no verb " + std::string(verb));
  if (args.size() != (named ? 2u : 1u)) {
    return misuse(named ? "token " + std::string(verb) + " takes one NAME" : "token list takes nothing more");
  }
  const std::string name = named ? std::string(args[1]) : std::string();
  if (named) {
    if (auto why = bad_name(name)) return misuse(*why);
  }
  try {
    Store store(db);
    if (verb == "list") {
      for (const std::string& member : store.member_names()) print_line(stdout, member);
    } else if (verb == "revoke") {
      if (!store.revoke_member(name)) return failure("no member named " + escape_controls(name) + " holds a token");
    } else {
      const auto token = new_token();
      if (!token) return failure("the system's random source failed: no token was made");
      if (!store.add_member(name, hash_token(*token))) {
        return failure(name + " holds a token already: revoke it first to make a new one");
      }
      std::fputs((*token + "\n").c_str(), stdout);
    }
  } catch (const StoreError& e) {
    return failure(std::string("the database ") + db + ": " + e.what());
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}

int run_backup(const std::string& db, const std::vector<std::string_view>& args) {
  if (args.size() != 1 || args[0].empty()) return misuse("backup takes one DEST, a file that does not exist yet");
  const std::string dest(args[0]);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(db, ec)) return failure("the database " + escape_controls(db) + " does not exist");
  try {
    backup_database(db, dest);
  } catch (const StoreError& e) {
    return failure(escape_controls(e.what()));
  }
  print_line(stdout, "rookbook-server: " + escape_controls(db) + " copied to " + escape_controls(dest));
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::fputs(kUsage, stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (args.size() == 1 && args[0] == "--version") {
    print_line(stdout, kVersion);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (args.size() < 3 || args[0] != "--db") return misuse("give the database first: --db FILE, then a command");
  const std::string db(args[1]);
  if (db.empty()) return misuse("--db needs a file");
  const std::vector<std::string_view> rest(args.begin() + 3, args.end());
  if (args[2] == "serve") return run_serve(db, rest);
  if (args[2] == "token") return run_token(db, rest);
  if (args[2] == "backup") return run_backup(db, rest);
  return misuse("no command " + escape_controls(args[2]) + ": serve, token or backup");
}
