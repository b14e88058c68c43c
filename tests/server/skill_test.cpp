// The skill estimate (Weng-Lin, Bradley-Terry): games from default ratings
// against figures computed apart, and the properties any such estimate keeps.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "server/skill.h"

namespace rookbook::server {
namespace {

Skill skill(double mu, double sigma) { return {mu, sigma}; }

// The expected figures come from a short Python script written apart from
// this code, from the paper's Algorithm 1 (Bradley-Terry full pairing) with
// OpenSkill's defaults and gamma = sqrt(team variance) / c, run once:
//   1 winner 27.6353894931 8.0659014135 loser 22.3646105069 8.0659014135
//   5 winner 26.2859286026 8.2650036435 loser 23.7140713974 8.2650036435
// The 5v5 by hand: each sigma^2 = 625/9 + 1/144 = 69.45139 after the drift,
// a team's 347.257; c = sqrt(2 x 347.257 + 2 x 625/36) = 27.0044; p = 1/2;
// omega = 347.257 / 27.0044 / 2 = 6.4296, a fifth of it each: mu 26.2859.
TEST(Skill, FirstGamesAgainstFiguresComputedApart) {
  const Skill d;
  const struct {
    const char* what;
    std::vector<Skill> winners, losers;
    std::vector<Skill> winners_after, losers_after;
  } cases[] = {
      {"1v1 from defaults", {d}, {d}, {skill(27.6353894931, 8.0659014135)}, {skill(22.3646105069, 8.0659014135)}},
      {"5v5 from defaults",
       {d, d, d, d, d},
       {d, d, d, d, d},
       std::vector<Skill>(5, skill(26.2859286026, 8.2650036435)),
       std::vector<Skill>(5, skill(23.7140713974, 8.2650036435))},
      {"the favourite wins", {skill(30.0, 5.0)}, {d}, {skill(30.86195142239204, 4.949689565610786)},
       {skill(22.606116030174174, 7.932689942863719)}},
      {"the favourite loses", {d}, {skill(30.0, 5.0)}, {skill(28.716695002122833, 7.932689942863719)},
       {skill(28.661751954540115, 4.949689565610786)}},
      {"three beat two, mixed",
       {skill(25.0, 8.0), skill(30.0, 3.0), skill(20.0, 6.0)},
       {skill(27.0, 7.0), skill(22.0, 4.0)},
       {skill(25.628671794139965, 7.891763165623946), skill(30.088465587175822, 2.995454335222219),
        skill(20.353657725140035, 5.954864628567157)},
       {skill(26.51865717139571, 6.944431231730309), skill(21.842780895574197, 3.990430601415521)}},
  };
  for (const auto& c : cases) {
    const RatedGame r = rate_game(c.winners, c.losers);
    ASSERT_EQ(r.winners.size(), c.winners_after.size()) << c.what;
    ASSERT_EQ(r.losers.size(), c.losers_after.size()) << c.what;
    for (std::size_t i = 0; i < r.winners.size(); ++i) {
      EXPECT_NEAR(r.winners[i].mu, c.winners_after[i].mu, 1e-9) << c.what << ", winner " << i;
      EXPECT_NEAR(r.winners[i].sigma, c.winners_after[i].sigma, 1e-9) << c.what << ", winner " << i;
    }
    for (std::size_t i = 0; i < r.losers.size(); ++i) {
      EXPECT_NEAR(r.losers[i].mu, c.losers_after[i].mu, 1e-9) << c.what << ", loser " << i;
      EXPECT_NEAR(r.losers[i].sigma, c.losers_after[i].sigma, 1e-9) << c.what << ", loser " << i;
    }
  }
}

TEST(Skill, DefaultsAndOrdinal) {
  const Skill d;
  EXPECT_DOUBLE_EQ(d.mu, 25.0);
  EXPECT_DOUBLE_EQ(d.sigma, 25.0 / 3.0);
  EXPECT_NEAR(d.ordinal(), 0.0, 1e-12);
  EXPECT_DOUBLE_EQ(skill(30.0, 2.0).ordinal(), 24.0);
}

// Swapping the winner swaps the changes: the model favours neither side.
TEST(Skill, SwappingTheWinnerSwapsTheChanges) {
  const std::vector<std::vector<Skill>> teams = {
      {Skill{}},
      {Skill{}, Skill{}, Skill{}, Skill{}, Skill{}},
      {skill(31.0, 2.5), skill(18.0, 7.5), skill(25.0, 4.0)},
  };
  for (std::size_t t = 0; t < teams.size(); ++t) {
    const std::vector<Skill>& team = teams[t];
    const RatedGame first = rate_game(team, team);
    for (std::size_t i = 0; i < team.size(); ++i) {
      // Alike teams: the winner gains what the loser loses, and both narrow alike.
      EXPECT_NEAR(first.winners[i].mu - team[i].mu, team[i].mu - first.losers[i].mu, 1e-9) << t << "/" << i;
      EXPECT_NEAR(first.winners[i].sigma, first.losers[i].sigma, 1e-12) << t << "/" << i;
      EXPECT_GT(first.winners[i].mu, team[i].mu);
      EXPECT_LT(first.losers[i].mu, team[i].mu);
    }
  }
  // Unlike teams: who won decides, not which side was listed first.
  const std::vector<Skill> a = {skill(28.0, 4.0), skill(21.0, 6.0)};
  const std::vector<Skill> b = {skill(24.0, 8.0), skill(26.0, 3.0)};
  const RatedGame a_won = rate_game(a, b);
  const RatedGame b_won = rate_game(b, a);
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_GT(a_won.winners[i].mu, a[i].mu);
    EXPECT_LT(b_won.losers[i].mu, a[i].mu);
    EXPECT_LT(a_won.losers[i].mu, b[i].mu);
    EXPECT_GT(b_won.winners[i].mu, b[i].mu);
    // Whoever won, the same players narrow by the same factor.
    EXPECT_NEAR(a_won.winners[i].sigma, b_won.losers[i].sigma, 1e-12);
    EXPECT_NEAR(a_won.losers[i].sigma, b_won.winners[i].sigma, 1e-12);
  }
}

TEST(Skill, MoreWinsGiveAHigherOrdinal) {
  // Four players, each 12 games against a new player each time; the first
  // wins none, the last 12 of them.
  const int kGames = 12;
  std::vector<double> ordinals;
  for (int wins : {0, 4, 8, 12}) {
    Skill s;
    for (int g = 0; g < kGames; ++g) {
      if (g < wins) {
        s = rate_game({s}, {Skill{}}).winners[0];
      } else {
        s = rate_game({Skill{}}, {s}).losers[0];
      }
    }
    ordinals.push_back(s.ordinal());
  }
  for (std::size_t i = 1; i < ordinals.size(); ++i) EXPECT_GT(ordinals[i], ordinals[i - 1]) << i;
}

TEST(Skill, StaysFiniteAtTheEdges) {
  // A huge gap in means: exp() of it would overflow; a player of no
  // uncertainty at all; a team of nobody.
  const RatedGame gap = rate_game({skill(5000.0, 1.0)}, {skill(-5000.0, 1.0)});
  EXPECT_NEAR(gap.winners[0].mu, 5000.0, 1e-6);  // no surprise: almost no change
  const RatedGame upset = rate_game({skill(-5000.0, 1.0)}, {skill(5000.0, 1.0)});
  EXPECT_TRUE(std::isfinite(upset.winners[0].mu) && std::isfinite(upset.losers[0].sigma));
  EXPECT_GT(upset.winners[0].mu, -5000.0);
  const RatedGame exact = rate_game({skill(25.0, 0.0)}, {skill(25.0, 0.0)});
  EXPECT_TRUE(std::isfinite(exact.winners[0].mu) && exact.winners[0].sigma > 0.0);  // the drift
  const RatedGame empty = rate_game({}, {Skill{}});
  EXPECT_TRUE(empty.winners.empty());
  ASSERT_EQ(empty.losers.size(), 1u);
  EXPECT_TRUE(std::isfinite(empty.losers[0].mu));
  // Kappa keeps a deviation from reaching zero, however settled the player.
  Skill settled;
  for (int i = 0; i < 2000; ++i) settled = rate_game({settled}, {Skill{}}).winners[0];
  EXPECT_GT(settled.sigma, 0.0);
}

}  // namespace
}  // namespace rookbook::server
