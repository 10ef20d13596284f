// Fixed solves from the held start (a whole number r >= 1 in row 4 of the
// store's first column, driver/held.h: a ridge fit holding all but r
// penalty rows at zero) against the LP optimum (GLPK), and the given x kept
// where the start is not asked for or not formed.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "checks.h"
#include "problems.h"
#include "random_lp.h"
#include "support/call.h"
#include "support/draws.h"
#include "support/lp_oracle.h"

namespace {

using namespace solver_test;
using namespace zarn_test;

// Solves pb from zeroed arrays with `code` in row 3 and `held` in row 4 of
// the store's first column.
Call solve_held(const Problem &pb, const Settings &s, double held, double code = 0.0) {
  Call c(pb, s);
  c.size_buffers(0.0, 0);
  c.path[2] = code;
  c.path[3] = held;
  c.run();
  return c;
}

void expect_at_lp(const Problem &pb, const Settings &o, const Call &out, const std::string &name) {
  const auto lp = solve_lp(lp_of(pb, o.tau, o.lam));
  ASSERT_EQ(lp.status, LpStatus::optimal) << name;
  const double obj = objective_at(lp_of(pb, o.tau, o.lam), out.x.data());
  const double scale = std::max(1.0, std::fabs(lp.objective));
  EXPECT_EQ(out.ifl, 1) << name;
  EXPECT_LE(constraint_ratio(pb, out.x, o.tol), 1.0) << name;
  EXPECT_NEAR(obj, lp.objective, 1e-9 * scale) << name;
  EXPECT_NEAR(out.rqL1n, obj, 1e-9 * scale) << name << ": reported objective";
}

// Penalised and monotone spline fits (the start's own case, B-spline rows
// summing to 1, so that tau moves it), a quantile regression with a ridge
// of difference rows, equalities, and every number of free rows from one
// to all but one, with and without the followed updates.
TEST(HeldStart, ReachesTheLpOptimum) {
  struct Case {
    std::string name;
    std::function<Problem()> make;
    double tau, lam;
  };
  const std::vector<Case> cases = {
      {"penalised spline 400", [] { return penalised_spline(83, 400, 12); }, 0.5, 1.0},
      {"monotone penalised spline 500 tau 0.2",
       [] { return monotone_spline(84, 500, 14, true, false); }, 0.2, 0.5},
      {"monotone penalised spline + equality tau 0.9",
       [] { return monotone_spline(42, 300, 16, true, true); }, 0.9, 2.0},
      {"qr 300x8 + difference penalty", [] {
         Problem pb = quantile_regression(91, 300, 8);
         add_differences(pb, 1, true);
         return pb;
       }, 0.5, 5.0}};
  for (const Case &c : cases) {
    const Problem pb = c.make();
    Settings o;
    o.tau = c.tau;
    o.lam = c.lam;
    for (int held : {1, 3, pb.nl1 - 1})
      for (double code : {0.0, -2.0}) {
        reseed(1);
        const std::string name = c.name + ", " + std::to_string(held) + " free, code " +
                                 std::to_string(code);
        expect_at_lp(pb, o, solve_held(pb, o, held, code), name);
      }
  }
}

// Random small problems of every block kind (penalty rows with nonzero
// right-hand sides among them, where the start is not formed): status 1 at
// the LP optimum, or 2 exactly when the LP is infeasible.
TEST(HeldStart, RandomSmallProblemsAgainstTheLp) {
  const LpRun run = expect_random_problems_at_lp(
      4343, 1000, {.nvars = 5, .nrq = 40, .nl1 = 4, .neqc = 1, .niqc = 3}, false,
      [](const Problem &pb, const Settings &o) { return solve_held(pb, o, 1.0, -2.0); });
  EXPECT_GT(run.solved, 800);
  EXPECT_GT(run.infeasible, 10);
}

// Only a whole number from 1 on asks for the start; 0, fractions, negative
// numbers, NaN and infinity, and a request the start declines (penalty rows
// with a nonzero right-hand side; no more penalty rows than the free count)
// give the walk from the given x bit for bit.
TEST(HeldStart, OtherwiseTheWalkStartsFromTheGivenX) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  Problem pb = monotone_spline(84, 500, 14, true, false);
  Settings o;
  o.lam = 0.5;
  reseed(1);
  const Call base = solve_held(pb, o, nan);
  const auto same = [&](const Call &out, const Call &ref, const std::string &name) {
    EXPECT_EQ(out.x, ref.x) << name;
    EXPECT_EQ(out.ix, ref.ix) << name;
    EXPECT_EQ(out.itot, ref.itot) << name;
  };
  for (double held : {0.0, 0.5, 2.5, -3.0, inf, -inf}) {
    reseed(1);
    same(solve_held(pb, o, held), base, "row 4 = " + std::to_string(held));
  }
  reseed(1);
  same(solve_held(pb, o, pb.nl1), base, "as many free rows as penalty rows");
  reseed(1);
  const Call held = solve_held(pb, o, 3.0);
  EXPECT_NE(held.itot, base.itot) << "the start is formed";

  // More penalty rows to hold than unknowns (second and first differences).
  {
    Problem many = penalised_spline(83, 400, 12);
    add_differences(many, 1, true);
    ASSERT_GE(many.nl1 - 1, many.nvars);
    reseed(1);
    const Call given = solve_held(many, o, nan);
    reseed(1);
    same(solve_held(many, o, 1.0), given, "more rows to hold than unknowns");
  }

  // A penalty row with a nonzero right-hand side.
  pb.f[pb.nrq] = 0.01;
  reseed(1);
  const Call moved = solve_held(pb, o, nan);
  reseed(1);
  same(solve_held(pb, o, 3.0), moved, "nonzero penalty right-hand side");
}

}  // namespace
