#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>
#include <string>
#include <string_view>

#include "core/command.h"
#include "core/fast_json.h"
#include "core/match_record.h"

namespace rookbook {

// get_match_history: the player's recent games (`count`, 200 when not
// given), newest first, as MatchRecord JSON.
CommandOutput get_match_history(std::optional<std::int32_t> count, const CommandContext& context);
inline constexpr Command kGetMatchHistory =
    make_command<&get_match_history, Optional<"count", std::int32_t>>("get_match_history", {.names_champions = true});

// The detail document of a custom game by its number, or nothing when the
// request fails; the match list entry then serves as the game. The document
// may end at the next call.
using DetailFetcher = std::function<std::optional<JsonElement>(std::int64_t game_id)>;

// The match records of a match list's games array, newest first: every rule
// of get_match_history after its requests for the summoner and the list.
std::vector<MatchRecord> build_match_records(simdjson::dom::array games, std::string_view player_account,
                                             std::string_view player_puuid, const DetailFetcher& fetch_detail);

// The participant of a match-list entry that stands for the signed-in player.
std::optional<JsonElement> find_player_participant(JsonElement entry, std::string_view player_account,
                                                   std::string_view player_puuid);

}  // namespace rookbook
