// Checks of a solver result recomputed from x: the constraint test, and the
// two sums a path column stores.
#ifndef ZARN_TEST_SOLVER_CHECKS_H
#define ZARN_TEST_SOLVER_CHECKS_H

#include <algorithm>
#include <cmath>
#include <vector>

#include "support/problem.h"

namespace solver_test {

using zarn_test::Problem;

// The worst constraint row relative to the solver's constraint test
// (|r| <= sqrt(tol scale) for equality rows, r >= -sqrt(tol scale) for
// inequality rows): above 1 means the test would fail.
inline double constraint_ratio(const Problem &pb, const std::vector<double> &x, double tol) {
  double worst = 0.0;
  for (int i = pb.nrq + pb.nl1 + 1; i <= pb.m(); ++i) {
    const double r = pb.residual(i, x);
    const double lim = std::sqrt(tol * pb.row_scale(i, x));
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

}  // namespace solver_test

#endif
