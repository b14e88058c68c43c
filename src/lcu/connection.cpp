#include "lcu/connection.h"

#include "app/unbuilt.h"

namespace rookbook {

CommandOutput check_connection(const Args&, const CommandContext&) { return not_built_yet("check_connection"); }

}  // namespace rookbook
