/*
 * Builds one Settings value from ranked sources: the environment wins, then the settings file,
 * then values fixed at build time, with the credential store asked for the token between the first
 * two. load_settings drives the work: it reads the file, settles the server address, and only then
 * looks for a token, because the store is asked by that address and a file token may be bound to
 * it. An unusable value ends the load, except that the file, the server address and the token can
 * instead be dropped with a line in problems.
 */
#include "core/settings.h"

#include <charconv>
#include <algorithm>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "core/credentials.h"
#include "core/environment.h"
#include "core/files.h"
#include "core/json_document.h"

#ifndef ROOKBOOK_DEFAULT_DDRAGON_URL
// A build may define its own origin. If the environment does not replace it, it goes through
// normalize_origin at each load, so a malformed one stops the start.
#define ROOKBOOK_DEFAULT_DDRAGON_URL "https://ddragon.leagueoflegends.com"
#endif
#ifndef ROOKBOOK_DEFAULT_MIRROR_URL
#define ROOKBOOK_DEFAULT_MIRROR_URL "https://raw.communitydragon.org"
#endif
#ifndef ROOKBOOK_DEFAULT_SERVER_URL
// Lowest in rank: the file and then the environment replace it, and check_server_url judges it
// like an address from either.
#define ROOKBOOK_DEFAULT_SERVER_URL ""
#endif

namespace rookbook {
namespace {

// '@', '/', '?' and '%' are left out, so is_authority refuses user info, paths, queries and
// escapes without a test for each.
bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Four decimal numbers of 0 to 255 joined by dots.
bool is_dotted_quad(std::string_view s) {
  int parts = 0;
  // After the last number start is size + 1 and the loop ends. A trailing dot leaves start equal
  // to the size, so one more round reads an empty piece and fails: "1.2.3." is refused, and so is
  // an empty string.
  for (std::size_t start = 0; start <= s.size(); ++parts) {
    const std::size_t dot = std::min(s.find('.', start), s.size());
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(s.data() + start, s.data() + dot, value);
    if (ec != std::errc() || end != s.data() + dot || value > 255) return false;
    start = dot + 1;
  }
  return parts == 4;
}

// An IPv6 address as RFC 4291 writes it: eight groups of one to four hex
// digits, one run of zero groups shortened to "::" at most, and the last two
// groups perhaps written as a dotted quad.
bool is_ipv6_address(std::string_view s) {
  int groups = 0;
  bool shortened = false;
  // The loop below expects a group before each colon, so a leading "::" is taken off first. A
  // single leading colon gives an empty group there and is refused.
  if (s.starts_with("::")) {
    shortened = true;
    s.remove_prefix(2);
    if (s.empty()) return true;
  }
  for (;;) {
    const std::size_t colon = s.find(':');
    const std::string_view group = s.substr(0, colon);
    if (colon == std::string_view::npos && group.find('.') != std::string_view::npos) {
      if (!is_dotted_quad(group)) return false;
      groups += 2;
      break;
    }
    if (group.empty() || group.size() > 4 || !std::all_of(group.begin(), group.end(), is_hex_digit)) return false;
    ++groups;
    if (colon == std::string_view::npos) break;
    s.remove_prefix(colon + 1);
    // In "1::2" the group "1" and its colon are gone, so the colon now in front marks the
    // shortened run and "2" is read next. "1::" ends here, while "1:" goes round again and fails
    // on an empty group.
    if (s.starts_with(':')) {
      if (shortened) return false;
      shortened = true;
      s.remove_prefix(1);
      if (s.empty()) break;
    }
  }
  // "::" must stand for at least one group, so at most seven may be written beside it.
  return shortened ? groups < 8 : groups == 8;
}

// "host" or "host:port" as libcurl's URL parser takes it: a name of letters,
// digits, dots and hyphens, or an IPv6 address in brackets; a port of 1 to
// 65535 in decimal digits.
bool is_authority(std::string_view s) {
  // Keeps its leading colon until the end, so that "host" (no port, accepted) and "host:" (a colon
  // with no digits, refused) stay apart.
  std::string_view port;
  if (s.starts_with('[')) {
    const std::size_t close = s.find(']');
    if (close == std::string_view::npos || !is_ipv6_address(s.substr(1, close - 1))) return false;
    const std::string_view after = s.substr(close + 1);
    if (!after.empty() && !after.starts_with(':')) return false;
    port = after;
  } else {
    const std::size_t colon = s.find(':');
    const std::string_view name = s.substr(0, colon);
    if (name.empty() || !std::all_of(name.begin(), name.end(), is_name_char)) return false;
    port = s.substr(name.size());
  }
  if (port.empty()) return true;
  port.remove_prefix(1);  // the colon
  unsigned number = 0;
  const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), number);
  // The length limit refuses padded ports such as "000080", which the range test alone would take
  // as 80.
  return ec == std::errc() && end == port.data() + port.size() && port.size() <= 5 && number >= 1 &&
         number <= 65535;
}

