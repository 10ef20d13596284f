// Descent direction and optimality test: the multiplier bounds of each row
// kind, the random start of the cyclic visit, the stationarity threshold
// and the constraint test, the step along a release direction.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "iteration/iteration.h"
#include "support/draws.h"
#include "zarn99.h"

namespace {

using iter_test::Iteration;
using namespace zarn_test;

void choose_release(Iteration &p) {
  const int neqend = p.neqend();
  drql1gv_(&p.idrop, &p.nact, &p.nvars, &p.nrq, &p.nl1, &neqend, p.e.data(),
           &p.nvars, p.g1.data(), p.work.data(), &p.par, p.ix.data(), &p.tau,
           &p.tol);
}

TEST(ChooseRelease, MultiplierBoundsOfEachRowKind) {
  // One active row e = (2); tol = 0.25, par = 2, tau = 0.25.  The bounds:
  // inequality v >= -tol; equality |v| <= 1 + tol; penalty |v/par| <= 1 + tol;
  // fidelity -2(1 - tau) - tol <= v/par <= 2 tau + tol.  A released row gets
  // work(1) = -sgn(v) and adds its weight on the new side times e to g1.
  struct Case {
    const char *name;
    int nrq, nl1, neqc, niqc;
    double v;
    bool released;
    double work;  // work(1) after the call
    double dg1;   // change of g1 = 10
  };
  const Case cases[] = {
      {"inequality at -tol", 0, 0, 0, 1, -0.25, false, 0, 0},
      {"inequality below -tol", 0, 0, 0, 1, -0.5, true, 1, 0},
      {"inequality with a large positive multiplier", 0, 0, 0, 1, 1e6, false, 0,
       0},
      {"equality at 1 + tol", 0, 0, 1, 0, 1.25, false, 0, 0},
      {"equality at -(1 + tol)", 0, 0, 1, 0, -1.25, false, 0, 0},
      {"equality above", 0, 0, 1, 0, 1.5, true, -1, -2},
      {"equality below", 0, 0, 1, 0, -1.5, true, 1, 2},
      {"penalty at (1 + tol) par", 0, 1, 0, 0, 2.5, false, 0, 0},
      {"penalty above", 0, 1, 0, 0, 3, true, -1, -4},
      {"penalty below", 0, 1, 0, 0, -3, true, 1, 4},
      {"fidelity at the upper bound", 1, 0, 0, 0, 1.5, false, 0, 0},
      {"fidelity above", 1, 0, 0, 0, 2, true, -1, -2},
      {"fidelity at the lower bound", 1, 0, 0, 0, -3.5, false, 0, 0},
      {"fidelity below", 1, 0, 0, 0, -4, true, 1, 6},
  };
  for (const Case &c : cases) {
    Iteration p(c.nrq, c.nl1, c.neqc, c.niqc, 1);
    p.set_row(1, {2}, 0);
    p.nact = 1;
    p.tol = 0.25;
    p.par = 2;
    p.tau = 0.25;
    p.work[0] = c.v;
    p.g1 = {10};
    const int draws = draws_made(3, [&] { choose_release(p); });
    EXPECT_EQ(draws, 1) << c.name;
    EXPECT_EQ(p.idrop, c.released ? 1 : 0) << c.name;
    EXPECT_EQ(p.work[0], c.work) << c.name;
    EXPECT_EQ(p.g1[0], 10 + c.dg1) << c.name;
  }
}

TEST(ChooseRelease, NoActiveRowNoDraw) {
  Iteration p(1, 0, 0, 0, 1);
  p.idrop = 5;
  const int draws = draws_made(3, [&] { choose_release(p); });
  EXPECT_EQ(p.idrop, 0);
  EXPECT_EQ(draws, 0);
}

TEST(ChooseRelease, CyclicVisitFromTheRandomStart) {
  // Three equality rows; the multipliers at positions 1 and 3 exceed the
  // bound by the same amount, position 2 is within it.  The first of the two
  // met in the visit from k0 + 1, k0 = trunc(3 u), wins.  Another case has
  // all three tied.
  struct Case {
    const char *name;
    std::vector<double> v;
    int winner[3];  // by start position 1, 2, 3
  };
  const Case cases[] = {
      {"tie at positions 1 and 3", {2, 0.5, -2}, {1, 3, 3}},
      {"three-way tie", {2, -2, 2}, {1, 2, 3}},
      {"strictly largest violation wins from any start",
       {2, 3, -2.5},
       {2, 2, 2}},
  };
  for (const Case &c : cases) {
    int starts_seen[3] = {0, 0, 0};
    for (int seed = 1; seed <= 60; ++seed) {
      Iteration p(0, 0, 3, 0, 3);
      for (int i = 1; i <= 3; ++i) p.at(i, i) = 1;
      p.ix = {2, 3, 1};
      p.nact = 3;
      p.tol = 0;
      for (int k = 0; k < 3; ++k) p.work[k] = c.v[k];
      const double u = draws_after(seed, 1)[0];
      const int k0 = static_cast<int>(3 * static_cast<float>(u));
      starts_seen[k0] += 1;
      reseed(seed);
      choose_release(p);
      const int winner = c.winner[k0];
      EXPECT_EQ(p.idrop, winner) << c.name << ", start " << k0 + 1;
      for (int k = 0; k < 3; ++k) {
        const double expected =
            k + 1 == winner ? -std::copysign(1.0, c.v[k]) : 0;
        EXPECT_EQ(p.work[k], expected) << c.name << ", position " << k + 1;
      }
    }
    for (int s = 0; s < 3; ++s) EXPECT_GT(starts_seen[s], 0) << c.name;
  }
}

TEST(ChooseRelease, NegativeGeneratorStateStartsInsideTheActiveSet) {
  // A draw in (-1, 0] gives k0 in (-nact, 0]; the visit starts at the
  // cyclically equivalent position.  All five rows tied: the start wins.
  const int n = 5;
  for (int seed = -1; seed >= -40; --seed) {
    Iteration p(0, 0, n, 0, n);
    for (int i = 1; i <= n; ++i) p.at(i, i) = 1;
    p.nact = n;
    p.tol = 0;
    for (int k = 0; k < n; ++k) p.work[k] = 2;
    const double u = draws_after(seed, 1)[0];
    ASSERT_LE(u, 0.0);
    int k0 = static_cast<int>(n * static_cast<float>(u)) % n;
    if (k0 < 0) k0 += n;
    reseed(seed);
    choose_release(p);
    EXPECT_EQ(p.idrop, k0 + 1) << "seed " << seed;
  }
  reseed(1);
}

TEST(Direction, StatusSetOnEntry) {
  Iteration p(1, 0, 0, 0, 1);
  p.ifl = 3;
  p.idrop = 1;
  p.dir = {42};
  p.direction(1, 0);
  EXPECT_EQ(p.idrop, 0);
  EXPECT_EQ(p.ifl, 3);
  EXPECT_EQ(p.dir[0], 42);
}

TEST(Direction, ProjectedGradientAgainstThreshold) {
  // No active row: dir = -g1; thr = tol (amag par + cgmag) = 0.5.  A norm
  // equal to thr is small; the optimality test then decides.
  struct Case {
    const char *name;
    double g1a, g1b;
    int ifl;
  };
  const Case cases[] = {
      {"norm equal to thr is small", 0.25, -0.25, 1},
      {"norm above thr gives a direction", 0.25, -0.3, 0},
  };
  for (const Case &c : cases) {
    Iteration p(1, 0, 0, 0, 2);
    p.set_row(1, {1, 1}, 0);
    p.tol = 0.25;
    p.par = 1;
    p.g1 = {c.g1a, c.g1b};
    p.direction(2, 0);
    EXPECT_EQ(p.ifl, c.ifl) << c.name;
    EXPECT_EQ(p.idrop, 0) << c.name;
    EXPECT_EQ(p.dir, (std::vector<double>{-c.g1a, -c.g1b})) << c.name;
  }
}

TEST(Direction, ConstraintRowsAtTheirTolerance) {
  // Stationary point (g1 = 0, nothing active); the constraint rows are
  // tested with s = sqrt(tol) scale: tol = 1/16 and scale 4 give s = 1.
  struct Case {
    const char *name;
    int neqc, niqc;
    double res;
    int ifl;
  };
  const Case cases[] = {
      {"equality at +s passes", 1, 0, 1, 1},
      {"equality at -s passes", 1, 0, -1, 1},
      {"equality beyond s fails", 1, 0, -1.0625, 2},
      {"inequality at -s passes", 0, 1, -1, 1},
      {"inequality below -s fails", 0, 1, -1.0625, 2},
      {"inequality far on its satisfied side passes", 0, 1, 50, 1},
  };
  for (const Case &c : cases) {
    Iteration p(1, 0, c.neqc, c.niqc, 1);
    p.set_row(1, {1}, 0);
    p.set_row(2, {4}, 3);
    p.x = {1};
    p.res = {0, c.res};
    p.tol = 0.0625;
    p.direction(1, 1);
    EXPECT_EQ(p.ifl, c.ifl) << c.name;
  }
}

TEST(Direction, ActiveConstraintRowsTestedWithTheirResidualFromX) {
  // Stationary point (g1 = 0) with one active row, whose res holds 0 as the
  // update leaves it.  An active constraint row is tested with its residual
  // recomputed from x: rows e1 = (1, 0), f1 = 0 (fidelity, or the active row
  // itself) and e2 = (0, 1), f2 = 4; tol = 1/16 and scale 4 give s = 1.  The
  // test ignores a residual within 2^-26 of the row's scale (rounding), which
  // matters only when s is smaller, as with tol = 0.
  struct Case {
    const char *name;
    int neqc, niqc;
    int active;  // row number
    double x1, x2, tol;
    int ifl;
  };
  const double ulp4 = std::ldexp(1.0, -50);  // one unit in the last place of 4
  const Case cases[] = {
      {"equality beyond s", 1, 0, 2, 0, 4 - 1.0625, 0.0625, 2},
      {"equality beyond s, other side", 1, 0, 2, 0, 4 + 1.5, 0.0625, 2},
      {"equality at -s", 1, 0, 2, 0, 3, 0.0625, 1},
      {"inequality below -s", 0, 1, 2, 0, 4 - 1.0625, 0.0625, 2},
      {"inequality at -s", 0, 1, 2, 0, 3, 0.0625, 1},
      {"inequality far on its satisfied side", 0, 1, 2, 0, 50, 0.0625, 1},
      {"equality off by rounding with tol 0", 1, 0, 2, 0, 4 + ulp4, 0, 1},
      {"equality off by 2^-20 of its scale with tol 0", 1, 0, 2, 0,
       4 + 4 * std::ldexp(1.0, -20), 0, 2},
      {"active fidelity row off zero: not a constraint", 1, 0, 1, 5, 4, 0.0625,
       1},
  };
  for (const Case &c : cases) {
    Iteration p(1, 0, c.neqc, c.niqc, 2);
    p.set_row(1, {1, 0}, 0);
    p.set_row(2, {0, 1}, 4);
    p.ix = c.active == 2 ? std::vector<int>{2, 1} : std::vector<int>{1, 2};
    p.factor_in(c.active);
    ASSERT_EQ(p.nact, 1) << c.name;
    p.x = {c.x1, c.x2};
    p.res = {0, 0};
    p.tol = c.tol;
    p.direction(1, 1);
    EXPECT_EQ(p.ifl, c.ifl) << c.name << ": true residual of the active row "
                            << p.residual(c.active, p.x);
    EXPECT_EQ(p.idrop, 0) << c.name;
  }
}

// One active fidelity row e1 = (1) at x = 0 and a second fidelity row with
// residual res2; the gradient 3 gives the multiplier v = 3 > 2 tau + tol.
Iteration release_fixture(double res2) {
  Iteration p(2, 0, 0, 0, 1);
  p.set_row(1, {1}, 0);
  p.set_row(2, {1}, -1);
  p.factor_in(1);
  p.res = {0, res2};
  p.tau = 0.5;
  p.par = 1;
  p.tol = 1e-6;
  p.g1 = {3};
  return p;
}

TEST(Direction, ReleaseDirection) {
  Iteration p = release_fixture(1);
  const int draws = draws_made(11, [&] { p.direction(1, 0); });
  EXPECT_EQ(draws, 1);
  EXPECT_EQ(p.ifl, 0);
  EXPECT_EQ(p.idrop, 1);
  // The released row's residual leaves zero at rate -sgn(v) = -1.
  EXPECT_NEAR(p.dir[0], -1, 1e-15);
  // g1 took the released row's weight on its new side, par (-1 + 1 - 1).
  EXPECT_EQ(p.g1[0], 2);
  EXPECT_EQ(p.work[0], -1);
}

TEST(Direction, NoStepWhenEveryObjectiveRowIsAtZero) {
  // The same release, but every objective row has zero residual: the
  // optimality test decides and idrop keeps the chosen position.
  Iteration p = release_fixture(0);
  p.direction(1, 0);
  EXPECT_EQ(p.ifl, 1);
  EXPECT_EQ(p.idrop, 1);
}

TEST(Direction, AllMultipliersWithinBounds) {
  Iteration p = release_fixture(1);
  p.g1 = {0.5};  // v = 0.5 inside [-1, 1]
  p.direction(1, 0);
  EXPECT_EQ(p.ifl, 1);
  EXPECT_EQ(p.idrop, 0);
  EXPECT_EQ(p.work[0], 0);
}

}  // namespace

namespace {

TEST(Direction, FailedMultiplierSolveGivesStatusFour) {
  // An active "row" with all coefficients zero leaves R(1,1) = 0: the
  // multiplier solve refuses the division.
  Iteration p(2, 0, 0, 0, 2);
  p.set_row(1, {0, 0}, 0);
  p.set_row(2, {1, 1}, 1);
  p.factor_in(1);
  p.res = {0, -1};
  p.g1 = {0, 0};
  p.direction(2, 0);
  EXPECT_EQ(p.ifl, 4);
  EXPECT_EQ(p.idrop, 0);
}

TEST(Direction, NoActiveRowNoDraw) {
  Iteration p(1, 0, 0, 0, 1);
  p.set_row(1, {1}, 0);
  p.g1 = {0};
  const int draws = draws_made(8, [&] { p.direction(1, 0); });
  EXPECT_EQ(p.ifl, 1);
  EXPECT_EQ(draws, 0);
}

}  // namespace
