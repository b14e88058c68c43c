#pragma once

#include "core/command.h"

namespace rookbook {

CommandOutput check_connection(const Args& args, const CommandContext& context);

}  // namespace rookbook
