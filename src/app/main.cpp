// The process entry: the headless command runner, or the window. The entry
// itself links no Qt; the window comes from a module loaded on demand.

#include <string>
#include <vector>

#include "app/console.h"
#include "app/invoke.h"
#include "app/window_loader.h"

int main(int argc, char** argv) {
  std::vector<std::string> args = rookbook::utf8_arguments(argc, argv);
  std::vector<char*> pointers;
  for (std::string& arg : args) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  const int count = static_cast<int>(args.size());
  if (count >= 2 && args[1] == "--invoke") {
    rookbook::attach_parent_console();
    return rookbook::run_invoke(count, pointers.data());
  }
  return rookbook::run_window_module(count, pointers.data());
}
