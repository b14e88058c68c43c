#include "community/sync_memory.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <mutex>
#include <sstream>
#include <unistd.h>

#include "core/json_document.h"
#include "core/json_read.h"
#include "core/json_writer.h"
#include "core/settings.h"

namespace rookbook {
namespace {

// One upload at a time reads, merges and writes the file.
std::mutex g_memory_mutex;

// A memory that keeps every game for years still reads in a moment.
constexpr std::size_t kMaxGames = 20000;

void warn(const std::filesystem::path& path, const std::string& what) {
  std::fprintf(stderr, "the sync memory %s %s; starting from an empty one\n", path.string().c_str(), what.c_str());
}

}  // namespace

std::filesystem::path sync_memory_path(const std::string& data_dir) {
  if (data_dir.empty()) return {};
  return std::filesystem::path(data_dir) / "synced.json";
}

SyncMemory read_sync_memory(const std::filesystem::path& path) {
  SyncMemory memory;
  if (path.empty()) return memory;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) warn(path, "could not be read");
    return memory;
  }
  std::stringstream text;
  text << in.rdbuf();
  const auto doc = parse_document(text.str());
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

bool record_sync(const std::filesystem::path& path, const nlohmann::json& payload, const std::string& at) {
  if (path.empty()) return true;
  std::lock_guard lock(g_memory_mutex);
  SyncMemory memory = read_sync_memory(path);
  std::int64_t count = 0;
  if (const nlohmann::json* matches = json_member(payload, "matches"); matches != nullptr && matches->is_array()) {
    for (const nlohmann::json& m : *matches) {
      if (const nlohmann::json* id = json_member(m, "game_id")) {
        if (auto n = json_int64(*id)) {
          memory.games.push_back(*n);
          ++count;
        }
      }
    }
  }
  std::sort(memory.games.begin(), memory.games.end());
  memory.games.erase(std::unique(memory.games.begin(), memory.games.end()), memory.games.end());
  // Past the bound the oldest numbers go first; game numbers grow with time.
  if (memory.games.size() > kMaxGames) {
    memory.games.erase(memory.games.begin(), memory.games.end() - static_cast<std::ptrdiff_t>(kMaxGames));
  }
  memory.last_sync_at = at;
  memory.last_sync_count = count;

  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  const std::filesystem::path temporary = path.string() + ".tmp" + std::to_string(getpid());
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << to_json(memory);
    out.flush();
    if (!out) {
      std::fprintf(stderr, "the sync memory %s could not be written\n", path.string().c_str());
      std::filesystem::remove(temporary, ec);
      return false;
    }
  }
  std::filesystem::rename(temporary, path, ec);
  if (ec) {
    std::fprintf(stderr, "the sync memory %s could not be written: %s\n", path.string().c_str(), ec.message().c_str());
    std::filesystem::remove(temporary, ec);
    return false;
  }
  return true;
}

std::string utc_now_text() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm utc{};
#ifdef _WIN32
  gmtime_s(&utc, &now);
#else
  gmtime_r(&now, &utc);
#endif
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return buf;
}

CommandOutput get_sync_memory(const Args&, const CommandContext& context) {
  const auto path = sync_memory_path(context.settings.data_dir);
  std::lock_guard lock(g_memory_mutex);
  return CommandOutput::success(to_json(read_sync_memory(path)));
}

}  // namespace rookbook
