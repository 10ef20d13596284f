// The active-set update: zero test and zero set, the shuffle and its draws,
// the release of a row, the uptake of independent zero rows, and the
// objective, penalty function and gradients.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <vector>

#include "iteration/iteration.h"
#include "support/draws.h"
#include "zarn99.h"

namespace {

using iter_test::Iteration;
using namespace zarn_test;

void resid(Iteration &p) {
  const int m = p.m();
  dresid_(&p.nzero, &p.nact, &m, &p.nvars, p.e.data(), &p.nvars, p.x.data(),
          p.f.data(), p.res.data(), p.ix.data(), &p.tol);
}

void objective(Iteration &p) {
  const int m = p.m();
  const int neqend = p.neqend();
  drql1obj_(&p.nzero, &p.nact, &p.nrq, &p.nl1, &neqend, &m, &p.nvars,
            p.e.data(), &p.nvars, p.res.data(), p.g1.data(), &p.rqL1n, &p.pen,
            &p.par, p.ix.data(), &p.tau, p.g2.data());
}

TEST(Resid, ZeroTestAgainstTolTimesScale) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char *name;
    double e1, e2, f, tol;
    bool zero;
  };
  // x = (1, 1); scale = max(|f|, |e1 x1|, |e2 x2|).
  const Case cases[] = {
      {"residual equal to tol*scale", 4, 0, 3, 0.25, true},
      {"negative residual equal to tol*scale", -4, 0, -3, 0.25, true},
      {"residual just above tol*scale", 4, 0, 2.9375, 0.25, false},
      {"scale taken from f", 4, 0, 5, 0.25, true},
      {"scale from the largest product, not the sum", 8, -4, 2.5, 0.25, true},
      {"tol 0: exact zero", 1, 0, 1, 0.0, true},
      {"tol 0: tiny residual", 1, 0, 1 - std::ldexp(1.0, -30), 0.0, false},
      {"residual not a number", 1, 0, nan, 0.25, true},
  };
  for (const Case &c : cases) {
    Iteration p(1, 0, 0, 0, 2);
    p.set_row(1, {c.e1, c.e2}, c.f);
    p.x = {1, 1};
    p.tol = c.tol;
    p.res[0] = 123.0;
    const int draws = draws_made(77, [&] { resid(p); });
    EXPECT_EQ(p.nzero, c.zero ? 1 : 0) << c.name;
    if (c.zero) {
      EXPECT_EQ(p.res[0], 0.0) << c.name;
    } else {
      EXPECT_EQ(p.res[0], p.residual(1, p.x)) << c.name;
    }
    EXPECT_EQ(draws, 0) << c.name << ": a zero set of one row is not shuffled";
  }
}

TEST(Resid, SegmentsAfterTheResidualPass) {
  // Rows 1..6 with residuals 0, 2, 0, -3, 0, 5 at x = 1; one row active and
  // one in the zero set beforehand.  The earlier zero set is trusted (its
  // residuals are set to 0 without recomputation).
  Iteration p(6, 0, 0, 0, 1);
  const double rhs[] = {1, -1, 1, 4, 1, -4};
  for (int i = 1; i <= 6; ++i) p.set_row(i, {1}, rhs[i - 1]);
  p.x = {1};
  p.f[5] = 99;  // row 6 is put in the zero set below: not recomputed
  p.ix = {2, 6, 1, 3, 4, 5};
  p.nact = 1;
  p.nzero = 2;
  p.tol = 1e-12;
  const int draws = draws_made(1234, [&] { resid(p); });
  // Zero set after the pass: row 6 plus the newly found rows 1, 3, 5.
  EXPECT_EQ(p.nzero, 5);
  EXPECT_EQ(p.ix[0], 2) << "the active segment is not touched";
  std::set<int> zero_set(p.ix.begin() + 1, p.ix.begin() + 5);
  EXPECT_EQ(zero_set, (std::set<int>{1, 3, 5, 6}));
  EXPECT_EQ(p.ix[5], 4);
  for (int i : {2, 1, 3, 5, 6}) EXPECT_EQ(p.res[i - 1], 0.0) << "row " << i;
  EXPECT_EQ(p.res[3], -3.0);
  EXPECT_EQ(draws, 4) << "one draw per zero-set position";
}

