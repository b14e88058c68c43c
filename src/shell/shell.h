#pragma once
// The desktop shell: one window with a web view on the embedded page, the
// command bridge, the URL opener and the task runtime. Only this folder knows
// Qt; this header does not.

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/command.h"
#include "core/task_pool.h"

namespace rookbook::shell {

struct Identity {
  std::string product_name;
  std::string app_id;
  std::string version;
  std::string organization;
};

struct WindowConfig {
  std::string title;
  std::string start_page;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
};

// Values written into the served page: its policy, its origins and defaults.
struct PageConfig {
  std::string content_security_policy;
  std::string ddragon_url;
  std::string site_url;
  std::string default_game_version;
  std::string unknown_champion_prefix;  // the start of a champion name the native side could not give
  bool auto_sync = false;
};

struct Config {
  Identity identity;
  WindowConfig window;
  PageConfig page;
  std::optional<int> devtools_port;  // the engine's DevTools on 127.0.0.1; off unless set
  // The program's data folder; an engine that keeps a profile on disk keeps it
  // there. Empty: the engine's own default.
  std::string data_dir;
  unsigned task_threads = 1;          // commands and spawned tasks running at once
  std::function<void()> when_quiet;  // run by the command runtime when it falls quiet (TaskPool)
  // Readies standard error before the shell writes why it cannot run there
  // (a graphical Windows program has no console of its own); may be empty.
  std::function<void()> prepare_error_output;
};

using CommandHandler =
    std::function<CommandOutput(std::string_view name, std::string_view args_json, std::stop_token stop)>;

// Makes the page's scheme known to the web engine; must come before the
// Shell (and with it the application object) is created.
void register_scheme();

class Shell {
 public:
  // The application, the window with its page and title, the command bridge
  // and its channel. Nothing is shown until exec().
  Shell(int argc, char** argv, const Config& config, CommandHandler handler);
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // Runs a task on the command runtime without anyone waiting for it; it is
  // asked to stop and joined when the window closes.
  void spawn(TaskPool::Task task);
  // Events for the page, callable from any thread while the shell lives
  // (spawned tasks are joined before it goes).
  EventSink events();
  // Shows the window and runs until it is closed.
  int exec();

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace rookbook::shell
