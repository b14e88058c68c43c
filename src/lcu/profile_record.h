#pragma once
// The records that get_profile returns to the page. Their JSON keys, order
// and types are fixed: the page reads them.

#include <cstdint>
#include <optional>
#include <string>

#include "core/record.h"

namespace rookbook {

#define ROOKBOOK_RANKED_QUEUE_FIELDS(FIELD) \
  FIELD(std::string, tier, {})              \
  FIELD(std::string, division, {})          \
  FIELD(std::int32_t, lp, {})               \
  FIELD(std::int32_t, wins, {})             \
  FIELD(std::int32_t, losses, {})

#define ROOKBOOK_PLAYER_PROFILE_FIELDS(FIELD)        \
  FIELD(std::string, summoner_name, {})              \
  FIELD(std::string, puuid, {})                      \
  FIELD(std::int32_t, summoner_level, {})            \
  FIELD(std::int32_t, profile_icon_id, {})           \
  FIELD(std::optional<RankedQueue>, ranked_solo, {}) \
  FIELD(std::optional<RankedQueue>, ranked_flex, {})

struct RankedQueue {
  ROOKBOOK_RANKED_QUEUE_FIELDS(ROOKBOOK_DECLARE_FIELD)
};

struct PlayerProfile {
  ROOKBOOK_PLAYER_PROFILE_FIELDS(ROOKBOOK_DECLARE_FIELD)
};

void write_json(JsonWriter& w, const RankedQueue& r);
void write_json(JsonWriter& w, const PlayerProfile& p);

// The compact JSON text exactly as the page receives it.
std::string to_json(const PlayerProfile& p);

}  // namespace rookbook