// Expected order of the zero set after the shuffle, from draws u: for each
// position j the offset trunc(count * u), in single or double precision.
std::vector<int> shuffled(std::vector<int> ix, int from, int to,
                          const std::vector<double> &u, bool single) {
  for (int j = from; j <= to; ++j) {
    const int count = to - j + 1;
    const double v = u[j - from];
    const int k = single ? static_cast<int>(count * static_cast<float>(v))
                         : static_cast<int>(count * v);
    std::swap(ix[j - 1], ix[j + k - 1]);
  }
  return ix;
}

TEST(Resid, ShuffleUsesSinglePrecisionDraws) {
  // A zero set large enough that single and double precision choose
  // different offsets somewhere.
  const int m = 3000;
  Iteration p(m, 0, 0, 0, 1);
  for (int i = 1; i <= m; ++i) p.set_row(i, {1}, 1);
  p.x = {1};
  std::vector<int> identity(m);
  for (int i = 0; i < m; ++i) identity[i] = i + 1;
  // The first seed whose draws give a different order in double precision.
  int seed = 0;
  std::vector<double> u;
  std::vector<int> expected;
  for (int s = 1; s <= 500 && seed == 0; ++s) {
    u = draws_after(s, m + 1);
    expected = shuffled(identity, 1, m, u, true);
    if (expected != shuffled(identity, 1, m, u, false)) seed = s;
  }
  ASSERT_NE(seed, 0) << "the fixture must tell the two precisions apart";

  reseed(seed);
  resid(p);
  EXPECT_EQ(p.nzero, m);
  EXPECT_EQ(p.ix, expected);
  EXPECT_EQ(zarn_test::draw(), u[m]) << "exactly m draws, the last included";
}

TEST(Resid, ShuffleOfAZeroSetBehindActiveRows) {
  Iteration p(5, 0, 0, 0, 1);
  for (int i = 1; i <= 5; ++i) p.set_row(i, {1}, 1);
  p.x = {1};
  p.nact = 2;
  p.nzero = 2;
  const std::vector<double> u = draws_after(99, 4);
  const std::vector<int> expected = shuffled(p.ix, 3, 5, u, true);
  reseed(99);
  resid(p);
  EXPECT_EQ(p.ix, expected);
  EXPECT_EQ(zarn_test::draw(), u[3]);
}

TEST(Resid, NegativeGeneratorStateKeepsTheShuffleInsideTheZeroSet) {
  // After a negative reseed the draws lie in (-1, 0]; an offset
  // trunc(count * u) would then point before position j, into the active
  // rows or outside ix.  Offsets are reduced cyclically into 0..count-1.
  const int m = 8;
  Iteration p(m, 0, 0, 0, 1);
  for (int i = 1; i <= m; ++i) p.set_row(i, {1}, 1);
  p.x = {1};
  p.nact = 2;
  p.nzero = 2;
  const std::vector<double> u = draws_after(-12345, m - 2);
  for (double v : u) ASSERT_LE(v, 0.0);
  std::vector<int> expected = p.ix;
  for (int j = 3; j <= m; ++j) {
    const int count = m - j + 1;
    int k = static_cast<int>(count * static_cast<float>(u[j - 3])) % count;
    if (k < 0) k += count;
    std::swap(expected[j - 1], expected[j + k - 1]);
  }
  reseed(-12345);
  resid(p);
  EXPECT_EQ(p.nzero, m);
  EXPECT_EQ(p.ix, expected);
  EXPECT_EQ(p.ix[0], 1);
  EXPECT_EQ(p.ix[1], 2);
  reseed(1);  // leave the generator in a nonnegative state
}

