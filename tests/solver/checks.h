// Checks of a solver result recomputed from x: the constraint test, and the
// two sums a path column stores.
#ifndef ZARN_TEST_SOLVER_CHECKS_H
#define ZARN_TEST_SOLVER_CHECKS_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/call.h"
#include "support/lp_oracle.h"
#include "support/problem.h"

namespace solver_test {

using zarn_test::Problem;

// The worst constraint row relative to the solver's constraint test
// (|r| <= sqrt(tol) max(scale(i), 2^-26 of the largest constraint row
// scale) for equality rows, r >= -that for inequality rows): above 1 means
// the test would fail.
inline double constraint_ratio(const Problem &pb, const std::vector<double> &x, double tol) {
  double worst = 0.0, largest = 0.0;
  for (int i = pb.nrq + pb.nl1 + 1; i <= pb.m(); ++i) largest = std::max(largest, pb.row_scale(i, x));
  for (int i = pb.nrq + pb.nl1 + 1; i <= pb.m(); ++i) {
    const double r = pb.residual(i, x);
    const double lim = std::sqrt(tol) * std::max(pb.row_scale(i, x), std::ldexp(largest, -26));
    const double viol = i <= pb.neqend() ? std::fabs(r) : std::max(0.0, -r);
    if (viol > 0.0) worst = std::max(worst, lim > 0.0 ? viol / lim : INFINITY);
  }
  return worst;
}

// Twice the check loss of the fidelity rows at tau, and the penalty sum
// over unscaled rows, recomputed from x.
inline double fidelity_sum(const Problem &pb, const std::vector<double> &x, double tau) {
  double s = 0.0;
  for (int i = 1; i <= pb.nrq; ++i) {
    const double r = pb.residual(i, x);
    s += r > 0 ? 2.0 * (1.0 - tau) * r : -2.0 * tau * r;
  }
  return s;
}
inline double penalty_sum_unscaled(const Problem &pb, const std::vector<double> &x) {
  double s = 0.0;
  for (int i = pb.nrq + 1; i <= pb.nrq + pb.nl1; ++i) s += std::fabs(pb.residual(i, x));
  return s;
}

// A generated problem solved at one (tau, lam), for tables of cases.
struct FixedCase {
  std::string name;
  std::function<Problem()> make;
  double tau, lam;
};

// The x stored in column col is optimal at (tau, lam): its objective
// equals the LP optimum there and its constraint rows hold.
inline void expect_holds(const Problem &pb, const zarn_test::Call &out, int col, double tau,
                         double lam, const std::string &where) {
  const auto lpp = zarn_test::lp_of(pb, tau, lam);
  const auto lp = zarn_test::solve_lp(lpp);
  ASSERT_EQ(lp.status, zarn_test::LpStatus::optimal) << where;
  const std::vector<double> x = out.path_x(col);
  EXPECT_NEAR(zarn_test::objective_at(lpp, x.data()), lp.objective,
              1e-9 * std::max(1.0, std::fabs(lp.objective)))
      << where;
  EXPECT_LE(constraint_ratio(pb, x, 1e-10), 1.0) << where;
}

// Column col of a path store holds a point optimal at its own (tau, lam).
inline void expect_optimal_at(const Problem &pb, const zarn_test::Call &out, int col,
                              const std::string &name) {
  const double tau = out.path_at(1, col), lam = out.path_at(2, col);
  expect_holds(pb, out, col, tau, lam,
               name + " column " + std::to_string(col) + " (tau " + std::to_string(tau) +
                   ", lam " + std::to_string(lam) + ")");
}

// Column k holds between its parameter and the next column's; the lam
// path's last column repeats the last point at lamlo, the tau path's
// (started at 0) is the label tau = 1.
inline void expect_intervals_hold(const Problem &pb, const zarn_test::Call &out, bool lam_moves,
                           const std::string &name) {
  const int row = lam_moves ? 2 : 1;
  for (int k = 1; k < out.npt; ++k) {
    const double a = out.path_at(row, k), b = out.path_at(row, k + 1);
    // (A tau path's first point, solved at tau = 0 where every fit below
    // the data is optimal, may hold at 0 alone.)
    EXPECT_TRUE(lam_moves ? b < a : a < b || (k == 1 && a == b))
        << name << ": column " << k << " repeats";
    // ... and no point is stored twice (the last lam column repeats its
    // point at lamlo by design).
    if (k + 1 < out.npt) {
      EXPECT_NE(out.path_x(k), out.path_x(k + 1)) << name << ": columns " << k << " and " << k + 1;
    }
    for (double w : {1e-6, 0.5, 1.0 - 1e-6}) {
      const double t = a + w * (b - a);
      const std::string where = name + " column " + std::to_string(k) + " at " +
                                std::to_string(t);
      if (lam_moves)
        expect_holds(pb, out, k, out.path_at(1, k), t, where);
      else
        expect_holds(pb, out, k, t, out.path_at(2, k), where);
    }
  }
}

// A lam path run in calls of at most `chunk` columns (at most `calls`
// calls), each going on just past the breakpoint where the last one
// stopped: from its x and its rows, naming that breakpoint in row 2 of its
// first column.  With a finite `code` every call also gets row 3 = code and
// row 4 = the parameter the last call left in row 4 of its last, begun
// column.  The caller seeds the generator.  The stored columns, the end
// status and whether a parameter was carried.
struct Chunked {
  std::vector<double> cols;
  int ifl = 6;
  bool carried = false;
};

inline Chunked run_in_chunks(const Problem &pb, zarn_test::Settings s, int chunk, double code,
                             int calls) {
  const int nrow = pb.nvars + 6;
  Chunked out;
  Problem rows = pb;
  std::vector<double> x(pb.nvars, 0.0);
  double label = s.lam0, carry = std::nan("");
  for (int call = 0; call < calls && out.ifl == 6; ++call) {
    s.nptmx = chunk;
    zarn_test::Call c(rows, s);
    c.size_buffers(0.0, 0);
    c.x = x;
    c.path.assign(c.path.size(), std::nan(""));
    if (std::isfinite(code)) {
      c.path[2] = code;
      c.path[3] = carry;
    }
    if (call > 0) c.path[1] = label;
    c.run();
    out.ifl = c.ifl;
    const int npt = std::min(c.npt, chunk);
    for (int k = 1; k <= npt; ++k) {
      if (std::isnan(c.path_at(3, k))) break;
      out.cols.insert(out.cols.end(), c.path.begin() + (k - 1) * nrow,
                      c.path.begin() + k * nrow);
    }
    if (out.ifl != 6 || !std::isnan(c.path_at(3, npt))) {
      if (out.ifl == 6) out.ifl = static_cast<int>(c.path_at(3, npt));
      break;
    }
    label = c.path_at(2, npt);
    if (std::isfinite(code)) {
      carry = c.path_at(4, npt);
      out.carried = out.carried || std::isfinite(carry);
    }
    s.lam0 = label - std::pow(10.0, s.pexp - 4.0) * label;
    x = c.x;
    rows.e = c.e;
  }
  return out;
}

// The chunked path's end status and columns are the single call's, to the bit.
inline void expect_same_columns(const Chunked &got, const zarn_test::Call &whole, int nrow,
                                const std::string &name) {
  EXPECT_EQ(got.ifl, whole.ifl) << name;
  const std::vector<double> want(whole.path.begin(), whole.path.begin() + whole.npt * nrow);
  ASSERT_EQ(got.cols.size(), want.size()) << name;
  for (std::size_t q = 0; q < want.size(); ++q)
    ASSERT_EQ(std::memcmp(&got.cols[q], &want[q], sizeof(double)), 0)
        << name << " entry " << q << ": " << got.cols[q] << " against " << want[q];
}

}  // namespace solver_test


#endif
