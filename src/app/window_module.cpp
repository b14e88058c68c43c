// The window half of the program, a module of its own: the program loads it
// only to open the window, so a headless run maps no Qt library (on Linux)
// and no web view loader (on Windows).

#include "app/window.h"
#include "shell/shell.h"

#ifdef _WIN32
#define ROOKBOOK_WINDOW_ENTRY __declspec(dllexport)
#else
#define ROOKBOOK_WINDOW_ENTRY __attribute__((visibility("default")))
#endif

extern "C" ROOKBOOK_WINDOW_ENTRY int rookbook_window_main(int argc, char** argv) {
  rookbook::shell::register_scheme();  // before the application object exists
  return rookbook::run_window(argc, argv);
}
