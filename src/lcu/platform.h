#pragma once
// What the League Client link needs from the operating system.

#include <chrono>
#include <cstdint>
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

// Whether something accepts a TCP connection on 127.0.0.1:`port` within
// `patience`; the connection is closed at once, before any byte is sent.
bool port_answers(std::uint16_t port, std::chrono::milliseconds patience);

}  // namespace rookbook
