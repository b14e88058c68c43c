#include "app/window_loader.h"

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#ifndef ROOKBOOK_WINDOW_DIR_FROM_BIN
#define ROOKBOOK_WINDOW_DIR_FROM_BIN "../lib/rookbook"
#endif

namespace rookbook {
namespace {

constexpr char kModule[] = "librookbook_window.so";

}  // namespace

int run_window_module(int argc, char** argv) {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) {
    std::fprintf(stderr, "Morvika Tarsenal could not be run: its own location is unknown (%s)\n", ec.message().c_str());
    return 1;
  }
  // Only the program's own folders: never a library search path from the environment.
  const std::filesystem::path dir = exe.parent_path();
  std::string tried;
  for (const std::filesystem::path& candidate : {dir / ROOKBOOK_WINDOW_DIR_FROM_BIN / kModule, dir / kModule}) {
    if (!std::filesystem::exists(candidate, ec)) continue;
    void* module = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
      std::fprintf(stderr, "Morvika Tarsenal could not be run: %s\n", dlerror());
      return 1;
    }
    using Entry = int (*)(int, char**);
    auto entry = reinterpret_cast<Entry>(dlsym(module, "rookbook_window_main"));
    if (entry == nullptr) {
      std::fprintf(stderr, "Morvika Tarsenal could not be run: %s has no window entry\n", candidate.c_str());
      return 1;
    }
    return entry(argc, argv);  // the module stays loaded until the program ends
  }
  std::fprintf(stderr, "Morvika Tarsenal could not be run: its window module %s is missing beside %s\n", kModule,
               exe.c_str());
  return 1;
}

}  // namespace rookbook
