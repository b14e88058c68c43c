// Files through open(2) and its flags: O_NONBLOCK so that opening a FIFO
// never waits for a writer, fstat on the open file so that what was checked
// is what is read, O_EXCL|O_NOFOLLOW so that no planted link is followed.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "core/files.h"

namespace rookbook {
namespace {

std::string system_error_text(int error) { return std::strerror(error); }

// Closes a descriptor on every path out.
struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

std::string random_hex() {
  std::random_device device;
  const std::uint64_t value = (std::uint64_t{device()} << 32) ^ device();
  char out[17];
  for (int i = 15; i >= 0; --i) out[15 - i] = "0123456789abcdef"[(value >> (4 * i)) & 0xF];
  out[16] = '\0';
  return out;
}

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

FileRead read_regular_file(const std::filesystem::path& path, std::size_t max_bytes) {
  using Status = FileRead::Status;
  // Looked at before opening: opening some devices acts on them (a tape rewinds).
  struct stat info{};
  if (::stat(path.c_str(), &info) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return unread_file(Status::kMissing, max_bytes);
    return unread_file(Status::kUnreadable, max_bytes, system_error_text(errno));
  }
  if (!S_ISREG(info.st_mode)) return unread_file(Status::kNotRegular, max_bytes);
  Descriptor file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
  if (file.fd < 0) {
    if (errno == ENOENT) return unread_file(Status::kMissing, max_bytes);
    return unread_file(Status::kUnreadable, max_bytes, system_error_text(errno));
  }
  // The name may have been replaced by something else since the look.
  if (::fstat(file.fd, &info) != 0) return unread_file(Status::kUnreadable, max_bytes, system_error_text(errno));
  if (!S_ISREG(info.st_mode)) return unread_file(Status::kNotRegular, max_bytes);
  if (info.st_size < 0) return unread_file(Status::kUnreadable, max_bytes, "a negative size");
  return read_whole(static_cast<std::uintmax_t>(info.st_size), max_bytes,
                    [fd = file.fd](char* into, std::size_t room, std::size_t& got, std::string& reason) {
                      ssize_t n = 0;
                      do {
                        n = ::read(fd, into, room);
                      } while (n < 0 && errno == EINTR);
                      if (n < 0) reason = system_error_text(errno);
                      got = n > 0 ? static_cast<std::size_t>(n) : 0;
                      return n >= 0;
                    });
}

bool make_private_folder(const std::filesystem::path& folder, std::string& error) {
  std::filesystem::path partial;
  for (const auto& part : folder) {
    partial /= part;
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
      error = "the folder " + partial.string() + " could not be made: " + system_error_text(errno);
      return false;
    }
  }
  struct stat info{};
  if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    error = "the folder " + folder.string() + " is not a folder";
    return false;
  }
  // A folder made by an earlier version may still be open to others.
  if ((info.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) {
    error = "the folder " + folder.string() + " could not be made private: " + system_error_text(errno);
    return false;
  }
  return true;
}

bool write_file_atomically(const std::filesystem::path& path, std::string_view text, std::string& error) {
  std::filesystem::path temporary;
  Descriptor file;
  // A name already taken (a planted link, a file) is never opened: another is drawn.
  for (int attempt = 0; attempt < 8 && file.fd < 0; ++attempt) {
    temporary = path.parent_path() / ("." + path.filename().string() + "." + random_hex() + ".tmp");
    file.fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (file.fd < 0 && errno != EEXIST) break;
  }
  if (file.fd < 0) {
    error = system_error_text(errno);
    return false;
  }
  const bool written = write_all(file.fd, text) && ::fsync(file.fd) == 0;
  const int write_errno = errno;
  ::close(file.fd);
  file.fd = -1;
  if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
    error = system_error_text(written ? errno : write_errno);
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

std::unique_ptr<FileLock> FileLock::acquire(const std::filesystem::path& path, std::chrono::milliseconds patience,
                                            std::string& error) {
  Descriptor file{::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600)};
  if (file.fd < 0) {
    error = "the lock file " + path.string() + " could not be opened: " + system_error_text(errno);
    return nullptr;
  }
  struct stat info{};
  if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    error = "the lock file " + path.string() + " is not a regular file";
    return nullptr;
  }
  const bool had = retry_lock(path, patience, [fd = file.fd](std::string& reason) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return LockAttempt::kHad;
    if (errno == EWOULDBLOCK || errno == EINTR) return LockAttempt::kBusy;
    reason = system_error_text(errno);
    return LockAttempt::kFailed;
  }, error);
  if (!had) return nullptr;
  const int fd = file.fd;
  file.fd = -1;
  return std::unique_ptr<FileLock>(new FileLock(fd));
}

// Closing the descriptor lets go of the lock.
FileLock::~FileLock() { ::close(static_cast<int>(handle_)); }

}  // namespace rookbook
