#pragma once

#include <cstdint>

#include "core/command.h"

namespace rookbook {

// debug_game_data: a diagnostic, the participant identities of one game.
CommandOutput debug_game_data(std::int64_t game_id, const CommandContext& context);
inline constexpr Command kDebugGameData =
    make_command<&debug_game_data, Required<"gameId", std::int64_t>>("debug_game_data");

}  // namespace rookbook
