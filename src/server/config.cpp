/*
 * Turns option text into ServerConfig values, with one path for both sources. read_config splits a
 * file into lines and passes each key and value to set_option, which the command line also calls
 * directly; a later call overwrites an earlier one, so precedence is decided by the order of the
 * calls. Errors travel back as readable text, and an empty optional means success.
 */
#include "server/config.h"

#include <charconv>

#include "core/text.h"

namespace rookbook::server {
namespace {

// Accepts a decimal number only when it fills the whole text and lies within low and high, both
// included. Empty text, "80x", " 80" and "+80" are refused, and so is a value too large for long,
// which from_chars reports through ec.
std::optional<long> number(std::string_view text, long low, long high) {
  long v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || v < low || v > high) return std::nullopt;
  return v;
}

// "127.0.0.1:8080" or "[::1]:8080".
bool parse_listen(std::string_view text, ServerConfig& config) {
  // The last colon separates the port, since an IPv6 host has colons of its own: "[::1]:8080"
  // splits into "[::1]" and "8080", and the brackets are then dropped.
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos) return false;
  std::string_view host = text.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  const auto port = number(text.substr(colon + 1), 0, 65535);
  // Both parts are checked before either is stored, so a refused value leaves address and port as
  // they were.
  if (host.empty() || !port) return false;
  config.address = host;
  config.port = static_cast<unsigned short>(*port);
  return true;
}

// The carriage return is dropped at the end so that files with CRLF line endings read the same.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// set_option does not consult this list: a new option needs both an entry here and a branch there.
constexpr std::string_view kKeys[] = {"listen", "timeout", "threads",       "count",        "tls-certificate",
                                      "tls-key", "rate",   "webhook",       "confirmations", "min-games",
                                      "games-per-day"};

}  // namespace

std::vector<std::string_view> option_keys() { return {std::begin(kKeys), std::end(kKeys)}; }

// Each branch checks the value before it assigns, so a refusal leaves the config unchanged.
std::optional<std::string> set_option(ServerConfig& config, std::string_view key, std::string_view value,
                                      bool from_file) {
  if (key == "listen") {
    if (!parse_listen(value, config)) return "listen takes ADDRESS:PORT, such as 127.0.0.1:8080";
  } else if (key == "timeout") {
    const auto seconds = number(value, 1, 3600);
    if (!seconds) return "timeout takes a number of seconds from 1 to 3600";
    config.timeout = std::chrono::seconds(*seconds);
  } else if (key == "threads") {
    const auto threads = number(value, 1, 64);
    if (!threads) return "threads takes a number from 1 to 64";
    config.threads = static_cast<int>(*threads);
  } else if (key == "count") {
    const auto rule = rule_named(value);
    if (!rule) return "count takes the name of a rule: 5v5 or 5v5+1v1";
    config.count = *rule;
  } else if (key == "tls-certificate") {
    if (value.empty()) return "tls-certificate takes a PEM file";
    config.tls_certificate = value;
  } else if (key == "tls-key") {
    if (value.empty()) return "tls-key takes a PEM file";
    config.tls_key = value;
  } else if (key == "rate") {
    const auto rate = number(value, 0, 100000);
    if (!rate) return "rate takes the requests a member may make in a minute, from 0 (no limit) to 100000";
    config.rate_per_minute = static_cast<int>(*rate);
  } else if (key == "confirmations") {
    const auto n = number(value, 1, 10);
    if (!n) return "confirmations takes the members who must send a game before it counts, from 1 to 10";
    config.rules.confirmations = static_cast<int>(*n);
  } else if (key == "min-games") {
    const auto n = number(value, 1, 1000);
    if (!n) return "min-games takes the counted games a player needs to be ranked, from 1 to 1000";
    config.min_games = static_cast<int>(*n);
  } else if (key == "games-per-day") {
    const auto n = number(value, 0, 100000);
    if (!n) return "games-per-day takes the new games a member may send in a day, from 0 (no limit) to 100000";
    config.rules.daily_new_games = static_cast<int>(*n);
  } else if (key == "webhook") {
    // Tested before the value is looked at, and the message does not repeat the value.
    if (!from_file) return "webhook is read from the configuration file only: its address is a secret";
    // An empty value is accepted and means no webhook, as run_serve starts one only for a
    // non-empty address.
    if (!value.empty() && !value.starts_with("https://") && !value.starts_with("http://127.0.0.1:")) {
      return "webhook takes an https:// address";
    }
    config.webhook = value;
  } else {
    return "there is no option " + escape_controls(key);
  }
  return std::nullopt;
}

// Stops at the first unusable line. Options from the lines before it are already set in config by
// then, so a caller that gets a reason should not go on to use it.
std::optional<std::string> read_config(ServerConfig& config, std::string_view text) {
  int line_number = 0;
  for (std::size_t start = 0; start < text.size();) {
    // min turns npos into the text's length, so a last line without a newline is read too. start
    // then moves past the end, which finishes the loop.
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view line = trim(text.substr(start, end - start));
    start = end + 1;
    // Counted before blank lines and comments are skipped, so that the number matches what an
    // editor shows.
    ++line_number;
    // A "#" starts a comment only at the beginning of a line; later in the line it belongs to the
    // value.
    if (line.empty() || line.front() == '#') continue;
    const auto at = "line " + std::to_string(line_number) + ": ";
    // The first equals sign divides the line, so a value may contain more of them: "a = b=c" gives
    // key "a" and value "b=c".
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) return at + "not of the form key = value";
    if (auto why = set_option(config, trim(line.substr(0, equals)), trim(line.substr(equals + 1)), true)) {
      return at + *why;
    }
  }
  return std::nullopt;
}

}  // namespace rookbook::server
