#pragma once

#include "core/command.h"

namespace rookbook {

CommandOutput debug_game_data(const Args& args, const CommandContext& context);

}  // namespace rookbook
