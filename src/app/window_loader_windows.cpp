// The window module is a DLL beside rookbook.exe, loaded by its full path
// with only that folder and System32 searched for what it imports: never
// the current folder or PATH, where anyone could plant a DLL.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "app/console.h"
#include "app/window_loader.h"

namespace rookbook {
namespace {

constexpr wchar_t kModule[] = L"rookbook_window.dll";

std::string utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return {text.begin(), text.end()};
}

// The program has no console of its own: the failure goes to its parent's
// terminal when there is one, and the exit status says it in any case.
int fail(const std::string& why) {
  attach_parent_console();
  std::fprintf(stderr, "Morvika Tarsenal could not be run: %s\n", why.c_str());
  std::fflush(stderr);
  return 1;
}

}  // namespace

int run_window_module(int argc, char** argv) {
  std::wstring exe(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, exe.data(), static_cast<DWORD>(exe.size()));
    if (n == 0) return fail("its own location is unknown (error " + std::to_string(GetLastError()) + ")");
    if (n < exe.size()) {
      exe.resize(n);
      break;
    }
    exe.resize(exe.size() * 2);  // a long path (\\?\...) was cut
  }
  const std::filesystem::path candidate = std::filesystem::path(exe).parent_path() / kModule;
  std::error_code ec;
  if (!std::filesystem::exists(candidate, ec)) {
    return fail("its window module " + utf8(kModule) + " is missing beside " + utf8(exe));
  }
  HMODULE module =
      LoadLibraryExW(candidate.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr) {
    return fail(utf8(candidate) + " could not be loaded (error " + std::to_string(GetLastError()) + ")");
  }
  using Entry = int (*)(int, char**);
  auto entry = reinterpret_cast<Entry>(reinterpret_cast<void*>(GetProcAddress(module, "rookbook_window_main")));
  if (entry == nullptr) return fail(utf8(candidate) + " has no window entry");
  return entry(argc, argv);  // the module stays loaded until the program ends
}

}  // namespace rookbook
