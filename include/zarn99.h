/*
 * zarn99: numerical core for quantile regression with B-splines under
 * linear constraints.
 *
 * Every routine takes every argument by reference (32-bit int, 64-bit
 * double), arrays are column-major and row numbers 1-based, so that R can
 * call them through .Fortran and .C.  The caller owns and sizes every
 * array; the solver's scratch comes from the host's S_alloc (dcrql1lt_
 * lists it).
 *
 * Reentrancy: a call's scratch and the tables it puts in force belong to
 * the call and its thread, so calls on different data may run on several
 * threads at once when the host's S_alloc may (R's may not: R calls from
 * one thread).  The generator's state word is one for the process
 * (atomic): solves on several threads draw from one sequence, so their
 * ties, and the last bits of their results, depend on how the draws
 * interleave; only one thread at a time gives reproducible results.
 *
 * Problem layout of the solver: m = nrq + nl1 + neqc + niqc rows in four
 * consecutive blocks (fidelity rows weighted by tau, penalty rows scaled by
 * lam, equality rows r = 0, inequality rows r >= 0).  Row i is column i of
 * e (lde x m, first nvars entries used); its residual is e(.,i)'x - f(i).
 *
 * Status ifl: 0 running, 1 solved, 2 constraints violated when the penalty
 * parameter became negligible (or no admissible step), 3 iteration limit,
 * 4 factorization failure, 5 invalid dimensions / zero row / invalid path
 * start, 6 path store full, 7 tau and lam would both move, 8 interrupted:
 * the host's interrupt check (polled every few milliseconds of work) asked
 * the call to stop; x, res and the path store hold the point reached, e is
 * handed back as after any other status.
 */
#ifndef ZARN99_H
#define ZARN99_H

#if defined(__GNUC__)
#define ZARN_EXPORT __attribute__((visibility("default")))
#else
#define ZARN_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Solver entries ---------------------------------------------------- */

