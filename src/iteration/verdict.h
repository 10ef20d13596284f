// The verdict at a stationary point of the penalty function: optimal when
// every constraint row holds, else a constraint is violated.  Shared by the
// optimality test of the direction step and the resolution of degenerate
// vertices.
#ifndef ZARN_ITERATION_VERDICT_H
#define ZARN_ITERATION_VERDICT_H

#include <cmath>

#include "arrays.h"
#include "model/rows.h"
#include "model/status.h"

namespace zarn::iteration {

// Every constraint row must hold within the looser tolerance
// sqrt(tol) scale(i), in the units of the residual, where scale(i) is at
// least 2^-26 of the largest scale among the constraint rows: a row whose
// own terms nearly vanish (f(i) = 0 and x(j) = 1e-17 left by the rounding
// of a step, for the row x(j) >= 0) carries the rounding of the other
// constraint rows' terms, not of its own.  The rows of ix(1..nheld) hold
// res = 0 by construction and are not recomputed by the update: a huge step
// (along a ray of zero cost) can carry them off zero through the rounding
// of dir, so those that are constraint rows are tested once more with
// their residual from x.  Such a residual counts as violated only beyond
// the tolerance and beyond 2^-26 of the row's scale (the square root of the
// machine epsilon), far above the rounding of e.x - f, which is all a held
// row carries in a sound run.
inline Status stationary_verdict(const Rows &rows, int nvars, const double *e,
                                 int lde, const double *x, const double *f,
                                 const double *res, const int *ix, int nheld,
                                 double tol) {
  constexpr double rounding_floor = 0x1p-26;
  const auto scale_of = [&](int i) {
    return row_scale(nvars, column(e, lde, i), x, at(f, i));
  };
  double largest = 0.0;
  for (int i = rows.nobj() + 1; i <= rows.m(); ++i)
    largest = std::fmax(largest, scale_of(i));
  const double loose = std::pow(tol, 0.5);
  const auto violated = [&](int i, double ri) {
    const double s = loose * std::fmax(scale_of(i), rounding_floor * largest);
    return rows.kind(i) == Kind::equality ? std::fabs(ri) > s : ri < -s;
  };
  for (int i = rows.nobj() + 1; i <= rows.m(); ++i)
    if (violated(i, at(res, i))) return Status::violated;
  for (int p = 1; p <= nheld; ++p) {
    const int i = at(ix, p);
    if (rows.objective(i)) continue;
    const double ri = residual(nvars, column(e, lde, i), x, at(f, i));
    if (std::fabs(ri) > rounding_floor * scale_of(i) && violated(i, ri))
      return Status::violated;
  }
  return Status::optimal;
}

}  // namespace zarn::iteration

#endif
