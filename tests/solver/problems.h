// Generated test problems with fixed seeds.
#ifndef ZARN_TEST_SOLVER_PROBLEMS_H
#define ZARN_TEST_SOLVER_PROBLEMS_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "host/test_host.h"
#include "support/problem.h"
#include "zarn99.h"

namespace solver_test {

using zarn_test::Problem;

// B-spline design on [0, 1] with nint equal intervals (cubic unless another
// order is given): nint + order - 1 coefficients; the row of a point from
// spline_basis and its offset.
struct SplineDesign {
  int order = 4;
  std::vector<double> knots;
  int nb = 0;
  explicit SplineDesign(int nint, int order_ = 4) : order(order_) {
    for (int i = 0; i < order; ++i) knots.push_back(0.0);
    for (int i = 1; i < nint; ++i) knots.push_back(static_cast<double>(i) / nint);
    for (int i = 0; i < order; ++i) knots.push_back(1.0);
    nb = static_cast<int>(knots.size()) - order;
  }
  // Rows for sorted points.
  std::vector<std::vector<double>> rows(const std::vector<double> &pts, int nderiv = 0) const {
    const int npts = static_cast<int>(pts.size());
    std::vector<int> nd(npts, nderiv), off(npts, 0);
    std::vector<double> basis(static_cast<std::size_t>(order) * npts, 0.0);
    spline_basis(knots.data(), &nb, &order, pts.data(), nd.data(), &npts, basis.data(),
                 off.data());
    zarn_test::reclaim_scratch();
    std::vector<std::vector<double>> out(npts, std::vector<double>(nb, 0.0));
    for (int i = 0; i < npts; ++i)
      for (int j = 0; j < order; ++j) out[i][off[i] + j] = basis[i * order + j];
    return out;
  }
};

// Linear quantile regression: intercept and nvars-1 uniform covariates,
// response linear plus skewed noise.
inline Problem quantile_regression(unsigned seed, int nrq, int nvars) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::exponential_distribution<double> noise(1.5);
  Problem pb;
  pb.name = "qr seed " + std::to_string(seed);
  pb.nvars = nvars;
  pb.nrq = nrq;
  for (int i = 0; i < nrq; ++i) {
    std::vector<double> a(nvars, 1.0);
    double y = 1.0;
    for (int j = 1; j < nvars; ++j) {
      a[j] = 2.0 * u(gen) - 1.0;
      y += (0.5 + j) * a[j];
    }
    pb.add_row(a, y + noise(gen) * (1.0 + 0.5 * a[nvars > 1 ? 1 : 0]));
  }
  return pb;
}

// Points in [0, 1] and a wiggly response with noise.
inline void spline_data(unsigned seed, int n, std::vector<double> &t, std::vector<double> &y,
                        bool monotone_trend) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::normal_distribution<double> noise(0.0, 0.3);
  t.resize(n);
  for (double &v : t) v = u(gen);
  std::sort(t.begin(), t.end());
  y.resize(n);
  for (int i = 0; i < n; ++i)
    y[i] = (monotone_trend ? 3.0 * t[i] : 0.0) + std::sin(6.0 * t[i]) + noise(gen);
}

// Cubic B-spline fit with a second-difference penalty on the coefficients.
// The fidelity rows of a cubic B-spline fit to n seeded points.
inline Problem spline_fit(const std::string &name, unsigned seed, int n, int nint,
                          bool increasing) {
  const SplineDesign sd(nint);
  std::vector<double> t, y;
  spline_data(seed, n, t, y, increasing);
  Problem pb;
  pb.name = name + " seed " + std::to_string(seed);
  pb.nvars = sd.nb;
  pb.nrq = n;
  const auto rows = sd.rows(t);
  for (int i = 0; i < n; ++i) pb.add_row(rows[i], y[i]);
  return pb;
}

// The block sizes of a random problem, drawn by pick(lo, hi) in this order:
// nvars from 1, nrq from nvars, nl1, neqc and niqc from 0, each up to its
// largest.
struct BlockLimits {
  int nvars, nrq, nl1, neqc, niqc;
};
template <class Pick>
void draw_blocks(Problem &pb, Pick &pick, const BlockLimits &most) {
  pb.nvars = pick(1, most.nvars);
  pb.nrq = pick(pb.nvars, most.nrq);
  pb.nl1 = pick(0, most.nl1);
  pb.neqc = pick(0, most.neqc);
  pb.niqc = pick(0, most.niqc);
}

