#include "app/window.h"

#include <chrono>
#include <cstdio>
#include <memory>

#include "app/commands.h"
#include "app/console.h"
#include "app/event_throttle.h"
#include "app/exit_deadline.h"
#include "app/page_policy.h"
#include "core/credentials.h"
#include "core/fast_json.h"
#include "core/settings_holder.h"
#include "core/text.h"
#include "ddragon/champion_map.h"
#include "lcu/watcher.h"

namespace rookbook {

inline constexpr char kProductName[] = "Morvika Tarsenal";
// The page hears from the League Client at most this often, however fast the
// client's stream runs: a few updates a second are as live as a person sees.
inline constexpr std::chrono::milliseconds kPageEventInterval{250};
// Closing the window ends the program within this, whatever is still running.
inline constexpr std::chrono::milliseconds kExitBound{2500};
// Tasks at once: the page starts two pairs of commands together, and one
// task follows the League Client for as long as the window is open.
inline constexpr unsigned kTaskThreads = 5;

shell::Config app_config(const Settings& settings) {
  shell::Config c;
  c.identity = {kProductName, "com.morvika.tarsenal", ROOKBOOK_VERSION, "morvika"};
  c.window = {std::string(kProductName) + " - Rookbook", "index.html", 960, 720, 800, 600};
  c.task_threads = kTaskThreads;
  // The "Website" link opens the community site at its root.
  c.page = {content_security_policy(settings), settings.ddragon_url,
            settings.server_url.empty() ? std::string() : settings.server_url + "/", std::string(kDefaultGameVersion),
            std::string(kUnknownChampionPrefix), settings.auto_sync};
  c.devtools_port = settings.devtools_port;
  c.data_dir = settings.data_dir;
  c.when_quiet = drop_idle_fast_workspaces;
  c.prepare_error_output = attach_parent_console;
  return c;
}

int run_window(int argc, char** argv) {
  // The token leaves the environment before the credential store is asked
  // (which may start programs) and before any thread exists.
  const EnvLookup env = remember_token(process_environment());
  remove_secrets_from_environment();
  // A settings file or an address the program cannot use is set aside and
  // shown in the window: a player who started it from a menu sees no error output.
  auto loaded = SettingsHolder::load(env, system_credential_store(kCredentialPatience), SettingsProblems::kSetAside);
  if (!loaded.ok()) {
    print_line(stderr, std::string(kProductName) + " could not be run: " + loaded.error());
    return 1;
  }
  // Shared with every command task for the life of the program; each command
  // runs with the settings current when it starts.
  std::shared_ptr<SettingsHolder> holder = std::move(loaded).value();
  auto settings = holder->current();

  shell::Shell shell(argc, argv, app_config(*settings),
                     [holder](std::string_view name, std::string_view args, std::stop_token stop) {
                       const std::shared_ptr<const Settings> snapshot = holder->current();
                       return dispatch(name, args, CommandContext{*snapshot, stop, holder.get()});
                     });
  shell.spawn([settings](std::stop_token stop) { load_champion_map(*settings, stop); });
  shell.spawn([settings, events = shell.events()](std::stop_token stop) {
    EventThrottle page_events(events, kPageEventInterval);
    follow_league_client(*settings, stop, page_events.sink());
  });
  const int status = shell.exec();
  end_process_after(kExitBound, status);
  return status;
}

}  // namespace rookbook
