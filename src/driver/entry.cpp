// Solver entries.  dcrql1lt_ chooses which of tau and lam move, runs the
// penalty stages of the exact-penalty method (each an inner active-set loop
// from a fresh start, par eight times smaller from stage to stage while a
// constraint stays violated), in path mode hands every solved point to the
// path step, and finally counts the active rows that fix the fit.
#include <cmath>

#include "arrays.h"
#include "path/store.h"
#include "problem.h"
#include "zarn99.h"

namespace {

using zarn::at;

// A workspace block from its 1-based start; a block that the set-up did not
// lay out (it rejected the sizes) is never read, so it may alias wk.
double *block(double *wk, int start) { return start > 0 ? wk + (start - 1) : wk; }

// par = 1/sqrt(lam) at the start of a problem, the root taken as a power.
// The set-up accepts lam = 0 only when there is no penalty row; par then
// has nothing to balance and starts at 1 rather than at infinity.
double start_par(double lam) {
  if (lam == 0.0) return 1.0;
  return 1.0 / std::pow(lam, 0.5);
}

// The penalty test after a stage: one more stage when the stage ended with
// code 2 and par*amag still changes cgmag (an unordered comparison counts as
// a change).  A par that is zero or not finite, or whose product with amag
// is not a number, can never become negligible by shrinking, so it is taken
// as negligible at once.
bool another_stage(int ifl, double par, double amag, double cgmag) {
  if (ifl != 2) return false;
  if (par == 0.0 || !std::isfinite(par)) return false;
  const double weight = par * amag;
  if (std::isnan(weight)) return false;
  return !(cgmag + weight == cgmag);
}

// A path needs two columns of the store, a lam path a start lam0 >= 0 and a
// tau path a start tau0 in [0, 1] (NaN fails both).
bool path_start_valid(int taufix, int lamfix, double tau0, double lam0,
                      int nptmx) {
  if (nptmx < 2) return false;
  if (!lamfix && !(lam0 >= 0.0)) return false;
  if (!taufix && !(tau0 >= 0.0 && tau0 <= 1.0)) return false;
  return true;
}

// The number of active rows that fix the fit.  ix is read only when nact is
// a count of rows (0..m); otherwise the count is 0.
int count_fixing(int nact, const int *ix, int nrq, int nl1, int neqc,
                 int niqc, int nskip) {
  const long long m = static_cast<long long>(nrq) + nl1 + neqc + niqc;
  if (nact < 0 || nact > m) return 0;
  int nfix = 0;
  for (int p = 1; p <= nact; ++p)
    if (zarn::fixes_fit(at(ix, p), nrq, nl1, neqc, nskip)) ++nfix;
  return nfix;
}

}  // namespace

