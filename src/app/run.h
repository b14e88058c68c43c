#pragma once

#include "app/settings.h"
#include "shell/shell.h"

namespace rookbook {

// The shell's configuration for these settings: identity, window, page policy.
shell::Config app_config(const Settings& settings);

// Builds the shell (URL opener, command handler, setup hook, configuration)
// and runs it until the window is closed.
int run(int argc, char** argv);

}  // namespace rookbook
