#pragma once
// Each player's skill as a Bayesian estimate, beside the per-game performance
// rating: Weng and Lin's online ranking ("A Bayesian Approximation Method for
// Online Ranking", JMLR 2011), with OpenSkill's defaults. A player's skill is
// a normal belief of mean `mu` and deviation `sigma`; each counted game moves
// the winners' means up and the losers' down, by more the more surprising
// the result was, and narrows everyone's deviation.

#include <vector>

namespace rookbook::server {

struct SkillModel {
  double mu = 25.0;            // a new player's mean
  double sigma = 25.0 / 3.0;   // a new player's deviation
  double beta = 25.0 / 6.0;    // the spread of one game's performance around the skill
  double kappa = 0.0001;       // the least factor a deviation's square keeps in one game
  double tau = 25.0 / 300.0;   // added to each deviation before a game, so that skill may drift
};

struct Skill {
  double mu = SkillModel{}.mu;
  double sigma = SkillModel{}.sigma;
  // A conservative figure to rank by: the skill the player has almost surely.
  double ordinal() const { return mu - 3.0 * sigma; }
};

// The ratings after a game of two teams that `winners` won, in their orders.
// Each team plays as the sum of its players (means and variances added).
struct RatedGame {
  std::vector<Skill> winners;
  std::vector<Skill> losers;
};
RatedGame rate_game(const std::vector<Skill>& winners, const std::vector<Skill>& losers,
                    const SkillModel& model = {});

}  // namespace rookbook::server
