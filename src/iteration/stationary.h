// Whether the projected steepest-descent direction is large enough to step
// along, measured in the units of the rows it moves.
#ifndef ZARN_ITERATION_STATIONARY_H
#define ZARN_ITERATION_STATIONARY_H

#include <cmath>

#include "arrays.h"
#include "blas.h"
#include "iteration/order.h"
#include "model/rows.h"

namespace zarn::iteration {

// dir = -P g1 is the projection of the negative gradient onto the null
// space of the active rows, so the slope of the penalty function along it
// is g1'dir = -dir'dir.  That slope is a sum of the inactive rows' slopes
// w_i e(.,i)'dir; it is material when it exceeds tol times the largest of
// them, each bounded by |w_i| sum_j |e(j,i) dir(j)| (|w_i| taken as par
// for an objective row, 1 for a constraint row).  Both sides are rates of
// the residuals along dir, so the test does not change when a column of e
// is multiplied by a constant, nor when rows of very different sizes (a
// large lam on the penalty rows) are mixed.  The L1 norm of dir against
// tol (amag par + cgmag) adds the norms of columns of different units and
// lets a gradient in a small column pass as zero beside a large one.
inline bool descent_material(const Rows &rows, int nvars, int nact,
                             const double *e, int lde, const int *ix,
                             const double *dir, double par, double tol) {
  const double slope = blas::dot(nvars, dir, dir);
  if (!(slope > 0.0)) return false;
  double largest = 0.0;
  for (int p = nact + 1; p <= rows.m(); ++p) {
    const int i = at(ix, p);
    const double *ei = row(e, lde, i);
    double s = 0.0;
    for (int j = 1; j <= nvars; ++j) s += std::fabs(at(ei, j) * at(dir, j));
    if (rows.objective(i)) s *= par;
    if (s > largest) largest = s;
  }
  return slope > tol * largest;
}

}  // namespace zarn::iteration

#endif
