#include "matches/match_history.h"

#include "app/unbuilt.h"

namespace rookbook {

CommandOutput get_match_history(const Args&, const CommandContext&) { return not_built_yet("get_match_history"); }

}  // namespace rookbook
