// Updates of the ZDR factorization (z diag(d) z' = I, z'a_j = (R(1..j,j),
// 0, ..., 0)') when an active vector is appended or removed, by modified
// Givens rotations: O(n^2) work, no square roots, in place.  Every rotation of
// components i and j of the representation is applied to the columns z_i,
// z_j as well, which keeps z diag(d) z' = I and transforms z'v alike for
// every v.
#include <algorithm>

#include "blas.h"
#include "zarn99.h"
#include "zdr/packed.h"

namespace {

using zarn::at;
using zarn::blas::unit;
using zarn::zdr::relem;
using zarn::zdr::rrow;
using zarn::zdr::scratch;
using zarn::zdr::zcol;

// Rotates the columns z_i (as x) and z_j (as y) by the rotation in dparam.
void rotate_columns(int n, double *z, int ldz, int i, int j,
                    const double *dparam) {
  srotm1_(&n, zcol(z, ldz, i), &unit, zcol(z, ldz, j), &unit, dparam);
}

}  // namespace

extern "C" {

// Appends v as active vector nact+1; w is scratch of nvars doubles.
// info = 1 (nothing changed) unless 0 <= nact < nvars and ldz >= nvars.
void dzdrcin_(const int *nvars, int *nact, double *z, const int *ldz, double *d,
              double *r, const double *v, int *info, double *w) {
  const int n = *nvars;
  const int k = *nact;
  const int ld = *ldz;
  // Sizes; a full set takes no further vector.
  if (k < 0 || k >= n || ld < n) {
    *info = 1;
    return;
  }
  // Fresh start: d = 1, z = I, whatever they held.
  if (k == 0) {
    zarn::blas::fill(n, 1.0, d);
    for (int j = 1; j <= n; ++j) {
      zarn::blas::zero(n, zcol(z, ld, j));
      at(zcol(z, ld, j), j) = 1.0;
    }
  }
  // w = z'v.
  for (int i = 1; i <= n; ++i) at(w, i) = zarn::blas::dot(n, zcol(z, ld, i), v);
  // Fold the tail w(k+2..n) into w(k+1), rotating complement columns only.
  double dparam[5] = {0.0, 0.0, 0.0, 0.0, 0.0};
  for (int j = k + 2; j <= n; ++j) {
    srotmg1_(&at(d, k + 1), &at(d, j), &at(w, k + 1), &at(w, j), dparam);
    rotate_columns(n, z, ld, k + 1, j, dparam);
  }
  // The new column of R.
  for (int i = 1; i <= k + 1; ++i) relem(r, n, i, k + 1) = at(w, i);
  *nact = k + 1;
  *info = 0;
}

// Removes active vector number pos; the vectors behind it move up one place.
// pos >= nact removes the last one.  info = 1 (nothing changed) unless
// 0 < nact <= nvars and ldz >= nvars, and also for pos < 1, which names no
// active vector.
void dzdrcou_(const int *nvars, int *nact, double *z, const int *ldz, double *d,
              double *r, const int *pos, int *info) {
  const int n = *nvars;
  const int k = *nact;
  const int p = *pos;
  // Sizes and position.
  if (k <= 0 || k > n || *ldz < n || p < 1) {
    *info = 1;
    return;
  }
  *info = 0;
  // Removing the only vector empties the factorization.
  // Removing the last vector changes no other column.
  if (k == 1 || p >= k) {
    *nact = k - 1;
    return;
  }
  // Close the gap of column p; rows below p become upper Hessenberg, their
  // subdiagonal element in the scratch slot, which the rotation of rows
  // i-1 and i then eliminates.
  double dparam[5] = {0.0, 0.0, 0.0, 0.0, 0.0};
  for (int i = 1; i <= k; ++i) {
    for (int c = std::max(p, i - 1); c <= k - 1; ++c)
      relem(r, n, i, c) = relem(r, n, i, c + 1);
    if (i > p) {
      srotmg1_(&at(d, i - 1), &at(d, i), &relem(r, n, i - 1, i - 1),
               &scratch(r, n, i), dparam);
      const int len = k - i;
      srotm1_(&len, rrow(r, n, i - 1, i), &unit, rrow(r, n, i, i), &unit,
              dparam);
      rotate_columns(n, z, *ldz, i - 1, i, dparam);
    }
  }
  *nact = k - 1;
}

}  // extern "C"
