#pragma once
// Realistic generated match histories for the stand-in League Client.

#include <map>
#include <string>

#include <nlohmann/json.hpp>

namespace standin {

struct GeneratedHistory {
  nlohmann::ordered_json list_games;          // the match list's games, newest first
  std::map<long long, std::string> details;   // game id -> detail document text
};

// `games` games of which `custom` are custom games (spread through the list),
// for the player of `summoner` (its puuid, accountId, gameName and tagLine).
// Deterministic for the same arguments.
GeneratedHistory generate_history(const nlohmann::json& summoner, int games, int custom, long long now_ms);

}  // namespace standin
