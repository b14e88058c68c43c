// A POSIX program's arguments are its bytes, and it starts with its parent's terminal.

#include "app/console.h"

namespace rookbook {

std::vector<std::string> utf8_arguments(int argc, char** argv) { return {argv, argv + argc}; }

void attach_parent_console() {}

}  // namespace rookbook
