// Row blocks, row scale and side weights shared by the three steps of one
// inner iteration.  Rows are numbered 1..m in four consecutive blocks:
// fidelity 1..nrq, penalty nrq+1..nobj, equality nobj+1..neqend,
// inequality neqend+1..m.
#ifndef ZARN_ITERATION_ROWS_H
#define ZARN_ITERATION_ROWS_H

#include <cmath>

#include "arrays.h"
#include "zarn99.h"

namespace zarn::iteration {

enum class Kind { fidelity, penalty, equality, inequality };

struct Blocks {
  int nrq;     // last fidelity row
  int nobj;    // last objective row, nrq + nl1
  int neqend;  // last equality row, nrq + nl1 + neqc

  Kind kind(int i) const {
    if (i <= nrq) return Kind::fidelity;
    if (i <= nobj) return Kind::penalty;
    if (i <= neqend) return Kind::equality;
    return Kind::inequality;
  }
  bool objective(int i) const { return i <= nobj; }
};

// Column i (1-based) of the row matrix e.
inline const double *row(const double *e, int lde, int i) {
  return column(e, lde, i);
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

// Weight of a row whose residual lies on side sigma: the slope of its term
// of the penalty function there (inequality rows cost nothing when satisfied).
inline double side_weight(Kind kind, double sigma, double par, double tau) {
  switch (kind) {
    case Kind::fidelity:
      return par * (sigma + 1.0 - 2.0 * tau);
    case Kind::penalty:
      return par * sigma;
    case Kind::equality:
      return sigma;
    case Kind::inequality:
      break;
  }
  return sigma <= 0.0 ? sigma : 0.0;
}

// Exchange two 1-based entries of the row order.
inline void swap_rows(int *ix, int p, int q) {
  const int t = at(ix, p);
  at(ix, p) = at(ix, q);
  at(ix, q) = t;
}

// A uniform draw that continues the library's sequence (seed argument 0).
inline double next_draw() {
  const int continue_sequence = 0;
  int out = 0;
  return dunif01_(&continue_sequence, &out);
}

// Offset trunc(count * u) for a draw u rounded to single precision, the
// product formed in single precision.  It is reduced cyclically into
// 0..count-1: a draw from a negative generator state lies in (-1, 0], and
// offsets outside that range would leave the segment being shuffled.
inline int draw_offset(int count, double u) {
  const float single = static_cast<float>(u);
  const float product = static_cast<float>(count) * single;
  int k = static_cast<int>(product);
  k %= count;
  if (k < 0) k += count;
  return k;
}

}  // namespace zarn::iteration

#endif
