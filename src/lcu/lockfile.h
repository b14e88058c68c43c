#pragma once
// Finding and reading the League Client's lockfile ("name:pid:port:password:protocol").

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lcu/platform.h"

namespace rookbook {

struct LockfileInfo {
  std::string password;  // a credential: only ever used inside authorization()
  std::uint16_t port = 0;
};

// Where an installed client keeps its lockfile, tried in this order.
std::span<const std::filesystem::path> fixed_lockfile_locations();

// A real lockfile is under 100 bytes; a page's worth leaves room for any
// name and password while a FIFO, a device or a huge file is never read.
inline constexpr std::size_t kMaxLockfileBytes = 4096;

// The lockfile text. Candidates, in order: the fixed locations, then the file
// next to each running process whose name contains "leagueclient" (any letter
// case). A candidate counts when it is a regular, non-empty, valid UTF-8 file
// of at most kMaxLockfileBytes; any other file is reported once on standard
// error and counts as no lockfile. Where there is more than one candidate,
// the first whose port answers is chosen, so a stale lockfile or a second
// client that refuses gives way to the next; when none answers, the first, so
// that its caller reports why. A lone candidate is chosen without a probe.
// Nothing when there is no candidate. Never throws.
std::optional<std::string> find_lockfile();

// Whether the client's port on this machine accepts a connection: a refused
// one is known at once on the loopback; anything slower than 250 ms is no answer.
bool lockfile_port_answers(std::uint16_t port);

// The same search with its inputs given, for tests.
using ProcessLister = std::function<std::vector<ProcessEntry>()>;
using PortProbe = std::function<bool(std::uint16_t port)>;
std::optional<std::string> find_lockfile(std::span<const std::filesystem::path> fixed, const ProcessLister& processes,
                                         const PortProbe& answers = lockfile_port_answers);

// Nothing unless the port is 1 to 65535: port 0 cannot be connected to.
std::optional<LockfileInfo> parse_lockfile(std::string_view text);

// "https://127.0.0.1:" + port.
std::string base_url(const LockfileInfo& info);

// "Basic " + Base64("riot:" + password).
std::string authorization(const LockfileInfo& info);

}  // namespace rookbook
