// The group's server reading an upload: whatever the body, it is refused
// with a reason or read into games within the bounds; a game it does not
// call impossible starts in time, lasts at most six hours, holds no player
// twice and no statistic past its bound; the ratings stay from 0 to 10, and
// the statistics of what was read are a JSON document.
#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "server/statistics.h"
#include "server/upload.h"

namespace {

// 2026-12-18 12:00 UTC: the server's clock, fixed so that a finding replays.
constexpr std::int64_t kNow = 1797595200000;

bool possible(const rookbook::server::Game& g) {
  using rookbook::server::kGameBounds;
  if (g.timestamp < kGameBounds.earliest_start || g.timestamp > kNow + kGameBounds.max_ahead_ms ||
      g.duration_minutes > kGameBounds.max_minutes) {
    return false;
  }
  std::set<std::string> puuids;
  for (const auto& p : g.participants) {
    if (!p.puuid.empty() && !puuids.insert(p.puuid).second) return false;
    if (p.kills > 500 || p.deaths > 500 || p.assists > 500 || p.gold > 1'000'000 || p.level > 30) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace rookbook::server;
  const auto read = read_upload(std::string_view(reinterpret_cast<const char*>(data), size), kNow);
  if (!read.ok()) {
    if (read.error().empty()) __builtin_trap();
    return 0;
  }
  const auto& games = read.value().games;
  if (games.size() > kMaxUploadMatches || read.value().player.size() > kMaxTextBytes) __builtin_trap();
  std::vector<Game> kept;
  for (const UploadedGame& g : games) {
    if (g.game.participants.size() > kMaxParticipants) __builtin_trap();
    if (g.impossible.empty() && !possible(g.game)) __builtin_trap();
    for (const double r : game_ratings(g.game)) {
      if (!std::isfinite(r) || r < 0 || r > 10) __builtin_trap();
    }
    kept.push_back(g.game);
  }
  for (const CountRule rule : {CountRule::kFiveVersusFive, CountRule::kFiveVersusFiveAndDuels}) {
    if (!nlohmann::json::accept(statistics_document(kept, rule)) || !nlohmann::json::accept(statistics_document(kept, rule, 1))) {
      __builtin_trap();
    }
  }
  return 0;
}
