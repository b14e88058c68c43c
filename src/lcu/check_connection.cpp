#include "lcu/check_connection.h"

#include "lcu/lockfile.h"

namespace rookbook {

// Says whether a lockfile is there, not whether the client answers.
CommandOutput check_connection(const CommandContext&) { return CommandOutput::success(find_lockfile() ? "true" : "false"); }

}  // namespace rookbook
