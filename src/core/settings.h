#pragma once
// Run-time settings: read once at start from the environment, then the
// settings file in the user's configuration folder, then build-time defaults.

#include <functional>
#include <optional>
#include <string>

#include "core/result.h"

namespace rookbook {

struct Settings {
  std::string ddragon_url;  // Data Dragon origin, no trailing slash
  std::string mirror_url;   // community static-data mirror origin, admitted for images
  std::string server_url;   // community server origin, no trailing slash; empty when not configured
  std::string server_token; // community server access token; never printed or shown
  std::string lcu_ca_file;  // PEM file replacing the bundled League Client root; empty for the bundled one
  std::string data_dir;     // where the program keeps its own files; empty: it keeps none
  std::optional<int> devtools_port;  // opens the engine's DevTools on 127.0.0.1 (tests only)
  bool auto_sync = false;   // a newly ended custom game is synced at once, as the button would
};

// Looks up one environment variable; nothing when it is unset.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

EnvLookup process_environment();

// The settings file: $XDG_CONFIG_HOME/rookbook/settings.json (or ~/.config/...,
// %APPDATA%\rookbook\settings.json on Windows). Empty when no folder is known.
std::string settings_file_path(const EnvLookup& env);

// The program's data folder: $XDG_DATA_HOME/rookbook (or ~/.local/share/rookbook,
// %LOCALAPPDATA%\rookbook on Windows). Empty when no folder is known.
std::string data_dir_path(const EnvLookup& env);

// Fails with a text naming the setting when a value is unusable, or when the
// community server would be reached over plain http:// on another machine.
Result<Settings> load_settings(const EnvLookup& env);

// "https://host[:port]" from a URL-ish text: scheme http or https, a host
// (a name or an IPv6 address in brackets), an optional port of 1 to 65535, no
// path beyond "/", no user info, query or fragment. What libcurl's URL parser
// refuses is refused here too.
std::optional<std::string> normalize_origin(std::string_view text);

// Whether an origin's host is this machine: 127.0.0.0/8, [::1] or localhost.
bool is_loopback_origin(std::string_view origin);

// Takes the server token out of the process environment, so that no thread,
// web engine process or program started to open a link can see it. Called as
// soon as the settings are read, before any of those exist.
void remove_secrets_from_environment();

// The page's content security policy; its origins follow the settings.
std::string content_security_policy(const Settings& settings);

}  // namespace rookbook
