// Fixed solves whose updates follow the steps (code -2 in row 3 of the
// store's first column, iteration/follow.h; their step searches pass the
// breakpoints by selection, iteration/step.h) against the LP optimum
// (GLPK), and the default walk untouched by any other entry there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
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

constexpr double follow_code = -2.0;

// Solves pb from zeroed arrays with `code` in row 3 of the store's first
// column.
Call solve_with_code(const Problem &pb, const Settings &s, double code) {
  Call c(pb, s);
  c.size_buffers(0.0, 0);
  c.path[2] = code;
  c.run();
  return c;
}

// A quantile regression of nrq rows and, as two more fidelity rows, the
// sums of its odd and of its even rows with right-hand sides moved far
// above and below (as a reduction globs the rows beyond its band): their
// terms are linear near the optimum and make the objective's value some
// 10^5 times what the walk can change.
Problem with_far_rows(unsigned seed, int nrq, int nvars, double scale = 1e4) {
  const Problem base = quantile_regression(seed, nrq, nvars);
  Problem pb;
  pb.nvars = nvars;
  pb.nrq = nrq + 2;
  for (int i = 1; i <= nrq; ++i) {
    std::vector<double> a(base.col(i), base.col(i) + nvars);
    pb.add_row(a, base.f[i - 1]);
  }
  for (int side : {1, 0}) {
    std::vector<double> a(nvars, 0.0);
    double f = 0.0;
    for (int i = 1; i <= nrq; ++i) {
      if (i % 2 != side) continue;
      for (int j = 0; j < nvars; ++j) a[j] += base.col(i)[j];
      f += base.f[i - 1];
    }
    double norm = 0.0;
    for (double v : a) norm += std::fabs(v);
    const double far = scale * (1.0 + std::fabs(f) + norm);
    pb.add_row(a, side == 1 ? f + far : f - far);
  }
  return pb;
}

struct Case {
  std::string name;
  std::function<Problem()> make;
  double tau, lam;
  int min_iterations;  // walks long enough to pass over the rows again
  int max_iterations = 0;  // where positive, a bound on the walk
};

std::vector<Case> cases() {
  std::vector<Case> cs;
  for (double tau : {0.1, 0.5, 0.9})
    cs.push_back({"qr 600x12 tau " + std::to_string(tau),
                  [] { return quantile_regression(81, 600, 12); }, tau, 1.0, tau < 0.9 ? 33 : 0});
  // Progress is judged against the walk's own decrease: by the size of the
  // function, every step here would look like a stall (the default walk
  // takes some 1000 iterations, resolving vertices that are none).
  cs.push_back({"qr 2000x30 + far rows",
                [] { return with_far_rows(86, 2000, 30, 1e8); }, 0.5, 1.0, 33, 15 * 30});
  cs.push_back({"qr 60x3 tau 0", [] { return quantile_regression(11, 60, 3); }, 0.0, 1.0, 0});
  cs.push_back({"qr 300x8 + equalities",
                [] { return with_equalities(quantile_regression(82, 300, 8), 3.0); }, 0.4, 1.0,
                0});
  for (double lam : {0.05, 1.0, 20.0})
    cs.push_back({"penalised spline 400 lam " + std::to_string(lam),
                  [] { return penalised_spline(83, 400, 12); }, 0.5, lam, 0});
  cs.push_back({"monotone penalised spline 500", [] { return monotone_spline(84, 500, 14, true, false); },
                0.5, 0.5, 33});
  cs.push_back({"monotone spline + start value", [] { return monotone_spline(42, 90, 7, true, true); },
                0.5, 0.3, 0});
  cs.push_back({"monotone spline tau 0.2", [] { return monotone_spline(43, 70, 6, false, true); },
                0.2, 1.0, 0});
  cs.push_back({"integer ties 3 vars", [] { return integer_ties(51, 40, 3); }, 0.5, 1.0, 0});
  cs.push_back({"integer ties 200 4 vars", [] { return integer_ties(85, 200, 4); }, 0.5, 1.0, 0});
  // Few columns and many rows: the first steps pass hundreds of
  // breakpoints, and with integer data many of them share a key.
  cs.push_back({"qr 3000x2 tau 0.3", [] { return quantile_regression(87, 3000, 2); }, 0.3, 1.0, 0});
  cs.push_back({"integer ties 3000 2 vars", [] { return integer_ties(88, 3000, 2); }, 0.5, 1.0, 0});
  cs.push_back({"integer ties 1000 1 var", [] { return integer_ties(89, 1000, 1); }, 0.7, 1.0, 0});
  cs.push_back({"integer ties + equalities",
                [] { return with_equalities(integer_ties(62, 40, 3), 4.0); }, 0.5, 1.0, 0});
  return cs;
}

