// Read-only operations on the ZDR factorization of the active vectors
// A = [a_1 .. a_k]:  z diag(d) z' = I and z'a_j = (R(1..j,j), 0, ..., 0)',
// so A = z_[1..k] diag(d_1..d_k) R and columns k+1..n of z span the
// orthogonal complement of the span of A.
#include <cmath>

#include "blas.h"
#include "zarn99.h"
#include "zdr/packed.h"

namespace {

using zarn::at;
using zarn::zdr::relem;
using zarn::zdr::rrow;
using zarn::zdr::zcol;

// The big guard: a quotient x/rho is refused when it would reach big in size.
// It is tested only for |rho| < 1, since a divisor of size 1 or more cannot
// enlarge the numerator; a zero divisor is therefore always refused.  The
// back substitution refuses |x| >= |rho| big; the forward substitution
// refuses "not |x| < |rho| big", which also refuses a NaN numerator.
bool back_refused(double x, double rho, double big) {
  return std::fabs(rho) < 1.0 && std::fabs(x) >= std::fabs(rho) * big;
}
bool forward_refused(double x, double rho, double big) {
  return std::fabs(rho) < 1.0 && !(std::fabs(x) < std::fabs(rho) * big);
}

}  // namespace

extern "C" {

// w = P v with P = sum_{j>k} d_j z_j z_j', the projector onto the orthogonal
// complement of the active vectors.
void dzdrpoc_(const int *nvars, const int *nact, const double *z,
              const int *ldz, const double *d, const double *v, double *w,
              int *info) {
  const int n = *nvars;
  const int k = *nact;
  // Sizes.
  *info = 0;
  if (k < 0 || k > n || n <= 0 || *ldz < n) {
    *info = 1;
    return;
  }
  // Nothing active: the complement is everything.
  if (k == 0) {
    zarn::blas::copy(n, v, w);
    return;
  }
  // Everything active: the complement is empty.
  zarn::blas::zero(n, w);
  if (k == n) return;
  // Sum of the complement components.
  for (int j = k + 1; j <= n; ++j) {
    const double *zj = zcol(z, *ldz, j);
    const double c = zarn::blas::dot(n, zj, v) * at(d, j);
    zarn::blas::axpy(n, c, zj, w);
  }
}

// w(1..k) = R^-1 z_[1..k]' v, the least-squares coefficients of v on the
// active vectors.  info = 1 for invalid sizes (w untouched) or when the big
// guard refuses a quotient (w then holds the solved values for rows above the
// refused one and the plain dot products for it and the rows before it).
void dzdrgnv_(const int *nvars, const int *nact, const double *z,
              const int *ldz, const double *r, const double *v, double *w,
              int *info, const double *big) {
  const int n = *nvars;
  const int k = *nact;
  // Sizes; no active vector is a failure.
  if (k <= 0 || k > n || *ldz < n) {
    *info = 1;
    return;
  }
  // Components of v along the active columns of z.
  for (int i = 1; i <= k; ++i)
    at(w, i) = zarn::blas::dot(n, zcol(z, *ldz, i), v);
  // Back substitution R w = z'v.
  for (int i = k; i >= 1; --i) {
    const double x =
        at(w, i) - zarn::blas::dot(k - i, rrow(r, n, i, i + 1), &at(w, i + 1));
    const double rho = relem(r, n, i, i);
    if (back_refused(x, rho, *big)) {
      *info = 1;
      return;
    }
    at(w, i) = x / rho;
  }
  *info = 0;
}

// w = z_[1..k] R^-T v = A (A'A)^-1 v for a k-vector v, so that a_j'w = v_j.
// t is scratch of k doubles.  info = 1 for invalid sizes or when the big
// guard refuses a quotient; w is not written then.  The eleventh argument is
// not read.
void dzdrgit_(const int *nvars, const int *nact, const double *z,
              const int *ldz, const double *r, const double *v, double *w,
              int *info, double *t, const double *big, const double *) {
  const int n = *nvars;
  const int k = *nact;
  // Sizes.
  if (k <= 0 || k > n || *ldz < n) {
    *info = 1;
    return;
  }
  // t = v.
  zarn::blas::copy(k, v, t);
  // Forward substitution R' t = v, row by row of R.
  for (int i = 1; i <= k; ++i) {
    const double rho = relem(r, n, i, i);
    if (forward_refused(at(t, i), rho, *big)) {
      *info = 1;
      return;
    }
    at(t, i) /= rho;
    if (i < k)
      zarn::blas::axpy(k - i, -at(t, i), rrow(r, n, i, i + 1), &at(t, i + 1));
  }
  // w = sum t_i z_i.
  zarn::blas::zero(n, w);
  for (int i = 1; i <= k; ++i)
    zarn::blas::axpy(n, at(t, i), zcol(z, *ldz, i), w);
  *info = 0;
}

}  // extern "C"
