#pragma once
// The upload of POST /api/sync, read and checked before anything is stored:
// {"matches": [match, ...], "synced_at": "...", "player": "PUUID"} as the app
// sends it ("player", the signed-in player, is left out by older apps). A
// document that breaks a rule of form (a wrong type, a bound passed) is
// refused whole, with the first reason found. A well-formed game that no real
// game could be (see kGameBounds) is refused alone, with its reason.
//
// Of each game only what the server checks and uses is kept (server/game.h):
// every other member is dropped, so a stored game is at most a few KiB.

#include <cstddef>
#include <cstdint>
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

// What a real game can hold; a game beyond it is refused alone.
struct GameBounds {
  double max_minutes = 6.0 * 60.0;
  std::int64_t earliest_start = 1230768000000;  // 2009-01-01 00:00 UTC, before the game's release
  std::int64_t max_ahead_ms = 24LL * 60 * 60 * 1000;  // a start at most a day ahead of the server's clock
};
inline constexpr GameBounds kGameBounds;

// The most a player's statistic can reach in a game of at most six hours,
// by the statistic's name.
struct StatBound {
  std::string_view name;
  std::int32_t most;
};
inline constexpr StatBound kStatBounds[] = {
    {"kills", 500},           {"deaths", 500},          {"assists", 500},          {"cs", 10'000},
    {"gold", 1'000'000},      {"gold_spent", 1'000'000}, {"damage", 10'000'000},   {"damage_taken", 10'000'000},
    {"self_mitigated", 10'000'000}, {"healing", 10'000'000}, {"objective_damage", 10'000'000},
    {"turret_damage", 10'000'000},  {"cc_score", 100'000},   {"vision_score", 10'000}, {"level", 30},
};

struct UploadedGame {
  Game game;
  // Why no real game could be this one (refused alone); empty when it could.
  std::string impossible;
};

struct UploadBody {
  std::vector<UploadedGame> games;
  std::string player;  // the puuid the app says is signed in; empty when it does not say
};

// The games of `body`, or the reason it is refused (for a 400 answer), such
// as "matches[2].participants[3].kills: not an integer from 0 to 2147483647".
// `now_ms`: the server's clock, for a start in the future.
Result<UploadBody> read_upload(std::string_view body, std::int64_t now_ms);

// Milliseconds since 1970-01-01 UTC by the system's clock.
std::int64_t now_milliseconds();

}  // namespace rookbook::server
