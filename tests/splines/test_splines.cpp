// The B-spline routines against a recursion written here: Cox-de Boor for the
// values and the derivative formula D B_{i,m} = (m-1) (D B_{i,m-1} / (t_{i+m-1}
// - t_i) - D B_{i+1,m-1} / (t_{i+m} - t_{i+1})), both with the order-1 splines
// fixed to the indicator of the selected interval, so that the recursion
// yields that interval's polynomial piece wherever x lies (extension past the
// interval included).  The selected interval is derived from a binary search
// over the knots, clamped to [k, nk], and never moves back within one call.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "host/test_host.h"
#include "zarn99.h"

namespace {

using Vec = std::vector<double>;

// d-th derivative of B-spline i of order m at x, on the polynomial piece of
// the knot interval [t_piece, t_piece+1).
double oracle_bspline(const Vec &t, int i, int m, int d, double x, int piece) {
  if (m == 1) return d == 0 && i == piece ? 1.0 : 0.0;
  const double left = t[i + m - 1] - t[i];
  const double right = t[i + m] - t[i + 1];
  double v = 0.0;
  if (d > 0) {
    if (left > 0) v += oracle_bspline(t, i, m - 1, d - 1, x, piece) / left;
    if (right > 0) v -= oracle_bspline(t, i + 1, m - 1, d - 1, x, piece) / right;
    return (m - 1) * v;
  }
  if (left > 0) v += (x - t[i]) / left * oracle_bspline(t, i, m - 1, 0, x, piece);
  if (right > 0)
    v += (t[i + m] - x) / right * oracle_bspline(t, i + 1, m - 1, 0, x, piece);
  return v;
}

// Interval number s (k <= s <= nk) a point selects by itself: the first knot
// right of x, clamped.
int own_interval(const Vec &t, int k, int nk, double x) {
  const int first_right =
      static_cast<int>(std::upper_bound(t.begin(), t.end(), x) - t.begin());
  return std::clamp(first_right, k, nk);
}

// The intervals a whole call selects: never smaller than the one before.
std::vector<int> selected_intervals(const Vec &t, int k, int nk, const Vec &pts) {
  std::vector<int> s;
  int current = k;
  for (double x : pts) {
    current = std::max(current, own_interval(t, k, nk, x));
    s.push_back(current);
  }
  return s;
}

double oracle_value(const Vec &t, const Vec &coef, int k, int d, double x,
                    int s) {
  double v = 0.0;
  for (int j = 0; j < static_cast<int>(coef.size()); ++j)
    v += coef[j] * oracle_bspline(t, j, k, d, x, s - 1);
  return v;
}

void expect_near_rel(double expected, double actual, const std::string &what) {
  EXPECT_NEAR(actual, expected, 1e-9 * std::max(1.0, std::fabs(expected))) << what;
}

// Calls through the host as R would, scratch reclaimed on return.
Vec values(const Vec &t, const Vec &coef, int nk, int k, const Vec &pts, int d) {
  Vec out(pts.size());
  const int n = static_cast<int>(pts.size());
  zarn_test::host_call(
      [&] { spline_value(t.data(), coef.data(), &nk, &k, pts.data(), &n, &d, out.data()); });
  return out;
}

struct Basis {
  Vec b;
  std::vector<int> offset;
};

Basis basis(const Vec &t, int nk, int k, const Vec &pts, const std::vector<int> &d) {
  const int n = static_cast<int>(pts.size());
  Basis out{Vec(static_cast<std::size_t>(k) * n), std::vector<int>(n)};
  zarn_test::host_call([&] {
    spline_basis(t.data(), &nk, &k, pts.data(), d.data(), &n, out.b.data(),
                 out.offset.data());
  });
  return out;
}

struct KnotCase {
  const char *name;
  int order;
  Vec knots;
  int nk_short = 0;  // nk = number of B-splines - nk_short
  int nb() const { return static_cast<int>(knots.size()) - order; }
  int nk() const { return nb() - nk_short; }
};

const std::vector<KnotCase> &knot_cases() {
  static const std::vector<KnotCase> cases = {
      {"order1_steps", 1, {0, 1, 1.5, 3, 4}},
      {"order2_double_end_knots", 2, {0, 0, 1, 2, 2}},
      {"order2_interior_double", 2, {-1, -1, 0, 0.5, 0.5, 2, 3, 3}},
      {"order3_uniform", 3, {0, 0, 0, 1, 2, 3, 4, 4, 4}},
      {"order3_interior_double", 3, {0, 0, 0, 0.4, 1, 1, 2.5, 3, 3, 3}},
      {"order4_nonuniform", 4, {-2, -2, -2, -2, -1.3, 0, 0.2, 1.7, 3, 3, 3, 3}},
      {"order4_interior_triple", 4, {0, 0, 0, 0, 1, 2, 2, 2, 3.5, 5, 5, 5, 5}},
      {"order4_interior_quadruple", 4, {0, 0, 0, 0, 1, 2, 2, 2, 2, 3, 4, 4, 4, 4}},
      {"order4_no_repeated_ends", 4, {0, 0.5, 1.5, 2, 3, 4.5, 5, 6, 7.5, 8}},
      {"order4_short_search", 4, {0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 6, 6, 6}, 2},
      {"order5_mixed", 5, {0, 0, 0, 0, 0, 0.3, 1, 1, 1, 1.1, 2, 2.8, 2.8, 2.8, 2.8, 2.8}},
  };
  return cases;
}

// Points left of and right of the knots, on every knot, and inside every
// nonempty interval; sorted.
Vec test_points(const Vec &t) {
  Vec pts = {t.front() - 0.7, t.back() + 0.9, t.back() + 0.05};
  for (std::size_t i = 0; i < t.size(); ++i) {
    pts.push_back(t[i]);
    if (i + 1 < t.size() && t[i] < t[i + 1]) {
      pts.push_back(t[i] + 0.3 * (t[i + 1] - t[i]));
      pts.push_back(t[i] + 0.85 * (t[i + 1] - t[i]));
    }
  }
  std::sort(pts.begin(), pts.end());
  return pts;
}

// A fixed scramble: reversed pairs and jumps back across several intervals.
Vec scrambled(Vec pts) {
  for (std::size_t i = 0; i + 1 < pts.size(); i += 2) std::swap(pts[i], pts[i + 1]);
  std::rotate(pts.begin(), pts.begin() + static_cast<long>(pts.size() / 3), pts.end());
  return pts;
}

Vec coefficients(int n) {
  Vec c(n);
  for (int j = 0; j < n; ++j) c[j] = std::sin(1.3 * j + 0.4) + 0.1 * j;
  return c;
}

void check_against_recursion(const KnotCase &c, const Vec &pts) {
  const int k = c.order;
  const Vec coef = coefficients(c.nb());
  const std::vector<int> s = selected_intervals(c.knots, k, c.nk(), pts);
  for (int d = 0; d < k; ++d) {
    const Vec v = values(c.knots, coef, c.nk(), k, pts, d);
    for (std::size_t i = 0; i < pts.size(); ++i)
      expect_near_rel(oracle_value(c.knots, coef, k, d, pts[i], s[i]), v[i],
                      std::string(c.name) + " value d=" + std::to_string(d) +
                          " x=" + std::to_string(pts[i]));
  }
  // Basis with the derivative order changing from point to point.
  std::vector<int> nd(pts.size());
  for (std::size_t i = 0; i < pts.size(); ++i) nd[i] = static_cast<int>(i % k);
  const Basis b = basis(c.knots, c.nk(), k, pts, nd);
  for (std::size_t i = 0; i < pts.size(); ++i) {
    const std::string where = std::string(c.name) + " basis d=" +
                              std::to_string(nd[i]) + " x=" + std::to_string(pts[i]);
    ASSERT_EQ(b.offset[i], s[i] - k) << where;
    for (int j = 0; j < k; ++j)
      expect_near_rel(oracle_bspline(c.knots, b.offset[i] + j, k, nd[i], pts[i], s[i] - 1),
                      b.b[static_cast<std::size_t>(k) * i + j],
                      where + " row " + std::to_string(j + 1));
  }
}

TEST(Splines, SortedPointsMatchRecursion) {
  for (const KnotCase &c : knot_cases()) check_against_recursion(c, test_points(c.knots));
}

TEST(Splines, UnsortedPointsKeepThePieceSelectedSoFar) {
  for (const KnotCase &c : knot_cases()) {
    const Vec pts = scrambled(test_points(c.knots));
    // The scramble must really send the search back for the test to bite.
    const auto s = selected_intervals(c.knots, c.order, c.nk(), pts);
    int kept = 0;
    for (std::size_t i = 0; i < pts.size(); ++i)
      kept += s[i] > own_interval(c.knots, c.order, c.nk(), pts[i]);
    if (c.nk() > c.order) {
      EXPECT_GT(kept, 0) << c.name;
    }
    check_against_recursion(c, pts);
  }
}

TEST(Splines, BasisIsAPartitionOfUnityInsideTheRange) {
  for (const KnotCase &c : knot_cases()) {
    const int k = c.order;
    const double lo = c.knots[k - 1], hi = c.knots[c.nk()];
    Vec pts;
    for (double x : test_points(c.knots))
      if (x >= lo && x <= hi) pts.push_back(x);
    const Basis b = basis(c.knots, c.nk(), k, pts, std::vector<int>(pts.size(), 0));
    for (std::size_t i = 0; i < pts.size(); ++i) {
      double sum = 0.0;
      for (int j = 0; j < k; ++j) {
        const double v = b.b[static_cast<std::size_t>(k) * i + j];
        EXPECT_GE(v, 0.0) << c.name << " x=" << pts[i];
        sum += v;
      }
      EXPECT_NEAR(sum, 1.0, 1e-13) << c.name << " x=" << pts[i];
      // The derivatives of a constant vanish.
      if (k > 1) {
        const Basis db = basis(c.knots, c.nk(), k, {pts[i]}, {1});
        double dsum = 0.0;
        for (double v : db.b) dsum += v;
        EXPECT_NEAR(dsum, 0.0, 1e-9 * (1.0 + std::fabs(db.b[0]))) << c.name << " x=" << pts[i];
      }
    }
  }
}

// Order 2 on knots (0, 0, 1, 2, 2) with nk = 3: the broken line through
// (0, c0), (1, c1), (2, c2).
TEST(Splines, BrokenLineCases) {
  const Vec t = {0, 0, 1, 2, 2};
  const Vec c = {1.5, -2.0, 4.0};
  struct Case {
    const char *name;
    double x;
    int d;
    double expected;
  };
  const Case cases[] = {
      {"value_at_half", 0.5, 0, (c[0] + c[1]) / 2},
      {"value_at_interior_knot", 1.0, 0, c[1]},
      {"slope_right_of_interior_knot", 1.0, 1, c[2] - c[1]},
      {"slope_left_of_interior_knot", 0.9, 1, c[1] - c[0]},
      {"value_at_right_end", 2.0, 0, c[2]},
      {"last_piece_extended", 2.5, 0, c[2] + 0.5 * (c[2] - c[1])},
      {"first_piece_extended", -1.0, 0, c[0] - (c[1] - c[0])},
  };
  for (const Case &k : cases)
    EXPECT_DOUBLE_EQ(values(t, c, 3, 2, {k.x}, k.d)[0], k.expected) << k.name;

  const Basis at_one = basis(t, 3, 2, {1.0}, {0});
  EXPECT_EQ(at_one.offset[0], 1);
  EXPECT_EQ(at_one.b, (Vec{1.0, 0.0}));
  const Basis at_half = basis(t, 3, 2, {0.5}, {0});
  EXPECT_EQ(at_half.offset[0], 0);
  EXPECT_EQ(at_half.b, (Vec{0.5, 0.5}));

  // The search does not move back: 0.2 after 0.5 stays on [0, 1), which is
  // its own piece; 0.5 after 1.5 is evaluated on the piece of [1, 2).
  const Vec same = values(t, c, 3, 2, {0.5, 0.2}, 0);
  EXPECT_DOUBLE_EQ(same[1], c[0] + 0.2 * (c[1] - c[0]));
  const Vec back = values(t, c, 3, 2, {1.5, 0.5}, 0);
  EXPECT_DOUBLE_EQ(back[0], (c[1] + c[2]) / 2);
  EXPECT_DOUBLE_EQ(back[1], c[1] - 0.5 * (c[2] - c[1]));
  const Basis bback = basis(t, 3, 2, {1.5, 0.5}, {0, 0});
  EXPECT_EQ(bback.offset, (std::vector<int>{1, 1}));
  EXPECT_EQ(bback.b, (Vec{0.5, 0.5, 1.5, -0.5}));
}

TEST(Splines, OrderOneIsTheStepFunction) {
  const Vec t = {0, 1, 1.5, 3, 4};
  const Vec c = {7, 8, 9, 10};
  const Vec pts = {-1, 0, 0.5, 1, 1.2, 1.5, 2, 3, 3.9, 4, 9};
  const Vec expected = {7, 7, 7, 8, 8, 9, 9, 10, 10, 10, 10};
  EXPECT_EQ(values(t, c, 4, 1, pts, 0), expected);
  const Basis b = basis(t, 4, 1, pts, std::vector<int>(pts.size(), 0));
  EXPECT_EQ(b.b, Vec(pts.size(), 1.0));
  const std::vector<int> off = {0, 0, 0, 1, 1, 2, 2, 3, 3, 3, 3};
  EXPECT_EQ(b.offset, off);
}

TEST(Splines, HighestDerivativeIsConstantPerPiece) {
  const KnotCase &c = knot_cases()[5];  // order4_nonuniform
  const int k = c.order;
  const Vec coef = coefficients(c.nb());
  for (int s = k; s <= c.nk(); ++s) {
    const double a = c.knots[s - 1], b = c.knots[s];
    const Vec v = values(c.knots, coef, c.nk(), k, {a, 0.5 * (a + b), a + 0.99 * (b - a)}, k - 1);
    EXPECT_NEAR(v[1], v[0], 1e-9 * std::fabs(v[0])) << "interval " << s;
    EXPECT_NEAR(v[2], v[0], 1e-9 * std::fabs(v[0])) << "interval " << s;
  }
}

// Only kappa_1 .. kappa_{nb+k-2} are read: the two end knots may be anything.
TEST(Splines, EndKnotsAreNeverRead) {
  for (const KnotCase &c : knot_cases()) {
    if (c.nk_short != 0) continue;
    Vec poisoned = c.knots;
    poisoned.front() = std::nan("");
    poisoned.back() = std::nan("");
    const Vec pts = test_points(c.knots);
    const Vec coef = coefficients(c.nb());
    for (int d = 0; d < c.order; ++d)
      EXPECT_EQ(values(poisoned, coef, c.nk(), c.order, pts, d),
                values(c.knots, coef, c.nk(), c.order, pts, d))
          << c.name << " d=" << d;
    std::vector<int> nd(pts.size());
    for (std::size_t i = 0; i < pts.size(); ++i) nd[i] = static_cast<int>(i % c.order);
    const Basis p = basis(poisoned, c.nk(), c.order, pts, nd);
    const Basis q = basis(c.knots, c.nk(), c.order, pts, nd);
    EXPECT_EQ(p.b, q.b) << c.name;
    EXPECT_EQ(p.offset, q.offset) << c.name;
  }
}

// Orders of k and above are the true derivative, 0; negative orders give NaN.
// Neither disturbs the search or the neighbouring points.
TEST(Splines, DerivativeOrdersOutsideTheRange) {
  const KnotCase &c = knot_cases()[7];  // order4_interior_quadruple
  const int k = c.order;
  const Vec pts = test_points(c.knots);
  const Vec coef = coefficients(c.nb());
  const auto s = selected_intervals(c.knots, k, c.nk(), pts);
  for (int d : {k, k + 1, k + 7, INT_MAX})
    EXPECT_EQ(values(c.knots, coef, c.nk(), k, pts, d), Vec(pts.size(), 0.0)) << d;
  for (int d : {-1, -3, INT_MIN})
    for (double v : values(c.knots, coef, c.nk(), k, pts, d)) {
      EXPECT_TRUE(std::isnan(v)) << d;
    }

  const int odd[] = {k, -1, INT_MAX, INT_MIN, k + 2};
  std::vector<int> nd(pts.size());
  for (std::size_t i = 0; i < pts.size(); ++i)
    nd[i] = i % 2 == 0 ? static_cast<int>(i / 2 % k) : odd[i / 2 % 5];
  const Basis b = basis(c.knots, c.nk(), k, pts, nd);
  for (std::size_t i = 0; i < pts.size(); ++i) {
    EXPECT_EQ(b.offset[i], s[i] - k) << i;
    for (int j = 0; j < k; ++j) {
      const double v = b.b[static_cast<std::size_t>(k) * i + j];
      if (nd[i] < 0) {
        EXPECT_TRUE(std::isnan(v)) << i;
      } else if (nd[i] >= k) {
        EXPECT_EQ(v, 0.0) << i;
      } else {
        expect_near_rel(oracle_bspline(c.knots, s[i] - k + j, k, nd[i], pts[i], s[i] - 1), v,
                        "point " + std::to_string(i));
      }
    }
  }
}

TEST(Splines, NoPointsWritesNothingButStillAllocates) {
  const Vec t = {0, 0, 0, 1, 2, 2, 2};
  const Vec coef = {1, 2, 3, 4};
  const int nk = 4, k = 3, n = 0, d = 0, nd = 0;
  double x = 0.5;
  Vec vals = {-5.0};
  Vec b(3, -5.0);
  int off = -5;
  zarn_test::host_call([&] {
    spline_value(t.data(), coef.data(), &nk, &k, &x, &n, &d, vals.data());
    EXPECT_GT(zarn_test::scratch_blocks(), 0u);
  });
  zarn_test::host_call([&] {
    spline_basis(t.data(), &nk, &k, &x, &nd, &n, b.data(), &off);
    EXPECT_GT(zarn_test::scratch_blocks(), 0u);
  });
  EXPECT_EQ(zarn_test::scratch_blocks(), 0u);
  EXPECT_EQ(vals[0], -5.0);
  EXPECT_EQ(b, Vec(3, -5.0));
  EXPECT_EQ(off, -5);
}

// An order below 1 has no polynomial piece: nothing is read, the values are
// 0 (NaN for a negative derivative order), the offsets 0.
TEST(Splines, OrderBelowOneSelectsNothing) {
  const Vec t = {0, 1, 2};
  const Vec coef = {3, 4};
  const Vec pts = {-1, 0.5, 5};
  for (int k : {0, -2}) {
    EXPECT_EQ(values(t, coef, 2, k, pts, 0), Vec(3, 0.0)) << k;
    for (double v : values(t, coef, 2, k, pts, -1)) {
      EXPECT_TRUE(std::isnan(v)) << k;
    }
    int nk = 2, n = 3;
    std::vector<int> nd = {0, 1, -1}, off(3, -9);
    zarn_test::host_call(
        [&] { spline_basis(t.data(), &nk, &k, pts.data(), nd.data(), &n, nullptr, off.data()); });
    EXPECT_EQ(off, std::vector<int>(3, 0)) << k;
  }
}

}  // namespace
