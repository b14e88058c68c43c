// Process listing through a Toolhelp32 snapshot and each process's image path;
// files opened with full sharing so the League Client can keep its lockfile.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <tlhelp32.h>

#include "lcu/platform.h"

namespace rookbook {
namespace {

std::string to_utf8(const wchar_t* text, int length) {
  if (length == 0) return {};
  // Unpaired surrogates become U+FFFD.
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), size, nullptr, nullptr);
  return out;
}

std::filesystem::path image_path(DWORD pid) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (process == nullptr) return {};
  std::wstring buffer(32768, L'\0');
  DWORD size = static_cast<DWORD>(buffer.size());
  std::filesystem::path out;
  if (QueryFullProcessImageNameW(process, 0, buffer.data(), &size)) {
    buffer.resize(size);
    out = std::filesystem::path(buffer);
  }
  CloseHandle(process);
  return out;
}

}  // namespace

std::vector<ProcessEntry> list_processes() {
  std::vector<ProcessEntry> out;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return out;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    ProcessEntry p;
    p.name = to_utf8(entry.szExeFile, static_cast<int>(wcsnlen(entry.szExeFile, MAX_PATH)));
    p.executable = image_path(entry.th32ProcessID);
    out.push_back(std::move(p));
  }
  CloseHandle(snapshot);  // the snapshot is never kept
  return out;
}

std::optional<std::string> read_file_shared(const std::filesystem::path& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  std::string text;
  char buffer[4096];
  DWORD got = 0;
  bool ok = true;
  for (;;) {
    if (!ReadFile(file, buffer, sizeof buffer, &got, nullptr)) {
      ok = false;
      break;
    }
    if (got == 0) break;
    text.append(buffer, got);
  }
  CloseHandle(file);
  if (!ok) return std::nullopt;
  return text;
}

}  // namespace rookbook
