#include "app/run.h"

#include <cstdio>
#include <memory>

#include "community/champion_map.h"

namespace rookbook {

shell::Config app_config(const Settings& settings) {
  shell::Config c;
  c.identity = {"Morvika Tarsenal", "com.morvika.tarsenal", "1.0.0", "morvika"};
  c.window = {"main", "Rookbook Tracker", "index.html", 960, 720, 800, 600};
  // The "Website" link opens the community site at its root.
  c.page = {content_security_policy(settings), settings.ddragon_url,
            settings.server_url.empty() ? std::string() : settings.server_url + "/"};
  c.devtools_port = settings.devtools_port;
  return c;
}

int run(int argc, char** argv) {
  auto loaded = load_settings(process_environment());
  if (!loaded.ok()) {
    std::fprintf(stderr, "Morvika Tarsenal could not be run: %s\n", loaded.error().c_str());
    return 1;
  }
  // Shared with every command task for the life of the program.
  auto settings = std::make_shared<const Settings>(std::move(loaded).value());

  return shell::Builder()
      .url_opener(true)
      .command_handler([settings](std::string_view name, std::string_view args, std::stop_token stop) {
        return dispatch(name, args, CommandContext{*settings, stop});
      })
      .setup([settings](shell::AppHandle& app) -> std::optional<std::string> {
        shell::Window* window = app.window("main");
        if (window == nullptr) return "the window \"main\" does not exist";
        if (!window->set_title("Morvika Tarsenal - Rookbook")) return "the window title could not be set";
        app.spawn([settings](std::stop_token stop) { load_champion_map(*settings, stop); });
        return std::nullopt;
      })
      .run(argc, argv, app_config(*settings));
}

}  // namespace rookbook
