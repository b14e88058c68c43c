// Process listing from /proc; the port probe with a non-blocking connect.

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "lcu/platform.h"

namespace rookbook {

std::vector<ProcessEntry> list_processes() {
  std::vector<ProcessEntry> out;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return out;
  const int proc_fd = dirfd(proc);
  char link[272];  // a file name of up to 255 bytes + "/exe"
  char target[4096];
  while (const dirent* entry = readdir(proc)) {
    const char* pid = entry->d_name;
    if (*pid < '0' || *pid > '9') continue;
    ProcessEntry p;
    std::snprintf(link, sizeof link, "%s/exe", pid);
    // Relative to the open folder: the kernel does not walk "/proc" again for each.
    const ssize_t n = readlinkat(proc_fd, link, target, sizeof target);
    // Kernel threads and other users' processes hide their executable; a
    // process without a known path cannot lead to a lockfile, so it is left out.
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof target) continue;
    // The executable's file name is the process name as the user knows it (the
    // kernel's comm is cut to 15 bytes).
    const std::string_view path(target, static_cast<std::size_t>(n));
    p.executable = std::filesystem::path(path);
    p.name = std::string(path.substr(path.rfind('/') + 1));
    out.push_back(std::move(p));
  }
  closedir(proc);
  return out;
}

bool port_answers(std::uint16_t port, std::chrono::milliseconds patience) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool answered = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  if (!answered && errno == EINPROGRESS) {
    pollfd wait{fd, POLLOUT, 0};
    int error = 0;
    socklen_t size = sizeof error;
    answered = poll(&wait, 1, static_cast<int>(patience.count())) == 1 &&
               getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
  }
  close(fd);
  return answered;
}

}  // namespace rookbook