// Members of the settings file; unknown members are ignored.
struct FileSettings {
  // An optional keeps an absent member apart from an empty one: an empty server_url replaces the
  // built-in address and means no server, while an absent one leaves that address in force.
  std::optional<std::string> server_url;
  std::optional<std::string> server_token;
  std::optional<std::string> server_token_origin;  // the server it was saved for; none: any
  std::optional<bool> auto_sync;
};

// The setting's name as a message gives it: "server_token in the settings file PATH".
std::string file_member(const std::string& path, const char* member) {
  return std::string(member) + " in the settings file " + path;
}

// A non-empty error is the only sign of failure. The returned members may then be half filled, so
// the caller must drop them all. An empty path means no known folder and gives no settings and no
// error.
FileSettings read_settings_file(const std::string& path, std::string& error) {
  FileSettings out;
  if (path.empty()) return out;
  auto read = read_settings_document(path);
  if (!read.ok()) {
    error = read.error();
    return out;
  }
  const nlohmann::json doc = std::move(read).value();
  // A member of another type is a mistake to point out, never a value to skip.
  auto member = [&](const char* name, bool (nlohmann::json::*is_type)() const noexcept,
                    const char* wanted) -> const nlohmann::json* {
    const auto it = doc.find(name);
    // Only the first mistake is reported: once error is set, every later lookup gives nothing.
    if (it == doc.end() || !error.empty()) return nullptr;
    if (((*it).*is_type)()) return &*it;
    const std::string type = it->type_name();
    // Picks the article for the type's name, so the text reads "is an array", "is a number" or
    // plain "is null".
    const std::string found = it->is_null() ? type : (type.front() == 'a' || type.front() == 'o' ? "an " : "a ") + type;
    error = "The setting " + file_member(path, name) + " is " + found + ", not " + wanted;
    return nullptr;
  };
  if (auto v = member("server_url", &nlohmann::json::is_string, "a string")) out.server_url = v->get<std::string>();
  if (auto v = member("server_token", &nlohmann::json::is_string, "a string")) out.server_token = v->get<std::string>();
  if (auto v = member("server_token_origin", &nlohmann::json::is_string, "a string"))
    out.server_token_origin = v->get<std::string>();
  if (auto v = member("auto_sync", &nlohmann::json::is_boolean, "true or false")) out.auto_sync = v->get<bool>();
  return out;
}

// The host of "scheme://host[:port]".
std::string_view origin_host(std::string_view origin) {
  // The origin must contain "://", as what normalize_origin returns does; the search result is not
  // tested.
  std::string_view rest = origin.substr(origin.find("://") + 3);
  if (rest.starts_with('[')) return rest.substr(0, rest.find(']') + 1);
  return rest.substr(0, rest.find(':'));
}

// A setting that stops the start, with its text.
Result<Settings> unusable(std::string text) { return Result<Settings>::failure(ErrorKind::kConfiguration, std::move(text)); }

}  // namespace

// A control character (a line break would start a header of its own) or a
// space at either end.
const char* token_problem(std::string_view token) {
  for (const char c : token) {
    // Without the cast, bytes of 0x80 and above would be negative where char is signed, and UTF-8
    // text would count as control characters.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return "holds a control character";
  }
  if (!token.empty() && (token.front() == ' ' || token.back() == ' ')) return "starts or ends with a space";
  return nullptr;
}

Result<nlohmann::json> read_settings_document(const std::string& path) {
  using R = Result<nlohmann::json>;
  const FileRead read = read_regular_file(path, kMaxSettingsFileBytes);
  if (read.status == FileRead::Status::kMissing) return R::success(nlohmann::json::object());  // the usual case
  if (!read.ok()) return R::failure(ErrorKind::kConfiguration, "The settings file " + path + " " + read.problem);
  auto parsed = parse_document(read.text);
  // Callers look members up by name, so an array or a bare number is refused here along with text
  // that does not parse.
  if (!parsed.ok() || !parsed.value().is_object()) {
    return R::failure(ErrorKind::kConfiguration, "The settings file " + path + " is not a JSON object");
  }
  return R::success(std::move(parsed).value());
}

Result<std::string> check_server_url(std::string_view setting, std::string_view value) {
  using R = Result<std::string>;
  // Empty is a success, meaning no server, and must not reach normalize_origin, which would refuse
  // it.
  if (value.empty()) return R::success({});
  auto normalized = normalize_origin(value);
  if (!normalized) {
    return R::failure(ErrorKind::kConfiguration, "The setting " + std::string(setting) + " is not an http or https origin");
  }
  // The token travels with every request to the server: never in clear text
  // over a network.
  if (normalized->starts_with("http://") && !is_loopback_origin(*normalized)) {
    return R::failure(ErrorKind::kConfiguration,
                      "The setting " + std::string(setting) +
                          " must use https:// unless it names this machine (127.0.0.0/8, [::1] or localhost)");
  }
  return R::success(std::move(*normalized));
}

