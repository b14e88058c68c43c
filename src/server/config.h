#pragma once
// How the server is set up: the options of `serve`, given on the command line
// or, one `key = value` per line, in a configuration file (`--config FILE`).
// The command line wins over the file. The webhook's address holds a secret,
// so it is read from the file only, never from the command line, where any
// user of the machine could read it.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/statistics.h"
#include "server/store.h"

namespace rookbook::server {

struct ServerConfig {
  std::string address = "127.0.0.1";  // listen
  unsigned short port = 8080;         // 0: a free port
  std::chrono::seconds timeout{15};   // a whole request, and taking its answer
  int threads = 2;
  CountRule count = CountRule::kFiveVersusFive;
  // TLS served by the server itself when both are set (PEM files).
  std::string tls_certificate;
  std::string tls_key;
  // Requests one member's token may make in a minute; 0: no limit.
  int rate_per_minute = 120;
  // Where a summary of each newly counted game is posted; empty: nowhere.
  std::string webhook;
  // How many members must send a game, and how many new games one may send a day.
  RecordRules rules;
  // The counted games a player needs before they are ranked.
  int min_games = kDefaultMinGames;
};

// Sets one option; `from_file` is false for the command line. Returns the
// reason when the key is unknown or its value unusable.
std::optional<std::string> set_option(ServerConfig& config, std::string_view key, std::string_view value,
                                      bool from_file);

// Reads a configuration file's text into `config`: blank lines and lines
// starting with "#" aside, each line is `key = value`. Returns the reason,
// with the line's number, for the first line it cannot use.
std::optional<std::string> read_config(ServerConfig& config, std::string_view text);

// The keys, as `--KEY` on the command line and `KEY =` in the file.
std::vector<std::string_view> option_keys();

}  // namespace rookbook::server
