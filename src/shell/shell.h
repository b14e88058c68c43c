#pragma once
// The desktop shell: one window with a web view on the embedded page, the
// command bridge, the URL opener and the task runtime. Only this folder and
// the entry know Qt; this header does not.

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "app/commands.h"
#include "app/task_pool.h"

namespace rookbook::shell {

struct Identity {
  std::string product_name;
  std::string app_id;
  std::string version;
  std::string organization;
};

struct WindowConfig {
  std::string label;
  std::string title;
  std::string start_page;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
};

// Values written into the served page: its policy and its origins.
struct PageConfig {
  std::string content_security_policy;
  std::string ddragon_url;
  std::string site_url;
};

struct Config {
  Identity identity;
  WindowConfig window;
  PageConfig page;
  std::optional<int> devtools_port;
};

class Window {
 public:
  virtual ~Window() = default;
  virtual bool set_title(const std::string& title) = 0;
};

// What the setup hook may reach.
class AppHandle {
 public:
  virtual ~AppHandle() = default;
  virtual Window* window(std::string_view label) = 0;
  // Runs a task on the runtime without anyone waiting for it.
  virtual void spawn(TaskPool::Task task) = 0;
};

using CommandHandler =
    std::function<CommandOutput(std::string_view name, std::string_view args_json, std::stop_token stop)>;
// Returns an error text when the program cannot go on.
using SetupHook = std::function<std::optional<std::string>(AppHandle&)>;

// Makes the page's scheme known to the web engine; must come before the
// application object is created.
void register_scheme();

class Builder {
 public:
  // Clicks on new-window links with an allowed protocol open in the system browser.
  Builder& url_opener(bool intercept_links);
  Builder& command_handler(CommandHandler handler);
  Builder& setup(SetupHook hook);
  // Creates the window, calls the setup hook and runs until the window closes.
  int run(int argc, char** argv, const Config& config);

 private:
  bool intercept_links_ = false;
  CommandHandler handler_;
  SetupHook setup_;
};

}  // namespace rookbook::shell
