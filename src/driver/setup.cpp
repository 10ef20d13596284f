// Set-up and fresh start of a penalty stage.
//
// The set-up validates the sizes, lays the workspace out in eight blocks,
// multiplies the penalty rows by lam when a problem (or a path point) begins
// and measures the rows: amag over the rows of the objective, cgmag over the
// constraint rows.  The fresh start empties the active set and recomputes
// every residual from the current x.
#include <cmath>

#include "arrays.h"
#include "problem.h"
#include "zarn99.h"

namespace {

using zarn::at;
using zarn::column;

// Largest L1 norm over the first nvars entries of columns first..last,
// each summed in order; returns false at the first column whose norm is not
// positive (a row that cannot be told apart from zero).  A norm that is not
// a number compares false both ways and is passed over.
bool measure_columns(const double *e, int lde, int nvars, long long first,
                     long long last, double &mag) {
  for (long long j = first; j <= last; ++j) {
    const double *col = column(e, lde, static_cast<int>(j));
    double s = 0.0;
    for (int i = 1; i <= nvars; ++i) s += std::fabs(at(col, i));
    if (s <= 0.0) return false;
    if (s > mag) mag = s;
  }
  return true;
}

}  // namespace

extern "C" {

void drql1sup_(const int *nrq, const int *nl1, const int *neqc,
               const int *niqc, const int *nvars, int *id, int *ig1, int *ig2,
               int *idir, int *irate, int *ir, int *iwork, int *iz, int *icyc,
               int *ifl, double *e, const int *lde, double *amag,
               double *cgmag, const double *lam) {
  const int n = *nvars;
  const long long nobj = static_cast<long long>(*nrq) + *nl1;
  const long long m = nobj + *neqc + *niqc;

  // 1. Sizes.  Only the sum nrq + nl1 is required to be non-negative.
  if (n <= 0 || *neqc < 0 || *niqc < 0 || nobj < 0 || m < n || *lde < n) {
    *ifl = 5;
    return;
  }

  // 2. Workspace: g1, g2, dir (n each), rate (m), d (n), the packed triangle
  // r ((n+1)(n+2)/2), z (n*n), then the scratch block work.
  const int mm = static_cast<int>(m);
  *ig1 = 1;
  *ig2 = n + 1;
  *idir = 2 * n + 1;
  *irate = 3 * n + 1;
  *id = 3 * n + mm + 1;
  *ir = 4 * n + mm + 1;
  *iz = *ir + (n + 1) * (n + 2) / 2;
  *iwork = *iz + n * n;

  // 3. A new problem (or path point): scale the penalty rows by lam, all lde
  // entries.  ifl = 2 means a further stage of the same problem, whose rows
  // are scaled already.
  if (*ifl != 2) zarn::scale_penalty(e, *lde, *nrq, *nl1, *lam);

  // 4.-6. Row magnitudes; a zero row is rejected.
  *amag = 0.0;
  *cgmag = 0.0;
  if (!measure_columns(e, *lde, n, 1, nobj, *amag) ||
      !measure_columns(e, *lde, n, nobj + 1, m, *cgmag)) {
    *ifl = 5;
    return;
  }

  // 7. Accepted: a fresh start follows.
  *ifl = 2;
  *icyc = -1;
}

void dnewpen_(int *nzero, int *idrop, int *nact, const int *nrqnl1,
              const int *neqc, const int *niqc, const int *nvars, int *ifl,
              const double *e, const int *lde, const double *x,
              const double *f, double *res, double *rate, double *alpha,
              double *par, int *ix) {
  if (*ifl != 2) return;

  *ifl = 0;
  *nact = 0;
  *idrop = 0;
  *nzero = 0;
  *par = *par * 0.125;
  *alpha = 0.0;

  const int m = *nrqnl1 + *neqc + *niqc;
  for (int i = 1; i <= m; ++i) {
    at(res, i) = zarn::residual(*nvars, column(e, *lde, i), x, at(f, i));
    at(rate, i) = 0.0;
    at(ix, i) = i;
  }
}

}  // extern "C"
