#include "app/invoke.h"

#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

#include "app/commands.h"
#include "core/settings.h"
#include "core/text.h"
#include "ddragon/champion_map.h"

namespace rookbook {

int run_invoke(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::cerr << "usage: " << argv[0] << " --invoke NAME [ARGS_JSON]\n";
    return 2;
  }
  const std::string_view name = argv[2];
  const std::string_view args_json = argc == 4 ? std::string_view(argv[3]) : std::string_view("{}");

  auto settings = load_settings(process_environment());
  remove_secrets_from_environment();
  if (!settings.ok()) {
    print_line(stderr, settings.error());
    return 1;
  }

  // Champion names resolve only once the table is stored, so a command that
  // shows them has it loaded first; the others spare the two requests.
  const Command* command = find_command(name);
  if (command != nullptr && command->names_champions) load_champion_map(settings.value(), {});
  const CommandOutput output = dispatch(name, args_json, CommandContext{settings.value(), {}});

  // Error texts carry what servers and files said: escaped like every line from outside.
  if (!output.ok()) {
    print_line(stderr, output.error());
    return 1;
  }
  print_json_line(stdout, output.value());
  return 0;
}

}  // namespace rookbook