extern "C" {

void dcrql1lt_(const int *nrq, const int *nl1, const int *neqc,
               const int *niqc, const int *nskip, const int *nvars, int *nact,
               int *ifl, const int *maxit, const int *trace, double *e,
               const int *lde, double *x, const double *f, double *rqL1n,
               double *res, int *ix, double *wk, int *npt, const int *nptmx,
               double *path, const double *tau, const double *lam,
               const double *eps, const double *big, const double *tol,
               int *icyc, int *itot, const double *tau0, int *nfix,
               const int *nfixmx, const double *lam0, const double *pexp) {
  // Working values, all set before anything can print them.
  double wtau = 0.0, wlam = 0.0;
  double tauhi = 0.0, taulo = 0.0, lamlo = 0.0;
  double par = 0.0, pen = 0.0, alpha = 0.0, amag = 0.0, cgmag = 0.0;
  int nzero = 0, idrop = 0;
  const double slot37 = 0.0;  // kept for the path step's unread argument
  const int n = *nvars;
  const zarn::path::Store store(path, n, *nptmx);

  // Entry: status, first path column, mode choice (NaN counts as moving).
  *npt = 1;
  *ifl = 0;
  store.put(1, 1, *tau);
  store.put(2, 1, *lam);
  const int taufix = (*tau >= 0.0 && *tau <= 1.0) ? 1 : 0;
  if (taufix) {
    wtau = *tau;
  } else {
    wtau = *tau0;
    store.put(1, 1, *tau0);
    tauhi = 1.0 - *eps;
    taulo = 0.0;
  }
  const int lamfix = *lam >= 0.0 ? 1 : 0;
  if (lamfix) {
    wlam = *lam;
  } else {
    wlam = *lam0;
    store.put(2, 1, *lam0);
    lamlo = *eps;
    taulo = *tau;
  }
  if (*trace > 0) {
    monit0_(nrq, nl1, neqc, niqc, nvars, tau, lam, &taufix, &lamfix, trace);
  }
  if (!taufix && !lamfix) {
    *ifl = 7;
    return;
  }
  *itot = 0;
  par = start_par(wlam);
  const bool path_mode = !(taufix && lamfix);

  // A path that cannot start is rejected like a set-up that fails: status 5
  // in ifl and in the first column, nothing solved.
  if (path_mode && !path_start_valid(taufix, lamfix, *tau0, *lam0, *nptmx)) {
    *ifl = 5;
    store.put(3, *npt, 5.0);
    *nfix = count_fixing(*nact, ix, *nrq, *nl1, *neqc, *niqc, *nskip);
    return;
  }

  const int nrqnl1 = *nrq + *nl1;
  int id = 0, ig1 = 0, ig2 = 0, idir = 0, irate = 0, ir = 0, iwork = 0, iz = 0;

  for (;;) {
    bool rejected = false;
    // Penalty stages of one point.
    do {
      id = ig1 = ig2 = idir = irate = ir = iwork = iz = 0;
      drql1sup_(nrq, nl1, neqc, niqc, nvars, &id, &ig1, &ig2, &idir, &irate,
                &ir, &iwork, &iz, icyc, ifl, e, lde, &amag, &cgmag, &wlam);
      rejected = *ifl == 5;
      double *g1 = block(wk, ig1);
      double *g2 = block(wk, ig2);
      double *dir = block(wk, idir);
      double *rate = block(wk, irate);
      double *d = block(wk, id);
      double *r = block(wk, ir);
      double *z = block(wk, iz);
      double *work = block(wk, iwork);
      dnewpen_(&nzero, &idrop, nact, &nrqnl1, neqc, niqc, nvars, ifl, e, lde,
               x, f, res, rate, &alpha, &par, ix);
      if (*trace > 1) monit11_(npt, nact, &amag, &cgmag, ifl, trace);

      // Inner loop: update, direction, step, until one of them sets ifl.
      do {
        drql1up_(&nzero, &idrop, nact, nrq, nl1, neqc, niqc, nvars, icyc, ifl,
                 maxit, e, lde, x, f, res, g1, rqL1n, &pen, &par, ix, z,
                 nvars, d, r, work, &wtau, tol, g2);
        if (*trace > 2) {
          monit2_(nact, icyc, trace, x, &alpha, rqL1n, &pen, &par, ix);
        }
        drql1fp_(&idrop, nact, nrq, nl1, neqc, niqc, nvars, ifl, e, lde, x, f,
                 res, g1, dir, rqL1n, &amag, &cgmag, &par, ix, z, nvars, d, r,
                 work, &wtau, big, tol);
        drql1stp_(&nzero, nact, nrq, nl1, neqc, niqc, nvars, ifl, e, lde, x,
                  res, g1, dir, rate, &alpha, &par, ix, work, &wtau, big, tol,
                  g2, &idrop);
      } while (*ifl == 0);

      *itot += *icyc;
      if (*trace > 1) monit12_(icyc, ifl, trace);
    } while (another_stage(*ifl, par, amag, cgmag));

    if (!path_mode) break;

    if (rejected) {
      // The fresh start did not run, so ix and res were never written for
      // this point: record the status and stop without a path step.  The
      // columns the set-up scaled are divided back, as the path step would.
      store.put(3, *npt, 5.0);
      if (id != 0 && wlam != 0.0)
        zarn::unscale_penalty(e, *lde, *nrq, *nl1, wlam);
      break;
    }

    double *g1 = block(wk, ig1);
    double *dir = block(wk, idir);
    double *r = block(wk, ir);
    double *z = block(wk, iz);
    double *work = block(wk, iwork);
    drql1nlt_(npt, tau0, &tauhi, res, e, f, lde, ix, nact, nvars, nrq, nl1,
              neqc, niqc, nskip, z, nvars, r, g1, dir, work, work + n, ifl,
              &idrop, &nzero, icyc, &alpha, &amag, &cgmag, trace, &par, nptmx,
              path, x, &lamfix, &lamlo, &slot37, &wtau, &wlam, eps, rqL1n, tol,
              big, &taulo, nfixmx, pexp);
    if (*trace > 1) {
      monit13_(npt, nact, &taufix, &lamfix, &wtau, &wlam, ifl, trace);
    }
    if (*ifl != 0) break;
    par = start_par(wlam);
  }

  *nfix = count_fixing(*nact, ix, *nrq, *nl1, *neqc, *niqc, *nskip);
}

void drqssbc_(const int *nrq, const int *nl1, const int *neqc, const int *niqc,
              const int *nskip, const int *nvars, int *nact, int *ifl,
              const int *maxit, const int *trace, double *e, const int *lde,
              double *x, const double *f, double *rqL1n, double *res, int *ix,
              double *wk, int *npt, const int *nptmx, double *path,
              const double *tl, const double *eps, const double *big,
              const double *tol, int *icyc_itot, const double *tau0,
              int *nfix, const int *nfixmx, const double *lam0,
              const double *pexp) {
  dcrql1lt_(nrq, nl1, neqc, niqc, nskip, nvars, nact, ifl, maxit, trace, e,
            lde, x, f, rqL1n, res, ix, wk, npt, nptmx, path, &tl[0], &tl[1],
            eps, big, tol, &icyc_itot[0], &icyc_itot[1], tau0, nfix, nfixmx,
            lam0, pexp);
}

}  // extern "C"
