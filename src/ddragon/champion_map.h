#pragma once
// The process-wide map from champion number to Data Dragon champion
// identifier (the member name under which the champion table files it, also
// the file name of its portrait).

#include <cstdint>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>

#include <nlohmann/json.hpp>

namespace rookbook {

struct Settings;

inline constexpr std::string_view kDefaultGameVersion = "14.24.1";
// The name of a champion the map does not know is this followed by its
// number; the page, given it, shows any such name as unknown.
inline constexpr std::string_view kUnknownChampionPrefix = "Champion";

using ChampionMap = std::unordered_map<std::int32_t, std::string>;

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
// later duplicate replacing an earlier one.
ChampionMap parse_champion_table(const nlohmann::json& table);

// Whether the map has been stored in this process.
bool champion_map_stored();

// Publishes `map` once for the life of the process; a second store is
// discarded. Returns whether this call stored it.
bool store_champion_map(ChampionMap map);

}  // namespace rookbook