/* Solve min par*rqL1n + constraint violations for fixed (tau, lam), or follow
 * the path of the moving one (tau outside [0,1] or NaN: tau moves upwards
 * from tau0; lam < 0 or NaN: lam moves downwards from lam0).
 * wk needs 4*nvars + m + (nvars+1)(nvars+2)/2 + nvars^2 + max(2*nvars, m)
 * doubles; path is (nvars+6) x nptmx and needs nptmx >= 2 in path mode
 * (nptmx < 2 there gives ifl = 5); a store without columns (nptmx < 1) is
 * never written.  A moving lam with lam0 < 0 or NaN, a moving tau with
 * tau0 outside [0,1] or NaN, or in path mode an eps that is negative or not
 * finite (eps bounds the path: tau ends at 1 - eps, lam at eps), gives
 * ifl = 5.  Sizes are validated in 64-bit arithmetic: row counts whose sum
 * passes INT_MAX, or a workspace longer than INT_MAX, give ifl = 5.  Without penalty
 * rows a working lam of 0 starts the penalty parameter at 1.
 * On return e is as given, bit for bit, after a path (with every status);
 * a fixed solve may leave its penalty columns multiplied by the lam it
 * solved at (the rows it solved).
 * In path mode every ifl = 5 (these starts, or a set-up that rejects the
 * sizes or a zero row) ends the call without a path step: path(3, npt) = 5,
 * the penalty columns are given back as they came (bit for bit), and nact,
 * ix and res are not written by that point.
 * A stage that ends with ifl = 2 while the penalty parameter is zero, not
 * finite, or gives a NaN against amag counts as the last stage.
 * nfix counts ix(1..nact) only when 0 <= nact <= m, else it is 0.
 * Each stage stops at min(maxit, 100 (m + nvars) + 10000) iterations (ifl
 * = 3), so that no walk depends on maxit alone to end.
 * A fixed solve that ends optimal at a point where some fidelity row's
 * terms |e(j,i) x(j)| exceed 2^26 times every |f(i)| and residual of the
 * fidelity rows (a start far away, followed along a null direction of the
 * design, where the zero tests relative to those terms no longer tell) is
 * solved again from x = 0.
 * A lam below 2^-20 that is also below 2^-40 times the largest L1 norm of
 * a fidelity row over that of a penalty row (where the penalty rows change
 * no decision) is solved as that bound, the limit lam -> 0+ of the fit; a
 * lam path ends at that bound when eps is smaller.
 * A solve (fixed or a path) first equilibrates every unknown whose largest
 * coefficient lies outside [2^-8, 2^8] by a power of two (row j of e times
 * 2^k, x(j) divided by it) and undoes it before returning, so e, x and the
 * x of every stored path point come back in the caller's units bit for
 * bit; residuals are unchanged, and the walk is the one it takes in
 * ordinary units.
 * After a run of inner iterations that do not lower the penalty function
 * (a degenerate vertex: more rows at zero than active ones), the move is
 * decided by a small linear program over the rows at zero, among them
 * every row whose |residual| is below tol 2^-26 times the largest row
 * scale (its residual then set to 0).  Scratch comes
 * from the host's S_alloc, which the host reclaims after the call, all of
 * it taken before the solve starts: that program's (2 nvars^2 + 6 nvars +
 * 3 m doubles and 3 nvars + 3 m ints), the best point of a stage (nvars
 * doubles), the table of row runs (m entries of 16 bytes, and a packed
 * copy of the steady rows' nonzeros when they take at most half of e), in
 * path mode a copy of the penalty columns (nl1 lde doubles, which are put
 * back after every point, so that a path hands e back bit for bit), the
 * equilibration's (nvars ints) and in path mode the interval program's
 * (2 g^2 + 7 g + 4 z' + 4 z doubles and 3 g + 4 z + 3 z' ints, g = nvars +
 * min(nl1, 1024 - nvars) on a lam path and nvars on a tau path, z the rows
 * at zero it has room for: m up to 4096 rows, else max(4096, 8 nvars + nl1
 * + neqc + niqc), z' = 2 z + 1 + g - nvars; not taken above 1024
 * unknowns; a point with more rows at zero is left to the active set's
 * breakpoints); nothing
 * else is allocated.  A lam path continued from just past a breakpoint b
 * (lam0 = b - 10^(pexp-4) b) may name b in path(2, 1) on entry; its first
 * point is then stored with b, as one call over the whole path stores it.  When that
 * program cannot be solved three times in a row the stage ends with
 * ifl = 4, so that no walk depends on maxit alone to end.
 * Warm path: in path mode, path(3, 1) = -1 on entry (any other value,
 * NaN included, gives the walk above) makes every point after one that
 * needed more than one penalty stage start its first stage at the penalty
 * parameter its predecessor's last stage ended with, and from then on
 * resolve a degenerate vertex at its first iteration without progress
 * (before that point the walk is the default one); the breakpoints are
 * the same.  path(4, 1) finite and > 0 on entry is then
 * that parameter for the first point (a path continued in a later call);
 * a call whose store fills up before the path ends leaves path(3, npt) =
 * NaN and, once carried, the parameter for the next point in path(4, npt),
 * so that calls passing both on store the single call's columns.
 * Held start: in fixed mode, a whole number r >= 1 in path(4, 1) on entry
 * replaces x by a ridge fit of the fidelity rows that holds all but r
 * penalty rows at zero (those nearest zero in a first ridge fit, weighted
 * as lam weighs the L1 penalty there), for a B-spline design moved to the
 * tau-quantile of its residuals; with penalty rows of nonzero f, no more
 * than r penalty rows, nvars or more of them to hold, more than 100
 * unknowns or a fit that does not form,
 * x stays as given (any other value there, NaN included, leaves it too).
 * Its scratch (3 nvars^2 + nvars h + h^2 + 3 nvars + nl1 + h doubles,
 * h = nl1 - r) comes from S_alloc; ix and res serve it before the set-up. */
