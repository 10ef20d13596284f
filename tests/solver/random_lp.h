// Random small problems of every block kind against the LP oracle, for any
// way of solving them.
#ifndef ZARN_TEST_SOLVER_RANDOM_LP_H
#define ZARN_TEST_SOLVER_RANDOM_LP_H

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "checks.h"
#include "problems.h"
#include "support/call.h"
#include "support/draws.h"
#include "support/lp_oracle.h"

namespace solver_test {

// How many of the problems were solved and how many infeasible.
struct LpRun {
  int solved = 0, infeasible = 0;
};

// `count` random problems (draw_small_problem within `most`, tau and lambda
// drawn; with zero_lam one problem without penalty rows in four at lambda
// 0), each solved by solve(pb, settings) with the generator reseeded: status
// 1 at the LP optimum with every constraint held, or 2 exactly when the LP
// is infeasible.
template <class Solve>
LpRun expect_random_problems_at_lp(unsigned seed, int count, const BlockLimits &most,
                                   bool zero_lam, Solve solve) {
  std::mt19937 gen(seed);
  auto pick = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(gen); };
  std::normal_distribution<double> normal(0.0, 1.0);
  LpRun run;
  for (int t = 0; t < count; ++t) {
    zarn_test::Problem pb;
    const bool ints = draw_small_problem(pb, gen, pick, normal, most);
    zarn_test::Settings o;
    o.tau = std::vector<double>{0.0, 0.2, 0.5, 1.0}[pick(0, 3)];
    o.lam = std::vector<double>{0.1, 1.0, 10.0}[pick(0, 2)];
    if (zero_lam && pb.nl1 == 0 && pick(0, 3) == 0) o.lam = 0.0;
    const std::string name = "random problem " + std::to_string(t) + (ints ? " (integer)" : "");
    zarn_test::reseed(t + 1);
    const zarn_test::Call out = solve(pb, o);
    const auto lpp = zarn_test::lp_of(pb, o.tau, o.lam);
    const auto lp = zarn_test::solve_lp(lpp);
    if (lp.status == zarn_test::LpStatus::infeasible) {
      ++run.infeasible;
      EXPECT_EQ(out.ifl, 2) << name;
      continue;
    }
    EXPECT_EQ(lp.status, zarn_test::LpStatus::optimal) << name;
    if (lp.status != zarn_test::LpStatus::optimal) continue;
    ++run.solved;
    EXPECT_EQ(out.ifl, 1) << name;
    EXPECT_LE(constraint_ratio(pb, out.x, o.tol), 1.0) << name;
    EXPECT_NEAR(zarn_test::objective_at(lpp, out.x.data()), lp.objective,
                1e-9 * std::max(1.0, std::fabs(lp.objective)))
        << name;
  }
  return run;
}

}  // namespace solver_test

#endif
