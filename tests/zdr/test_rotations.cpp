// Modified Givens rotations.  srotm1_ is checked against explicit 2x2 matrix
// products on gathered vectors (a negative stride walks its vector backwards);
// srotmg1_ against the worked cases of each branch and, on random input,
// against what a rotation must do: annihilate the second component, keep
// d1 x^2 + d2 y^2 and be orthogonal once scaled by the weights.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "zarn99.h"

namespace {

constexpr double lo = 5.9604644775390625e-8;  // 2^-24
constexpr double hi = 16777216.0;             // 2^24
constexpr double sentinel = -123.25;
const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

using Param = std::array<double, 5>;

// H of a parameter array, written out from the flag table.
std::array<double, 4> matrix_of(const Param &p) {  // h11, h12, h21, h22
  if (p[0] == -2.0) return {1, 0, 0, 1};
  if (p[0] == -1.0) return {p[1], p[3], p[2], p[4]};
  if (p[0] == 0.0) return {1, p[3], p[2], 1};
  return {p[1], 1, -1, p[4]};
}

// ---- srotm1_ ---------------------------------------------------------------

// Logical element i (0-based) of a strided vector of n elements.
long where(int n, int inc, int i) {
  return inc >= 0 ? long(i) * inc : long(n - 1 - i) * -inc;
}

struct StrideCase {
  const char *name;
  int n, incx, incy;
};

TEST(Srotm1, EveryFormAndStrideMatchesTheMatrixProduct) {
  const StrideCase strides[] = {
      {"unit", 5, 1, 1},      {"equal 3", 4, 3, 3},    {"x 1 y 2", 5, 1, 2},
      {"x -1 y 1", 5, -1, 1}, {"x 2 y -3", 4, 2, -3},  {"both -2", 4, -2, -2},
      {"x 0 y 1", 3, 0, 1},   {"single -4", 1, -4, 2},
  };
  // Unnamed elements hold NaN: reading one would spoil the result.
  const Param params[] = {
      {-1.0, 0.5, -0.25, 2.0, 1.5},
      {0.0, nan, -0.375, 0.75, nan},
      {1.0, 0.625, nan, nan, -1.25},
  };
  for (const auto &s : strides) {
    for (const auto &p : params) {
      const std::string name =
          std::string(s.name) + " flag " + std::to_string(int(p[0]));
      const long lenx = 1 + long(s.n - 1) * std::abs(s.incx) + 2;
      const long leny = 1 + long(s.n - 1) * std::abs(s.incy) + 2;
      std::vector<double> x(lenx), y(leny);
      for (long i = 0; i < lenx; ++i) x[i] = 1.0 + 0.5 * double(i);
      for (long i = 0; i < leny; ++i) y[i] = -3.0 + 0.25 * double(i);
      std::vector<double> ex = x, ey = y;
      const auto h = matrix_of(p);
      if (s.incx == 0) {
        // Every pair reads and writes x(1): the updates chain.
        for (int i = 0; i < s.n; ++i) {
          const double a = ex[0], b = ey[where(s.n, s.incy, i)];
          ex[0] = h[0] * a + h[1] * b;
          ey[where(s.n, s.incy, i)] = h[2] * a + h[3] * b;
        }
      } else {
        for (int i = 0; i < s.n; ++i) {
          const long px = where(s.n, s.incx, i), py = where(s.n, s.incy, i);
          const double a = x[px], b = y[py];
          ex[px] = h[0] * a + h[1] * b;
          ey[py] = h[2] * a + h[3] * b;
        }
      }
      srotm1_(&s.n, x.data(), &s.incx, y.data(), &s.incy, p.data());
      for (long i = 0; i < lenx; ++i)
        ASSERT_EQ(x[i], ex[i]) << name << " x " << i;
      for (long i = 0; i < leny; ++i)
        ASSERT_EQ(y[i], ey[i]) << name << " y " << i;
    }
  }
}

TEST(Srotm1, NegativeStrideWalksTheVectorBackwards) {
  // Pairing x reversed with y forward equals reversing x, rotating with unit
  // strides and reversing back.
  const int n = 6, one = 1, minus = -1;
  const Param p = {-1.0, 0.3, -0.7, 1.1, 0.9};
  std::vector<double> x(n), y(n);
  for (int i = 0; i < n; ++i) {
    x[i] = i + 1.0;
    y[i] = 10.0 - 3.0 * i;
  }
  std::vector<double> rx(x.rbegin(), x.rend()), ry = y;
  srotm1_(&n, x.data(), &minus, y.data(), &one, p.data());
  srotm1_(&n, rx.data(), &one, ry.data(), &one, p.data());
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(x[i], rx[n - 1 - i]) << i;
    EXPECT_EQ(y[i], ry[i]) << i;
  }
}

