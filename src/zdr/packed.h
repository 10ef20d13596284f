// Storage of the ZDR factorization: the columns of z and the packed upper
// triangle R.  Row i of R (i = 1..n) is one contiguous run of n+2-i doubles
// starting at s(i) = 1 + (i-1)(n+2) - i(i-1)/2: first the scratch slot s(i),
// which holds the subdiagonal R(i,i-1) only while a removal restores the
// triangle, then R(i,i), R(i,i+1), ..., so that a row segment is one stride-1
// vector.  All indices are 1-based.
#ifndef ZARN_ZDR_PACKED_H
#define ZARN_ZDR_PACKED_H

#include "arrays.h"

namespace zarn::zdr {

// 1-based position s(i) of the scratch slot of row i, for n unknowns.
inline long scratch_slot(int n, int i) {
  return 1 + static_cast<long>(i - 1) * (n + 2) -
         static_cast<long>(i) * (i - 1) / 2;
}

// 1-based position of R(i,j), i-1 <= j <= n; j = i-1 is the scratch slot.
inline long packed_position(int n, int i, int j) {
  return scratch_slot(n, i) + 1 + (j - i);
}

// R(i,j) (j = i-1: the scratch slot of row i).
template <class T>
inline T &relem(T *r, int n, int i, int j) {
  return r[packed_position(n, i, j) - 1];
}

// The scratch slot of row i: R(i,i-1) while a removal restores the triangle.
template <class T>
inline T &scratch(T *r, int n, int i) {
  return r[scratch_slot(n, i) - 1];
}

// Start of the stride-1 row segment R(i, j..).
template <class T>
inline T *rrow(T *r, int n, int i, int j) {
  return &relem(r, n, i, j);
}

// Column j of z (leading dimension ldz).
template <class T>
inline T *zcol(T *z, int ldz, int j) {
  return zarn::column(z, ldz, j);
}

}  // namespace zarn::zdr

#endif