TEST(FollowedSteps, ReachTheLpOptimumAndMeetTheConstraints) {
  for (const Case &c : cases()) {
    const Problem pb = c.make();
    Settings o;
    o.tau = c.tau;
    o.lam = c.lam;
    reseed(1);
    const Call out = solve_with_code(pb, o, follow_code);
    const auto lp = solve_lp(lp_of(pb, c.tau, c.lam));
    ASSERT_EQ(lp.status, LpStatus::optimal) << c.name;
    const double obj = objective_at(lp_of(pb, c.tau, c.lam), out.x.data());
    const double scale = std::max(1.0, std::fabs(lp.objective));
    EXPECT_EQ(out.ifl, 1) << c.name;
    EXPECT_LE(constraint_ratio(pb, out.x, o.tol), 1.0) << c.name;
    EXPECT_NEAR(obj, lp.objective, 1e-9 * scale) << c.name;
    EXPECT_NEAR(out.rqL1n, obj, 1e-9 * scale) << c.name << ": reported objective";
    EXPECT_GE(out.itot, c.min_iterations) << c.name;
    if (c.max_iterations > 0) {
      EXPECT_LE(out.itot, c.max_iterations) << c.name;
    }
    // The residuals handed back are those of x.
    for (int i = 0; i < pb.m(); ++i) {
      double r = -pb.f[i];
      for (int j = 0; j < pb.nvars; ++j) r += out.e[i * pb.ld() + j] * out.x[j];
      ASSERT_NEAR(out.res[i], r, 1e-9 * (1.0 + std::fabs(pb.f[i]))) << c.name << " row " << i;
    }
  }
}

// Random small problems of every block kind: status 1 at the LP optimum,
// or 2 exactly when the LP is infeasible.
TEST(FollowedSteps, RandomSmallProblemsAgainstTheLp) {
  const LpRun run = expect_random_problems_at_lp(
      4242, 1500, {.nvars = 5, .nrq = 40, .nl1 = 3, .neqc = 1, .niqc = 3}, false,
      [](const Problem &pb, const Settings &o) { return solve_with_code(pb, o, follow_code); });
  EXPECT_GT(run.solved, 1200);
  EXPECT_GT(run.infeasible, 20);
}

// Only the code -2 changes the walk: NaN (the host's empty store), 0 and
// the warm path's -1 (a fixed solve has no path to warm) give the default
// walk bit for bit.
TEST(FollowedSteps, OtherEntriesKeepTheDefaultWalk) {
  const Problem pb = monotone_spline(84, 500, 14, true, false);
  Settings o;
  o.lam = 0.5;
  reseed(1);
  const Call base = solve_with_code(pb, o, 0.0);
  for (double code : {std::numeric_limits<double>::quiet_NaN(), -1.0, 2.0}) {
    reseed(1);
    const Call out = solve_with_code(pb, o, code);
    EXPECT_EQ(out.x, base.x) << code;
    EXPECT_EQ(out.res, base.res) << code;
    EXPECT_EQ(out.ix, base.ix) << code;
    EXPECT_EQ(out.itot, base.itot) << code;
  }
}

}  // namespace
