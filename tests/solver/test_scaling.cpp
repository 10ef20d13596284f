// The solver's decisions in the units of the data.  Multiplying f (and with
// it x and every residual) by a power of two must change no decision: the
// same route, the same active set, x scaled exactly.  Multiplying a column
// of e, or lam, or starting far away may change the route, never the
// verdict: status 1 only at the LP optimum.  Also: sizes whose sums pass
// the int range, and the margin eps of a tau path, are refused at the door.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "checks.h"
#include "problems.h"
#include "support/call.h"
#include "support/draws.h"
#include "support/lp_oracle.h"
#include "support/problems.h"

namespace {

using namespace solver_test;
using namespace zarn_test;

// Coefficient j (1-based) of every row multiplied by s, the start divided.
Problem column_scaled(Problem pb, int j, double s) {
  for (int i = 1; i <= pb.m(); ++i) pb.at(j, i) *= s;
  if (!pb.x.empty()) pb.x[j - 1] /= s;
  return pb;
}

// f and the start multiplied by s.
Problem f_scaled(Problem pb, double s) {
  for (double &v : pb.f) v *= s;
  for (double &v : pb.x) v *= s;
  return pb;
}

struct Seeded {
  std::string name;
  Problem pb;
};

// A few seeded problems: plain regressions, one with equality rows, a
// penalised spline and a monotone penalised spline with a start value.
std::vector<Seeded> seeded_problems() {
  return {
      {"regression 50 x 2", gaussian_rows(50, 2, 1, [](int j) { return 1.0 + j; })},
      {"regression 80 x 4", gaussian_rows(80, 4, 7, [](int j) { return 1.0 + j; })},
      {"regression + equalities", with_equalities(quantile_regression(31, 70, 4), 3.0)},
      {"penalised spline", penalised_spline(21, 80, 6)},
      {"monotone penalised spline", monotone_spline(42, 90, 7, true, true)},
  };
}

struct Scaling {
  std::string name;
  std::function<Problem(const Problem &)> apply;
  double lam = 1.0;
};

// The rounding an objective carries when it is evaluated in double at x:
// 2^-46 (64 units in the last place) of each objective row's scale.  It is
// far below 1e-9 of the objective unless the rows are of very different
// sizes, as lam = 2^40 makes them: a penalty row's residual, 2^40 D x, then
// carries about 2^40 eps |x| whatever method computed x.
double objective_rounding(const Problem &pb, const std::vector<double> &x, double lam) {
  double r = 0.0;
  for (int i = 1; i <= pb.nrq + pb.nl1; ++i) r += std::ldexp(pb.row_scale(i, x, lam), -46);
  return r;
}

// Solves pb at (tau 1/2, lam) and checks status 1 at the LP optimum, with
// the constraint rows met.
Call expect_optimal(const Problem &pb, double lam, const std::string &name) {
  Settings o;
  o.lam = lam;
  reseed(1);
  Call out = solve(pb, o);
  const LpProblem lpp = lp_of(pb, 0.5, lam);
  const LpResult lp = solve_lp(lpp);
  EXPECT_EQ(lp.status, LpStatus::optimal) << name;
  EXPECT_EQ(out.ifl, 1) << name;
  if (lp.status != LpStatus::optimal) return out;
  const double obj = objective_at(lpp, out.x.data());
  EXPECT_NEAR(obj, lp.objective, 1e-9 * std::fabs(lp.objective) + objective_rounding(pb, out.x, lam))
      << name;
  EXPECT_LE(constraint_ratio(pb, out.x, o.tol), 1.0) << name;
  return out;
}

void run_table(const std::vector<Scaling> &scalings) {
  for (const Seeded &s : seeded_problems()) {
    for (const Scaling &sc : scalings) {
      const std::string name = s.name + ", " + sc.name;
      expect_optimal(sc.apply(s.pb), sc.lam, name);
    }
  }
}

TEST(Scaling, ColumnsAndFReachTheLpOptimum) {
  std::vector<Scaling> scalings;
  for (int j = 1; j <= 9; ++j)
    for (int k : {-20, 20})
      scalings.push_back({"column " + std::to_string(j) + " by 2^" + std::to_string(k),
                          [j, k](const Problem &pb) {
                            return j <= pb.nvars ? column_scaled(pb, j, std::ldexp(1.0, k)) : pb;
                          }});
  for (int k : {-30, 30, -100, 100})
    scalings.push_back({"f by 2^" + std::to_string(k),
                        [k](const Problem &pb) { return f_scaled(pb, std::ldexp(1.0, k)); }});
  run_table(scalings);
}

// Multiplying f by a power of two multiplies x and every residual by it:
// the iteration takes the same decisions, in the same order, and x comes
// out scaled exactly.
TEST(Scaling, FTimesAPowerOfTwoChangesNoDecision) {
  for (const Seeded &s : seeded_problems()) {
    Settings o;
    reseed(1);
    const Call base = solve(s.pb, o);
    for (int k : {-30, 30, -100, 100}) {
      const double c = std::ldexp(1.0, k);
      const std::string name = s.name + ", f by 2^" + std::to_string(k);
      reseed(1);
      const Call out = solve(f_scaled(s.pb, c), o);
      EXPECT_EQ(out.ifl, base.ifl) << name;
      EXPECT_EQ(out.itot, base.itot) << name;
      EXPECT_EQ(out.nact, base.nact) << name;
      EXPECT_EQ(out.ix, base.ix) << name;
      for (int j = 0; j < s.pb.nvars; ++j)
        EXPECT_EQ(out.x[j], c * base.x[j]) << name << ", x" << j + 1;
      EXPECT_EQ(out.rqL1n, c * base.rqL1n) << name;
    }
  }
}

// The regression y = 1 + 2 t + noise on 50 seeded points, as a host would
// pass it: design (1, t), response y.
Problem line_fit() {
  return gaussian_rows(50, 2, 1, [](int j) { return j == 0 ? 1.0 : 2.0; });
}

// Design and response times 1e-100: the rates along dir would be near
// 1e-200, below what the breakpoint guard takes for a rate; the fixed solve
// equilibrates the unknowns first.
TEST(Scaling, DesignAndResponseTimes1em100) {
  Problem pb = f_scaled(line_fit(), 1e-100);
  for (double &v : pb.e) v *= 1e-100;
  expect_optimal(pb, 1.0, "design and response times 1e-100");
}

// One column 2^40 times the others: unequilibrated, the independence test
// of a zero row against the active rows adds the columns' norms, so a row
// that differs only in the small column is taken as dependent.
TEST(Scaling, OneColumnTimes2To40) {
  std::vector<Scaling> scalings;
  for (int j = 1; j <= 2; ++j)
    scalings.push_back({"column " + std::to_string(j) + " by 2^40", [j](const Problem &pb) {
                          return column_scaled(pb, j, std::ldexp(1.0, 40));
                        }});
  run_table(scalings);
}

// A start at 1e51: the zero test, relative to |e(j,i) x(j)|, is coarse
// there, and rows taken as zero early are held at zero to the end unless
// the final verdict looks at their residuals from x.
TEST(Scaling, FarStart) {
  run_table({{"start (1e51, -1e51, 0, ...)", [](const Problem &pb) {
                Problem q = pb;
                q.x.assign(pb.nvars, 0.0);
                q.x[0] = 1e51;
                q.x[1] = -1e51;
                return q;
              }}});
}

// lam 2^40: the penalty rows are 2^40 times the size of the fidelity rows.
// The optimum is reached up to the rounding with which the objective can
// be evaluated at all (objective_rounding above).
TEST(Scaling, LargeLam) {
  run_table({{"lam 2^40", [](const Problem &pb) { return pb; }, std::ldexp(1.0, 40)}});
}

// Badly scaled reproductions (constants that are not powers of two): each
// must end with status 1 at the LP optimum of the problem as passed.
TEST(Scaling, BadlyScaledReproductions) {
  struct Repro {
    std::string name;
    std::function<Problem()> make;
    double lam = 1.0;
  };
  const std::vector<Repro> cases = {
      {"design times 1e6", [] { return column_scaled(column_scaled(line_fit(), 1, 1e6), 2, 1e6); }},
      {"response times 1e37", [] { return f_scaled(line_fit(), 1e37); }},
      {"start (1e51, -1e51)", [] {
         Problem pb = line_fit();
         pb.x = {1e51, -1e51};
         return pb;
       }},
      {"lam 1e12 on the slope", [] {
         Problem pb = line_fit();
         pb.add_row({0.0, 1.0}, 0.0);
         pb.nl1 = 1;
         return pb;
       }, 1e12},
  };
  for (const Repro &c : cases) expect_optimal(c.make(), c.lam, c.name);
}

// Many seeded regressions with the design times 1e6: every one optimal.
TEST(Scaling, DesignTimes1e6OnSeededRegressions) {
  for (std::uint64_t seed = 1; seed <= 40; ++seed) {
    Problem pb = gaussian_rows(50, 2, seed, [](int j) { return j == 0 ? 1.0 : 2.0; });
    for (double &v : pb.e) v *= 1e6;
    expect_optimal(pb, 1.0, "design times 1e6, seed " + std::to_string(seed));
  }
}

// Block counts whose sums pass the int range, and an nvars whose path
// store leading dimension nvars + 6 does: refused with status 5 before any
// sum is formed in int (the sanitizer build checks that none overflows).
TEST(Scaling, SizesBeyondTheIntRangeAreRefused) {
  struct Sizes {
    const char *name;
    int nrq, nl1, neqc, niqc, nvars;
    double tau;
    double lam = 1.0;
  };
  const Sizes cases[] = {
      {"nrq INT_MAX, nl1 1, niqc -1", INT_MAX, 1, 0, -1, 1, 0.5},
      {"nrq INT_MAX, nl1 INT_MAX", INT_MAX, INT_MAX, 0, 0, 1, 0.5},
      {"neqc and niqc INT_MAX", 1, 0, INT_MAX, INT_MAX, 1, 0.5},
      {"nvars INT_MAX on a tau path", 3, 0, 0, 0, INT_MAX, -1.0},
      {"nvars INT_MAX, both fixed", 3, 0, 0, 0, INT_MAX, 0.5},
      // (the runs are withdrawn for a lam that is not finite, which finds
      // the penalty columns before the sizes are checked)
      {"nrq INT_MAX, lam infinite", INT_MAX, 1, 0, -1, 1, 0.5,
       std::numeric_limits<double>::infinity()},
  };
  for (const Sizes &c : cases) {
    // Arrays for three rows of one unknown: the solver must refuse the
    // sizes before it reads or writes beyond them.
    std::vector<double> e(3, 1.0), x(1, 0.0), f(3, 0.0), res(3, 0.0), wk(64, 0.0),
        path(16, 0.0);
    std::vector<int> ix(3, 0);
    int nskip = 0, nact = 0, ifl = -1, maxit = 10, trace = 0, lde = 1, npt = 0,
        nptmx = 2, icyc = 0, itot = 0, nfix = 0, nfixmx = 5;
    double rqL1n = 0, lam = c.lam, eps = 1e-6, big = 1e30, tol = 1e-10, tau0 = 0, lam0 = 1,
           pexp = 0;
    dcrql1lt_(&c.nrq, &c.nl1, &c.neqc, &c.niqc, &nskip, &c.nvars, &nact, &ifl, &maxit, &trace,
              e.data(), &lde, x.data(), f.data(), &rqL1n, res.data(), ix.data(), wk.data(),
              &npt, &nptmx, path.data(), &c.tau, &lam, &eps, &big, &tol, &icyc, &itot, &tau0,
              &nfix, &nfixmx, &lam0, &pexp);
    EXPECT_EQ(ifl, 5) << c.name;
    EXPECT_EQ(npt, 1) << c.name;
  }
}

// A tau path ends at tau = 1 - eps: a negative or undefined margin is
// refused at once; eps = 0 walks to 1 and stops there.
TEST(Scaling, TauPathMarginCheckedAtTheDoor) {
  const Problem pb = quantile_regression(11, 30, 2);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (double eps : {-1.0, nan, -std::numeric_limits<double>::infinity()}) {
    Settings o;
    o.tau = -1.0;
    o.tau0 = 0.0;
    o.eps = eps;
    o.nptmx = 200;
    reseed(1);
    const Call out = solve(pb, o);
    EXPECT_EQ(out.ifl, 5) << "eps " << eps;
    EXPECT_EQ(out.npt, 1) << "eps " << eps;
  }
  Settings o;
  o.tau = -1.0;
  o.tau0 = 0.0;
  o.eps = 0.0;
  o.nptmx = 200;
  reseed(1);
  const Call out = solve(pb, o);
  EXPECT_EQ(out.ifl, 1);
  ASSERT_GE(out.npt, 2);
  EXPECT_LT(out.npt, o.nptmx) << "the path ends before the store is full";
  for (int col = 1; col <= out.npt; ++col) {
    EXPECT_GE(out.path_at(1, col), 0.0) << "column " << col;
    EXPECT_LE(out.path_at(1, col), 1.0) << "column " << col;
  }
}

}  // namespace

