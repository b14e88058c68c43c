#pragma once
// What the League Client link needs from the operating system.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace rookbook {

struct ProcessEntry {
  std::string name;                  // UTF-8; unrepresentable characters as U+FFFD
  std::filesystem::path executable;  // empty when unknown
};

// One snapshot of the running processes, in the order the system yields them.
// Processes whose executable path cannot be known may be left out.
std::vector<ProcessEntry> list_processes();

// The whole file, opened read-only so that its writer may keep writing,
// replacing or deleting it meanwhile; nothing when it cannot be read.
std::optional<std::string> read_file_shared(const std::filesystem::path& path);

}  // namespace rookbook
