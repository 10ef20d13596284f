// Step length search: the three outcomes, the completion of g2 by the
// zero-set and released rows, and which rows count as breakpoints.
#include <gtest/gtest.h>

#include <vector>

#include "iteration/iteration.h"
#include "support/draws.h"
#include "zarn99.h"

namespace {

using iter_test::Iteration;

// Three fidelity rows e = 1 with residuals -1, -3, -2 at x = 0 and dir = +1:
// breakpoints at 1, 3, 2.  With tau = 1/2 and par = 1 each row below zero
// weighs -1 and its crossing raises the slope by 2.
Iteration three_crossings(double g2) {
  Iteration p(3, 0, 0, 0, 1);
  for (int i = 1; i <= 3; ++i) p.set_row(i, {1}, 0);
  p.res = {-1, -3, -2};
  p.x = {0};
  p.dir = {1};
  p.g2 = {g2};
  p.tau = 0.5;
  p.par = 1;
  p.tol = 1e-3;
  return p;
}

TEST(Step, Outcomes) {
  struct Case {
    const char *name;
    double g2;
    int ifl;
    double alpha;
    int row;  // ix(nact+1) on success
  };
  const Case cases[] = {
      // slope -3: -1 after the first crossing, +1 after the second.
      {"stops at the second breakpoint", -3, 0, 2, 3},
      // slope -1: +1 after the first crossing.
      {"first breakpoint already enough", -1, 0, 1, 1},
      // slope already nonnegative: the step still goes to the first one.
      {"nonnegative slope steps to the smallest key", 0.5, 0, 1, 1},
      // slope -7: still -1 after the third crossing.
      {"slope below the threshold past the last breakpoint", -7, 2, 0, 0},
  };
  for (const Case &c : cases) {
    Iteration p = three_crossings(c.g2);
    p.step();
    EXPECT_EQ(p.ifl, c.ifl) << c.name;
    EXPECT_EQ(p.alpha, c.alpha) << c.name;
    EXPECT_EQ(p.x[0], c.alpha) << c.name;
    EXPECT_EQ(p.rate, (std::vector<double>{1, 1, 1})) << c.name;
    if (c.ifl == 0) {
      EXPECT_EQ(p.nzero, 1) << c.name;
      EXPECT_EQ(p.ix[0], c.row) << c.name;
    } else {
      EXPECT_EQ(p.nzero, 0) << c.name;
    }
  }
}

TEST(Step, NoBreakpoint) {
  struct Case {
    const char *name;
    double e, res;
  };
  // big = 10, dir = +1.  The guard is taken in the units of the row: the
  // residual relative to the row's size (here 1) against big |rate|.
  const Case cases[] = {
      {"residual moving away from zero", 1, 2},
      {"negative residual moving away", -1, -2},
      {"small rate with a quotient at the guard", 0.1, -5},
      {"zero rate on a zero residual", 0, 0},
  };
  for (const Case &c : cases) {
    Iteration p(1, 0, 0, 0, 1);
    p.set_row(1, {c.e}, 0);
    p.res = {c.res};
    p.x = {3};
    p.dir = {1};
    p.big = 10;
    p.nzero = c.res == 0 ? 1 : 0;
    p.step();
    EXPECT_EQ(p.ifl, 2) << c.name;
    EXPECT_EQ(p.alpha, 0) << c.name;
    EXPECT_EQ(p.x[0], 3) << c.name;
  }
}

TEST(Step, AcceptedBreakpoints) {
  // Quotients just inside the guard, and a zero-set row with nonzero rate
  // (key 0, no slope change).
  struct Case {
    const char *name;
    double e, res, g2, alpha;
    bool zero_set;
  };
  // g2 is chosen so that the slope is nonnegative after the first breakpoint.
  const Case cases[] = {
      {"small rate below the guard", 0.5, -4.5, -1, 9, false},
      {"rate of size one whatever the quotient", 1, -50, -1, 50, false},
      {"zero-set row with nonzero rate", -0.25, 0, 1, 0, true},
      // A quotient far beyond big, but the residual is the whole of its row:
      // the same breakpoint as -4.5 in units 1e37 times larger.
      {"small rate on a residual of size 1e37", 0.5, -4.5e37, -1, 9e37, false},
  };
  for (const Case &c : cases) {
    Iteration p(1, 0, 0, 0, 1);
    p.set_row(1, {c.e}, 0);
    p.res = {c.res};
    p.dir = {1};
    p.big = 10;
    p.nzero = c.zero_set ? 1 : 0;
    p.g2 = {c.g2};
    p.step();
    EXPECT_EQ(p.ifl, 0) << c.name;
    EXPECT_EQ(p.alpha, c.alpha) << c.name;
  }
}

TEST(Step, NoInactiveRow) {
  Iteration p(1, 0, 0, 0, 1);
  p.set_row(1, {2}, 0);
  p.nact = 1;
  p.nzero = 1;
  p.dir = {0.5};
  p.x = {4};
  p.step();
  EXPECT_EQ(p.ifl, 1);
  EXPECT_EQ(p.alpha, 0);
  EXPECT_EQ(p.x[0], 4);
  EXPECT_EQ(p.rate[0], 1) << "rates of the active rows are set";
}

TEST(Step, StatusSetOnEntry) {
  Iteration p = three_crossings(-3);
  p.ifl = 4;
  p.alpha = 9;
  p.step();
  EXPECT_EQ(p.ifl, 4);
  EXPECT_EQ(p.alpha, 0);
  EXPECT_EQ(p.x[0], 0);
  EXPECT_EQ(p.ix, (std::vector<int>{1, 2, 3}));
}

TEST(Step, ZeroSetAndReleasedRowsCompleteTheSlope) {
  // dir = (1, 0).  Row 1 fidelity (0, 1) in the zero set with rate +0: side
  // +1, weight par (1 + (1 - 2 tau)), rounded as the objective's gradient
  // rounds it.  Row 2 equality (1, 0), active and
  // being released, rate 1: weight +1.  Rows 3, 4 inequality (1, 0) and
  // (-1, 0) in the zero set: the first would become satisfied and adds
  // nothing, the second adds -e = (1, 0).
  // tau is one for which (1 + 1) - 2 tau and 1 + (1 - 2 tau) differ, so
  // that the rounding of the weight is seen.
  double tau = 0;
  for (int k = 1; k < 1000 && tau == 0; ++k) {
    const double t = k / 1000.0;
    if (1.0 + 1.0 - 2.0 * t != 1.0 + (1.0 - 2.0 * t)) tau = t;
  }
  ASSERT_NE(tau, 0.0);
  Iteration p(1, 0, 1, 2, 2);
  p.set_row(1, {0, 1}, 0);
  p.set_row(2, {1, 0}, 0);
  p.set_row(3, {1, 0}, 0);
  p.set_row(4, {-1, 0}, 0);
  p.ix = {2, 1, 3, 4};
  p.nact = 1;
  p.nzero = 4;
  p.idrop = 1;
  p.dir = {1, 0};
  p.tau = tau;
  p.par = 1;
  p.step();
  EXPECT_EQ(p.g2, (std::vector<double>{2, 1.0 + (1.0 - 2.0 * tau)}));
  // Rows 3 and 4 are breakpoints with key 0 (row 1 has rate 0 and is not);
  // the slope g2 . dir = 2 >= thr, so the step has length 0 and stops at
  // the first of them.
  EXPECT_EQ(p.ifl, 0);
  EXPECT_EQ(p.alpha, 0);
  EXPECT_EQ(p.nzero, 2);
  EXPECT_EQ(p.ix[0], 2);
  EXPECT_EQ(p.ix[3], 1) << "the row that is not a breakpoint is behind them";
  EXPECT_TRUE(p.ix[1] == 3 || p.ix[1] == 4);
  EXPECT_EQ(p.rate, (std::vector<double>{0, 1, 1, -1}));
}

TEST(Step, InequalityCrossingChangesTheSlopeOnce) {
  // A violated inequality row (weight -1) becomes satisfied at its
  // breakpoint: the slope rises by |rate|, not twice that.  Slope -0.1 from
  // a fidelity row whose rate is below the guard (not a breakpoint), -0.5
  // from the inequality row.
  Iteration p(1, 0, 0, 1, 1);
  p.set_row(1, {0.05}, 0);
  p.set_row(2, {0.5}, 0);
  p.res = {-100, -1};
  p.dir = {1};
  p.big = 10;
  p.tau = 0.5;
  p.par = 2;
  p.tol = 1e-3;
  p.g2 = {-0.1 - 0.5};
  p.step();
  // After the crossing the slope is -0.6 + 0.5 = -0.1 < thr.
  EXPECT_EQ(p.ifl, 2);
  EXPECT_EQ(p.alpha, 0);
  // With a slope of -0.5 * 0.5 + 0.5 >= thr the step is taken.
  Iteration q = p;
  q.ifl = 0;
  q.ix = {1, 2};
  q.g2 = {-0.5};
  q.step();
  EXPECT_EQ(q.ifl, 0);
  EXPECT_EQ(q.alpha, 2);
  EXPECT_EQ(q.x[0], 2);
  EXPECT_EQ(q.ix[0], 2);
}

}  // namespace
