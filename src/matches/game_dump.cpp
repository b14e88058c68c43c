#include "matches/game_dump.h"

#include "app/unbuilt.h"

namespace rookbook {

CommandOutput debug_game_data(const Args&, const CommandContext&) { return not_built_yet("debug_game_data"); }

}  // namespace rookbook
