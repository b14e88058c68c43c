#pragma once
// The process-wide map from champion number to Data Dragon champion
// identifier (the member name under which the champion table files it, also
// the file name of its portrait), and from identifier to the name players
// know ("MonkeyKing" -> "Wukong"). Records and uploads carry the identifier;
// the page shows the name.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "core/command.h"

namespace rookbook {

struct Settings;

inline constexpr std::string_view kDefaultGameVersion = "14.24.1";
// The name of a champion the map does not know is this followed by its
// number; the page, given it, shows any such name as unknown.
inline constexpr std::string_view kUnknownChampionPrefix = "Champion";

using ChampionMap = std::unordered_map<std::int32_t, std::string>;
// Identifier -> display name.
using ChampionNames = std::unordered_map<std::string, std::string>;

// A display name longer than this, in bytes, is not believed: the longest
// real one ("Nunu & Willump") has 14.
inline constexpr std::size_t kMaxChampionNameBytes = 64;

// What one pass over the champion table gives.
struct ChampionTable {
  ChampionMap ids;
  ChampionNames names;
};

// Fills the map once from Data Dragon; started with the window as a
// detached task. Never fails: without Data Dragon an empty map is stored.
void load_champion_map(const Settings& settings, std::stop_token stop);

// A stored identifier for `id`, or kUnknownChampionPrefix + id while the map
// is unset, empty or without the number. Never waits and takes no lock.
std::string champion_name(std::int32_t id);

// The first version of a versions.json body when it is a non-empty array of
// texts; the default version otherwise.
std::string pick_game_version(std::string_view body);

// The champion table's "data" members in ascending name order; entries with a
// usable "key" text (optional sign, digits, 32-bit range) map key -> name, a
// later duplicate replacing an earlier one, and name -> their "name" text
// when that is usable (text, not empty, at most kMaxChampionNameBytes, no
// control characters), else name -> name.
ChampionTable parse_champion_table(const nlohmann::json& table);

// Whether the map has been stored in this process.
bool champion_map_stored();

// Publishes `map` and `names` once for the life of the process; a second
// store is discarded. Returns whether this call stored them.
bool store_champion_map(ChampionMap map, ChampionNames names = {});

// The stored display names, or nullptr while the map is unset.
const ChampionNames* champion_names();

// Waits until the map is stored, for at most `patience` and never past
// `stop`. Returns whether it is stored.
bool wait_for_champion_map(std::chrono::milliseconds patience, std::stop_token stop);

// How long get_champion_names waits for the table in a window that has just
// opened; past it the page asks again with its next load.
inline constexpr std::chrono::milliseconds kChampionNamesPatience{3000};

// get_champion_names: {"names": {identifier: display name, ...} in identifier
// order, "loaded": whether the table's load has ended}. Without the table
// the names are empty; the page shows identifiers then.
CommandOutput get_champion_names(const CommandContext& context);
inline constexpr Command kGetChampionNames =
    make_command<&get_champion_names>("get_champion_names", {.names_champions = true});

}  // namespace rookbook
