// The process entry: the headless command runner, or the window.

#include <string_view>

#include "app/invoke.h"
#include "app/run.h"
#include "shell/shell.h"

int main(int argc, char** argv) {
  if (argc >= 2 && std::string_view(argv[1]) == "--invoke") return rookbook::run_invoke(argc, argv);
  rookbook::shell::register_scheme();  // before the application object exists
  return rookbook::run(argc, argv);
}
