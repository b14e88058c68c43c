#pragma once

#include "app/commands.h"

namespace rookbook {

CommandOutput sync_data(const Args& args, const CommandContext& context);
CommandOutput fetch_server_stats(const Args& args, const CommandContext& context);

}  // namespace rookbook
