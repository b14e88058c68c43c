#pragma once
// The process-wide map from champion number to Data Dragon champion identifier.

#include <cstdint>
#include <stop_token>
#include <string>

namespace rookbook {

struct Settings;

// Fills the map once from Data Dragon; started by the setup hook as a
// detached task. Never fails: without Data Dragon the map stays empty.
void load_champion_map(const Settings& settings, std::stop_token stop);

// The stored identifier for `id`, or "Champion" + id while none is known.
std::string champion_name(std::int32_t id);

}  // namespace rookbook
