// The process entry: the headless command runner, or the window. The entry
// itself links no Qt; the window comes from a module loaded on demand.

#include <cstdio>
#include <string>
#include <vector>

#include "app/console.h"
#include "app/invoke.h"
#include "app/window_loader.h"
#include "core/text.h"

namespace {

constexpr char kUsage[] =
    "Morvika Tarsenal: your group's custom games and leaderboard, beside the League Client.\n"
    "\n"
    "Usage:\n"
    "  rookbook                          open the window\n"
    "  rookbook --invoke NAME [ARGS]     run one command, print its result as JSON and exit\n"
    "                                    (ARGS: a JSON object of the command's arguments)\n"
    "  rookbook --help                   print this text and exit\n"
    "  rookbook --version                print the version and exit\n"
    "\n"
    "The group's server, its token and automatic sync are set in the window's Settings.\n";

}  // namespace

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
  // Asked from a terminal: answered there, and no window opens.
  if (count == 2 && (args[1] == "--help" || args[1] == "-h" || args[1] == "--version")) {
    rookbook::attach_parent_console();
    if (args[1] == "--version") {
      rookbook::print_line(stdout, std::string("Morvika Tarsenal (rookbook) ") + ROOKBOOK_VERSION);
    } else {
      std::fputs(kUsage, stdout);
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  return rookbook::run_window_module(count, pointers.data());
}