ZARN_EXPORT void dcrql1lt_(const int *nrq, const int *nl1, const int *neqc,
                           const int *niqc, const int *nskip, const int *nvars,
                           int *nact, int *ifl, const int *maxit,
                           const int *trace, double *e, const int *lde,
                           double *x, const double *f, double *rqL1n,
                           double *res, int *ix, double *wk, int *npt,
                           const int *nptmx, double *path, const double *tau,
                           const double *lam, const double *eps,
                           const double *big, const double *tol, int *icyc,
                           int *itot, const double *tau0, int *nfix,
                           const int *nfixmx, const double *lam0,
                           const double *pexp);

/* Same as dcrql1lt_ with tl = (tau, lam) and icyc_itot = (icyc, itot). */
ZARN_EXPORT void drqssbc_(const int *nrq, const int *nl1, const int *neqc,
                          const int *niqc, const int *nskip, const int *nvars,
                          int *nact, int *ifl, const int *maxit,
                          const int *trace, double *e, const int *lde,
                          double *x, const double *f, double *rqL1n,
                          double *res, int *ix, double *wk, int *npt,
                          const int *nptmx, double *path, const double *tl,
                          const double *eps, const double *big,
                          const double *tol, int *icyc_itot,
                          const double *tau0, int *nfix, const int *nfixmx,
                          const double *lam0, const double *pexp);

/* ---- Set-up and fresh start -------------------------------------------- */

/* Validate sizes (ifl = 5), write the eight 1-based start indices of the
 * workspace blocks, scale the penalty columns by lam unless ifl == 2 on
 * entry, measure the rows into amag / cgmag, reject zero rows (ifl = 5);
 * on success ifl = 2 and icyc = -1. */
ZARN_EXPORT void drql1sup_(const int *nrq, const int *nl1, const int *neqc,
                           const int *niqc, const int *nvars, int *id, int *ig1,
                           int *ig2, int *idir, int *irate, int *ir, int *iwork,
                           int *iz, int *icyc, int *ifl, double *e,
                           const int *lde, double *amag, double *cgmag,
                           const double *lam);

/* Fresh start when ifl == 2: empty active set, res = e'x - f, ix = identity,
 * rate = 0, par *= 0.125, alpha = 0, ifl = 0.  No-op for any other ifl. */
ZARN_EXPORT void dnewpen_(int *nzero, int *idrop, int *nact, const int *nrqnl1,
                          const int *neqc, const int *niqc, const int *nvars,
                          int *ifl, const double *e, const int *lde,
                          const double *x, const double *f, double *res,
                          double *rate, double *alpha, double *par, int *ix);

/* ---- Trace printers (through Rprintf) ---------------------------------- */

ZARN_EXPORT void monit0_(const int *nrq, const int *nl1, const int *neqc,
                         const int *niqc, const int *nvars, const double *tau,
                         const double *lam, const int *taufix,
                         const int *lamfix, const int *trace);
ZARN_EXPORT void monit11_(const int *npt, const int *nact, const double *amag,
                          const double *cgmag, const int *ifl,
                          const int *trace);
ZARN_EXPORT void monit2_(const int *nact, const int *icyc, const int *trace,
                         const double *x, const double *alpha,
                         const double *rqL1n, const double *pen,
                         const double *par, const int *ix);
ZARN_EXPORT void monit12_(const int *icyc, const int *ifl, const int *trace);
ZARN_EXPORT void monit13_(const int *npt, const int *nact, const int *taufix,
                          const int *lamfix, const double *tau,
                          const double *lam, const int *ifl, const int *trace);

/* ---- Residuals and objective of a given point -------------------------- */

/* icomp != 0: res(i) = e(.,i)'x - f(i) for i = 1..nrow and
 * rqL1n = sum_{i<=nrq} (|r| + (1-2 tau) r) + sum_{nrq<i<=nrq+nl1} |r|.
 * Arguments 6 and 13 to 17 are not read. */
ZARN_EXPORT void drql1rf_(const int *icomp, const int *nrq, const int *nl1,
                          const int *nrow, const int *nvars, const void *unused6,
                          const double *e, const int *lde, const double *x,
                          const double *f, double *rqL1n, double *res,
                          const void *unused13, const void *unused14,
                          const void *unused15, const void *unused16,
                          const void *unused17, const double *tau);

/* ---- Active-set update ------------------------------------------------- */

