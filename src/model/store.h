// The path store: one column per point of a path, leading dimension
// nvars + 6 and nptmx columns.  Each column holds the tau and lam of a
// point, the status, the two sums and the count of its solve, then its
// solution x.
#ifndef ZARN_MODEL_STORE_H
#define ZARN_MODEL_STORE_H

#include <cmath>

#include "arrays.h"
#include "blas.h"

namespace zarn {

// Rows of a column of the store, 1-based.
enum class Entry : int {
  tau = 1,
  lam = 2,
  status = 3,
  sumrq = 4,  // fidelity check loss (twice the quantile loss)
  suml1 = 5,  // L1 norm of the unscaled penalty rows
  nfix = 6,   // active rows that fix the fit
  x = 7,      // first of the nvars entries of x
};

// Writes outside the store are dropped and reads outside it give 0, so that
// a store too small for the call cannot be overrun.  The leading dimension
// is formed in 64 bits (a negative nvars + 6 is taken as 0).
class Store {
 public:
  Store(double *path, int nvars, int nptmx)
      : path_(path), ld_(lead(nvars)), nptmx_(nptmx) {}

  void put(Entry row, int col, double v) const {
    if (holds(index(row), col)) slot(index(row), col) = v;
  }
  double get(Entry row, int col) const {
    return holds(index(row), col) ? slot(index(row), col) : 0.0;
  }
  // The nvars entries of x in column col.
  void put_x(int col, int nvars, const double *x) const {
    if (nvars > 0 && holds(index(Entry::x) - 1LL + nvars, col))
      zarn::blas::copy(nvars, x, &slot(index(Entry::x), col));
  }
  // x(j) of column col times 2^k(j): a point stored in equilibrated units
  // back in the caller's.
  void scale_x(int col, int nvars, const int *k) const {
    if (nvars <= 0 || !holds(index(Entry::x) - 1LL + nvars, col)) return;
    double *xs = &slot(index(Entry::x), col);
    for (int j = 0; j < nvars; ++j) xs[j] = std::ldexp(xs[j], k[j]);
  }

 private:
  static long long lead(int nvars) {
    const long long ld = static_cast<long long>(nvars) + 6;
    return ld > 0 ? ld : 0;
  }
  static long long index(Entry row) { return static_cast<long long>(row); }
  bool holds(long long row, int col) const {
    return row >= 1 && row <= ld_ && col >= 1 && col <= nptmx_;
  }
  double &slot(long long row, int col) const {
    return path_[ld_ * (col - 1) + (row - 1)];
  }
  double *path_;
  long long ld_;
  int nptmx_;
};

}  // namespace zarn

#endif
