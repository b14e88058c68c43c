#include "server/statistics.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <tuple>

#include "core/json_writer.h"
#include "core/match_record.h"
#include "core/text.h"

namespace rookbook::server {
namespace {

double round1(double v) { return std::round(v * 10.0) / 10.0; }

// The name the app matches a player by: the part before the first "#".
std::string_view base_name(std::string_view summoner_name) {
  return summoner_name.substr(0, summoner_name.find('#'));
}

struct Tally {
  std::string name;     // the base name as last uploaded
  std::string riot_id;  // the whole name as last uploaded
  int games = 0;
  int wins = 0;
  int mvps = 0;
  double rating_sum = 0.0;
  double average() const { return games > 0 ? round1(rating_sum / games) : 0.0; }
};

}  // namespace

std::string_view rule_name(CountRule rule) {
  switch (rule) {
    case CountRule::kFiveVersusFive:
      return "5v5";
  }
  return "5v5";
}

std::optional<CountRule> rule_named(std::string_view name) {
  for (const CountRule rule : {CountRule::kFiveVersusFive}) {
    if (rule_name(rule) == name) return rule;
  }
  return std::nullopt;
}

bool counts(const Game& game, CountRule rule) {
  if (game.game_mode == kPracticeToolMode) return false;  // one player alone
  switch (rule) {
    case CountRule::kFiveVersusFive: {
      if (game.participants.size() != 10) return false;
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
      // Each team agrees on its result, and exactly one of them won: a
      // remake or a game cut off has no winner to count.
      const bool blue_won = blue_wins == 5 && red_wins == 0;
      const bool red_won = red_wins == 5 && blue_wins == 0;
      return blue == 5 && red == 5 && (blue_won || red_won);
    }
  }
  return false;
}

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

std::string statistics_document(const std::vector<Game>& games, CountRule rule) {
  // Oldest first, so that the names last uploaded are the ones shown.
  std::vector<const Game*> counted;
  for (const Game& g : games) {
    if (counts(g, rule)) counted.push_back(&g);
  }
  std::sort(counted.begin(), counted.end(), [](const Game* a, const Game* b) {
    return std::tie(a->timestamp, a->game_id) < std::tie(b->timestamp, b->game_id);
  });

  std::map<std::string, Tally> tallies;  // by the base name in lower case
  for (const Game* g : counted) {
    const std::vector<double> ratings = game_ratings(*g);
    const int mvp = mvp_of(ratings);
    for (std::size_t i = 0; i < g->participants.size(); ++i) {
      const ParticipantRecord& p = g->participants[i];
      const std::string_view name = base_name(p.summoner_name);
      if (name.empty()) continue;  // nobody the app could find
      Tally& t = tallies[ascii_lower(name)];
      t.name = name;
      t.riot_id = p.summoner_name;
      t.games += 1;
      t.wins += p.win ? 1 : 0;
      t.mvps += static_cast<int>(i) == mvp ? 1 : 0;
      t.rating_sum += ratings[i];
    }
  }
  std::vector<const Tally*> order;
  for (const auto& [key, t] : tallies) order.push_back(&t);
  // Best first; the app orders them itself, by the rating alone.
  std::stable_sort(order.begin(), order.end(), [](const Tally* a, const Tally* b) {
    if (a->average() != b->average()) return a->average() > b->average();
    return a->games > b->games;
  });

  std::string out;
  JsonWriter w(out);
  w.begin_object();
  w.key(JsonName("players"));
  w.begin_array();
  for (const Tally* t : order) {
    w.begin_object();
    w.field(JsonName("name"), t->name);
    w.field(JsonName("riot_id"), t->riot_id);
    w.field(JsonName("avg_rating"), t->average());
    w.field(JsonName("games"), static_cast<std::int32_t>(t->games));
    w.field(JsonName("wins"), static_cast<std::int32_t>(t->wins));
    w.field(JsonName("win_rate"), round1(t->wins * 100.0 / t->games));
    w.field(JsonName("mvps"), static_cast<std::int32_t>(t->mvps));
    w.end_object();
  }
  w.end_array();
  w.field(JsonName("total_games"), static_cast<std::int64_t>(counted.size()));
  w.field(JsonName("stored_games"), static_cast<std::int64_t>(games.size()));
  w.key(JsonName("rules"));
  w.begin_object();
  w.field(JsonName("counted"), rule_name(rule));
  w.field(JsonName("rating"), std::string_view("1 + 4 x (0.30 kda + 0.25 damage + 0.15 gold + 0.15 vision + "
                                                "0.15 objectives, each against the game's average, at most 3x) "
                                                "+ 1.5 for a win, 0 to 10"));
  w.end_object();
  w.end_object();
  return out;
}

}  // namespace rookbook::server
