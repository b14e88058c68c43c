// Process listing from /proc; plain reads (POSIX files are never locked against other writers).

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>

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

std::optional<std::string> read_file_shared(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return text;
}

}  // namespace rookbook