TEST(Obj, RowsWithNonzeroResidual) {
  struct Case {
    const char *name;
    int nrq, nl1, neqc, niqc;
    double tau, res;
    double rqL1n, pen, g;  // g: g1 = g2 = g * e(., 1)
  };
  // par = 2, e(., 1) = (1, -3).
  const Case cases[] = {
      {"fidelity below: 2 tau |r|", 1, 0, 0, 0, 0.25, -2, 1, 2, -1},
      {"fidelity above: 2 (1 - tau) r", 1, 0, 0, 0, 0.25, 2, 3, 6, 3},
      {"fidelity above with tau 1 weighs nothing", 1, 0, 0, 0, 1.0, 2, 0, 0, 0},
      {"fidelity below with tau 0 weighs nothing", 1, 0, 0, 0, 0.0, -2, 0, 0,
       0},
      {"penalty row", 0, 1, 0, 0, 0.25, -3, 3, 6, -2},
      {"equality row", 0, 0, 1, 0, 0.25, -3, 0, 3, -1},
      {"violated inequality row", 0, 0, 0, 1, 0.25, -3, 0, 3, -1},
      {"satisfied inequality row adds nothing", 0, 0, 0, 1, 0.25, 3, 0, 0, 0},
      {"inequality row at -0 counts as violated", 0, 0, 0, 1, 0.25, -0.0, 0, 0,
       -1},
      {"inequality row at +0 adds nothing", 0, 0, 0, 1, 0.25, 0.0, 0, 0, 0},
  };
  for (const Case &c : cases) {
    Iteration p(c.nrq, c.nl1, c.neqc, c.niqc, 2);
    p.set_row(1, {1, -3}, 0);
    p.par = 2;
    p.tau = c.tau;
    p.res[0] = c.res;
    p.g1 = {7, 7};
    p.g2 = {7, 7};
    const int draws = draws_made(5, [&] { objective(p); });
    EXPECT_EQ(p.rqL1n, c.rqL1n) << c.name;
    EXPECT_EQ(p.pen, c.pen) << c.name;
    EXPECT_EQ(p.g1, (std::vector<double>{c.g, -3 * c.g})) << c.name;
    EXPECT_EQ(p.g2, p.g1) << c.name;
    EXPECT_EQ(draws, 0) << c.name;
  }
}

TEST(Obj, ZeroSetRowTakesARandomSide) {
  // One zero-set row: its side comes from one draw (below 1/3: -1, above
  // 2/3: +1, else 0); it adds to g1 only.  Seeds are chosen to meet all
  // three sides.
  struct Kind {
    const char *name;
    int nrq, nl1, neqc, niqc;
  };
  const Kind kinds[] = {{"fidelity", 1, 0, 0, 0},
                        {"penalty", 0, 1, 0, 0},
                        {"equality", 0, 0, 1, 0},
                        {"inequality", 0, 0, 0, 1}};
  const double par = 2, tau = 0.3;
  for (const Kind &k : kinds) {
    std::set<int> sides_seen;
    for (int seed = 1; seed <= 40; ++seed) {
      Iteration p(k.nrq, k.nl1, k.neqc, k.niqc, 1);
      p.set_row(1, {-1.5}, 0);
      p.nzero = 1;
      p.par = par;
      p.tau = tau;
      const double u = draws_after(seed, 1)[0];
      const double sigma = u < 1.0 / 3.0 ? -1.0 : (u > 2.0 / 3.0 ? 1.0 : 0.0);
      sides_seen.insert(static_cast<int>(sigma));
      double w = sigma;
      if (k.nrq) w = par * (sigma + (1.0 - 2.0 * tau));
      if (k.nl1) w = par * sigma;
      if (k.niqc && sigma > 0) w = 0;
      const int draws = draws_made(seed, [&] { objective(p); });
      EXPECT_EQ(draws, 1) << k.name;
      EXPECT_EQ(p.g1[0], w * -1.5) << k.name << " seed " << seed;
      EXPECT_EQ(p.g2[0], 0.0) << k.name;
      EXPECT_EQ(p.rqL1n, 0.0) << k.name;
      EXPECT_EQ(p.pen, 0.0) << k.name;
    }
    EXPECT_EQ(sides_seen, (std::set<int>{-1, 0, 1})) << k.name;
  }
}

