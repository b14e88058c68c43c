#include "lcu/profile.h"

#include "app/unbuilt.h"

namespace rookbook {

CommandOutput get_profile(const Args&, const CommandContext&) { return not_built_yet("get_profile"); }

}  // namespace rookbook
