#pragma once
// Run-time settings: read once at start from the environment, then the
// settings file in the user's configuration folder, then build-time defaults.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.h"

namespace rookbook {

class CredentialStore;

// Where a setting's value came from.
enum class SettingSource { kDefault, kFile, kEnvironment, kStore };

// Where the server's token is kept: the system's credential store, or the
// settings file when no store answers.
enum class TokenStorage { kStore, kFile };

struct Settings {
  std::string ddragon_url;  // Data Dragon origin, no trailing slash
  std::string mirror_url;   // community static-data mirror origin, admitted for images
  std::string server_url;   // community server origin, no trailing slash; empty when not configured
  std::string server_token; // community server access token; never printed or shown
  std::string lcu_ca_file;  // PEM file replacing the bundled League Client root; empty for the bundled one
  std::string data_dir;     // where the program keeps its own files; empty: it keeps none
  std::optional<int> devtools_port;  // opens the engine's DevTools on 127.0.0.1 (tests only)
  bool auto_sync = false;   // a newly ended custom game is synced at once, as the button would
  struct Sources {
    SettingSource server_url = SettingSource::kDefault;
    SettingSource server_token = SettingSource::kDefault;
    SettingSource auto_sync = SettingSource::kDefault;
  } sources;
  // Where the token is, or where a token saved now would go.
  TokenStorage token_storage = TokenStorage::kFile;
  // What could not be used, in words, when read with SettingsProblems::kSetAside.
  std::vector<std::string> problems;
};

// What reading the settings does with a settings file it cannot use, an
// unusable server address or token: stop there (a command run from a script
// fails with the text), or set the value aside and say so (the window opens
// without it, and shows why).
enum class SettingsProblems { kStop, kSetAside };

// Looks up one environment variable; nothing when it is unset.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

EnvLookup process_environment();

// `env` with its ROOKBOOK_SERVER_TOKEN as it is now: the token can then leave
// the process environment (remove_secrets_from_environment) and still win
// when the settings are read again after a change.
EnvLookup remember_token(EnvLookup env);

// The settings file: $XDG_CONFIG_HOME/rookbook/settings.json (or ~/.config/...,
// %APPDATA%\rookbook\settings.json on Windows). Empty when no folder is known.
std::string settings_file_path(const EnvLookup& env);

// The program's data folder: $XDG_DATA_HOME/rookbook (or ~/.local/share/rookbook,
// %LOCALAPPDATA%\rookbook on Windows). Empty when no folder is known.
std::string data_dir_path(const EnvLookup& env);

// Fails with a text naming the setting when a value is unusable, or when the
// community server would be reached over plain http:// on another machine.
// The token comes from the environment, then from `credentials` under the
// server's origin, then from the settings file (where one kept for another
// origin is not used). Without `credentials` the store is not asked.
// With SettingsProblems::kSetAside, a settings file that cannot be used is
// read as none, an unusable server address as none, an unusable token as
// none, each with a line in `problems`; other settings still stop the read.
Result<Settings> load_settings(const EnvLookup& env, CredentialStore* credentials = nullptr,
                               SettingsProblems problems = SettingsProblems::kStop);

// A settings file holds a few short members; a megabyte is thousands of times
// that, and still reads in a moment.
inline constexpr std::size_t kMaxSettingsFileBytes = 1 << 20;

// The settings file's members (an empty object when there is no file), or
// why it cannot be used: unreadable, too large, not a JSON object.
Result<nlohmann::json> read_settings_document(const std::string& path);

// The server address as the program takes it, from a setting named `setting`:
// empty (not configured), or an origin that is https:// unless it names this
// machine. The normalized origin, or the text naming what is wrong.
Result<std::string> check_server_url(std::string_view setting, std::string_view value);

// The community server's address the program was built with; empty for none.
std::string_view built_in_server_url();

// Why a token could not travel as one header value; nullptr when it can.
const char* token_problem(std::string_view token);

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

}  // namespace rookbook
