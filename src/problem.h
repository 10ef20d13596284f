// Rows of the problem (columns of e) as the set-up, the iteration and the
// path step all see them: the residual and the scale it is tested against,
// the lam scaling of the penalty rows and the rows that fix the fit.
#ifndef ZARN_PROBLEM_H
#define ZARN_PROBLEM_H

#include <cmath>

#include "arrays.h"
#include "blas.h"

namespace zarn {

// The residual e(.,i)'x - f(i) of the row with column ei.
inline double residual(int nvars, const double *ei, const double *x,
                       double fi) {
  return blas::dot(nvars, ei, x) - fi;
}

// scale(i) = max(|f(i)|, max_j |e(j,i) x(j)|): the size of the terms that
// make up the residual, against which it is tested for zero.
inline double row_scale(int nvars, const double *ei, const double *x,
                        double fi) {
  double s = std::fabs(fi);
  for (int j = 1; j <= nvars; ++j) {
    const double t = std::fabs(at(ei, j) * at(x, j));
    if (t > s) s = t;
  }
  return s;
}

// The penalty columns nrq+1 .. nrq+nl1 of e, all lde entries, multiplied by
// lam (scale_penalty) or divided by it again (unscale_penalty).  Only columns
// that exist (1 and above) are touched: a negative nrq may pass the size test.
inline int first_penalty_column(int nrq) { return nrq + 1 > 1 ? nrq + 1 : 1; }

inline void scale_penalty(double *e, int lde, int nrq, int nl1, double lam) {
  for (int j = first_penalty_column(nrq); j <= nrq + nl1; ++j) {
    double *col = column(e, lde, j);
    for (int i = 1; i <= lde; ++i) at(col, i) *= lam;
  }
}

inline void unscale_penalty(double *e, int lde, int nrq, int nl1, double lam) {
  for (int j = first_penalty_column(nrq); j <= nrq + nl1; ++j) {
    double *col = column(e, lde, j);
    for (int i = 1; i <= lde; ++i) at(col, i) /= lam;
  }
}

// Whether active row i fixes the fit: fidelity rows, equality rows and the
// inequality rows after the first nskip do; penalty rows never do.  The
// block ends are formed in 64 bits so that no sum of counts overflows.
inline bool fixes_fit(long long i, int nrq, int nl1, int neqc, int nskip) {
  const long long pen_end = static_cast<long long>(nrq) + nl1;
  const long long eq_end = pen_end + neqc;
  return i <= nrq || (i > pen_end && i <= eq_end) || i > eq_end + nskip;
}

}  // namespace zarn

#endif
