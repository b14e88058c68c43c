#include "lcu/lockfile.h"

#include <openssl/evp.h>

#include <algorithm>
#include <charconv>

#include "core/text.h"

namespace rookbook {
namespace {

std::optional<std::string> read_lockfile(const std::filesystem::path& path) {
  auto text = read_file_shared(path);
  if (!text || text->empty() || !is_valid_utf8(*text)) return std::nullopt;
  return text;
}

// ASCII lower-casing finds the fragment exactly as full Unicode lower-casing
// would: no other character lower-cases to one of its letters.
bool is_league_client(std::string_view name) {
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return lower.find("leagueclient") != std::string::npos;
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

std::optional<std::string> find_lockfile(std::span<const std::filesystem::path> fixed, const ProcessLister& processes) {
  for (const auto& path : fixed) {
    // Drive-letter paths are relative elsewhere: they must not resolve against the working folder.
    if (!path.is_absolute()) continue;
    if (auto text = read_lockfile(path)) return text;
  }
  for (const ProcessEntry& p : processes()) {
    if (!is_league_client(p.name)) continue;
    if (p.executable.empty() || !p.executable.has_parent_path()) continue;
    if (auto text = read_lockfile(p.executable.parent_path() / "lockfile")) return text;
  }
  return std::nullopt;
}

std::optional<std::string> find_lockfile() { return find_lockfile(fixed_lockfile_locations(), list_processes); }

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
  // Digits alone, 0 to 65535.
  std::uint16_t value = 0;
  const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
  if (ec != std::errc() || end != port.data() + port.size()) return std::nullopt;
  return LockfileInfo{std::string(pieces[3]), value};
}

std::string base_url(const LockfileInfo& info) { return "https://127.0.0.1:" + std::to_string(info.port); }

std::string authorization(const LockfileInfo& info) {
  const std::string credentials = "riot:" + info.password;
  std::string encoded(4 * ((credentials.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                                reinterpret_cast<const unsigned char*>(credentials.data()),
                                static_cast<int>(credentials.size()));
  encoded.resize(static_cast<std::size_t>(n));
  return "Basic " + encoded;
}

}  // namespace rookbook
