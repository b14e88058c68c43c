#include "core/files.h"

#include <algorithm>
#include <thread>

namespace rookbook {

FileRead unread_file(FileRead::Status status, std::size_t max_bytes, std::string_view reason) {
  FileRead out;
  out.status = status;
  switch (status) {
    case FileRead::Status::kNotRegular: out.problem = "is not a regular file"; break;
    case FileRead::Status::kTooLarge:
      out.problem = "is larger than the limit of " + std::to_string(max_bytes) + " bytes";
      break;
    case FileRead::Status::kUnreadable: out.problem = "could not be read: " + std::string(reason); break;
    default: break;
  }
  return out;
}

FileRead read_whole(std::uintmax_t size, std::size_t max_bytes, const ReadSome& read_some) {
  if (size > max_bytes) return unread_file(FileRead::Status::kTooLarge, max_bytes);
  // Room for one byte past the size tells a file that grew since the look.
  FileRead out;
  out.status = FileRead::Status::kRead;
  out.text.resize(static_cast<std::size_t>(size) + 1);
  std::size_t total = 0;
  for (;;) {
    if (total == out.text.size()) {
      if (total > max_bytes) return unread_file(FileRead::Status::kTooLarge, max_bytes);
      out.text.resize(std::min(total * 2, max_bytes + 1));
    }
    std::size_t got = 0;
    std::string reason;
    if (!read_some(out.text.data() + total, out.text.size() - total, got, reason)) {
      return unread_file(FileRead::Status::kUnreadable, max_bytes, reason);
    }
    if (got == 0) break;
    total += got;
  }
  out.text.resize(total);
  return out;
}

bool retry_lock(const std::filesystem::path& path, std::chrono::milliseconds patience, const TryLock& attempt,
                std::string& error) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    std::string reason;
    switch (attempt(reason)) {
      case LockAttempt::kHad: return true;
      case LockAttempt::kFailed:
        error = "the lock file " + path.string() + " could not be locked: " + reason;
        return false;
      case LockAttempt::kBusy: break;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      error = "the lock file " + path.string() + " stayed locked by another writer";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace rookbook
