// The path store: one column per point of a path, leading dimension
// nvars + 6 (taken as 0 if negative) and nptmx columns.  Rows 1 and 2 hold
// the tau and lam of a point, rows 3 to 6 the status, the two sums and the
// count of its solve, rows 7 .. nvars+6 its solution x.
#ifndef ZARN_PATH_STORE_H
#define ZARN_PATH_STORE_H

#include "arrays.h"
#include "blas.h"

namespace zarn::path {

// Writes outside the store are dropped and reads outside it give 0, so that
// a store too small for the call cannot be overrun.
struct Store {
  double *path;
  int ld, nptmx;

  Store(double *path, int nvars, int nptmx)
      : path(path), ld(nvars + 6 > 0 ? nvars + 6 : 0), nptmx(nptmx) {}

  bool holds(int row, int col) const {
    return row >= 1 && row <= ld && col >= 1 && col <= nptmx;
  }
  void put(int row, int col, double v) const {
    if (holds(row, col)) at(column(path, ld, col), row) = v;
  }
  double get(int row, int col) const {
    return holds(row, col) ? at(column(path, ld, col), row) : 0.0;
  }
  // Rows 7..nvars+6 of column col := x.
  void put_x(int col, int nvars, const double *x) const {
    if (nvars > 0 && holds(nvars + 6, col))
      zarn::blas::copy(nvars, x, &at(column(path, ld, col), 7));
  }
};

}  // namespace zarn::path

#endif
