#include "app/commands.h"

#include <array>
#include <new>
#include <stdexcept>

#include "app/settings_commands.h"
#include "community/server_stats.h"
#include "community/sync.h"
#include "community/sync_memory.h"
#include "core/errors.h"
#include "core/json_document.h"
#include "ddragon/champion_map.h"
#include "lcu/check_connection.h"
#include "lcu/profile.h"
#include "matches/debug_game_data.h"
#include "matches/match_history.h"

namespace rookbook {
namespace {

// Each command is declared beside its body.
constexpr std::array<Command, 11> kCommands{
    kCheckConnection,  kGetProfile,    kGetMatchHistory, kDebugGameData, kUploadSize,       kSyncData,
    kFetchServerStats, kGetSyncMemory, kGetSettings,     kSetSettings,   kGetChampionNames,
};

}  // namespace

std::span<const Command> commands() { return kCommands; }

const Command* find_command(std::string_view name) {
  for (const Command& c : kCommands) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

CommandOutput dispatch(std::string_view name, std::string_view args_json, const CommandContext& context) {
  const Command* command = find_command(name);
  if (command == nullptr) return CommandOutput::failure(unknown_command(name));
  auto parsed = parse_document(args_json);
  if (!parsed.ok()) return CommandOutput::failure(unreadable_arguments(name, parsed.error()));
  // Whatever escapes a body, out of memory included, is this call's error and
  // never the program's end.
  try {
    // The arguments move into the decoded ones: a payload is never copied.
    return command->run(*command, std::move(parsed).value(), context);
  } catch (const std::bad_alloc&) {
    return CommandOutput::failure(errors::kInternal + "out of memory");
  } catch (const std::exception& e) {
    return CommandOutput::failure(errors::kInternal + e.what());
  } catch (...) {
    return CommandOutput::failure(errors::kInternal + "an unknown failure");
  }
}

}  // namespace rookbook
