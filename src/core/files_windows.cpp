// Files through CreateFileW: full sharing so that the League Client keeps its
// lockfile, GetFileType so that only disk files are read (never a pipe or a
// device), CREATE_NEW so that a planted link is never written through.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <random>

#include "core/files.h"

namespace rookbook {
namespace {

std::string system_error_text(DWORD error) {
  char* text = nullptr;
  const DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string out = n > 0 ? std::string(text, n) : "error " + std::to_string(error);
  LocalFree(text);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == '.')) out.pop_back();
  return out;
}

// Closes a handle on every path out.
struct Handle {
  HANDLE h = INVALID_HANDLE_VALUE;
  ~Handle() {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};

std::wstring random_hex() {
  std::random_device device;
  const std::uint64_t value = (std::uint64_t{device()} << 32) ^ device();
  std::wstring out(16, L'0');
  for (int i = 0; i < 16; ++i) out[static_cast<std::size_t>(i)] = L"0123456789abcdef"[(value >> (4 * (15 - i))) & 0xF];
  return out;
}

}  // namespace

FileRead read_regular_file(const std::filesystem::path& path, std::size_t max_bytes) {
  using Status = FileRead::Status;
  Handle file{CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (file.h == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return unread_file(Status::kMissing, max_bytes);
    // A folder cannot be opened this way; it is not a lockfile either.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return unread_file(Status::kNotRegular, max_bytes);
    }
    return unread_file(Status::kUnreadable, max_bytes, system_error_text(error));
  }
  if (GetFileType(file.h) != FILE_TYPE_DISK) return unread_file(Status::kNotRegular, max_bytes);
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.h, &size)) return unread_file(Status::kUnreadable, max_bytes, system_error_text(GetLastError()));
  if (size.QuadPart < 0) return unread_file(Status::kUnreadable, max_bytes, "a negative size");
  return read_whole(static_cast<std::uintmax_t>(size.QuadPart), max_bytes,
                    [h = file.h](char* into, std::size_t room, std::size_t& got, std::string& reason) {
                      DWORD n = 0;
                      if (!ReadFile(h, into, static_cast<DWORD>(std::min<std::size_t>(room, 1 << 20)), &n, nullptr)) {
                        reason = system_error_text(GetLastError());
                        return false;
                      }
                      got = n;
                      return true;
                    });
}

// The folders under %LOCALAPPDATA% already carry the user's own access list.
bool make_private_folder(const std::filesystem::path& folder, std::string& error) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec || !std::filesystem::is_directory(folder, ec)) {
    error = "the folder " + folder.string() + " could not be made";
    return false;
  }
  return true;
}

bool write_file_atomically(const std::filesystem::path& path, std::string_view text, std::string& error) {
  std::filesystem::path temporary;
  Handle file;
  DWORD failure = ERROR_FILE_EXISTS;
  // A name already taken (a planted link, a file) is never opened: another is drawn.
  for (int attempt = 0; attempt < 8 && file.h == INVALID_HANDLE_VALUE && failure == ERROR_FILE_EXISTS; ++attempt) {
    temporary = path.parent_path() / (L"." + path.filename().wstring() + L"." + random_hex() + L".tmp");
    file.h = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file.h == INVALID_HANDLE_VALUE) failure = GetLastError();
  }
  if (file.h == INVALID_HANDLE_VALUE) {
    error = system_error_text(failure);
    return false;
  }
  bool written = true;
  while (written && !text.empty()) {
    DWORD n = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1 << 20));
    written = WriteFile(file.h, text.data(), chunk, &n, nullptr) && n > 0;
    text.remove_prefix(n);
  }
  written = written && FlushFileBuffers(file.h);
  failure = GetLastError();
  CloseHandle(file.h);
  file.h = INVALID_HANDLE_VALUE;
  if (!written || !MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    error = system_error_text(written ? GetLastError() : failure);
    DeleteFileW(temporary.c_str());
    return false;
  }
  return true;
}

std::unique_ptr<FileLock> FileLock::acquire(const std::filesystem::path& path, std::chrono::milliseconds patience,
                                            std::string& error) {
  Handle file{CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr)};
  if (file.h == INVALID_HANDLE_VALUE) {
    error = "the lock file " + path.string() + " could not be opened: " + system_error_text(GetLastError());
    return nullptr;
  }
  if (GetFileType(file.h) != FILE_TYPE_DISK) {
    error = "the lock file " + path.string() + " is not a regular file";
    return nullptr;
  }
  const bool had = retry_lock(path, patience, [h = file.h](std::string& reason) {
    OVERLAPPED at{};
    if (LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) return LockAttempt::kHad;
    const DWORD failure = GetLastError();
    if (failure == ERROR_LOCK_VIOLATION || failure == ERROR_IO_PENDING) return LockAttempt::kBusy;
    reason = system_error_text(failure);
    return LockAttempt::kFailed;
  }, error);
  if (!had) return nullptr;
  const HANDLE h = file.h;
  file.h = INVALID_HANDLE_VALUE;
  return std::unique_ptr<FileLock>(new FileLock(reinterpret_cast<std::intptr_t>(h)));
}

// Closing the handle lets go of the lock.
FileLock::~FileLock() { CloseHandle(reinterpret_cast<HANDLE>(handle_)); }

}  // namespace rookbook
