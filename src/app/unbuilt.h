#pragma once
// The answer of a registered command whose body is not part of this build yet.

#include <string>
#include <string_view>

#include "app/commands.h"

namespace rookbook {

inline CommandOutput not_built_yet(std::string_view name) {
  return CommandOutput::failure("The command \"" + std::string(name) + "\" is not available in this version");
}

}  // namespace rookbook
