#pragma once
// One participant object of a League Client game document as a ParticipantRecord.

#include <cstdint>
#include <string>

#include "core/fast_json.h"
#include "core/match_record.h"

namespace rookbook {

// Statistics come from p["stats"] when p has that member (whatever its type),
// else from p itself. `game` is consulted only for its "teams". summoner_name
// and puuid are left empty for the caller. Never fails: every missing or
// malformed value falls back to its default.
ParticipantRecord build_participant(JsonElement p, JsonElement game);

// "3.50" for 3/2/4 (two decimals of the exact binary quotient, ties to even);
// "Perfect (5/0/3)" without deaths.
std::string format_kda(std::int32_t kills, std::int32_t deaths, std::int32_t assists);

}  // namespace rookbook