// A random small problem of every block kind (draw_blocks), with
// continuous rows or, one time in three, small integers (ties and exact
// degeneracy); penalty rows have a zero right-hand side, no row is zero.
// Returns whether the rows are integers.  The caller's normal draws
// (which keep a spare value between calls) make the continuous entries.
template <class Gen, class Pick>
bool draw_small_problem(Problem &pb, Gen &gen, Pick &pick,
                        std::normal_distribution<double> &normal, const BlockLimits &most) {
  draw_blocks(pb, pick, most);
  const bool ints = pick(0, 2) == 0;
  for (int i = 0; i < pb.m(); ++i) {
    std::vector<double> a(pb.nvars);
    for (double &v : a) v = ints ? pick(-2, 2) : normal(gen);
    if (std::all_of(a.begin(), a.end(), [](double v) { return v == 0.0; })) a[0] = 1.0;
    double f = ints ? pick(-3, 3) : normal(gen);
    if (i >= pb.nrq && i < pb.nrq + pb.nl1) f = 0.0;
    pb.add_row(a, f);
  }
  return ints;
}

// Rows of the k-th differences of the coefficients, as penalty rows
// (k = 3: the jumps of the second derivative of a quadratic spline) or as
// inequality rows >= 0 (k = 2: convexity; k = 1: monotone); sign -1 turns
// the shape around.
inline void add_differences(Problem &pb, int k, bool penalty, double sign = 1.0) {
  const std::vector<std::vector<double>> weights = {{-1, 1}, {1, -2, 1}, {-1, 3, -3, 1}};
  const auto &w = weights[k - 1];
  for (int j = 0; j + k < pb.nvars; ++j) {
    std::vector<double> a(pb.nvars, 0.0);
    for (int t = 0; t <= k; ++t) a[j + t] = sign * w[t];
    pb.add_row(a, 0.0);
    if (penalty)
      ++pb.nl1;
    else
      ++pb.niqc;
  }
}

inline Problem penalised_spline(unsigned seed, int n, int nint) {
  Problem pb = spline_fit("penalised spline", seed, n, nint, false);
  zarn_test::add_second_differences(pb);
  return pb;
}

// B-spline fit constrained to be nondecreasing: coefficient differences
// x_{j+1} - x_j >= 0 (a spline with nondecreasing coefficients is
// nondecreasing); optionally with the penalty and one equality row fixing
// the value at 0.
inline Problem monotone_spline(unsigned seed, int n, int nint, bool penalty, bool fix_start) {
  const SplineDesign sd(nint);
  Problem pb = spline_fit("monotone spline", seed, n, nint, true);
  if (penalty) zarn_test::add_second_differences(pb);
  if (fix_start) {
    pb.add_row(sd.rows({0.0})[0], 0.25);
    pb.neqc = 1;
  }
  zarn_test::add_increasing(pb);
  return pb;
}

// Integer covariates in {0, 1, 2} and integer responses in 0..5, each row
// repeated up to three times: many ties and many degenerate vertices.
inline Problem integer_ties(unsigned seed, int nbase, int nvars) {
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int> cov(0, 2), resp(0, 5), rep(1, 3);
  Problem pb;
  pb.name = "integer ties seed " + std::to_string(seed);
  pb.nvars = nvars;
  for (int i = 0; i < nbase; ++i) {
    std::vector<double> a(nvars, 1.0);
    for (int j = 1; j < nvars; ++j) a[j] = cov(gen);
    const double y = resp(gen);
    for (int r = rep(gen); r > 0; --r) {
      pb.add_row(a, y);
      ++pb.nrq;
    }
  }
  return pb;
}

// Adds equality rows: the coefficients sum to s, and x_2 = x_3.
inline Problem with_equalities(Problem pb, double s) {
  pb.name += " + equalities";
  std::vector<double> a(pb.nvars, 1.0);
  pb.add_row(a, s);
  ++pb.neqc;
  if (pb.nvars >= 3) {
    std::vector<double> b(pb.nvars, 0.0);
    b[1] = 1.0;
    b[2] = -1.0;
    pb.add_row(b, 0.0);
    ++pb.neqc;
  }
  return pb;
}

// Adds the inequality rows x_1 >= 1 and -x_1 >= 0, which no x meets.
inline Problem with_infeasible_rows(Problem pb) {
  pb.name += " + infeasible";
  std::vector<double> a(pb.nvars, 0.0);
  a[0] = 1.0;
  pb.add_row(a, 1.0);
  a[0] = -1.0;
  pb.add_row(a, 0.0);
  pb.niqc += 2;
  return pb;
}

}  // namespace solver_test

#endif
