// Access helpers shared by the solver's subsystems: 1-based positions into
// caller arrays, columns of column-major matrices, and the sign rule.
#ifndef ZARN_ARRAYS_H
#define ZARN_ARRAYS_H

#include <cmath>

namespace zarn {

// Element i (1-based) of a caller array.
template <class T>
inline T &at(T *a, int i) {
  return a[i - 1];
}

// Start of column j (1-based) of a column-major matrix with leading
// dimension ld (a negative ld is taken as 0).
template <class T>
inline T *column(T *a, int ld, int j) {
  const long stride = ld > 0 ? ld : 0;
  return a + stride * (j - 1);
}

// -1 when the sign bit of y is set (negative numbers and -0), else +1: the
// sign bit of y put on 1, without a branch (the passes over the rows take
// it for every row, and its outcome is as unforeseeable as the residuals).
inline double sgn(double y) { return std::copysign(1.0, y); }

}  // namespace zarn

#endif
