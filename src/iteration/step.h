// The step search of drql1stp_ with a choice of how the breakpoints are
// passed.
#ifndef ZARN_ITERATION_STEP_H
#define ZARN_ITERATION_STEP_H

namespace zarn::iteration {

// heap: one at a time out of a min-heap, the order and sums of drql1stp_.
// selection: by splitting the keys about pivots, linear in the number of
// breakpoints however many the step passes; the slope's sums follow another
// order, so the breakpoint chosen may differ where roundings decide.
enum class Passing { heap, selection };

// drql1stp_'s arguments (but for g1, which it does not read) and outputs.
void search_step(int *nzero, const int *nact, const int *nrq, const int *nl1,
                 const int *neqc, const int *niqc, const int *nvars, int *ifl,
                 const double *e, const int *lde, double *x, const double *res,
                 const double *dir, double *rate, double *alpha,
                 const double *par, int *ix, double *work, const double *tau,
                 const double *big, const double *tol, double *g2,
                 const int *idrop, Passing how);

}  // namespace zarn::iteration

#endif