namespace {

// Unknowns in units 10^6 and 10^-6 beside ordinary ones: every decision of
// the walk must be the one it takes in ordinary units (the columns are
// equilibrated by powers of two, in fixed solves and along both paths).
Problem mixed_units(unsigned seed, int n) {
  Problem pb = quantile_regression(seed, n, 4);
  const double unit[4] = {1.0, 1e6, 1e-6, 1.0};
  for (int i = 0; i < pb.m(); ++i)
    for (int j = 0; j < 4; ++j) pb.e[i * pb.ld() + j] *= unit[j];
  pb.name += " in mixed units";
  return pb;
}

TEST(Scaling, MixedColumnUnitsFixedAndPaths) {
  for (unsigned seed = 1; seed <= 40; ++seed) {
    const Problem pb = mixed_units(seed, 60);
    Settings o;
    o.tau = std::vector<double>{0.1, 0.5, 0.9}[seed % 3];
    o.lam = 0.0;
    reseed(seed);
    const Call out = solve(pb, o);
    const LpProblem lpp = lp_of(pb, o.tau, 0.0);
    const LpResult lp = solve_lp(lpp);
    ASSERT_EQ(lp.status, LpStatus::optimal) << pb.name;
    EXPECT_EQ(out.ifl, 1) << pb.name << " seed " << seed;
    EXPECT_NEAR(objective_at(lpp, out.x.data()), lp.objective, 1e-9 * lp.objective)
        << pb.name << " seed " << seed;
  }
  for (unsigned seed = 1; seed <= 4; ++seed) {
    Problem pb = mixed_units(seed, 30);
    Settings o;
    o.tau = -1.0;
    o.lam = 0.0;
    o.tau0 = 0.0;
    o.nptmx = 400;
    reseed(seed);
    const Call tau_path = solve(pb, o);
    ASSERT_EQ(tau_path.ifl, 1) << pb.name << " tau path";
    expect_intervals_hold(pb, tau_path, false, pb.name + " tau path");
    zarn_test::add_second_differences(pb);
    reseed(seed);
    const Call lam_path = solve(pb, zarn_test::lam_path(0.5, 20.0, 400));
    ASSERT_EQ(lam_path.ifl, 1) << pb.name << " lam path";
    expect_intervals_hold(pb, lam_path, true, pb.name + " lam path");
  }
}

}  // namespace

