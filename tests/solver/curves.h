// Single B-spline curves under shape rows, the constrained problems of the
// path tests: rows at zero outnumber the active ones where penalty rows are
// also shape rows (degree 1, convex or concave), where shape rows bind, with
// ties in x and y, and with equality rows (periodic ends, a pointwise
// value).
#ifndef ZARN_TEST_SOLVER_CURVES_H
#define ZARN_TEST_SOLVER_CURVES_H

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "problems.h"
#include "support/problem.h"

namespace solver_test {

using zarn_test::Problem;

struct Curve {
  std::string shape;  // "increasing", "decreasing convex", "periodic", ...
  int degree;         // 1 or 2
  unsigned seed;
  bool ties;          // x and y on coarse grids
  bool pointwise;     // an equality row g(0.5) = median level
};

// A B-spline curve of the degree on 8 intervals, its penalty on the jumps
// of the degree-th derivative (the (degree+1)-th coefficient differences),
// and the shape's rows.
inline Problem curve(const Curve &c, int n) {
  const SplineDesign sd(8, c.degree + 1);
  std::mt19937 gen(c.seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::normal_distribution<double> noise(0.0, 0.3);
  std::vector<double> t(n), y(n);
  for (int i = 0; i < n; ++i) {
    t[i] = c.ties ? std::round(10.0 * u(gen)) / 10.0 : u(gen);
    y[i] = std::exp(-3.0 * t[i]) + 0.3 * std::sin(7.0 * t[i]) + noise(gen);
    if (c.ties) y[i] = std::round(2.0 * y[i]) / 2.0;
  }
  std::sort(t.begin(), t.end());
  Problem pb;
  pb.name = c.shape + " degree " + std::to_string(c.degree) + " seed " +
            std::to_string(c.seed) + (c.ties ? " ties" : "") +
            (c.pointwise ? " pointwise" : "");
  pb.nvars = sd.nb;
  pb.nrq = n;
  const auto rows = sd.rows(t);
  for (int i = 0; i < n; ++i) pb.add_row(rows[i], y[i]);
  add_differences(pb, c.degree + 1, true);
  if (c.shape == "periodic") {
    // g(0) = g(1), and for degree 2 g'(0) = g'(1) (clamped uniform knots).
    std::vector<double> a(pb.nvars, 0.0);
    a.front() = 1.0;
    a.back() = -1.0;
    pb.add_row(a, 0.0);
    ++pb.neqc;
    if (c.degree == 2) {
      std::vector<double> b(pb.nvars, 0.0);
      b[0] = -1.0;
      b[1] = 1.0;
      b[pb.nvars - 2] = 1.0;
      b[pb.nvars - 1] = -1.0;
      pb.add_row(b, 0.0);
      ++pb.neqc;
    }
  }
  if (c.pointwise) {
    pb.add_row(sd.rows({0.5})[0], 0.5);
    ++pb.neqc;
  }
  const auto has = [&](const char *word) { return c.shape.find(word) != std::string::npos; };
  if (has("increasing")) add_differences(pb, 1, false);
  if (has("decreasing")) add_differences(pb, 1, false, -1.0);
  if (has("convex")) add_differences(pb, 2, false);
  if (has("concave")) add_differences(pb, 2, false, -1.0);
  return pb;
}

}  // namespace solver_test

#endif
