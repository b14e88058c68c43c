#include "server/statistics.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <tuple>
#include <utility>

#include "core/json_writer.h"
#include "core/match_record.h"
#include "core/text.h"
#include "server/skill.h"

namespace rookbook::server {
namespace {

double round1(double v) { return std::round(v * 10.0) / 10.0; }

// The name the app matches a player by: the part before the first "#".
std::string_view base_name(std::string_view summoner_name) {
  return summoner_name.substr(0, summoner_name.find('#'));
}

struct Tally {
  std::string puuid;
  std::string name;     // the base name in the player's newest game
  std::string riot_id;  // the whole Riot ID in the player's newest game
  int games = 0;
  int wins = 0;
  int mvps = 0;
  double rating_sum = 0.0;
  Skill skill;
  double average() const { return games > 0 ? round1(rating_sum / games) : 0.0; }
};

}  // namespace

std::string_view rule_name(CountRule rule) {
  switch (rule) {
    case CountRule::kFiveVersusFive:
      return "5v5";
    case CountRule::kFiveVersusFiveAndDuels:
      return "5v5+1v1";
  }
  return "5v5";
}

std::optional<CountRule> rule_named(std::string_view name) {
  for (const CountRule rule : {CountRule::kFiveVersusFive, CountRule::kFiveVersusFiveAndDuels}) {
    if (rule_name(rule) == name) return rule;
  }
  return std::nullopt;
}

namespace {

// `size` players on each of the two teams, each team agreeing on its result,
// and exactly one team the winner: a remake or a game cut off has no winner
// to count.
bool two_teams_of(const Game& game, int size) {
  if (game.participants.size() != static_cast<std::size_t>(2 * size)) return false;
  int blue = 0, red = 0, blue_wins = 0, red_wins = 0;
  for (const ParticipantRecord& p : game.participants) {
    if (p.team_id == kBlueTeam) {
      ++blue;
      blue_wins += p.win ? 1 : 0;
    } else if (p.team_id == kRedTeam) {
      ++red;
      red_wins += p.win ? 1 : 0;
    }
  }
  const bool blue_won = blue_wins == size && red_wins == 0;
  const bool red_won = red_wins == size && blue_wins == 0;
  return blue == size && red == size && (blue_won || red_won);
}

}  // namespace

Board board_of(const Game& game, CountRule rule) {
  if (game.game_mode == kPracticeToolMode) return Board::kNone;  // one player alone
  if (two_teams_of(game, 5)) return Board::kGroup;
  if (rule == CountRule::kFiveVersusFiveAndDuels && two_teams_of(game, 1)) return Board::kDuels;
  return Board::kNone;
}

bool counts(const Game& game, CountRule rule) { return board_of(game, rule) == Board::kGroup; }

// The performance rating of each player of a game, from 0 to 10.
//
// Five statistics of each player are taken relative to the average of all
// the game's players, so that a long game and a short one, a bloody one and
// a quiet one, weigh alike:
//
//   kda        (kills + assists) / max(1, deaths)
//   damage     damage to champions
//   gold       gold earned
//   vision     vision score
//   objectives damage to objectives (turrets, dragons, barons, ...)
//
//   rel(x)  = x / (the game's average of x), at most 3; 1 when that average is 0
//   perf    = 0.30 rel(kda) + 0.25 rel(damage) + 0.15 rel(gold)
//           + 0.15 rel(vision) + 0.15 rel(objectives)          (1 for the game's average player)
//   rating  = 1 + 4 perf + (1.5 when the player's team won), cut to 0 .. 10
//
// So the game's average player rates 5.0 in a loss and 6.5 in a win, a
// player with nothing at all 1.0 or 2.5, and twice the average in every
// statistic 9.0 or 10.
std::vector<double> game_ratings(const Game& game) {
  constexpr std::size_t kStats = 5;
  constexpr std::array<double, kStats> kWeights = {0.30, 0.25, 0.15, 0.15, 0.15};
  constexpr double kMaxRelative = 3.0;
  const std::size_t n = game.participants.size();
  std::vector<std::array<double, kStats>> values(n);
  std::array<double, kStats> mean{};
  for (std::size_t i = 0; i < n; ++i) {
    const ParticipantRecord& p = game.participants[i];
    values[i] = {(static_cast<double>(p.kills) + p.assists) / std::max(1.0, static_cast<double>(p.deaths)),
                 static_cast<double>(p.damage), static_cast<double>(p.gold), static_cast<double>(p.vision_score),
                 static_cast<double>(p.objective_damage)};
    for (std::size_t s = 0; s < kStats; ++s) mean[s] += values[i][s] / static_cast<double>(n);
  }
  std::vector<double> ratings(n);
  for (std::size_t i = 0; i < n; ++i) {
    double perf = 0.0;
    for (std::size_t s = 0; s < kStats; ++s) {
      const double rel = mean[s] > 0.0 ? std::min(kMaxRelative, values[i][s] / mean[s]) : 1.0;
      perf += kWeights[s] * rel;
    }
    ratings[i] = std::clamp(1.0 + 4.0 * perf + (game.participants[i].win ? 1.5 : 0.0), 0.0, 10.0);
  }
  return ratings;
}

int mvp_of(const std::vector<double>& ratings) {
  if (ratings.empty()) return -1;
  return static_cast<int>(std::max_element(ratings.begin(), ratings.end()) - ratings.begin());
}

namespace {

// One board: its players' tallies and skills, from its games in time order.
struct BoardTally {
  std::map<std::string, Tally> players;  // by puuid
  std::int64_t games = 0;

