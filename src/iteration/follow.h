// The update of an inner iteration that follows the step just taken instead
// of passing over the rows again.
//
// After a step x := x + alpha dir the step search has left the rate
// v(i) = e(.,i)'dir of every row, so each residual moves to
// res(i) + alpha v(i) at the cost of one addition, and the gradient over
// the rows off zero changes only by the rows whose side changed: those
// the step passed (the breakpoints before the one it stopped at), the row
// it stopped at, the zero-set rows it moved off zero and the released row.
// The update of drql1up_ makes two passes over the rows for the same
// values (the residuals, then both gradients in the order of ix); this one
// touches e only for the rows that changed side and for the few whose
// moved residual lies so near zero that the zero test is made on the
// residual computed afresh.
//
// The residuals and sums so formed carry the rounding of the additions
// that produced them, so they are not those of the pass bit for bit: the
// driver uses this update only when the host asks for it, makes every
// verdict of the walk on residuals and gradients from a pass (iteration/
// the driver's inner loop), and passes over the rows again after a bounded
// number of followed steps.
#ifndef ZARN_ITERATION_FOLLOW_H
#define ZARN_ITERATION_FOLLOW_H

#include "model/rows.h"

namespace zarn::iteration {

// What the update reads of the step: its length, the rates of all m rows,
// and the gradient over the rows off zero as the update before the step
// left it (nvars entries; the step search completes g2 in place).
struct StepTaken {
  double alpha = 0.0;
  const double *rate = nullptr;
  const double *g2_before = nullptr;
};

// Per row i = 1..m, emax(i) = max_j |e(j,i)| over the row's run: scale(i)
// <= max(|f(i)|, emax(i) max_j |x(j)|), with rounding, so a residual above
// tol times that bound is off zero whatever its scale.
void row_maxima(const double *e, int lde, int nvars, int m, double *emax);

// The first half of an inner iteration after a step, in the order and with
// the outputs of drql1up_ (the iteration count and its limit, the release
// of ddelcol1_, the zero set with its random order, the rows taken into the
// factorization by daddcol_, rqL1n, pen, g1 and g2 with random sides for
// the zero-set rows), the residuals moved along the step.  Requires a
// finite par and finite x.
struct Iterate {
  int *nzero, *idrop, *nact, *icyc, *ifl;
  int maxit;
  const double *e;
  int lde;
  const double *x, *f;
  double *res, *g1, *g2, *rqL1n, *pen;
  double par, tau, tol;
  int *ix;
  double *z, *d, *r, *work;
};
void update_after_step(const Rows &rows, int nvars, const Iterate &it,
                       const StepTaken &step, const double *emax);

}  // namespace zarn::iteration

#endif
