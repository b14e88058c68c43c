#pragma once

namespace rookbook {

// Loads the window module from the program's own installation (beside the
// executable in a build tree, or its private library folder once installed)
// and runs the window. Fails with a message naming the module.
int run_window_module(int argc, char** argv);

}  // namespace rookbook