TEST(Obj, FidelityWeightAddsOneMinusTwoTauToTheSide) {
  // The weight of a fidelity row is sigma + (1 - 2 tau), rounded in that
  // order; find a tau for which (sigma + 1) - 2 tau rounds differently.
  double tau = 0;
  for (int k = 1; k < 1000; ++k) {
    const double t = k / 1000.0;
    if (-1.0 + (1.0 - 2.0 * t) != -1.0 + 1.0 - 2.0 * t) {
      tau = t;
      break;
    }
  }
  ASSERT_NE(tau, 0.0);
  Iteration p(1, 0, 0, 0, 1);
  p.set_row(1, {1}, 0);
  p.res[0] = -1;
  p.tau = tau;
  p.par = 1;
  objective(p);
  EXPECT_EQ(p.g2[0], -1.0 + (1.0 - 2.0 * tau));
  EXPECT_EQ(p.rqL1n, -(-1.0 + (1.0 - 2.0 * tau)));
}

TEST(Obj, EveryRowActiveGivesZeros) {
  Iteration p(1, 1, 1, 1, 4);
  for (int i = 1; i <= 4; ++i) p.at(i, i) = 1;
  p.res = {1, -2, 3, -4};
  p.nact = 4;
  p.nzero = 4;
  p.g1 = {1, 1, 1, 1};
  p.g2 = {1, 1, 1, 1};
  p.rqL1n = 5;
  p.pen = 5;
  objective(p);
  EXPECT_EQ(p.rqL1n, 0.0);
  EXPECT_EQ(p.pen, 0.0);
  EXPECT_EQ(p.g1, std::vector<double>(4, 0.0));
  EXPECT_EQ(p.g2, std::vector<double>(4, 0.0));
}

TEST(Update, StatusAndIterationLimit) {
  // ifl != 0: nothing changes, icyc included.
  Iteration p(2, 0, 0, 0, 1);
  p.set_row(1, {1}, 0);
  p.set_row(2, {1}, 1);
  p.ifl = 2;
  p.icyc = 3;
  p.res = {5, 5};
  p.update();
  EXPECT_EQ(p.icyc, 3);
  EXPECT_EQ(p.res, (std::vector<double>{5, 5}));

  // icyc = maxit: icyc passes it, ifl 3, residuals untouched.
  p.ifl = 0;
  p.update(3);
  EXPECT_EQ(p.icyc, 4);
  EXPECT_EQ(p.ifl, 3);
  EXPECT_EQ(p.res, (std::vector<double>{5, 5}));

  // A counter at the largest int stops without overflowing.
  p.ifl = 0;
  p.icyc = std::numeric_limits<int>::max();
  p.update(std::numeric_limits<int>::max());
  EXPECT_EQ(p.ifl, 3);
  EXPECT_EQ(p.icyc, std::numeric_limits<int>::max());
}

TEST(Delcol, ReleasedRowMovesToTheFrontOfTheThirdSegment) {
  // Rows 1..3 active (unit vectors), row 4 in the zero set, rows 5, 6 with
  // nonzero residual; release position 2.
  Iteration p(6, 0, 0, 0, 3);
  for (int i = 1; i <= 3; ++i) p.at(i, i) = 1;
  p.set_row(4, {1, 1, 1}, 0);
  p.set_row(5, {1, 2, 3}, 0);
  p.set_row(6, {3, 2, 1}, 0);
  p.ix = {1, 2, 3, 4, 5, 6};
  for (int i = 1; i <= 3; ++i) p.factor_in(i);
  ASSERT_EQ(p.nact, 3);
  p.nzero = 4;
  p.idrop = 2;
  ddelcol1_(&p.nzero, &p.idrop, &p.nact, &p.nvars, p.z.data(), &p.nvars,
            p.d.data(), p.r.data(), p.ix.data());
  EXPECT_EQ(p.ix, (std::vector<int>{1, 3, 4, 2, 5, 6}));
  EXPECT_EQ(p.nact, 2);
  EXPECT_EQ(p.nzero, 3);
  EXPECT_EQ(p.idrop, 2) << "idrop now holds the row number";

  // The factorization now holds rows 1 and 3: the projection of row 2 onto
  // their complement is row 2 itself.
  std::vector<double> w(3);
  int info = 0;
  dzdrpoc_(&p.nvars, &p.nact, p.z.data(), &p.nvars, p.d.data(), p.col(2),
           w.data(), &info);
  EXPECT_EQ(info, 0);
  EXPECT_NEAR(w[0], 0, 1e-14);
  EXPECT_NEAR(w[1], 1, 1e-14);
  EXPECT_NEAR(w[2], 0, 1e-14);

  // idrop = 0 changes nothing.
  p.idrop = 0;
  const std::vector<int> before = p.ix;
  ddelcol1_(&p.nzero, &p.idrop, &p.nact, &p.nvars, p.z.data(), &p.nvars,
            p.d.data(), p.r.data(), p.ix.data());
  EXPECT_EQ(p.ix, before);
  EXPECT_EQ(p.nact, 2);
  EXPECT_EQ(p.nzero, 3);
}