TEST(Srotm1, NothingChangesForNoPairsOrTheIdentity) {
  struct Case {
    const char *name;
    int n;
    Param p;
  } cases[] = {{"n 0", 0, {-1, 2, 3, 4, 5}},
               {"n negative", -3, {-1, 2, 3, 4, 5}},
               {"flag -2", 3, {-2, 2, 3, 4, 5}}};
  for (const auto &c : cases) {
    std::vector<double> x = {1, 2, 3}, y = {4, 5, 6};
    const int inc = 1;
    srotm1_(&c.n, x.data(), &inc, y.data(), &inc, c.p.data());
    EXPECT_EQ(x, (std::vector<double>{1, 2, 3})) << c.name;
    EXPECT_EQ(y, (std::vector<double>{4, 5, 6})) << c.name;
  }
}

// ---- srotmg1_: worked cases
// --------------------------------------------------

struct Result {
  double d1, d2, x1;
  Param p;
};

Result construct(double d1, double d2, double x1, double y1) {
  Result r{d1, d2, x1, {sentinel, sentinel, sentinel, sentinel, sentinel}};
  srotmg1_(&r.d1, &r.d2, &r.x1, &y1, r.p.data());
  return r;
}

struct WorkedCase {
  const char *name;
  double d1, d2, x1, y1;
  Result expected;
};

TEST(Srotmg1, WorkedCasesOfEveryBranch) {
  const double s = sentinel;
  const double tiny = std::numeric_limits<double>::denorm_min();
  const WorkedCase cases[] = {
      {"second weight zero: identity", 2, 0, 3, 5, {2, 0, 3, {-2, s, s, s, s}}},
      {"second component zero: identity",
       2,
       7,
       3,
       0,
       {2, 7, 3, {-2, s, s, s, s}}},
      {"negative first weight: zero case",
       -1,
       1,
       3,
       5,
       {0, 0, 0, {-1, 0, 0, 0, 0}}},
      {"negative q2: zero case", 1, -2, 1, 1, {0, 0, 0, {-1, 0, 0, 0, 0}}},
      {"equal squares: flag 1", 1, 1, 1, 1, {0.5, 0.5, 2, {1, 1, s, s, 1}}},
      {"x dominates: flag 0",
       1,
       1,
       3,
       1,
       {0.9, 0.9, 10.0 / 3.0, {0, s, -1.0 / 3.0, 1.0 / 3.0, s}}},
      // q1 = q2, u = 2: both weights denorm_min / 2 round to 0, so neither
      // rescaling runs and the flag 1 form stays.
      {"weights underflow to zero",
       tiny,
       tiny,
       1e200,
       1e200,
       {0, 0, 2e200, {1, 1, s, s, 1}}},
  };
  for (const auto &c : cases) {
    const Result r = construct(c.d1, c.d2, c.x1, c.y1);
    EXPECT_DOUBLE_EQ(r.d1, c.expected.d1) << c.name;
    EXPECT_DOUBLE_EQ(r.d2, c.expected.d2) << c.name;
    EXPECT_DOUBLE_EQ(r.x1, c.expected.x1) << c.name;
    for (int i = 0; i < 5; ++i)
      EXPECT_DOUBLE_EQ(r.p[i], c.expected.p[i])
          << c.name << " dparam " << i + 1;
  }
}

TEST(Srotmg1, FlagZeroExampleAnnihilatesTheSecondComponent) {
  const Result r = construct(1, 1, 3, 1);
  double x = 3, y = 1;
  const int one = 1;
  srotm1_(&one, &x, &one, &y, &one, r.p.data());
  EXPECT_DOUBLE_EQ(x, 10.0 / 3.0);
  EXPECT_NEAR(y, 0.0, 1e-15);
}

