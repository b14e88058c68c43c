#include "community/champion_map.h"

namespace rookbook {

void load_champion_map(const Settings&, std::stop_token) {}

std::string champion_name(std::int32_t id) { return "Champion" + std::to_string(id); }

}  // namespace rookbook
