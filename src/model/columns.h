// Equilibration of the unknowns: coefficient j of every row (row j of e)
// multiplied by 2^k(j) and x(j) divided by it, so that the largest
// coefficient of every unknown lies in [1, 2).  Each residual e(.,i)'x - f(i)
// is unchanged (the products are exact), while the tests of the iteration
// that add up coefficients of different unknowns (the L1 norms of the
// direction and of the projections) compare like with like.  Only unknowns
// whose largest coefficient lies outside [2^-8, 2^8] are scaled, so that
// problems in ordinary units are solved exactly as given (an unknown in
// units of 10^6 beside ones in units of 1 sent the walk to points that are
// not optimal in one regression of two), and only where
// every scaled value stays a normal number, so that undoing the scaling
// restores e and x bit for bit.
#ifndef ZARN_MODEL_COLUMNS_H
#define ZARN_MODEL_COLUMNS_H

#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "arrays.h"

namespace zarn {

// The exponent k that brings the largest |coefficient| c into [1, 2), or 0
// when c is ordinary (within 2^+-8), zero or not finite.
inline int equilibrating_exponent(double c) {
  constexpr int ordinary = 8;
  if (!(c > 0.0) || !std::isfinite(c)) return 0;
  int ex = 0;
  std::frexp(c, &ex);  // c in [2^(ex-1), 2^ex)
  const int k = 1 - ex;
  return std::abs(k) > ordinary ? k : 0;
}

// Whether v * 2^k is exact and undone exactly: zero, or finite and normal
// after the scaling.
inline bool scales_exactly(double v, int k) {
  if (v == 0.0) return true;
  const double s = std::ldexp(v, k);
  return std::isfinite(s) && std::fabs(s) >= DBL_MIN;
}

// Chooses k(j) for the nvars unknowns over rows 1..m of e (0 where the
// unknown is ordinary or cannot be scaled exactly); returns whether any
// unknown is scaled.
inline bool choose_exponents(int nvars, int m, const double *e, int lde,
                             const double *x, int *k) {
  bool any = false;
  for (int j = 1; j <= nvars; ++j) {
    double c = 0.0;
    for (int i = 1; i <= m; ++i) c = std::fmax(c, std::fabs(at(column(e, lde, i), j)));
    int kj = equilibrating_exponent(c);
    if (kj != 0 && !scales_exactly(at(x, j), -kj)) kj = 0;
    for (int i = 1; i <= m && kj != 0; ++i)
      if (!scales_exactly(at(column(e, lde, i), j), kj)) kj = 0;
    at(k, j) = kj;
    any = any || kj != 0;
  }
  return any;
}

// Coefficient j of rows 1..m times 2^(sign k(j)), x(j) times 2^(-sign k(j));
// sign = +1 applies the equilibration, -1 undoes it.
inline void apply_exponents(int nvars, int m, double *e, int lde, double *x,
                            const int *k, int sign) {
  for (int j = 1; j <= nvars; ++j) {
    const int kj = sign * at(k, j);
    if (kj == 0) continue;
    for (int i = 1; i <= m; ++i) {
      double &v = at(column(e, lde, i), j);
      v = std::ldexp(v, kj);
    }
    at(x, j) = std::ldexp(at(x, j), -kj);
  }
}

}  // namespace zarn

#endif