namespace {

// A lam far below the weight at which the penalty rows change a decision
// (1e-20, 1e-100, the smallest double) is solved as the fit's limit lam ->
// 0+: status 1 at the unpenalised optimum; a lam path with
// eps = 1e-30 ends at that bound with status 1.
TEST(Scaling, TinyLamIsTheLimitOfTheFit) {
  Problem pb = quantile_regression(1, 50, 3);
  pb.add_row({0.0, 1.0, -1.0}, 0.0);
  pb.add_row({0.0, 0.0, 1.0}, 0.0);
  pb.nl1 = 2;
  const LpProblem lpp = lp_of(pb, 0.5, 0.0);
  const LpResult lp = solve_lp(lpp);
  ASSERT_EQ(lp.status, LpStatus::optimal);
  for (double lam : {1e-20, 1e-100, 4.9406564584124654e-324}) {
    Settings o;
    o.lam = lam;
    reseed(1);
    const Call out = solve(pb, o);
    EXPECT_EQ(out.ifl, 1) << "lam " << lam;
    EXPECT_NEAR(objective_at(lp_of(pb, 0.5, 0.0), out.x.data()), lp.objective,
                1e-9 * lp.objective)
        << "lam " << lam;
  }
  Settings o = zarn_test::lam_path(0.5, 1.0, 400);
  o.eps = 1e-30;
  reseed(1);
  const Call path = solve(pb, o);
  EXPECT_EQ(path.ifl, 1);
  EXPECT_GT(path.path_at(2, path.npt), 1e-30);
  for (int col = 1; col <= path.npt; ++col) expect_optimal_at(pb, path, col, "eps 1e-30");
}

}  // namespace

