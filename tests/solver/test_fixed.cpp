// The solver with fixed tau and lam against the LP optimum (GLPK's exact
// simplex) on a table of generated problems.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "problems.h"
#include "solver_harness.h"

namespace {

using namespace solver_test;
using zarn_test::LpStatus;

struct FixedCase {
  std::string name;
  std::function<Problem()> make;
  double tau, lam;
  // Strongly degenerate problems may end a stage at the iteration limit with
  // an optimal objective (random sides of zero-set rows fail to certify the
  // vertex); status 3 is accepted only for such named cases.
  bool may_hit_limit = false;
};

std::vector<FixedCase> fixed_cases() {
  std::vector<FixedCase> cs;
  for (double tau : {0.0, 0.1, 0.5, 0.75, 1.0})
    cs.push_back({"qr 60x3 tau " + std::to_string(tau),
                  [] { return quantile_regression(11, 60, 3); }, tau, 1.0});
  cs.push_back({"qr 200x5 tau 0.3", [] { return quantile_regression(12, 200, 5); }, 0.3, 1.0});
  cs.push_back({"qr 40x1 tau 0.5", [] { return quantile_regression(13, 40, 1); }, 0.5, 1.0});
  cs.push_back({"qr lam 0 no penalty rows", [] { return quantile_regression(14, 50, 3); }, 0.5,
                0.0});
  for (double lam : {0.01, 0.5, 3.0, 50.0})
    cs.push_back({"penalised spline lam " + std::to_string(lam),
                  [] { return penalised_spline(21, 80, 6); }, 0.5, lam});
  cs.push_back({"penalised spline tau 0.9 lam 1", [] { return penalised_spline(22, 60, 5); },
                0.9, 1.0});
  cs.push_back({"qr + equalities", [] { return with_equalities(quantile_regression(31, 70, 4), 3.0); },
                0.4, 1.0});
  cs.push_back({"monotone spline", [] { return monotone_spline(41, 90, 7, false, false); }, 0.5,
                1.0});
  cs.push_back({"monotone penalised spline + start value",
                [] { return monotone_spline(42, 90, 7, true, true); }, 0.5, 0.3});
  cs.push_back({"monotone spline tau 0.2", [] { return monotone_spline(43, 70, 6, false, true); },
                0.2, 1.0});
  cs.push_back({"integer ties 3 vars", [] { return integer_ties(51, 40, 3); }, 0.5, 1.0, true});
  cs.push_back({"integer ties seed 53 (stage ends at the iteration limit)",
                [] { return integer_ties(53, 40, 3); }, 0.5, 1.0, true});
  cs.push_back({"integer ties seed 55 (stage ends at the iteration limit)",
                [] { return integer_ties(55, 40, 3); }, 0.5, 1.0, true});
  cs.push_back({"integer ties tau 0.25", [] { return integer_ties(52, 30, 2); }, 0.25, 1.0, true});
  cs.push_back({"integer ties + equalities",
                [] { return with_equalities(integer_ties(62, 40, 3), 4.0); }, 0.5, 1.0, true});
  return cs;
}

TEST(SolverFixed, ReachesTheLpOptimumAndMeetsTheConstraints) {
  Options o;
  for (const FixedCase &c : fixed_cases()) {
    const Problem pb = c.make();
    o.tau = c.tau;
    o.lam = c.lam;
    reseed();
    const Outcome out = solve(pb, o);
    const auto lp = zarn_test::solve_lp(lp_of(pb, c.tau, c.lam));
    ASSERT_EQ(lp.status, LpStatus::optimal) << c.name;
    const double obj = zarn_test::objective_at(lp_of(pb, c.tau, c.lam), out.x.data());
    const double scale = std::max(1.0, std::fabs(lp.objective));
    if (c.may_hit_limit)
      EXPECT_TRUE(out.ifl == 1 || out.ifl == 3) << c.name << ": ifl " << out.ifl;
    else
      EXPECT_EQ(out.ifl, 1) << c.name;
    EXPECT_LE(constraint_ratio(pb, out.x, o.tol), 1.0) << c.name;
    EXPECT_NEAR(obj, lp.objective, 1e-9 * scale) << c.name;
    EXPECT_NEAR(out.rqL1n, obj, 1e-9 * scale) << c.name << ": reported objective";
    EXPECT_EQ(out.npt, 1) << c.name;
    EXPECT_GE(out.nfix, 0) << c.name;
    EXPECT_LE(out.nfix, out.nact) << c.name;
    // Fixed mode returns the penalty columns scaled by lam.
    for (int i = pb.nrq; i < pb.nrq + pb.nl1; ++i)
      for (int j = 0; j < pb.ld(); ++j)
        ASSERT_EQ(out.e[i * pb.ld() + j], c.lam * pb.e[i * pb.ld() + j]) << c.name;
  }
}

TEST(SolverFixed, InfeasibleConstraintsGiveTwo) {
  const std::vector<std::pair<std::string, Problem>> cases = {
      {"qr + contradictory inequalities", with_infeasible_rows(quantile_regression(61, 30, 2))},
      {"monotone spline + contradictory", with_infeasible_rows(monotone_spline(62, 40, 4, false, false))},
  };
  for (const auto &[name, pb] : cases) {
    ASSERT_EQ(zarn_test::solve_lp(lp_of(pb, 0.5, 1.0)).status, LpStatus::infeasible) << name;
    reseed();
    const Outcome out = solve(pb, Options{});
    EXPECT_EQ(out.ifl, 2) << name;
  }
}

// The second entry forwards everything: same results from the same draws,
// and the counters land in the pair.
TEST(SolverFixed, SecondEntryForwards) {
  const Problem pb = penalised_spline(71, 50, 5);
  Options o;
  o.tau = 0.3;
  o.lam = 2.0;
  reseed();
  const Outcome a = solve(pb, o);
  o.via_drqssbc = true;
  reseed();
  const Outcome b = solve(pb, o);
  EXPECT_EQ(a.ifl, b.ifl);
  EXPECT_EQ(a.x, b.x);
  EXPECT_EQ(a.ix, b.ix);
  EXPECT_EQ(a.icyc, b.icyc);
  EXPECT_EQ(a.itot, b.itot);
  EXPECT_EQ(a.nfix, b.nfix);
  EXPECT_GT(b.itot, 0);
}

}  // namespace
