#include "lcu/lockfile.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <mutex>
#include <set>

#include "core/files.h"
#include "core/text.h"

namespace rookbook {
namespace {

// Each unusable lockfile is said once, not at each look of the watcher; past
// this many different ones, no more are said.
constexpr std::size_t kMaxReported = 256;

void report_unusable(const std::filesystem::path& path, const std::string& problem) {
  static std::mutex mutex;
  static std::set<std::string> said;
  std::string line = "the lockfile " + path.string() + " " + problem + "; it counts as no lockfile";
  {
    std::lock_guard lock(mutex);
    if (said.size() >= kMaxReported || !said.insert(line).second) return;
  }
  print_line(stderr, line);
}

std::optional<std::string> read_lockfile(const std::filesystem::path& path) {
  FileRead read = read_regular_file(path, kMaxLockfileBytes);
  if (!read.ok()) {
    if (read.status != FileRead::Status::kMissing) report_unusable(path, read.problem);
    return std::nullopt;
  }
  // An empty file is a client still writing it: no need to say so.
  if (read.text.empty() || !is_valid_utf8(read.text)) return std::nullopt;
  return std::move(read.text);
}

// ASCII lower-casing finds the fragment exactly as full Unicode lower-casing
// would: no other character lower-cases to one of its letters.
bool is_league_client(std::string_view name) {
  return ascii_lower(name).find("leagueclient") != std::string::npos;
}

}  // namespace

std::span<const std::filesystem::path> fixed_lockfile_locations() {
  static const std::vector<std::filesystem::path> kLocations = [] {
    std::vector<std::filesystem::path> out;
    for (const char* p : {"C:/Riot Games/League of Legends/lockfile", "D:/Riot Games/League of Legends/lockfile",
                          "C:/Program Files/Riot Games/League of Legends/lockfile",
                          "C:/Program Files (x86)/Riot Games/League of Legends/lockfile",
                          "D:/Program Files/Riot Games/League of Legends/lockfile",
                          "E:/Riot Games/League of Legends/lockfile"}) {
      out.emplace_back(p);
    }
    return out;
  }();
  return kLocations;
}

bool lockfile_port_answers(std::uint16_t port) { return port_answers(port, std::chrono::milliseconds(250)); }

std::optional<std::string> find_lockfile(std::span<const std::filesystem::path> fixed, const ProcessLister& processes,
                                         const PortProbe& answers) {
  auto answering = [&](const std::string& text) {
    const auto info = parse_lockfile(text);
    return info && answers(info->port);
  };
  // A fixed location's file may be left from a crash: it is chosen only when
  // its port answers, which spares the process scan.
  std::optional<std::string> first;
  for (const auto& path : fixed) {
    // Drive-letter paths are relative elsewhere: they must not resolve against the working folder.
    if (!path.is_absolute()) continue;
    auto text = read_lockfile(path);
    if (!text) continue;
    if (answering(*text)) return text;
    if (!first) first = std::move(text);
  }
  // The client runs as several processes in one folder: one lockfile, read once.
  std::vector<std::string> found;
  for (const ProcessEntry& p : processes()) {
    if (!is_league_client(p.name)) continue;
    if (p.executable.empty() || !p.executable.has_parent_path()) continue;
    auto text = read_lockfile(p.executable.parent_path() / "lockfile");
    if (!text || text == first || std::find(found.begin(), found.end(), *text) != found.end()) continue;
    found.push_back(std::move(*text));
  }
  // A lone candidate is not probed: there is nothing to fall back to, and
  // every command call looks the client up afresh.
  if (!first && found.size() == 1) return std::move(found.front());
  for (std::string& text : found) {
    if (answering(text)) return std::move(text);
  }
  if (first) return first;
  if (!found.empty()) return std::move(found.front());
  return std::nullopt;
}

std::optional<std::string> find_lockfile() {
  // Nothing a lookup meets may end the caller: a command or the watcher.
  try {
    return find_lockfile(fixed_lockfile_locations(), list_processes);
  } catch (const std::exception& e) {
    report_unusable("search", std::string("failed: ") + e.what());
    return std::nullopt;
  }
}

std::optional<LockfileInfo> parse_lockfile(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (;;) {
    const std::size_t colon = text.find(':', start);
    pieces.push_back(text.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  if (pieces.size() < 4) return std::nullopt;

  std::string_view port = pieces[2];
  if (!port.empty() && port.front() == '+') port.remove_prefix(1);
  // Digits alone, 1 to 65535.
  std::uint16_t value = 0;
  const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
  if (ec != std::errc() || end != port.data() + port.size() || value == 0) return std::nullopt;
  return LockfileInfo{std::string(pieces[3]), value};
}

std::string base_url(const LockfileInfo& info) { return "https://127.0.0.1:" + std::to_string(info.port); }

std::string authorization(const LockfileInfo& info) {
  return "Basic " + base64_encode("riot:" + info.password);
}

}  // namespace rookbook
