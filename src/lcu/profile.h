#pragma once

#include "core/command.h"

namespace rookbook {

// get_profile: the signed-in player's name, level, icon and ranked standing.
CommandOutput get_profile(const CommandContext& context);
inline constexpr Command kGetProfile = make_command<&get_profile>("get_profile");

}  // namespace rookbook
