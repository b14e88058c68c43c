// The window half of the program, a module of its own: the program loads it
// only to open the window, so a headless run maps no Qt library.

#include "app/window.h"
#include "shell/shell.h"

extern "C" __attribute__((visibility("default"))) int rookbook_window_main(int argc, char** argv) {
  rookbook::shell::register_scheme();  // before the application object exists
  return rookbook::run_window(argc, argv);
}