  void add(const Game& g) {
    ++games;
    const std::vector<double> ratings = game_ratings(g);
    const int mvp = mvp_of(ratings);
    // Every player's skill before the game. A player is their account (the
    // puuid): a new Riot ID, or another letter case, is the same player.
    std::vector<Skill> winners, losers;
    std::vector<Tally*> winner_tallies, loser_tallies;
    for (std::size_t i = 0; i < g.participants.size(); ++i) {
      const ParticipantRecord& p = g.participants[i];
      // Nobody the client named (a bot): plays at a new player's skill, unkept.
      Tally* t = p.puuid.empty() ? nullptr : &players[p.puuid];
      (p.win ? winners : losers).push_back(t != nullptr ? t->skill : Skill{});
      (p.win ? winner_tallies : loser_tallies).push_back(t);
      if (t == nullptr) continue;
      t->puuid = p.puuid;
      t->name = base_name(p.summoner_name);
      t->riot_id = p.summoner_name;
      t->games += 1;
      t->wins += p.win ? 1 : 0;
      t->mvps += static_cast<int>(i) == mvp ? 1 : 0;
      t->rating_sum += ratings[i];
    }
    const RatedGame rated = rate_game(winners, losers);
    for (std::size_t i = 0; i < winner_tallies.size(); ++i) {
      if (winner_tallies[i] != nullptr) winner_tallies[i]->skill = rated.winners[i];
    }
    for (std::size_t i = 0; i < loser_tallies.size(); ++i) {
      if (loser_tallies[i] != nullptr) loser_tallies[i]->skill = rated.losers[i];
    }
  }
};

double round2(double v) { return std::round(v * 100.0) / 100.0; }

// The players of a board, best first; `mvps` only where the board has them;
// `min_games` the counted games a player needs to be ranked, when they are
// listed among those who still need some.
void write_players(JsonWriter& w, JsonName key, const std::vector<const Tally*>& order, bool mvps,
                   int min_games = 0) {
  w.key(key);
  w.begin_array();
  for (const Tally* t : order) {
    w.begin_object();
    w.field(JsonName("name"), t->name);
    w.field(JsonName("puuid"), t->puuid);
    w.field(JsonName("riot_id"), t->riot_id);
    w.field(JsonName("avg_rating"), t->average());
    w.field(JsonName("games"), static_cast<std::int32_t>(t->games));
    w.field(JsonName("wins"), static_cast<std::int32_t>(t->wins));
    w.field(JsonName("win_rate"), round1(t->wins * 100.0 / t->games));
    if (mvps) w.field(JsonName("mvps"), static_cast<std::int32_t>(t->mvps));
    // Two decimals: a game moves a settled player's mean by a few tenths.
    w.key(JsonName("skill"));
    w.begin_object();
    w.field(JsonName("mu"), round2(t->skill.mu));
    w.field(JsonName("sigma"), round2(t->skill.sigma));
    w.field(JsonName("ordinal"), round2(t->skill.ordinal()));
    w.end_object();
    if (min_games > 0) w.field(JsonName("games_needed"), static_cast<std::int32_t>(min_games - t->games));
    w.end_object();
  }
  w.end_array();
}

std::vector<const Tally*> ordered(const BoardTally& board, bool by_skill) {
  std::vector<const Tally*> order;
  order.reserve(board.players.size());
  for (const auto& [key, t] : board.players) order.push_back(&t);
  std::stable_sort(order.begin(), order.end(), [by_skill](const Tally* a, const Tally* b) {
    // A 1v1's performance rating mostly says who won: duels rank by skill.
    if (by_skill && a->skill.ordinal() != b->skill.ordinal()) return a->skill.ordinal() > b->skill.ordinal();
    if (a->average() != b->average()) return a->average() > b->average();
    return a->games > b->games;
  });
  return order;
}

}  // namespace

std::string statistics_document(const std::vector<Game>& games, CountRule rule, int min_games) {
  // Oldest first: the skill follows the games in the order they were played,
  // and the names last uploaded are the ones shown.
  std::vector<std::pair<const Game*, Board>> counted;
  for (const Game& g : games) {
    const Board board = board_of(g, rule);
    if (board != Board::kNone) counted.emplace_back(&g, board);
  }
  std::sort(counted.begin(), counted.end(), [](const auto& a, const auto& b) {
    return std::tie(a.first->timestamp, a.first->game_id) < std::tie(b.first->timestamp, b.first->game_id);
  });
  BoardTally group, duels;
  for (const auto& [g, board] : counted) (board == Board::kGroup ? group : duels).add(*g);

  std::string out;
  JsonWriter w(out);
  w.begin_object();
  // Best first; the app orders them itself, by the rating alone. A player
  // with fewer counted games than `min_games` is listed apart, unranked.
  std::vector<const Tally*> ranked, provisional;
  for (const Tally* t : ordered(group, false)) (t->games >= min_games ? ranked : provisional).push_back(t);
  std::stable_sort(provisional.begin(), provisional.end(), [](const Tally* a, const Tally* b) { return a->games > b->games; });
  write_players(w, JsonName("players"), ranked, true);
  write_players(w, JsonName("provisional"), provisional, true, min_games);
  w.field(JsonName("total_games"), group.games);
  w.field(JsonName("stored_games"), static_cast<std::int64_t>(games.size()));
  if (rule == CountRule::kFiveVersusFiveAndDuels) {
    w.key(JsonName("duels"));
    w.begin_object();
    write_players(w, JsonName("players"), ordered(duels, true), false);
    w.field(JsonName("total_games"), duels.games);
    w.end_object();
  }
  w.key(JsonName("rules"));
  w.begin_object();
  w.field(JsonName("counted"), rule_name(rule));
  w.field(JsonName("min_games"), static_cast<std::int32_t>(min_games));
  w.field(JsonName("rating"), std::string_view("1 + 4 x (0.30 kda + 0.25 damage + 0.15 gold + 0.15 vision + "
                                                "0.15 objectives, each against the game's average, at most 3x) "
                                                "+ 1.5 for a win, 0 to 10"));
  w.field(JsonName("skill"), std::string_view("Weng-Lin Bradley-Terry (OpenSkill): mu 25, sigma 25/3, beta 25/6, "
                                               "kappa 0.0001, tau 25/300; ordinal = mu - 3 sigma"));
  w.end_object();
  w.end_object();
  return out;
}

}  // namespace rookbook::server
