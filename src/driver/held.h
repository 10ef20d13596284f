// The start of a fixed solve at a ridge fit that holds most penalty rows
// at zero.
//
// From the origin, or from the least-squares fit in the null space of all
// penalty rows, the walk begins at the degenerate vertex of every penalty
// row and releases the rows one by one, each release followed by a run of
// small exchanges of fidelity rows.  Started near the optimum with the rows
// that the optimum holds already at zero, it takes a fraction of those
// iterations.  The rows are guessed from a ridge fit
//   min |y - X b|^2 + mu |A b|^2,  mu = lam s / t,
// X the fidelity rows, A the penalty rows, s and t the mean |y - X b| and
// |A b| of a fit that the penalty barely touches, so that mu |A b|^2 weighs
// as lam |A b|_1 does against |y - X b|_1 there.  The penalty rows nearest
// zero in that fit, all but `released` of them, are held at zero (A_S b =
// 0) and the fit is made again with the others still penalised.  For a
// B-spline design (rows summing to 1, penalty rows that leave constants
// alone) the fit then moves to the tau-quantile of its residuals.
#ifndef ZARN_DRIVER_HELD_H
#define ZARN_DRIVER_HELD_H

#include "model/rows.h"

namespace zarn::driver {

// Unknowns up to which the start is formed: its work is O(nvars^3) and its
// scratch O(nvars^2).
constexpr int held_max_vars = 100;

// Doubles of scratch for held_start (0 where it is not formed).
long long held_scratch_doubles(const Rows &rows, int nvars, int released);

// Writes the start into x (nvars values) and returns true; leaves x alone
// and returns false where it is not formed: penalty rows with a nonzero
// right-hand side, no more penalty rows than `released` or as many to hold
// as there are unknowns, too many unknowns,
// a lam that is not positive and finite, or a fit that is not finite.  e and
// f as the solver receives them (penalty rows not yet scaled by lam);
// `order` (nl1 ints) and `values` (nrq doubles) are scratch.
bool held_start(const Rows &rows, int nvars, const double *e, int lde,
                const double *f, double lam, double tau, int released,
                double *scratch, int *order, double *values, double *x);

}  // namespace zarn::driver

#endif
