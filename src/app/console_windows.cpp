// A graphical Windows program starts with no console and with main's
// arguments in the ANSI code page: the command line is read again in UTF-16,
// and the parent's console is attached on demand.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>

#include "app/console.h"
#include "core/text_windows.h"

namespace rookbook {
namespace {

// A standard handle the program was given: a pipe, a file or a console.
bool given(DWORD which) {
  const HANDLE handle = GetStdHandle(which);
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

UINT parent_code_page = 0;

// The console is the parent's: its code page is given back as it was.
void restore_code_page() { SetConsoleOutputCP(parent_code_page); }

}  // namespace

std::vector<std::string> utf8_arguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return {argv, argv + argc};
  std::vector<std::string> out;
  out.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) out.push_back(narrow(wide[i]));
  LocalFree(wide);
  return out;
}

void attach_parent_console() {
  // Lines end in LF as on every platform, so that both programs' output is the
  // same bytes; cmd, PowerShell and the console all take LF alone.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  const bool out_given = given(STD_OUTPUT_HANDLE);
  const bool err_given = given(STD_ERROR_HANDLE);
  if (out_given && err_given) return;
  // Started from Explorer or a service: there is no terminal to answer in.
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
  // The program writes UTF-8, as on every platform.
  parent_code_page = GetConsoleOutputCP();
  if (parent_code_page != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) std::atexit(restore_code_page);
  if (!out_given) std::freopen("CONOUT$", "wb", stdout);
  if (!err_given && std::freopen("CONOUT$", "wb", stderr) != nullptr) std::setvbuf(stderr, nullptr, _IONBF, 0);
}

}  // namespace rookbook
