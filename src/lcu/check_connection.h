#pragma once
// check_connection: whether the League Client's lockfile is there.

#include "core/command.h"

namespace rookbook {

CommandOutput check_connection(const CommandContext& context);
inline constexpr Command kCheckConnection = make_command<&check_connection>("check_connection");

}  // namespace rookbook