TEST(Srotmg1, RoundingThatMakesUNonPositiveGivesTheZeroCase) {
  // |q1| > |q2| with q2 < 0 one ulp smaller than q1 in size: u = 1 - h12 h21
  // is positive in exact arithmetic but rounds to 0 for these inputs (the
  // premise is checked with the routine's own operations).
  const double x1 = 1.9452706955539223, d2 = -3.78407807898084, y1 = 1.0;
  ASSERT_GT(std::fabs(x1 * x1), std::fabs(d2 * y1 * y1));
  ASSERT_LE(1.0 - ((d2 * y1) / x1) * (-y1 / x1), 0.0);
  const Result r = construct(1.0, d2, x1, y1);
  EXPECT_EQ(r.d1, 0.0);
  EXPECT_EQ(r.d2, 0.0);
  EXPECT_EQ(r.x1, 0.0);
  EXPECT_EQ(r.p, (Param{-1, 0, 0, 0, 0}));
}

// ---- srotmg1_: rescaling
// -----------------------------------------------------

struct ScaleCase {
  const char *name;
  double d1, d2, x1, y1;
};

TEST(Srotmg1, RescalingKeepsWeightsInRangeAndTheRepresentedLength) {
  const ScaleCase cases[] = {
      {"first weight small after flag 0", 1e-8, 1e-9, 1, 1},
      {"first weight small, many steps", 1e-30, 1e-31, 1, 1},
      {"first weight large after flag 0", 1e8, 1, 1, 1},
      {"first weight large, many steps", 1e40, 1, 1, 1},
      {"first weight large after swap", 1, 1e9, 1, 1},
      {"first weight small after swap", 1, 1e-12, 1e-7, 1},
      {"second weight small after flag 0", 1, 1e-12, 1, 1},
      {"second weight large after flag 0", 1e12, 1e9, 1, 1},
      {"second weight small after swap", 1e-12, 1, 1, 1e3},
      {"second weight large after swap", 1e9, 1e12, 1, 1},
  };
  for (const auto &c : cases) {
    const Result r = construct(c.d1, c.d2, c.x1, c.y1);
    EXPECT_EQ(r.p[0], -1.0) << c.name << ": rescaling fixes H";
    for (double w : {r.d1, r.d2}) {
      EXPECT_GT(w, lo) << c.name;
      EXPECT_LT(w, hi) << c.name;
    }
    const double before = c.d1 * c.x1 * c.x1 + c.d2 * c.y1 * c.y1;
    EXPECT_NEAR(r.d1 * r.x1 * r.x1 / before, 1.0, 1e-14) << c.name;
    double x = c.x1, y = c.y1;
    const int one = 1;
    srotm1_(&one, &x, &one, &y, &one, r.p.data());
    EXPECT_NEAR(x / r.x1, 1.0, 1e-14) << c.name;
    EXPECT_LE(std::sqrt(r.d2) * std::fabs(y), 1e-15 * std::sqrt(before))
        << c.name;
  }
}

TEST(Srotmg1, NegativeSecondWeightIsRescaledByMagnitudeKeepingItsSign) {
  // q1 = 100 dominates q2 = -1e-9: flag 0, u ~ 1, d2' ~ -1e-9.
  const Result r = construct(1, -1e-9, 10, 1);
  EXPECT_EQ(r.p[0], -1.0);
  EXPECT_LT(r.d2, -lo);
  EXPECT_GT(r.d2, -hi);
  EXPECT_DOUBLE_EQ(r.d2, -1e-9 / (1 - 1e-11) * hi);
  EXPECT_DOUBLE_EQ(r.p[4], 0x1p-12);  // h22 = 1, scaled once
}

