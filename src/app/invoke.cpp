#include "app/invoke.h"

#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

#include "app/commands.h"
#include "core/credentials.h"
#include "core/settings.h"
#include "core/settings_holder.h"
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

  // The token leaves the environment before anything else runs: asking the
  // credential store may start programs, which would inherit it.
  const EnvLookup env = remember_token(process_environment());
  remove_secrets_from_environment();
  // Only a command that uses the token waits on the credential store.
  const Command* command = find_command(name);
  std::shared_ptr<CredentialStore> credentials;
  if (command != nullptr && command->uses_token) credentials = system_credential_store(kCredentialPatience);
  auto holder = SettingsHolder::load(env, std::move(credentials));
  if (!holder.ok()) {
    print_line(stderr, holder.error());
    return 1;
  }
  const std::shared_ptr<const Settings> settings = holder.value()->current();

  // Champion names resolve only once the table is stored, so a command that
  // shows them has it loaded first; the others spare the two requests.
  if (command != nullptr && command->names_champions) load_champion_map(*settings, {});
  const CommandOutput output = dispatch(name, args_json, CommandContext{*settings, {}, holder.value().get()});

  // Error texts carry what servers and files said: escaped like every line from outside.
  // A community server's failure ends with a line of advice: printed as a line of its own.
  if (!output.ok()) {
    const std::string& text = output.error();
    const auto advice = text.rfind('\n');
    if (advice == std::string::npos) {
      print_line(stderr, text);
    } else {
      print_line(stderr, std::string_view(text).substr(0, advice));
      print_line(stderr, std::string_view(text).substr(advice + 1));
    }
    return 1;
  }
  print_json_line(stdout, output.value());
  return 0;
}

}  // namespace rookbook