/* One inner iteration's update (nothing when ifl != 0): icyc += 1 (ifl = 3
 * past maxit), release the active row at position idrop, recompute the
 * residuals and the zero set, take independent zero rows into the
 * factorization, evaluate rqL1n, pen, g1 and g2.  ix holds the active rows
 * (1..nact), the zero set (..nzero) and the rows with nonzero residual. */
ZARN_EXPORT void drql1up_(int *nzero, int *idrop, int *nact, const int *nrq,
                          const int *nl1, const int *neqc, const int *niqc,
                          const int *nvars, int *icyc, int *ifl,
                          const int *maxit, const double *e, const int *lde,
                          const double *x, const double *f, double *res,
                          double *g1, double *rqL1n, double *pen,
                          const double *par, int *ix, double *z, const int *ldz,
                          double *d, double *r, double *work, const double *tau,
                          const double *tol, double *g2);
/* Release the active row at position idrop: it becomes the first row of
 * segment 3, nzero and nact decrease by one, idrop := its row number. */
ZARN_EXPORT void ddelcol1_(int *nzero, int *idrop, int *nact, const int *nvars,
                           double *z, const int *ldz, double *d, double *r,
                           int *ix);
/* res = e'x - f outside the zero set; rows with |r| <= tol * scale join it
 * (res = 0); the zero set is then shuffled with one draw per position. */
ZARN_EXPORT void dresid_(int *nzero, const int *nact, const int *m,
                         const int *nvars, const double *e, const int *lde,
                         const double *x, const double *f, double *res, int *ix,
                         const double *tol);
/* Append each zero-set row independent of the active rows (orthogonal part
 * above tol relative, in L1) to the factorization, except row idrop. */
ZARN_EXPORT void daddcol_(const int *nzero, const int *idrop, int *nact,
                          const int *nvars, double *z, const int *ldz,
                          double *d, double *r, const double *e, const int *lde,
                          int *ix, double *work, const double *tol);
/* rqL1n, pen, g1 (all inactive rows, zero-set rows on a random side, one
 * draw each) and g2 (rows with nonzero residual only). */
ZARN_EXPORT void drql1obj_(const int *nzero, const int *nact, const int *nrq,
                           const int *nl1, const int *neqend, const int *m,
                           const int *nvars, const double *e, const int *lde,
                           const double *res, double *g1, double *rqL1n,
                           double *pen, const double *par, const int *ix,
                           const double *tau, double *g2);

/* ---- Descent direction and optimality test ----------------------------- */

/* idrop := 0; nothing more when ifl != 0.  dir = projected -g1; when it is
 * small, the multipliers may release an active row (idrop, release direction
 * in dir), else ifl = 1 (optimal) or 2 (a constraint row violated); ifl = 4
 * when a factorization solve fails.  The constraint test allows
 * s = sqrt(tol * scale(i)) and reads res(i), except for an active constraint
 * row (ix positions 1..nact), whose res holds 0 without recomputation: its
 * residual r = e(.,i).x - f(i) is recomputed, and it fails when
 * |r| > 2^-26 scale(i) (above rounding) and r fails the same test. */
ZARN_EXPORT void drql1fp_(int *idrop, const int *nact, const int *nrq,
                          const int *nl1, const int *neqc, const int *niqc,
                          const int *nvars, int *ifl, const double *e,
                          const int *lde, const double *x, const double *f,
                          const double *res, double *g1, double *dir,
                          const double *rqL1n, const double *amag,
                          const double *cgmag, const double *par, const int *ix,
                          const double *z, const int *ldz, const double *d,
                          const double *r, double *work, const double *tau,
                          const double *big, const double *tol);
/* Multipliers work(1..nact) -> idrop, the row furthest outside its bound
 * (cyclic visit from a random start, one draw when nact > 0); work becomes
 * the release rates and g1 takes the released row's new weight. */
ZARN_EXPORT void drql1gv_(int *idrop, const int *nact, const int *nvars,
                          const int *nrq, const int *nl1, const int *neqend,
                          const double *e, const int *lde, double *g1,
                          double *work, const double *par, const int *ix,
                          const double *tau, const double *tol);

