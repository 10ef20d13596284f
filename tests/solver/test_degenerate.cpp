// Degenerate problems: more rows at zero at the optimum than there are
// unknowns.  Ties in the data, duplicated rows, shape rows with the penalty
// rows that are differences of them, pointwise rows at a knot, equality
// rows.  Each must end with status 1 at the LP optimum, in a number of
// iterations of the order of the problem's size, not at the iteration limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "checks.h"
#include "problems.h"
#include "support/call.h"
#include "support/draws.h"
#include "support/lp_oracle.h"

namespace {

using namespace solver_test;
using namespace zarn_test;

// Integer data as users have them: x in 1..5, y = round(10 u); an intercept,
// x and, with quadratic, x^2.
Problem tied_integers(unsigned seed, int n, bool quadratic) {
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int> cov(1, 5);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  Problem pb;
  pb.name = "tied integers n " + std::to_string(n) + (quadratic ? " quadratic" : "");
  pb.nvars = quadratic ? 3 : 2;
  pb.nrq = n;
  for (int i = 0; i < n; ++i) {
    const double x = cov(gen);
    std::vector<double> a{1.0, x};
    if (quadratic) a.push_back(x * x);
    pb.add_row(a, std::round(10.0 * u(gen)));
  }
  return pb;
}

// Every fidelity row three times.
Problem duplicated(Problem pb) {
  Problem out = pb;
  out.name += " duplicated";
  out.e.clear();
  out.f.clear();
  out.nrq = 0;
  for (int i = 0; i < pb.nrq; ++i)
    for (int r = 0; r < 3; ++r) {
      out.add_row(std::vector<double>(pb.e.begin() + i * pb.ld(), pb.e.begin() + (i + 1) * pb.ld()),
                  pb.f[i]);
      ++out.nrq;
    }
  return out;
}

// A spline fit to a target that the shape cannot follow, so that many shape
// rows bind: a sine is forced monotone or convex.
Problem shaped_spline(const std::string &shape, unsigned seed, int n, int nint) {
  Problem pb = spline_fit(shape + " spline", seed, n, nint, false);
  if (shape == "increasing") {
    add_differences(pb, 2, true);
    add_differences(pb, 1, false);
  } else if (shape == "convex") {
    add_differences(pb, 3, true);
    add_differences(pb, 2, false);
  } else {  // concave and increasing
    add_differences(pb, 3, true);
    add_differences(pb, 2, false, -1.0);
    add_differences(pb, 1, false);
  }
  return pb;
}

// A pointwise equality at an interior knot, on a monotone spline fit.
Problem pointwise_at_knot(unsigned seed, int n, int nint) {
  const SplineDesign sd(nint);
  Problem pb = spline_fit("pointwise at a knot", seed, n, nint, true);
  add_differences(pb, 2, true);
  // The equality row goes before the inequality rows.
  pb.add_row(sd.rows({0.5})[0], 1.0);
  pb.neqc = 1;
  add_differences(pb, 1, false);
  return pb;
}

// One unknown, 13 equal fidelity rows and three penalty rows: every point
// fits all fidelity rows at once.
Problem exact_fit_case() {
  Problem pb;
  pb.name = "13 equal rows, three penalty rows";
  pb.nvars = 1;
  pb.nrq = 13;
  for (int i = 0; i < 13; ++i) pb.add_row({1.0}, 0.0866);
  const double a[3] = {-0.12, 0.37, 1.19}, b[3] = {0.0, 0.76, 1.85};
  for (int i = 0; i < 3; ++i) pb.add_row({a[i]}, b[i]);
  pb.nl1 = 3;
  return pb;
}

std::vector<FixedCase> cases() {
  std::vector<FixedCase> cs;
  for (int n : {200, 1000})
    for (bool q : {false, true})
      cs.push_back({"", [n, q] { return tied_integers(7 + n, n, q); }, 0.5, 0.0});
  cs.push_back({"", [] { return tied_integers(3, 500, false); }, 0.1, 0.0});
  cs.push_back({"", [] { return tied_integers(4, 500, true); }, 0.9, 0.0});
  cs.push_back({"", [] { return duplicated(quantile_regression(5, 60, 3)); }, 0.5, 0.0});
  cs.push_back({"", [] { return integer_ties(51, 200, 3); }, 0.5, 1.0});
  cs.push_back({"", [] { return with_equalities(integer_ties(62, 200, 3), 4.0); }, 0.5, 1.0});
  for (const std::string shape : {"increasing", "convex", "concave increasing"})
    for (double tau : {0.1, 0.5, 0.75})
      cs.push_back({"", [shape] { return shaped_spline(shape, 91, 120, 12); }, tau, 1.0});
  cs.push_back({"", [] { return shaped_spline("increasing", 92, 400, 47); }, 0.5, 0.5});
  cs.push_back({"", [] { return pointwise_at_knot(93, 150, 8); }, 0.5, 1.0});
  cs.push_back({"", exact_fit_case, 0.732, 4.6});
  return cs;
}

TEST(SolverDegenerate, EveryFamilyEndsOptimalAtTheLpOptimum) {
  for (const FixedCase &c : cases()) {
    const Problem pb = c.make();
    const std::string name = pb.name + " tau " + std::to_string(c.tau);
    Settings o;
    o.tau = c.tau;
    o.lam = c.lam;
    o.maxit = 100000;
    for (int seed : {1, 2, 3}) {
      reseed(seed);
      const Call out = solve(pb, o);
      const auto lpp = lp_of(pb, c.tau, c.lam);
      const auto lp = solve_lp(lpp);
      ASSERT_EQ(lp.status, LpStatus::optimal) << name;
      const double obj = objective_at(lpp, out.x.data());
      EXPECT_EQ(out.ifl, 1) << name << " seed " << seed;
      EXPECT_LE(constraint_ratio(pb, out.x, o.tol), 1.0) << name;
      EXPECT_NEAR(obj, lp.objective, 1e-9 * std::max(1.0, std::fabs(lp.objective)))
          << name << " seed " << seed;
      // Of the order of the problem's size: a stalled walk runs to maxit.
      EXPECT_LT(out.itot, 4 * (pb.m() + 50)) << name << " seed " << seed;
    }
  }
}

// Paths through degenerate points: every stored column optimal at its
// parameter, the lam path down to its lower end, the tau path over [0, 1].
TEST(SolverDegenerate, PathsStayOptimalAndReachTheirEnds) {
  struct PathCase {
    Problem pb;
    bool lam_moves;
  };
  const std::vector<PathCase> cases = {
      {shaped_spline("increasing", 94, 150, 12), true},
      {shaped_spline("convex", 95, 150, 12), true},
      {tied_integers(96, 200, false), false},
      {duplicated(quantile_regression(97, 40, 2)), false},
  };
  for (const PathCase &c : cases) {
    Settings o;
    o.tau = c.lam_moves ? 0.5 : -1.0;
    o.lam = c.lam_moves ? -1.0 : 0.0;
    o.lam0 = 20.0;
    o.tau0 = 0.0;
    o.eps = 1e-3;
    o.nptmx = 2000;
    o.maxit = 100000;
    reseed(1);
    const Call out = solve(c.pb, o);
    const std::string name = c.pb.name + (c.lam_moves ? " lam path" : " tau path");
    ASSERT_EQ(out.ifl, 1) << name;
    // A tau path's end columns (tau = 0 and 1) are labels, not solved points.
    // (A point may hold over the whole range: the increasing spline's fit
    // at lam0 is optimal down to eps.)
    const int first = c.lam_moves ? 1 : 2, last = c.lam_moves ? out.npt : out.npt - 1;
    EXPECT_GE(last, first) << name;
    for (int col = first; col <= last; ++col) expect_optimal_at(c.pb, out, col, name);
    if (c.lam_moves)
      EXPECT_EQ(out.path_at(2, out.npt), o.eps) << name;
    else
      EXPECT_EQ(out.path_at(1, out.npt), 1.0) << name;
  }
}

// Random integer problems with up to 40 fidelity rows, penalty rows with
// zero right-hand sides, equality and inequality rows: degenerate vertices
// almost everywhere.  Status 1 at the LP optimum with the constraints met,
// or 2 exactly when the LP is infeasible; never the iteration limit.
TEST(SolverDegenerate, RandomIntegerProblemsAgainstTheLp) {
  std::mt19937 gen(4242);
  auto pick = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(gen); };
  int infeasible = 0;
  for (int t = 0; t < 6000; ++t) {
    Problem pb;
    draw_blocks(pb, pick, {.nvars = 6, .nrq = 40, .nl1 = 6, .neqc = 2, .niqc = 6});
    for (int i = 0; i < pb.m(); ++i) {
      std::vector<double> a(pb.nvars);
      for (double &v : a) v = pick(-2, 2);
      if (std::all_of(a.begin(), a.end(), [](double v) { return v == 0.0; })) a[0] = 1.0;
      double f = pick(-3, 3);
      if (i >= pb.nrq && i < pb.nrq + pb.nl1 && pick(0, 1)) f = 0.0;
      pb.add_row(a, f);
    }
    Settings o;
    o.tau = std::vector<double>{0.0, 0.2, 0.5, 0.9, 1.0}[pick(0, 4)];
    o.lam = std::vector<double>{0.1, 1.0, 10.0}[pick(0, 2)];
    o.maxit = 100000;
    reseed(t + 1);
    const Call out = solve(pb, o);
    const auto lpp = lp_of(pb, o.tau, o.lam);
    const auto lp = solve_lp(lpp);
    const std::string name = "random integer problem " + std::to_string(t);
    if (lp.status == LpStatus::infeasible) {
      ++infeasible;
      EXPECT_EQ(out.ifl, 2) << name;
      continue;
    }
    ASSERT_EQ(lp.status, LpStatus::optimal) << name;
    EXPECT_EQ(out.ifl, 1) << name;
    EXPECT_NEAR(objective_at(lpp, out.x.data()), lp.objective,
                1e-9 * std::max(1.0, std::fabs(lp.objective)))
        << name;
    EXPECT_LE(constraint_ratio(pb, out.x, o.tol), 1.0) << name;
  }
  EXPECT_GT(infeasible, 300);
}

}  // namespace

