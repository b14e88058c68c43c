#pragma once
// The upload of POST /api/sync, read and checked before anything is stored:
// {"matches": [match, ...], "synced_at": "..."} as the app sends it. A
// document that breaks any rule is refused whole, with the first reason found.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "server/game.h"

namespace rookbook::server {

// An upload's bounds: the body, its matches, and each match's players.
inline constexpr std::size_t kMaxUploadBytes = std::size_t{2} << 20;
inline constexpr std::size_t kMaxUploadMatches = 100;
inline constexpr std::size_t kMaxParticipants = 10;
// A text member of a player (name, puuid, champion) or of a game (mode).
inline constexpr std::size_t kMaxTextBytes = 256;
// An id list of a player (items, augments, perks).
inline constexpr std::size_t kMaxIds = 32;
// A game longer than a day is no game.
inline constexpr double kMaxDurationMinutes = 24.0 * 60.0;

struct UploadedGame {
  Game game;
  std::string document;  // the match entry as compact JSON, kept as received
};

// The games of `body`, or the reason it is refused (for a 400 answer), such
// as "matches[2].participants[3].kills: not an integer from 0 to 2147483647".
Result<std::vector<UploadedGame>> read_upload(std::string_view body);

}  // namespace rookbook::server
