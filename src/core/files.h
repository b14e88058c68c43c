#pragma once
// Files on this machine, read and written so that no file can hang or flood
// the program: bounded reads of regular files only, atomic private writes,
// and an exclusive lock between processes. One backend per platform
// (files_posix.cpp, files_windows.cpp).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace rookbook {

struct FileRead {
  enum class Status { kRead, kMissing, kNotRegular, kTooLarge, kUnreadable };
  Status status = Status::kMissing;
  std::string text;     // kRead: the whole file
  std::string problem;  // otherwise, as a sentence's end: "is not a regular file"; empty when missing
  bool ok() const { return status == Status::kRead; }
};

// The whole file when it is a regular file of at most `max_bytes`. A FIFO, a
// device, a folder or a larger file is refused without reading from it, and
// nothing ever waits on one. Opened shared: its writer may keep writing,
// replacing or deleting it meanwhile (the League Client's lockfile).
FileRead read_regular_file(const std::filesystem::path& path, std::size_t max_bytes);

// Creates `folder` and its missing parents private to the user (0700 on
// POSIX), and makes an existing `folder` private. False, with `error` set,
// when it cannot.
bool make_private_folder(const std::filesystem::path& folder, std::string& error);

// Replaces `path` with `text` whole: written to a new private (0600) file with
// a random name in the same folder, created exclusively and never through a
// link, then renamed over `path`, which is replaced even if it is a link.
// False, with `error` set, when it could not be written; `path` is then as before.
bool write_file_atomically(const std::filesystem::path& path, std::string_view text, std::string& error);

// An exclusive lock on a lock file, held until destroyed: flock on POSIX,
// LockFileEx on Windows. Each holder opens the file itself, so the lock
// excludes other threads of this process as well as other processes.
class FileLock {
 public:
  // Waits up to `patience` for the lock on `path`, created private (0600)
  // when missing and never through a link. Nothing, with `error` set, when
  // the lock was not had in time or the file is unusable.
  static std::unique_ptr<FileLock> acquire(const std::filesystem::path& path, std::chrono::milliseconds patience,
                                           std::string& error);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  explicit FileLock(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_;  // a file descriptor or a HANDLE
};

// ---- Shared by the backends (files.cpp) ------------------------------------------

// A refused read with its sentence end, the same on every platform; `reason`
// is the system's, for kUnreadable.
FileRead unread_file(FileRead::Status status, std::size_t max_bytes, std::string_view reason = {});

// Reads an open regular file found `size` bytes long, never more than
// `max_bytes` + 1 bytes: `read_some` reads into `into` up to `room` bytes and
// sets `got` (0 at the end), or fails with `reason` set.
using ReadSome = std::function<bool(char* into, std::size_t room, std::size_t& got, std::string& reason)>;
FileRead read_whole(std::uintmax_t size, std::size_t max_bytes, const ReadSome& read_some);

// Tries `attempt` until it is no longer busy, polling rather than blocking so
// that a holder that never lets go costs at most `patience`. False, with
// `error` set about the lock file `path`, when the lock was not had.
enum class LockAttempt { kHad, kBusy, kFailed };
using TryLock = std::function<LockAttempt(std::string& reason)>;
bool retry_lock(const std::filesystem::path& path, std::chrono::milliseconds patience, const TryLock& attempt,
                std::string& error);

}  // namespace rookbook
