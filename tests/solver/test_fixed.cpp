// The solver with fixed tau and lam against the LP optimum (GLPK's exact
// simplex) on a table of generated problems.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <functional>
#include <string>
#include <vector>

#include "checks.h"
#include "random_lp.h"
#include "problems.h"
#include "support/call.h"
#include "support/draws.h"
#include "support/lp_oracle.h"

namespace {

using namespace solver_test;
using namespace zarn_test;
using zarn_test::LpStatus;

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
  cs.push_back({"integer ties 3 vars", [] { return integer_ties(51, 40, 3); }, 0.5, 1.0});
  cs.push_back({"integer ties seed 53",
                [] { return integer_ties(53, 40, 3); }, 0.5, 1.0});
  cs.push_back({"integer ties seed 55",
                [] { return integer_ties(55, 40, 3); }, 0.5, 1.0});
  cs.push_back({"integer ties tau 0.25", [] { return integer_ties(52, 30, 2); }, 0.25, 1.0});
  cs.push_back({"integer ties + equalities",
                [] { return with_equalities(integer_ties(62, 40, 3), 4.0); }, 0.5, 1.0});
  return cs;
}

TEST(SolverFixed, ReachesTheLpOptimumAndMeetsTheConstraints) {
  Settings o;
  for (const FixedCase &c : fixed_cases()) {
    const Problem pb = c.make();
    o.tau = c.tau;
    o.lam = c.lam;
    reseed(1);
    const Call out = solve(pb, o);
    const auto lp = zarn_test::solve_lp(lp_of(pb, c.tau, c.lam));
    ASSERT_EQ(lp.status, LpStatus::optimal) << c.name;
    const double obj = zarn_test::objective_at(lp_of(pb, c.tau, c.lam), out.x.data());
    const double scale = std::max(1.0, std::fabs(lp.objective));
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
    reseed(1);
    const Call out = solve(pb, Settings{});
    EXPECT_EQ(out.ifl, 2) << name;
  }
}

// Random small problems of every block kind, continuous or integer data:
// status 1 at the LP optimum, or 2 exactly when the LP is infeasible.
TEST(SolverFixed, RandomSmallProblemsAgainstTheLp) {
  const LpRun run = expect_random_problems_at_lp(
      777, 3000, {.nvars = 4, .nrq = 15, .nl1 = 2, .neqc = 1, .niqc = 3}, true,
      [](const Problem &pb, const Settings &o) { return solve(pb, o); });
  EXPECT_GT(run.solved, 2500);
  EXPECT_GT(run.infeasible, 100);
}

// Feasible problems whose fresh start fits every objective row exactly while
// a constraint is violated: the release that meets the constraint must be
// taken although no objective row is off zero (status 1 at the optimum, not
// status 2 after every penalty stage meets the same point).
TEST(SolverFixed, FittedObjectiveRowsDoNotBlockTheConstraints) {
  struct Repro {
    std::string name;
    Problem pb;
    double tau, lam;
  };
  std::vector<Repro> cases;
  {
    // min 2 tau |2x|-loss, x = -1 forced by -2x = 2, x <= 1.5, x <= 0.
    Problem pb;
    pb.nvars = 1;
    pb.nrq = 1;
    pb.neqc = 1;
    pb.niqc = 3;
    for (auto [a, f] : std::vector<std::pair<double, double>>{{2, 0}, {-2, 2}, {-2, -3}, {-1, 0}, {-1, 0}})
      pb.add_row({a}, f);
    cases.push_back({"one fidelity row, x fixed by an equality", pb, 0.2, 1.0});
  }
  {
    Problem pb;
    pb.nvars = 1;
    pb.nrq = 1;
    pb.niqc = 2;
    pb.add_row({-1.3247068134715994}, -1.724950349521938);
    pb.add_row({0.28924750636333496}, -0.1635916554085998);
    pb.add_row({-0.13977139662141319}, -0.086543721862866504);
    cases.push_back({"one fidelity row, two inequalities", pb, 0.5, 0.1});
  }
  {
    // Both fidelity rows (1, 1) x = 0 and (1, 2) x = 0 met at x = 0, the
    // equality (1, 1) x = 1 violated there; optimum x = (2, -1), objective 1.
    Problem pb;
    pb.nvars = 2;
    pb.nrq = 2;
    pb.neqc = 1;
    pb.add_row({1, 1}, 0);
    pb.add_row({1, 2}, 0);
    pb.add_row({1, 1}, 1);
    cases.push_back({"two fitted rows, one equality", pb, 0.5, 1.0});
    Problem iq = pb;
    iq.neqc = 0;
    iq.niqc = 1;
    cases.push_back({"two fitted rows, one inequality", iq, 0.5, 1.0});
  }
  for (const Repro &c : cases) {
    Settings o;
    o.tau = c.tau;
    o.lam = c.lam;
    reseed(1);
    const Call out = solve(c.pb, o);
    const auto lp = zarn_test::solve_lp(lp_of(c.pb, c.tau, c.lam));
    ASSERT_EQ(lp.status, LpStatus::optimal) << c.name;
    EXPECT_EQ(out.ifl, 1) << c.name;
    EXPECT_NEAR(zarn_test::objective_at(lp_of(c.pb, c.tau, c.lam), out.x.data()), lp.objective,
                1e-9 * std::max(1.0, lp.objective))
        << c.name;
  }
}