/* ---- Step length search ------------------------------------------------ */

/* alpha := 0; nothing more when ifl != 0.  Step along dir to the breakpoint
 * where the slope of the penalty function reaches -tol |g2|_1 |dir|_1;
 * ifl = 1 when no row is inactive, 2 when no breakpoint suffices.
 * work needs m - nact keys. */
ZARN_EXPORT void drql1stp_(int *nzero, const int *nact, const int *nrq,
                           const int *nl1, const int *neqc, const int *niqc,
                           const int *nvars, int *ifl, const double *e,
                           const int *lde, double *x, const double *res,
                           const double *g1, const double *dir, double *rate,
                           double *alpha, const double *par, int *ix,
                           double *work, const double *tau, const double *big,
                           const double *tol, double *g2, const int *idrop);

/* Binary min-heap on key with idx moved alongside (1-based positions).
 * mode != 0: build a heap of n elements; mode == 0: remove the smallest,
 * which is left at position n (old n), and n decreases by one. */
ZARN_EXPORT void ddkheap_(const int *mode, int *n, int *idx, double *key);

/* ---- Next lambda and tau (path step) ----------------------------------- */

/* After a solve of a path run: store it as column npt of path (rows 3..6:
 * ifl, fidelity sum, penalty sum / lam, nfix; then x), search the next
 * breakpoint of the moving parameter when ifl is 1 or 3 (lamfix == 0: lam
 * downwards to lamlo; else tau upwards to tauhi), write its (tau, lam) to
 * rows 1-2 of column npt+1 and move the working value just past it
 * (ifl = 0), or close the path with an end column (ifl kept); npt += 1;
 * ifl = 4 when the multipliers cannot be computed, 6 when npt >= nptmx.
 * The breakpoint is where the point stops being optimal: from the active
 * rows' multipliers when no other row is at zero and nact = nvars, else
 * from a small linear program over every row at zero (ties merged), whose
 * multiplier intervals are those of the constrained problem (equality
 * rows free, inequality rows one-sided); equality rows set no breakpoint.
 * A point that does not hold back to the parameter in row 1 (tau) or 2
 * (lam) of column npt, where the step past the last breakpoint went over
 * another, is not stored: the working value moves to an eighth of the way
 * from that parameter and ifl = 0 with npt unchanged (at most seven times
 * per breakpoint).  The program's scratch is the solver call's; called on
 * its own the step takes the same from S_alloc (see dcrql1lt_).
 * The penalty columns of e are divided by the entry lam on every call.
 * gcon, ucon, gslo, uslo: nvars doubles each (scratch results). */

ZARN_EXPORT void drql1nlt_(
    int *npt, const double *tau0, const double *tauhi, const double *res,
    double *e, const double *f, const int *lde, const int *ix, const int *nact,
    const int *nvars, const int *nrq, const int *nl1, const int *neqc,
    const int *niqc, const int *nskip, const double *z, const int *ldz,
    const double *r, double *gcon, double *ucon, double *gslo, double *uslo,
    int *ifl, int *idrop, int *nzero, int *icyc, double *alpha,
    const double *amag, const double *cgmag, const int *trace,
    const double *par, const int *nptmx, double *path, const double *x,
    const int *lamfix, double *lamlo, const double *unused37, double *tau,
    double *lam, const double *eps, const double *rqL1n, const double *tol,
    const double *big, double *taulo, const int *nfixmx, const double *pexp);

/* ---- ZDR factorization: projections and solves ------------------------- */

/* w = projection of v onto the orthogonal complement of the active vectors. */
ZARN_EXPORT void dzdrpoc_(const int *nvars, const int *nact, const double *z,
                          const int *ldz, const double *d, const double *v,
                          double *w, int *info);
/* w(1..nact) = least-squares coefficients of v on the active vectors. */
ZARN_EXPORT void dzdrgnv_(const int *nvars, const int *nact, const double *z,
                          const int *ldz, const double *r, const double *v,
                          double *w, int *info, const double *big);
