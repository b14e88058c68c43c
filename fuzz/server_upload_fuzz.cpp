// The group's server reading an upload: whatever the body, it is refused
// with a reason or read into games within the bounds; each game's kept
// document reads back to the same game; the ratings stay from 0 to 10, and
// the statistics of what was read are a JSON document.
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "server/statistics.h"
#include "server/upload.h"

namespace {

bool same(const rookbook::server::Game& a, const rookbook::server::Game& b) {
  if (a.game_id != b.game_id || a.game_mode != b.game_mode || a.timestamp != b.timestamp ||
      a.participants.size() != b.participants.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.participants.size(); ++i) {
    const auto& p = a.participants[i];
    const auto& q = b.participants[i];
    if (p.summoner_name != q.summoner_name || p.team_id != q.team_id || p.win != q.win || p.kills != q.kills ||
        p.damage != q.damage) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace rookbook::server;
  const auto read = read_upload(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!read.ok()) {
    if (read.error().empty()) __builtin_trap();
    return 0;
  }
  const auto& games = read.value();
  if (games.size() > kMaxUploadMatches) __builtin_trap();
  std::vector<Game> kept;
  for (const UploadedGame& g : games) {
    if (g.game.participants.size() > kMaxParticipants) __builtin_trap();
    const auto again = read_upload(R"({"matches":[)" + g.document + "]}");
    if (!again.ok() || again.value().size() != 1 || !same(again.value()[0].game, g.game)) __builtin_trap();
    for (const double r : game_ratings(g.game)) {
      if (!std::isfinite(r) || r < 0 || r > 10) __builtin_trap();
    }
    kept.push_back(g.game);
  }
  for (const CountRule rule : {CountRule::kFiveVersusFive, CountRule::kFiveVersusFiveAndDuels}) {
    if (!nlohmann::json::accept(statistics_document(kept, rule))) __builtin_trap();
  }
  return 0;
}