TEST(Addcol, IndependentZeroRowsEnterDependentOnesStay) {
  // Zero rows (1,0,0), (2,0,0), (0,1,0), (1,1,0): whatever the order, two
  // independent ones enter and two stay in the zero set.
  for (int seed = 1; seed <= 30; ++seed) {
    Iteration p(4, 0, 0, 0, 3);
    p.set_row(1, {1, 0, 0}, 0);
    p.set_row(2, {2, 0, 0}, 0);
    p.set_row(3, {0, 1, 0}, 0);
    p.set_row(4, {1, 1, 0}, 0);
    p.tol = 1e-10;
    reseed(seed);
    resid(p);
    ASSERT_EQ(p.nzero, 4);
    const std::vector<int> order = p.ix;
    daddcol_(&p.nzero, &p.idrop, &p.nact, &p.nvars, p.z.data(), &p.nvars,
             p.d.data(), p.r.data(), p.e.data(), &p.nvars, p.ix.data(),
             p.work.data(), &p.tol);
    EXPECT_EQ(p.nact, 2) << "seed " << seed;
    // The first row of the shuffled order always enters.
    EXPECT_EQ(p.ix[0], order[0]) << "seed " << seed;
    std::vector<int> sorted = p.ix;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<int>{1, 2, 3, 4}));
    // The two active rows span the plane x3 = 0.
    const double *a = p.col(p.ix[0]);
    const double *b = p.col(p.ix[1]);
    EXPECT_NE(a[0] * b[1] - a[1] * b[0], 0.0) << "seed " << seed;
  }
}

TEST(Addcol, FullActiveSetTakesNoRow) {
  Iteration p(3, 0, 0, 0, 2);
  p.set_row(1, {1, 0}, 0);
  p.set_row(2, {0, 1}, 0);
  p.set_row(3, {1, 1}, 0);
  p.factor_in(1);
  p.factor_in(2);
  p.nzero = 3;
  daddcol_(&p.nzero, &p.idrop, &p.nact, &p.nvars, p.z.data(), &p.nvars,
           p.d.data(), p.r.data(), p.e.data(), &p.nvars, p.ix.data(),
           p.work.data(), &p.tol);
  EXPECT_EQ(p.nact, 2);
  EXPECT_EQ(p.ix, (std::vector<int>{1, 2, 3}));
}

TEST(Update, ReleasedRowIsNotTakenBackInTheSameCall) {
  // Row 1 = (1,0) active and released after a step of length zero: its
  // residual is still zero.  Row 2 = (0,1) is also met; row 3 is not.
  for (int seed = 1; seed <= 20; ++seed) {
    Iteration p(3, 0, 0, 0, 2);
    p.set_row(1, {1, 0}, 0);
    p.set_row(2, {0, 1}, 0);
    p.set_row(3, {1, 1}, -1);
    p.factor_in(1);
    // After the step: row 1 active (being released), row 2 the breakpoint.
    p.ix = {1, 2, 3};
    p.nzero = 2;
    p.idrop = 1;
    reseed(seed);
    p.update();
    ASSERT_EQ(p.ifl, 0);
    EXPECT_EQ(p.nact, 1) << "seed " << seed;
    EXPECT_EQ(p.ix[0], 2) << "seed " << seed << ": only row 2 enters";
    EXPECT_EQ(p.nzero, 2);
    EXPECT_EQ(p.ix[1], 1) << "the released row is in the zero set";
    EXPECT_EQ(p.ix[2], 3);
    EXPECT_EQ(p.idrop, 1);
  }
}

}  // namespace
