#pragma once

#include "core/settings.h"
#include "shell/shell.h"

namespace rookbook {

// The shell's configuration for these settings: identity, window, page policy.
shell::Config app_config(const Settings& settings);

// Builds the window with its command handler, starts the champion loader and
// the League Client's watcher, and runs until the window is closed.
int run_window(int argc, char** argv);

}  // namespace rookbook