namespace {

// A lasso whose 34 fidelity rows repeat 7 distinct integer rows, with 30
// unknowns and one penalty row per unknown: many penalty rows at zero,
// each of a single coefficient, whose residual a test relative to its own
// scale never calls zero.  Fixed solves reach the LP optimum with status 1
// in a number of iterations within 10 times that of a lasso of the same
// size on distinct continuous rows; lambda paths end with status 1.
Problem repeated_lasso(unsigned seed, bool distinct) {
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int> coef(-2, 2), pick(0, 6), noise(-1, 1);
  std::normal_distribution<double> z(0.0, 1.0);
  std::vector<std::vector<double>> base(7, std::vector<double>(30));
  for (auto &r : base)
    for (double &v : r) v = coef(gen);
  std::vector<double> beta(30);
  for (double &b : beta) b = coef(gen);
  Problem pb;
  pb.name = std::string(distinct ? "lasso on distinct rows" : "lasso on 7 repeated rows") +
            " seed " + std::to_string(seed);
  pb.nvars = 30;
  pb.nrq = 34;
  for (int i = 0; i < 34; ++i) {
    std::vector<double> a = base[pick(gen)];
    if (distinct)
      for (double &v : a) v = z(gen);
    double y = noise(gen);
    for (int j = 0; j < 30; ++j) y += a[j] * beta[j];
    pb.add_row(a, y);
  }
  for (int j = 0; j < 30; ++j) {
    std::vector<double> a(30, 0.0);
    a[j] = 1.0;
    pb.add_row(a, 0.0);
  }
  pb.nl1 = 30;
  return pb;
}

TEST(SolverDegenerate, RepeatedRowLassoEndsAtTheOptimum) {
  for (unsigned seed = 1; seed <= 20; ++seed) {
    Settings o;
    o.tau = 0.78;
    o.lam = 1.0;
    o.maxit = INT_MAX;  // the walk ends by its own bound
    reseed(seed);
    const Call plain = solve(repeated_lasso(seed, true), o);
    ASSERT_EQ(plain.ifl, 1);
    const Problem pb = repeated_lasso(seed, false);
    reseed(seed);
    const Call out = solve(pb, o);
    const auto lpp = lp_of(pb, o.tau, o.lam);
    const auto lp = solve_lp(lpp);
    ASSERT_EQ(lp.status, LpStatus::optimal) << pb.name;
    EXPECT_EQ(out.ifl, 1) << pb.name;
    EXPECT_NEAR(objective_at(lpp, out.x.data()), lp.objective,
                1e-9 * std::max(1.0, lp.objective))
        << pb.name;
    EXPECT_LE(out.itot, 10 * plain.itot) << pb.name;
    if (seed > 4) continue;
    reseed(seed);
    const Call path = solve(pb, zarn_test::lam_path(0.78, 5.0, 2000));
    ASSERT_EQ(path.ifl, 1) << pb.name << " lam path";
    for (int col = 1; col <= path.npt; ++col) expect_optimal_at(pb, path, col, pb.name);
  }
}

}  // namespace