TEST(Srotmg1, NegativeFirstWeightAfterTheSwapEnds) {
  // q2 = d2 y1^2 underflows to -0, so the swap brings d2 < 0 into the first
  // weight; it is rescaled by its magnitude, keeping its sign.
  ASSERT_EXIT(
      {
        alarm(10);
        construct(1, -1e-160, 0, 1e-160);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  const Result r = construct(1, -1e-160, 0, 1e-160);
  EXPECT_LT(r.d1, -lo);
  EXPECT_GT(r.d1, -hi);
  EXPECT_EQ(r.d2, 1.0);
}

TEST(Srotmg1, NonFiniteWeightsEndAndComeBackUnscaled) {
  const double big = 1e308;
  // q2 = -big dy^2 just under 1 in size: u ~ 1e-6 and d2 / u overflows.
  const double dy = std::sqrt(0.999999 / big);
  struct Case {
    const char *name;
    double d1, d2, x1, y1;
    bool d1_finite, d2_finite;
  } cases[] = {
      {"infinite first weight", inf, 1, 1, 1, false, true},
      {"infinite second weight becomes the first", 1, inf, 1, 1, false, true},
      {"second weight overflows to -inf", 1, -big, 1, dy, true, false},
      {"NaN first weight", nan, 1, 1, 1, false, false},
      {"NaN second weight", 1, nan, 1, 1, false, false},
      {"NaN component", 1, 1, nan, 1, false, false},
  };
  for (const auto &c : cases) {
    ASSERT_EXIT(
        {
          alarm(10);
          construct(c.d1, c.d2, c.x1, c.y1);
          std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "")
        << c.name;
    const Result r = construct(c.d1, c.d2, c.x1, c.y1);
    EXPECT_EQ(std::isfinite(r.d1), c.d1_finite) << c.name;
    EXPECT_EQ(std::isfinite(r.d2), c.d2_finite) << c.name;
  }
  // The infinite first weight comes back as it is, with the flag 0 form.
  const Result r = construct(inf, 1, 1, 1);
  EXPECT_EQ(r.d1, inf);
  EXPECT_EQ(r.d2, 1.0);
  EXPECT_EQ(r.p[0], 0.0);
}

// ---- srotmg1_: random input
// --------------------------------------------------

TEST(Srotmg1, RandomRotationsAnnihilateAndAreOrthogonalWhenScaled) {
  std::mt19937_64 gen(20261222);
  std::uniform_real_distribution<double> expo(-40.0, 40.0), unit(-1.0, 1.0);
  int flags[3] = {0, 0, 0};
  for (int trial = 0; trial < 20000; ++trial) {
    const double d1 = std::exp2(expo(gen)), d2 = std::exp2(expo(gen));
    const double x1 = unit(gen) * std::exp2(expo(gen) / 2),
                 y1 = unit(gen) * std::exp2(expo(gen) / 2);
    const Result r = construct(d1, d2, x1, y1);
    ASSERT_NE(r.p[0], -2.0);
    ++flags[int(r.p[0]) + 1];
    const std::string name = "trial " + std::to_string(trial);
    // Weights in range.
    ASSERT_GT(r.d1, lo) << name;
    ASSERT_LT(r.d1, hi) << name;
    ASSERT_GT(r.d2, lo) << name;
    ASSERT_LT(r.d2, hi) << name;
    // Represented length kept.
    const double len = d1 * x1 * x1 + d2 * y1 * y1;
    ASSERT_NEAR(r.d1 * r.x1 * r.x1 / len, 1.0, 1e-13) << name;
    // H applied to (x1, y1) gives (x1', ~0).
    double x = x1, y = y1;
    const int one = 1;
    srotm1_(&one, &x, &one, &y, &one, r.p.data());
    ASSERT_NEAR(x / r.x1, 1.0, 1e-13) << name;
    ASSERT_LE(std::sqrt(r.d2) * std::fabs(y), 4e-16 * std::sqrt(len)) << name;
    // G = diag(sqrt d') H diag(1/sqrt d) is orthogonal: G'G = I.  The columns
    // of H are H applied to the unit vectors.
    double c1x = 1, c1y = 0, c2x = 0, c2y = 1;
    srotm1_(&one, &c1x, &one, &c1y, &one, r.p.data());
    srotm1_(&one, &c2x, &one, &c2y, &one, r.p.data());
    const double g11 = std::sqrt(r.d1) * c1x / std::sqrt(d1),
                 g21 = std::sqrt(r.d2) * c1y / std::sqrt(d1);
    const double g12 = std::sqrt(r.d1) * c2x / std::sqrt(d2),
                 g22 = std::sqrt(r.d2) * c2y / std::sqrt(d2);
    ASSERT_NEAR(g11 * g11 + g21 * g21, 1.0, 1e-13) << name;
    ASSERT_NEAR(g12 * g12 + g22 * g22, 1.0, 1e-13) << name;
    ASSERT_NEAR(g11 * g12 + g21 * g22, 0.0, 1e-13) << name;
  }
  // The input range reaches every form.
  EXPECT_GT(flags[0], 0);
  EXPECT_GT(flags[1], 0);
  EXPECT_GT(flags[2], 0);
}

}  // namespace
