// The generator's sequence is process-wide state, so each test reseeds it
// before it relies on a position in the sequence; the load-time test runs
// first because gtest keeps the order of definition within one file.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "zarn99.h"

namespace {

double draw(int seed, int *out = nullptr) {
  int iout = -7;
  const double v = dunif01_(&seed, &iout);
  if (out) *out = iout;
  return v;
}

// Reference: state := 3432 * state mod 99730 with truncating remainders,
// computed in 64 bits so that it does not share the two-factor trick.
long long next_state(long long s) { return (3432LL * s) % 99730LL; }

TEST(Dunif01, FirstValuesAfterLoadThenPeriod) {
  const int expected[] = {6864, 20968, 56846, 23592, 86714};
  for (int v : expected) {
    int iout = 0;
    EXPECT_DOUBLE_EQ(draw(0, &iout), v / 99730.0);
    EXPECT_EQ(iout, v);
  }
  // Reseeded with 2, the library's states run through a cycle of 9972
  // distinct values (3432 has order 9972 modulo 49865, and the states stay
  // even): the first state comes back after exactly 9972 draws, no state
  // repeats before, and the values repeat with the states.
  const int period = 9972;
  int first = 0;
  const double u0 = draw(2, &first);
  ASSERT_EQ(first, 6864);
  std::vector<char> seen(99730, 0);
  seen[first] = 1;
  int iout = 0;
  for (int k = 1; k < period; ++k) {
    draw(0, &iout);
    ASSERT_TRUE(iout > 0 && iout < 99730) << "draw " << k;
    ASSERT_FALSE(seen[iout]) << "state " << iout << " again after " << k;
    seen[iout] = 1;
  }
  EXPECT_EQ(draw(0, &iout), u0);
  EXPECT_EQ(iout, first);
  // The vector routine continues the same cycle: seed 2 again, and value
  // period + 1 repeats the first.
  int seed = 2;
  const int n = period + 1;
  std::vector<double> u(n, -1.0);
  ZARN_dunif01(&seed, &n, u.data());
  EXPECT_EQ(u.front(), u0);
  EXPECT_EQ(u.back(), u0);
  EXPECT_EQ(std::count(u.begin(), u.end() - 1, u0), 1);
}

TEST(Dunif01, MatchesReferenceRecurrence) {
  int iout = 0;
  draw(2, &iout);  // state 2 -> 6864
  long long s = iout;
  for (int k = 0; k < 20000; ++k) {
    s = next_state(s);
    const double v = draw(0, &iout);
    ASSERT_EQ(iout, s) << "draw " << k;
    ASSERT_DOUBLE_EQ(v, static_cast<double>(s) / 99730.0);
    ASSERT_GE(v, 0.0);
    ASSERT_LT(v, 1.0);
  }
}

TEST(Dunif01, Reseeds) {
  struct Case {
    const char *name;
    int seed;
    int value;  // expected iout and numerator
  };
  const Case cases[] = {
      {"positive seed", 12345, 82520},
      {"negative seed keeps sign", -12345, -82520},
      {"seed reduced modulo 99730", 12345 + 99730, 82520},
  };
  for (const Case &c : cases) {
    int iout = 0;
    EXPECT_DOUBLE_EQ(draw(c.seed, &iout), c.value / 99730.0) << c.name;
    EXPECT_EQ(iout, c.value) << c.name;
  }
  // Negative states stay in (-1, 0].
  draw(-12345);
  for (int k = 0; k < 1000; ++k) {
    const double v = draw(0);
    ASSERT_LE(v, 0.0);
    ASSERT_GT(v, -1.0);
  }
}

TEST(Dunif01, MultipleOfModulusLeavesState) {
  int iout = 0;
  draw(12345);  // state 82520
  const double v = draw(99730, &iout);
  EXPECT_EQ(iout, next_state(82520));
  EXPECT_DOUBLE_EQ(v, next_state(82520) / 99730.0);
}

TEST(Dunif01, FixedPointAtZero) {
  // 49865 = 99730 / 2: 3432 * 49865 is a multiple of 99730.
  int iout = -1;
  EXPECT_EQ(draw(49865, &iout), 0.0);
  EXPECT_EQ(iout, 0);
  for (int k = 0; k < 5; ++k) EXPECT_EQ(draw(0), 0.0);
  EXPECT_DOUBLE_EQ(draw(12345), 82520 / 99730.0);  // a reseed escapes
}

TEST(ZarnDunif01, FillsVectorAndClearsSeed) {
  int seed = 12345;
  const int n = 3;
  std::vector<double> u(n, -1.0);
  ZARN_dunif01(&seed, &n, u.data());
  EXPECT_DOUBLE_EQ(u[0], 82520 / 99730.0);
  EXPECT_DOUBLE_EQ(u[1], 75170 / 99730.0);
  EXPECT_DOUBLE_EQ(u[2], 81660 / 99730.0);
  EXPECT_EQ(seed, 0);

  // n = 1 leaves the seed as it was; the state continues from it.
  seed = 12345;
  const int one = 1;
  ZARN_dunif01(&seed, &one, u.data());
  EXPECT_EQ(seed, 12345);
  EXPECT_DOUBLE_EQ(u[0], 82520 / 99730.0);

  // n <= 0 writes nothing and draws nothing.
  const int none[] = {0, -4};
  for (int bad : none) {
    u.assign(3, -1.0);
    seed = 12345;
    ZARN_dunif01(&seed, &bad, u.data());
    EXPECT_EQ(u[0], -1.0);
    EXPECT_EQ(seed, 12345);
  }
  int zero = 0;
  EXPECT_DOUBLE_EQ(dunif01_(&zero, &seed), 75170 / 99730.0);
}

}  // namespace