bool is_loopback_origin(std::string_view origin) {
  const std::string_view host = origin_host(origin);
  if (host == "localhost" || host == "[::1]") return true;
  // 127.0.0.0/8 as a dotted quad of decimal numbers.
  return host.starts_with("127.") && is_dotted_quad(host);
}

// The token must have been captured with remember_token before this, or a later load can no longer
// find it in the environment.
void remove_secrets_from_environment() { erase_environment_variable("ROOKBOOK_SERVER_TOKEN"); }

EnvLookup process_environment() {
  return [](const char* name) -> std::optional<std::string> {
    // The text is copied because a later change to the environment may invalidate getenv's
    // pointer. A variable set to nothing gives an empty string, which load_settings treats
    // differently from an unset one for addresses.
    const char* v = std::getenv(name);
    if (v == nullptr) return std::nullopt;
    return std::string(v);
  };
}

std::string_view built_in_server_url() { return ROOKBOOK_DEFAULT_SERVER_URL; }

EnvLookup remember_token(EnvLookup env) {
  // The token is looked up once, as this function object is made; other names still go to env at
  // each call. A token unset at that moment stays unset here.
  return [env, token = env("ROOKBOOK_SERVER_TOKEN")](const char* name) -> std::optional<std::string> {
    if (std::string_view(name) == "ROOKBOOK_SERVER_TOKEN") return token;
    return env(name);
  };
}

std::string settings_file_path(const EnvLookup& env) {
#ifdef _WIN32
  if (auto appdata = env("APPDATA"); appdata && !appdata->empty()) return *appdata + "\\rookbook\\settings.json";
  return {};
#else
  // A variable set to nothing counts as unset; otherwise the path would become
  // "/rookbook/settings.json" at the root.
  if (auto xdg = env("XDG_CONFIG_HOME"); xdg && !xdg->empty()) return *xdg + "/rookbook/settings.json";
  if (auto home = env("HOME"); home && !home->empty()) return *home + "/.config/rookbook/settings.json";
  return {};
#endif
}

std::string data_dir_path(const EnvLookup& env) {
#ifdef _WIN32
  if (auto local = env("LOCALAPPDATA"); local && !local->empty()) return *local + "\\rookbook";
  return {};
#else
  if (auto xdg = env("XDG_DATA_HOME"); xdg && !xdg->empty()) return *xdg + "/rookbook";
  if (auto home = env("HOME"); home && !home->empty()) return *home + "/.local/share/rookbook";
  return {};
#endif
}

std::optional<std::string> normalize_origin(std::string_view text) {
  std::string_view rest = text;
  std::string scheme;
  if (rest.substr(0, 8) == "https://") {
    scheme = "https://";
  } else if (rest.substr(0, 7) == "http://") {
    scheme = "http://";
  } else {
    return std::nullopt;
  }
  rest.remove_prefix(scheme.size());
  if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  if (!is_authority(rest)) return std::nullopt;  // no host, a path, user info, a query, blanks
  return scheme + std::string(rest);
}

