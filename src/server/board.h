#pragma once
// The public document of GET /api/board, which the page at "/" shows to
// anyone who opens the server's address: the leaderboard and the games of
// the last session, with names before the "#" only: never a tag, a puuid,
// an uploader or a token.
//
//   {"players": [{"name", "rating", "games", "wins", "win_rate", "mvps"}, ...],   best first
//    "players_left_off": N,
//    "provisional": [{"name", "games", "needed"}, ...],   not ranked yet: fewer than min_games counted games
//    "min_games": N, "total_games": N, "counted": "5v5",
//    "session": null | {"games": N, "start": MS, "end": MS,
//                       "shown": [{"game_id", "start": MS, "minutes", "winner": 100|200,
//                                  "teams": [{"team": 100|200, "won", "players":
//                                    [{"name", "champion", "kills", "deaths", "assists",
//                                      "rating", "mvp"}, ...]}, ...]}, ...]}}   newest first

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "server/game.h"
#include "server/statistics.h"

namespace rookbook::server {

// The document's bounds: the best rated players, the session's latest games.
inline constexpr std::size_t kBoardPlayers = 100;
inline constexpr std::size_t kSessionGamesShown = 30;
// A session: counted games each starting less than this after the previous
// one ended. A pause of an evening's length splits sessions; a long break
// between two games of one evening does not.
inline constexpr std::chrono::hours kSessionGap{3};

// `games` in any order. The leaderboard is the statistics document's (the
// same players, numbers and order as the app shows), without riot ids; a
// game that does not count yet (waiting for confirmations) is not among them.
std::string board_document(const std::vector<Game>& games, CountRule rule, int min_games = kDefaultMinGames);

}  // namespace rookbook::server
