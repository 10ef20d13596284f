// Residuals and objective of a given point, for the host: fidelity rows
// weighted by tau, penalty rows by absolute value, no constraint terms and
// no lam (the caller passes penalty rows scaled as it wishes).
#include "arrays.h"
#include "model/rows.h"
#include "zarn99.h"

extern "C" void drql1rf_(const int *icomp, const int *nrq, const int *nl1,
                         const int *nrow, const int *nvars, const void *,
                         const double *e, const int *lde, const double *x,
                         const double *f, double *rqL1n, double *res,
                         const void *, const void *, const void *,
                         const void *, const void *, const double *tau) {
  using zarn::at;
  if (*icomp == 0) return;
  *rqL1n = 0.0;
  // Rows past the objective blocks get residuals only; they are kinds of
  // constraint here, whatever nrow says.
  const zarn::Rows rows(*nrq, *nl1, 0, 0);
  // Over each row's run where a solve of this e has its table in force;
  // called on its own (as the host does) every row is summed whole.
  const zarn::RowRuns runs = zarn::RowRuns(e, *lde, *nvars, *nrow)
                                 .where(zarn::all_finite(*nvars, x));
  for (int i = 1; i <= *nrow; ++i) {
    const double r =
        zarn::residual(runs.row(i), x, at(f, i), runs.of(i));
    at(res, i) = r;
    if (!rows.objective(i)) continue;
    // |r| is w*r with w the sign of r; -0 takes w = -1 and still adds 0.
    const double w = zarn::Rows::slope(rows.kind(i), zarn::sgn(r), *tau);
    *rqL1n += w * r;
  }
}
