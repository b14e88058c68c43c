#pragma once

#include "app/commands.h"

namespace rookbook {

CommandOutput get_match_history(const Args& args, const CommandContext& context);

}  // namespace rookbook
