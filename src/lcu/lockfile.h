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

// The lockfile text: the first non-empty, valid UTF-8 file of the fixed
// locations, else the one next to a running process whose name contains
// "leagueclient" (any letter case). Nothing when there is none.
std::optional<std::string> find_lockfile();

// The same search with its inputs given, for tests.
using ProcessLister = std::function<std::vector<ProcessEntry>()>;
std::optional<std::string> find_lockfile(std::span<const std::filesystem::path> fixed, const ProcessLister& processes);

std::optional<LockfileInfo> parse_lockfile(std::string_view text);

// "https://127.0.0.1:" + port.
std::string base_url(const LockfileInfo& info);

// "Basic " + Base64("riot:" + password).
std::string authorization(const LockfileInfo& info);

}  // namespace rookbook
