// The process entry: the headless command runner, or the window. The entry
// itself links no Qt; the window comes from a module loaded on demand.

#include <string_view>

#include "app/invoke.h"
#include "app/window_loader.h"

int main(int argc, char** argv) {
  if (argc >= 2 && std::string_view(argv[1]) == "--invoke") return rookbook::run_invoke(argc, argv);
  return rookbook::run_window_module(argc, argv);
}
