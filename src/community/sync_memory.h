#pragma once
// What the community server already has: after each successful upload the
// games it kept and the time are kept in DATA_DIR/synced.json, so that the
// page can show them after a restart. The memory only informs; uploads stay
// the last 20 custom games.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/command.h"

namespace rookbook {

struct SyncMemory {
  std::optional<std::string> last_sync_at;  // UTC, "2026-12-16T09:30:00Z"
  std::int64_t last_sync_count = 0;         // games in that upload
  std::vector<std::int64_t> games;          // every game uploaded, ascending
};

// The memory file of a data folder; empty when there is no folder.
std::filesystem::path sync_memory_path(const std::string& data_dir);

// A missing file is an empty memory; a damaged, unreadable or oversized one,
// or anything but a regular file, is an empty memory too, with a warning on
// standard error. Never fails.
SyncMemory read_sync_memory(const std::filesystem::path& path);

// Adds the games of an upload ({"matches": [{"game_id": N}, ...]}) but those
// the server refused, and the time, and writes the file anew
// (write_file_atomically), holding DATA_DIR/synced.json.lock from the read to
// the write so that concurrent uploads, in this process or others, keep each
// other's games. An upload whose every game was refused leaves the memory as
// it was: nothing was synced. False (with a warning) when it could not be
// written; the upload itself has succeeded either way.
bool record_sync(const std::filesystem::path& path, const nlohmann::json& upload, const std::string& at,
                 std::span<const std::int64_t> refused = {});

// The current UTC time as "YYYY-MM-DDTHH:MM:SSZ".
std::string utc_now_text();

// {"last_sync": {"at": "...", "count": N} or null, "games": [...]}
std::string to_json(const SyncMemory& memory);

// get_sync_memory: the memory as the page reads it.
CommandOutput get_sync_memory(const CommandContext& context);
inline constexpr Command kGetSyncMemory = make_command<&get_sync_memory>("get_sync_memory");

}  // namespace rookbook
