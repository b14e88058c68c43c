#pragma once

#include "core/command.h"

namespace rookbook {

CommandOutput get_profile(const Args& args, const CommandContext& context);

}  // namespace rookbook
