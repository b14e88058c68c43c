#pragma once
// fetch_server_stats: the group's statistics document, for the hero card and
// the leaderboard.

#include "core/command.h"

namespace rookbook {

CommandOutput fetch_server_stats(const CommandContext& context);
inline constexpr Command kFetchServerStats = make_command<&fetch_server_stats>("fetch_server_stats", {.uses_token = true});

}  // namespace rookbook