Result<Settings> load_settings(const EnvLookup& env, CredentialStore* credentials, SettingsProblems problems) {
  Settings s;
  const bool set_aside = problems == SettingsProblems::kSetAside;
  std::string file_error;
  FileSettings file = read_settings_file(settings_file_path(env), file_error);
  if (!file_error.empty()) {
    if (!set_aside) return unusable(file_error);
    s.problems.push_back(file_error + ": the file is not used");
    // Drops the members read before the mistake too, so the file is used whole or not at all.
    file = {};
  }

  // Later assignments win: fallback, file, environment. An empty result clears the target and is
  // no error, which leaves the caller to decide: the Data Dragon origin may not be empty, the
  // mirror may.
  auto origin = [&](const char* name, std::optional<std::string> file_value, const char* fallback,
                    std::string& into) -> std::optional<std::string> {
    std::string value = fallback;
    if (file_value) value = *file_value;
    if (auto v = env(name)) value = *v;
    if (value.empty()) {
      into.clear();
      return std::nullopt;
    }
    auto normalized = normalize_origin(value);
    if (!normalized) return std::string("The setting ") + name + " is not an http or https origin";
    into = *normalized;
    return std::nullopt;
  };

  if (auto e = origin("ROOKBOOK_DDRAGON_URL", std::nullopt, ROOKBOOK_DEFAULT_DDRAGON_URL, s.ddragon_url))
    return unusable(*e);
  if (s.ddragon_url.empty()) return unusable("The setting ROOKBOOK_DDRAGON_URL is empty");
  if (auto e = origin("ROOKBOOK_MIRROR_URL", std::nullopt, ROOKBOOK_DEFAULT_MIRROR_URL, s.mirror_url))
    return unusable(*e);
  {
    std::string server_url = ROOKBOOK_DEFAULT_SERVER_URL;
    if (file.server_url) {
      server_url = *file.server_url;
      s.sources.server_url = SettingSource::kFile;
    }
    if (auto v = env("ROOKBOOK_SERVER_URL")) {
      server_url = *v;
      s.sources.server_url = SettingSource::kEnvironment;
    }
    auto checked = check_server_url("ROOKBOOK_SERVER_URL", server_url);
    if (checked.ok()) {
      s.server_url = std::move(checked).value();
    } else if (set_aside) {
      // server_url stays empty, so the store is not asked below and a file token saved for some
      // address does not match.
      s.problems.push_back(checked.error() + ": no server is used");
    } else {
      return unusable(checked.error());
    }
  }

  // Follows the token from source to source, so that a complaint about it names the place to
  // correct.
  std::string token_setting = "The setting ROOKBOOK_SERVER_TOKEN";
  if (credentials == nullptr) s.token_storage = TokenStorage::kFile;
  if (auto token = env("ROOKBOOK_SERVER_TOKEN"); token && !token->empty()) {
    s.server_token = *token;
    s.sources.server_token = SettingSource::kEnvironment;
  }
  // A token from the environment makes the store unnecessary, and without a server address there
  // is nothing to ask it by.
  if (s.server_token.empty() && credentials != nullptr && !s.server_url.empty()) {
    SecretRead kept = credentials->read(s.server_url);
    // A store that answers without holding a token still counts as the place to save one; only an
    // unavailable store sends it to the file.
    s.token_storage = kept.status == SecretRead::Status::kUnavailable ? TokenStorage::kFile : TokenStorage::kStore;
    if (kept.status == SecretRead::Status::kFound) {
      s.server_token = std::move(kept.secret);
      s.sources.server_token = SettingSource::kStore;
      token_setting = "The token kept in the credential store for " + s.server_url;
    }
  } else if (credentials != nullptr) {
    // Reached with a token from the environment or with no server address; the store is named here
    // without being asked.
    s.token_storage = TokenStorage::kStore;
  }
  // A token saved for another server is never sent to this one.
  const bool file_token_applies =
      file.server_token && (!file.server_token_origin || *file.server_token_origin == s.server_url);
  // A file token with no origin fits any server; one with an origin must match server_url exactly.
  // Storage turns to kFile even if the store answered, because that is where this token is.
  if (s.server_token.empty() && file_token_applies && !file.server_token->empty()) {
    s.server_token = *file.server_token;
    s.sources.server_token = SettingSource::kFile;
    s.token_storage = TokenStorage::kFile;
    token_setting = "The setting " + file_member(settings_file_path(env), "server_token");
  }
  // One check covers whichever source won, and an empty token passes. After a bad token no lower
  // source is tried.
  if (const char* problem = token_problem(s.server_token)) {
    if (!set_aside) return unusable(token_setting + " " + problem);
    s.problems.push_back(token_setting + " " + problem + ": no token is sent");
    s.server_token.clear();
    s.sources.server_token = SettingSource::kDefault;
  }
  if (auto ca = env("ROOKBOOK_LCU_CA_FILE")) s.lcu_ca_file = *ca;
  s.data_dir = data_dir_path(env);

  s.auto_sync = file.auto_sync.value_or(false);
  if (file.auto_sync) s.sources.auto_sync = SettingSource::kFile;
  // An empty variable leaves the file's choice in force. Any other unknown word stops the load,
  // even with kSetAside.
  if (auto value = env("ROOKBOOK_AUTO_SYNC"); value && !value->empty()) {
    s.sources.auto_sync = SettingSource::kEnvironment;
    if (*value == "1" || *value == "true") {
      s.auto_sync = true;
    } else if (*value == "0" || *value == "false") {
      s.auto_sync = false;
    } else {
      return unusable("The setting ROOKBOOK_AUTO_SYNC is not 1, 0, true or false");
    }
  }

  if (auto port = env("ROOKBOOK_DEVTOOLS_PORT"); port && !port->empty()) {
    int value = 0;
    const char* end = port->data() + port->size();
    const auto [stop, ec] = std::from_chars(port->data(), end, value);
    // from_chars stops at the first character it cannot use, so "9222x" leaves stop short of end.
    // "70000" is read but fails the range, and a number too large for int sets ec.
    if (ec != std::errc() || stop != end || value <= 0 || value > 65535)
      return unusable("The setting ROOKBOOK_DEVTOOLS_PORT is not a port number");
    s.devtools_port = value;
  }
  return Result<Settings>::success(std::move(s));
}

}  // namespace rookbook
