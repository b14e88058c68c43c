#pragma once
// The match history's and the game dump's error texts, beside the ones every
// layer shares and the League Client link's.

#include "core/errors.h"
#include "core/result.h"

namespace rookbook::errors {

// debug_game_data, a diagnostic, says lcu/errors.h's kClientNotFound shorter.
inline constexpr ErrorText kClientNotFoundBrief{ErrorKind::kNotFound, "League Client not found"};
inline constexpr ErrorText kNoPuuid{ErrorKind::kMissingData, "Could not get player PUUID"};
inline constexpr ErrorText kNoMatchData{ErrorKind::kMissingData, "No match data found"};

// get_match_history's match list names its step.
inline constexpr RequestTexts kMatchListRequest{"Failed to fetch match history: ", "Parse error: "};
// debug_game_data's game document.
inline constexpr RequestTexts kGameDumpRequest{"Error: ", "Parse error: "};

}  // namespace rookbook::errors
