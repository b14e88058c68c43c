#include "core/settings.h"

#include <charconv>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "core/json_document.h"

#ifndef ROOKBOOK_DEFAULT_DDRAGON_URL
#define ROOKBOOK_DEFAULT_DDRAGON_URL "https://ddragon.leagueoflegends.com"
#endif
#ifndef ROOKBOOK_DEFAULT_MIRROR_URL
#define ROOKBOOK_DEFAULT_MIRROR_URL "https://raw.communitydragon.org"
#endif
#ifndef ROOKBOOK_DEFAULT_SERVER_URL
#define ROOKBOOK_DEFAULT_SERVER_URL ""
#endif

namespace rookbook {
namespace {

bool is_host_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '[' || c == ']' || c == ':';
}

// Members of the settings file; unknown members are ignored.
struct FileSettings {
  std::optional<std::string> server_url;
  std::optional<std::string> server_token;
  std::optional<bool> auto_sync;
};

FileSettings read_settings_file(const std::string& path, std::string& error) {
  FileSettings out;
  if (path.empty()) return out;
  std::ifstream in(path, std::ios::binary);
  if (!in) return out;  // no file is the usual case
  std::stringstream text;
  text << in.rdbuf();
  auto parsed = parse_document(text.str());
  const nlohmann::json doc = parsed.ok() ? std::move(parsed).value() : nlohmann::json();
  if (!doc.is_object()) {
    error = "The settings file " + path + " is not a JSON object";
    return out;
  }
  if (auto it = doc.find("server_url"); it != doc.end() && it->is_string()) out.server_url = it->get<std::string>();
  if (auto it = doc.find("server_token"); it != doc.end() && it->is_string())
    out.server_token = it->get<std::string>();
  if (auto it = doc.find("auto_sync"); it != doc.end() && it->is_boolean()) out.auto_sync = it->get<bool>();
  return out;
}

// The host of "scheme://host[:port]".
std::string_view origin_host(std::string_view origin) {
  std::string_view rest = origin.substr(origin.find("://") + 3);
  if (rest.starts_with('[')) return rest.substr(0, rest.find(']') + 1);
  return rest.substr(0, rest.find(':'));
}

}  // namespace

bool is_loopback_origin(std::string_view origin) {
  const std::string_view host = origin_host(origin);
  if (host == "localhost" || host == "[::1]") return true;
  // 127.0.0.0/8 as a dotted quad of decimal numbers.
  if (!host.starts_with("127.")) return false;
  int parts = 0;
  for (std::size_t start = 0; start <= host.size(); ++parts) {
    const std::size_t dot = std::min(host.find('.', start), host.size());
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(host.data() + start, host.data() + dot, value);
    if (ec != std::errc() || end != host.data() + dot || value > 255) return false;
    start = dot + 1;
  }
  return parts == 4;
}

void remove_secrets_from_environment() {
#ifdef _WIN32
  _putenv_s("ROOKBOOK_SERVER_TOKEN", "");
#else
  unsetenv("ROOKBOOK_SERVER_TOKEN");
#endif
}

EnvLookup process_environment() {
  return [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    if (v == nullptr) return std::nullopt;
    return std::string(v);
  };
}

std::string settings_file_path(const EnvLookup& env) {
#ifdef _WIN32
  if (auto appdata = env("APPDATA"); appdata && !appdata->empty()) return *appdata + "\\rookbook\\settings.json";
  return {};
#else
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
  if (rest.empty()) return std::nullopt;
  for (const char c : rest) {
    if (!is_host_char(c)) return std::nullopt;  // path, user info, query, blanks
  }
  return scheme + std::string(rest);
}

Result<Settings> load_settings(const EnvLookup& env) {
  Settings s;
  std::string file_error;
  const FileSettings file = read_settings_file(settings_file_path(env), file_error);
  if (!file_error.empty()) return Result<Settings>::failure(file_error);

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
    return Result<Settings>::failure(*e);
  if (s.ddragon_url.empty()) return Result<Settings>::failure("The setting ROOKBOOK_DDRAGON_URL is empty");
  if (auto e = origin("ROOKBOOK_MIRROR_URL", std::nullopt, ROOKBOOK_DEFAULT_MIRROR_URL, s.mirror_url))
    return Result<Settings>::failure(*e);
  if (auto e = origin("ROOKBOOK_SERVER_URL", file.server_url, ROOKBOOK_DEFAULT_SERVER_URL, s.server_url))
    return Result<Settings>::failure(*e);
  // The token travels with every request to the server: never in clear text
  // over a network.
  if (s.server_url.starts_with("http://") && !is_loopback_origin(s.server_url)) {
    return Result<Settings>::failure(
        "The setting ROOKBOOK_SERVER_URL must use https:// unless it names this machine (127.0.0.0/8, [::1] or "
        "localhost)");
  }

  if (auto token = env("ROOKBOOK_SERVER_TOKEN"); token && !token->empty()) {
    s.server_token = *token;
  } else if (file.server_token) {
    s.server_token = *file.server_token;
  }
  if (auto ca = env("ROOKBOOK_LCU_CA_FILE")) s.lcu_ca_file = *ca;
  s.data_dir = data_dir_path(env);

  s.auto_sync = file.auto_sync.value_or(false);
  if (auto value = env("ROOKBOOK_AUTO_SYNC"); value && !value->empty()) {
    if (*value == "1" || *value == "true") {
      s.auto_sync = true;
    } else if (*value == "0" || *value == "false") {
      s.auto_sync = false;
    } else {
      return Result<Settings>::failure("The setting ROOKBOOK_AUTO_SYNC is not 1, 0, true or false");
    }
  }

  if (auto port = env("ROOKBOOK_DEVTOOLS_PORT"); port && !port->empty()) {
    int value = 0;
    const char* end = port->data() + port->size();
    const auto [stop, ec] = std::from_chars(port->data(), end, value);
    if (ec != std::errc() || stop != end || value <= 0 || value > 65535)
      return Result<Settings>::failure("The setting ROOKBOOK_DEVTOOLS_PORT is not a port number");
    s.devtools_port = value;
  }
  return Result<Settings>::success(std::move(s));
}

std::string content_security_policy(const Settings& s) {
  std::string img = "img-src 'self' " + s.ddragon_url;
  if (!s.mirror_url.empty()) img += " " + s.mirror_url;
  // Fonts and styles come from the page itself; fetches may go to any web origin.
  return "default-src 'self'; " + img + "; style-src 'self' 'unsafe-inline'; font-src 'self'; connect-src " +
         s.ddragon_url + " https: http:";
}

}  // namespace rookbook