// The unknown x2 enters only the first fidelity row, whose negative
// residual costs nothing at tau = 0: a zero-cost ray.  The constraints admit
// no x (the LP is infeasible).  With some generator states the solver steps
// about 2e16 along that ray; the rounding-level components of the direction
// then move the active rows off zero by O(1) while their res stays 0.  The
// optimality test recomputes the active constraint rows' residuals from x,
// so the stage ends with 2 and the call reports the infeasibility instead of
// status 1 with equality and inequality rows violated.
TEST(SolverFixed, StepAlongAZeroCostRayDoesNotHideTheViolatedRows) {
  Problem pb{.name = "zero-cost ray", .nrq = 2, .neqc = 2, .niqc = 2, .nvars = 4, .lde = 5};
  pb.e = {-0.1501836668673216, -0.35401637465090896, -0.21341283900628327, 1, 0,
          1, 0, 1, 1, 1,
          1, 0, 2.7131356129713025, -2.5015603813846279, 3.8238607044820938,
          4.8876554479216336, -0.0, -1.0372685602713878, 1.3838317939874201, 1,
          -1, 0, -0.0061361924679947267, 1, 2.055185511358991,
          -1, 0, -4.6793727126459803, 2.1792235141065674, 1};
  pb.f = {-1, 0.17952798928783043, -0.0, 4.130198897640156, 1, -0.12815546562613522};
  pb.x = {0, 0, 0, 1};
  ASSERT_EQ(zarn_test::solve_lp(lp_of(pb, 0.0, 1.0)).status, LpStatus::infeasible);
  Settings o;
  o.tau = 0.0;
  o.maxit = 50;
  reseed(11);
  const Call out = solve(pb, o);
  EXPECT_EQ(out.ifl, 2);
  if (out.ifl == 1) {
    EXPECT_LE(constraint_ratio(pb, out.x, o.tol), 1.0) << "status 1 with a violated row";
  }
}

// The second entry forwards everything: same results from the same draws,
// and the counters land in the pair.
TEST(SolverFixed, SecondEntryForwards) {
  const Problem pb = penalised_spline(71, 50, 5);
  Settings o;
  o.tau = 0.3;
  o.lam = 2.0;
  reseed(1);
  const Call a = solve(pb, o);
  o.via_drqssbc = true;
  reseed(1);
  const Call b = solve(pb, o);
  EXPECT_EQ(a.ifl, b.ifl);
  EXPECT_EQ(a.x, b.x);
  EXPECT_EQ(a.ix, b.ix);
  EXPECT_EQ(a.icyc, b.icyc);
  EXPECT_EQ(a.itot, b.itot);
  EXPECT_EQ(a.nfix, b.nfix);
  EXPECT_GT(b.itot, 0);
}

}  // namespace