namespace {

// A start away from zero whose walk follows a null direction of the design
// (nine rows of four patterns, seven unknowns) while the constraint rows
// guide it, out to x ~ 1e16, where every residual is a rounding of terms
// 1e16 times larger: "optimal" there would be said of objective 0 with the
// constraints violated.  The solve ends at the LP optimum 1.760114.
TEST(Scaling, FarStartAlongANullDirection) {
  Problem pb;
  pb.name = "far start along a null direction";
  pb.nvars = 7;
  const int pos[9] = {0, 1, 0, 2, 2, 1, 1, 3, 1};
  const double y[9] = {2.6237283254347554,   -1.0356416806327073, -0.96846261194057304,
                       0.77350082271705556,  0.6540516358350591,  0.91274328760968992,
                       0.015814857026315465, -0.9710880944902277, -1.3308736892917139};
  for (int i = 0; i < 9; ++i) {
    std::vector<double> a(7, 0.0);
    const double w[4] = {1.0 / 6, 2.0 / 6, 1.0 / 6, 2.0 / 6};
    for (int t = 0; t < 4; ++t) a[pos[i] + t] = w[t];
    pb.add_row(a, y[i]);
  }
  pb.nrq = 9;
  const std::vector<std::vector<double>> g = {
      {1.0422745857865636, -0.27350887389577877, -0.10689114827872608, -1.0400274083058179,
       -0.40905618009875111, 1.5662311631924397, -1.0596935003860055},
      {0.76460757121598966, 0.67522579239120395, 0.041830386461309259, 0.93582587876932688,
       2.0058369265666025, 1.3342763021997655, -0.67917992855437981},
      {0, 0, 0, 0, -1, 1, 0},
      {-0.19710370962620319, -0.25686187429828938, -0.6345359063691961, -0.47550376596068533,
       -0.65953900266624366, 0.13531427509704505, -0.91456628806881257},
      {0, -1, 1, 0, 0, 0, 0},
      {0, 0, 0, 0, -1, 1, 0},
      {0.20191891838867446, -1.9150562738793706, 0.72072427115538718, -1.5784131910222319,
       -0.11937953948983308, -0.11823222357401317, -1.7207074084749563}};
  const double h[7] = {-3.5785999272905942, -6.5768489717660783, 0.051508351189248874,
                       1.0036296021879081,  0.82580561455163826, 0.051508351189248874,
                       1.2371117134203398};
  for (int i = 0; i < 7; ++i) pb.add_row(g[i], h[i]);
  pb.niqc = 7;
  pb.x = {-0.014581009023289302, 0.20166972969162841, -0.15376234935668537, 1.3490058131205687,
          -0.30387118031337812, 1.2410574787574278, -0.63195768692849863};
  Settings o;
  o.tau = 0.9;
  o.lam = 0.0;
  reseed(3329);
  const Call out = solve(pb, o);
  const LpProblem lpp = lp_of(pb, 0.9, 0.0);
  const LpResult lp = solve_lp(lpp);
  ASSERT_EQ(lp.status, LpStatus::optimal);
  EXPECT_NEAR(lp.objective, 1.760114, 1e-6);
  EXPECT_EQ(out.ifl, 1);
  EXPECT_NEAR(objective_at(lpp, out.x.data()), lp.objective, 1e-9 * lp.objective);
  EXPECT_LE(constraint_ratio(pb, out.x, o.tol), 1.0);
}

}  // namespace
