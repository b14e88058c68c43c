#include "community/sync_memory.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "core/files.h"
#include "core/json_document.h"
#include "core/json_read.h"
#include "core/json_writer.h"
#include "core/settings.h"
#include "core/text.h"

namespace rookbook {
namespace {

// A memory that keeps every game for years still reads in a moment.
constexpr std::size_t kMaxGames = 20000;

// The file this program writes holds at most kMaxGames numbers of at most 20
// characters and a comma each, about 420 KB with the rest: a larger file was
// not written by it.
constexpr std::size_t kMaxMemoryBytes = 1 << 20;

// A write takes milliseconds; a holder stuck for longer than this costs the
// memory of one upload, never a hung sync.
constexpr std::chrono::seconds kLockPatience{5};

void warn(const std::filesystem::path& path, const std::string& what) {
  print_line(stderr, "the sync memory " + path.string() + " " + what + "; starting from an empty one");
}

void warn_unwritten(const std::filesystem::path& path, const std::string& why) {
  print_line(stderr, "the sync memory " + path.string() + " could not be written: " + why);
}

}  // namespace

std::filesystem::path sync_memory_path(const std::string& data_dir) {
  if (data_dir.empty()) return {};
  return std::filesystem::path(data_dir) / "synced.json";
}

SyncMemory read_sync_memory(const std::filesystem::path& path) {
  SyncMemory memory;
  if (path.empty()) return memory;
  const FileRead read = read_regular_file(path, kMaxMemoryBytes);
  if (!read.ok()) {
    if (read.status != FileRead::Status::kMissing) warn(path, read.problem);
    return memory;
  }
  const auto doc = parse_document(read.text);
  if (!doc.ok() || !doc.value().is_object()) {
    warn(path, "is damaged");
    return memory;
  }
  const nlohmann::json& d = doc.value();
  if (const nlohmann::json* last = json_member(d, "last_sync"); last != nullptr && last->is_object()) {
    if (auto at = json_text(*last, "at")) memory.last_sync_at = std::string(*at);
    memory.last_sync_count = json_int(*last, "count", 0);
  }
  if (const nlohmann::json* games = json_member(d, "games"); games != nullptr && games->is_array()) {
    for (const nlohmann::json& g : *games) {
      if (auto id = json_int64(g)) memory.games.push_back(*id);
    }
  }
  std::sort(memory.games.begin(), memory.games.end());
  memory.games.erase(std::unique(memory.games.begin(), memory.games.end()), memory.games.end());
  return memory;
}

std::string to_json(const SyncMemory& memory) {
  std::string out;
  JsonWriter w(out);
  w.begin_object();
  w.key("last_sync");
  if (memory.last_sync_at) {
    w.begin_object();
    w.field("at", *memory.last_sync_at);
    w.field("count", memory.last_sync_count);
    w.end_object();
  } else {
    w.null();
  }
  w.key("games");
  w.begin_array();
  for (const std::int64_t id : memory.games) w.value(id);
  w.end_array();
  w.end_object();
  return out;
}

bool record_sync(const std::filesystem::path& path, const nlohmann::json& upload, const std::string& at,
                 std::span<const std::int64_t> refused) {
  if (path.empty()) return true;
  std::vector<std::int64_t> kept;
  if (const nlohmann::json* matches = json_member(upload, "matches"); matches != nullptr && matches->is_array()) {
    for (const nlohmann::json& m : *matches) {
      const nlohmann::json* id = json_member(m, "game_id");
      const auto n = id != nullptr ? json_int64(*id) : std::nullopt;
      if (n && std::find(refused.begin(), refused.end(), *n) == refused.end()) kept.push_back(*n);
    }
  }
  if (kept.empty() && !refused.empty()) return true;
  std::string error;
  // The folder records who plays with whom: for the user's eyes only.
  if (!make_private_folder(path.parent_path(), error)) {
    warn_unwritten(path, error);
    return false;
  }
  // Held across the read, the merge and the write: no concurrent upload's games are lost,
  // whether it runs in this process or another.
  const auto lock = FileLock::acquire(path.string() + ".lock", kLockPatience, error);
  if (!lock) {
    warn_unwritten(path, error);
    return false;
  }
  SyncMemory memory = read_sync_memory(path);
  const auto count = static_cast<std::int64_t>(kept.size());
  memory.games.insert(memory.games.end(), kept.begin(), kept.end());
  std::sort(memory.games.begin(), memory.games.end());
  memory.games.erase(std::unique(memory.games.begin(), memory.games.end()), memory.games.end());
  // Past the bound the oldest numbers go first; game numbers grow with time.
  if (memory.games.size() > kMaxGames) {
    memory.games.erase(memory.games.begin(), memory.games.end() - static_cast<std::ptrdiff_t>(kMaxGames));
  }
  memory.last_sync_at = at;
  memory.last_sync_count = count;
  if (!write_file_atomically(path, to_json(memory), error)) {
    warn_unwritten(path, error);
    return false;
  }
  return true;
}

std::string utc_now_text() {
  // The calendar of <chrono>: the same on every platform, with no C time functions.
  using namespace std::chrono;
  const auto now = floor<seconds>(system_clock::now());
  const auto day = floor<days>(now);
  const year_month_day date{day};
  const hh_mm_ss time{now - day};
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), static_cast<int>(time.hours().count()),
                static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count()));
  return buf;
}

CommandOutput get_sync_memory(const CommandContext& context) {
  // Every write replaces the file whole: a read needs no lock.
  const auto path = sync_memory_path(context.settings.data_dir);
  return CommandOutput::success(to_json(read_sync_memory(path)));
}

}  // namespace rookbook
