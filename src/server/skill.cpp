#include "server/skill.h"

#include <algorithm>
#include <cmath>

namespace rookbook::server {
namespace {

struct Team {
  double mu = 0.0;
  double variance = 0.0;
};

Team sum_of(const std::vector<Skill>& players) {
  Team t;
  for (const Skill& p : players) {
    t.mu += p.mu;
    t.variance += p.sigma * p.sigma;
  }
  return t;
}

// One team's players after meeting `other`; `score` is 1 for a win, 0 for a loss.
//
// Bradley-Terry rather than Thurstone-Mosteller: its chance of winning is a
// logistic curve in closed form, with no normal distribution's tails to
// approximate, and with two teams its full and partial pairings are one and
// the same. From the paper (Algorithm 1, with OpenSkill's gamma):
//
//   c      = sqrt(var_i + var_q + 2 beta^2)
//   p_iq   = exp(mu_i / c) / (exp(mu_i / c) + exp(mu_q / c))
//   omega  = var_i / c * (score - p_iq)
//   delta  = gamma * var_i / c^2 * p_iq * (1 - p_iq),   gamma = sqrt(var_i) / c
//   player: mu    += var / var_i * omega
//           sigma *= sqrt(max(1 - var / var_i * delta, kappa))
std::vector<Skill> updated(const std::vector<Skill>& players, const Team& own, const Team& other, double score,
                           const SkillModel& model) {
  const double c = std::sqrt(own.variance + other.variance + 2.0 * model.beta * model.beta);
  // exp(a)/(exp(a)+exp(b)) as 1/(1+exp(b-a)): no overflow for large means.
  const double p = 1.0 / (1.0 + std::exp((other.mu - own.mu) / c));
  const double omega = own.variance / c * (score - p);
  const double gamma = std::sqrt(own.variance) / c;
  const double delta = gamma * own.variance / (c * c) * p * (1.0 - p);
  std::vector<Skill> out;
  out.reserve(players.size());
  for (const Skill& s : players) {
    const double share = own.variance > 0.0 ? s.sigma * s.sigma / own.variance : 0.0;
    out.push_back({s.mu + share * omega, s.sigma * std::sqrt(std::max(1.0 - share * delta, model.kappa))});
  }
  return out;
}

}  // namespace

RatedGame rate_game(const std::vector<Skill>& winners, const std::vector<Skill>& losers, const SkillModel& model) {
  // The drift before the game, as OpenSkill adds it.
  const auto drifted = [&](std::vector<Skill> players) {
    for (Skill& s : players) s.sigma = std::sqrt(s.sigma * s.sigma + model.tau * model.tau);
    return players;
  };
  const std::vector<Skill> w = drifted(winners);
  const std::vector<Skill> l = drifted(losers);
  const Team tw = sum_of(w);
  const Team tl = sum_of(l);
  return {updated(w, tw, tl, 1.0, model), updated(l, tl, tw, 0.0, model)};
}

}  // namespace rookbook::server
