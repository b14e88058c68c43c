// Process listing from /proc; plain reads (POSIX files are never locked against other writers).

#include <dirent.h>

#include <fstream>
#include <iterator>

#include "lcu/platform.h"

namespace rookbook {

std::vector<ProcessEntry> list_processes() {
  std::vector<ProcessEntry> out;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return out;
  while (const dirent* entry = readdir(proc)) {
    const std::string pid = entry->d_name;
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::filesystem::path dir = std::filesystem::path("/proc") / pid;
    ProcessEntry p;
    std::error_code ec;
    p.executable = std::filesystem::read_symlink(dir / "exe", ec);
    if (ec) p.executable.clear();
    // The executable's file name is the process name as the user knows it; the
    // kernel's comm is cut to 15 bytes and serves only when the path is hidden.
    if (!p.executable.empty()) {
      p.name = p.executable.filename().string();
    } else if (auto comm = read_file_shared(dir / "comm")) {
      p.name = *comm;
      if (!p.name.empty() && p.name.back() == '\n') p.name.pop_back();
    }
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
