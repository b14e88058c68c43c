#pragma once
// The group's statistics from the stored games: which games count, each
// player's performance rating in a game, and the document of GET /api/stats
// that the app's leaderboard reads ({"players": [{"name", "avg_rating",
// "games", "win_rate", "mvps"}, ...], "provisional": [...]}), with each player's skill estimate
// (server/skill.h) beside it, and 1v1s on a board of their own when the rule
// counts them.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/game.h"

namespace rookbook::server {

// What makes a stored game one of the group's games.
enum class CountRule {
  // Ten players, five on each team (100 and 200), one team the winner; never
  // a Practice Tool session.
  kFiveVersusFive,
  // The same, and 1v1s apart: two players, one on each team, one the winner;
  // never a Practice Tool session. They have a board of their own and never
  // reach the group's board, its ratings or its MVPs.
  kFiveVersusFiveAndDuels,
};
std::string_view rule_name(CountRule rule);
// The rule of that name (as `rule_name` gives it); nothing for another name.
std::optional<CountRule> rule_named(std::string_view name);

// The board a stored game counts on under a rule.
enum class Board { kNone, kGroup, kDuels };
Board board_of(const Game& game, CountRule rule);

// Whether the game counts on the group's board.
bool counts(const Game& game, CountRule rule);

// Each participant's performance rating in `game`, from 0 to 10, in the
// order of its participants (see statistics.cpp for the formula).
std::vector<double> game_ratings(const Game& game);

// The position of the game's MVP among its participants: the best rated, the
// first of equals; -1 for a game without participants.
int mvp_of(const std::vector<double>& ratings);

// The counted games a player needs before they are ranked.
inline constexpr int kDefaultMinGames = 3;

// The statistics document, as compact JSON. `games` in any order; players
// are keyed by their account (puuid), shown by the Riot ID of their newest
// game; a participant without a puuid (a bot) is nobody's. Players with fewer
// than `min_games` counted games are listed apart, under "provisional", with
// the games each still needs ("games_needed"); the 1v1s' board ranks all.
std::string statistics_document(const std::vector<Game>& games, CountRule rule, int min_games = kDefaultMinGames);

}  // namespace rookbook::server