/* w = A (A'A)^-1 v for a nact-vector v; t is scratch of nact doubles. */
ZARN_EXPORT void dzdrgit_(const int *nvars, const int *nact, const double *z,
                          const int *ldz, const double *r, const double *v,
                          double *w, int *info, double *t, const double *big,
                          const double *unused11);

/* ---- ZDR factorization: updates ---------------------------------------- */

/* Append v as active vector nact+1 (w: scratch of nvars doubles). */
ZARN_EXPORT void dzdrcin_(const int *nvars, int *nact, double *z,
                          const int *ldz, double *d, double *r, const double *v,
                          int *info, double *w);
/* Remove active vector number pos (1..nact; pos >= nact removes the last).
 * pos < 1 names no active vector: info = 1 and nothing changes. */
ZARN_EXPORT void dzdrcou_(const int *nvars, int *nact, double *z,
                          const int *ldz, double *d, double *r, const int *pos,
                          int *info);

/* ---- Modified Givens rotations ----------------------------------------- */

/* Construct H and new weights (dd1, dd2) with H (dx1, dy1)' = (dx1', 0)',
 * dd1' dx1'^2 = dd1 dx1^2 + dd2 dy1^2; weights rescaled into (2^-24, 2^24).
 * A weight that comes out infinite or NaN is returned unscaled (its elements
 * of H are not rescaled for it; the other weight is rescaled as usual): not
 * a usable rotation, but the routine always returns.  A negative first weight
 * (only from a negative dd2) is rescaled by its magnitude, like dd2. */
ZARN_EXPORT void srotmg1_(double *dd1, double *dd2, double *dx1,
                          const double *dy1, double *dparam);
/* Apply H of dparam to n pairs (dx, dy) with strides incx, incy (DROTM). */
ZARN_EXPORT void srotm1_(const int *n, double *dx, const int *incx, double *dy,
                         const int *incy, const double *dparam);

/* ---- Uniform generator ------------------------------------------------- */

/* state := 3432 * state mod 99730 (reseeded by a nonzero iseed first);
 * returns state / 99730 and stores the new state in iout. */
ZARN_EXPORT double dunif01_(const int *iseed, int *iout);
/* u(1..n) from dunif01_; iseed reseeds for the first value only. */
ZARN_EXPORT void ZARN_dunif01(int *iseed, const int *n, double *u);

/* ---- B-splines --------------------------------------------------------- */

/* Both routines: for each point, in the given order, the search selects s
 * (order <= s <= nk), the knot interval [knots(s), knots(s+1)) in 1-based
 * terms, by moving s forward while s < nk and the point is >= knots(s+1); s
 * starts at order and never moves back within a call.  A point on a knot
 * belongs to the interval on its right; points outside the selected interval
 * (left of the knots, at or right of knots(nk+1), or smaller than an earlier
 * point) are evaluated with the selected piece extended.  With nk = number of
 * B-splines every read stays inside knots and coef; the first and last knots
 * are never read.  Scratch comes from S_alloc on every call (npts = 0 too).
 * Derivative order d: 0 <= d <= order-1 as usual; d >= order gives exactly 0
 * (the true derivative); d < 0 gives NaN.  An order below 1 selects no
 * interval and reads no knot: values 0 (NaN for d < 0), offsets 0.
 * Not reentrant (the scratch locations are module-level).
 *
 * spline_basis: for each point the order B-splines that can be nonzero there
 * (or their derivatives of order nderivs(i)), column i of basis (order x
 * npts), row j belonging to B-spline offset(i) + j (1-based); offset(i) =
 * s - order, the 0-based number of the first of them. */
ZARN_EXPORT void spline_basis(const double *knots, const int *nk,
                              const int *order, const double *pts,
                              const int *nderivs, const int *npts,
                              double *basis, int *offset);
/* spline_value: vals(i) = derivative of order nderiv of the spline
 * sum_j coef(j) B_j at pts(i), from coef(s-order+1 .. s) (1-based). */
ZARN_EXPORT void spline_value(const double *knots, const double *coef,
                              const int *nk, const int *order,
                              const double *pts, const int *npts,
                              const int *nderiv, double *vals);

#ifdef __cplusplus
}
#endif

#endif /* ZARN99_H */
