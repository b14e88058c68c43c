#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/commands.h"

namespace rookbook {

// The player's recent games, newest first, as MatchRecord JSON.
CommandOutput get_match_history(const Args& args, const CommandContext& context);

// The participant of a match-list entry that stands for the signed-in player.
const nlohmann::json* find_player_participant(const nlohmann::json& entry, std::string_view player_account,
                                              std::string_view player_puuid);

// `text` as one URL path segment: letters, digits and "-._~" stay, every other byte is %XX.
std::string encode_path_segment(std::string_view text);

}  // namespace rookbook
