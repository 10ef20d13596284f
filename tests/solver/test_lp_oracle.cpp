// The LP oracle on problems whose optimum is known in closed form.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "support/lp_oracle.h"

namespace {

using zarn_test::LpStatus;
using zarn_test::solve_lp;

// One unknown, every row e = 1: the tau-quantile of f minimises the check
// loss; twice the loss is the objective.
TEST(LpOracle, QuantileOfOneSample) {
  const std::vector<double> f = {3, -1, 7, 2, 10, 5, 0};
  const std::vector<double> e(f.size(), 1.0);
  const int nrq = static_cast<int>(f.size());
  for (double tau : {0.0, 0.3, 0.5, 0.9, 1.0}) {
    const auto lp = solve_lp(nrq, 0, 0, 0, 1, e.data(), 1, f.data(), tau, 1.0);
    ASSERT_EQ(lp.status, LpStatus::optimal) << tau;
    // The minimal loss over the data points (an optimum sits at one).
    double best = 1e300;
    for (double c : f) {
      double loss = 0;
      for (double v : f) loss += v > c ? 2 * tau * (v - c) : 2 * (1 - tau) * (c - v);
      best = std::min(best, loss);
    }
    EXPECT_NEAR(lp.objective, best, 1e-12) << tau;
  }
}

// A penalty row lam |x| pulls the median of {4, 6, 8} towards 0: with lam
// large enough the fit sits at 0, and an inequality row x >= 5 holds it there.
TEST(LpOracle, PenaltyRowAndConstraints) {
  const std::vector<double> e = {1, 1, 1, 1, 1};
  const std::vector<double> f = {4, 6, 8, 0, 5};
  // Fidelity rows 1-3, penalty row 4 (x), inequality row 5: x >= 5.
  auto lp = solve_lp(3, 1, 0, 0, 1, e.data(), 1, f.data(), 0.5, 0.5);
  ASSERT_EQ(lp.status, LpStatus::optimal);
  EXPECT_NEAR(lp.x[0], 6.0, 1e-12);
  lp = solve_lp(3, 1, 0, 0, 1, e.data(), 1, f.data(), 0.5, 3.5);
  ASSERT_EQ(lp.status, LpStatus::optimal);
  EXPECT_NEAR(lp.x[0], 0.0, 1e-12);
  EXPECT_NEAR(lp.objective, 18.0, 1e-12);
  lp = solve_lp(3, 1, 0, 1, 1, e.data(), 1, f.data(), 0.5, 3.5);
  ASSERT_EQ(lp.status, LpStatus::optimal);
  EXPECT_NEAR(lp.x[0], 5.0, 1e-12);
  EXPECT_NEAR(lp.objective, 1 + 1 + 3 + 17.5, 1e-12);
}

TEST(LpOracle, InfeasibleConstraints) {
  // x >= 1 and -x >= 0.
  const std::vector<double> e = {1, 1, -1};
  const std::vector<double> f = {0, 1, 0};
  const auto lp = solve_lp(1, 0, 0, 2, 1, e.data(), 1, f.data(), 0.5, 1.0);
  EXPECT_EQ(lp.status, LpStatus::infeasible);
  // x = 1 and x = 2.
  const std::vector<double> f2 = {0, 1, 2};
  const std::vector<double> e2 = {1, 1, 1};
  EXPECT_EQ(solve_lp(1, 0, 2, 0, 1, e2.data(), 1, f2.data(), 0.5, 1.0).status,
            LpStatus::infeasible);
}

}  // namespace
