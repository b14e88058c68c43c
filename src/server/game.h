#pragma once
// A game as the server keeps it: the match entry of an upload, with each
// player's statistics in the app's own participant record.

#include <cstdint>
#include <string>
#include <vector>

#include "core/match_record.h"

namespace rookbook::server {

struct Game {
  std::int64_t game_id = 0;
  std::string game_mode;
  double duration_minutes = 0.0;
  std::int64_t timestamp = 0;  // milliseconds since 1970-01-01 UTC
  std::vector<ParticipantRecord> participants;
};

// The first team's and the second team's number in a game.
inline constexpr std::int32_t kBlueTeam = 100;
inline constexpr std::int32_t kRedTeam = 200;

}  // namespace rookbook::server
