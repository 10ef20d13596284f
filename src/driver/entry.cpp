// Solver entries.  dcrql1lt_ chooses which of tau and lam move, runs the
// penalty stages of the exact-penalty method (each an inner active-set loop
// from a fresh start, par eight times smaller from stage to stage while a
// constraint stays violated), in path mode hands every solved point to the
// path step, and finally counts the active rows that fix the fit.
//
// The steps are called through their exported names, so that a host (or a
// test) that supplies its own versions of them is obeyed.
#include <cmath>

#include "arrays.h"
#include "model/rows.h"
#include "model/runs.h"
#include "model/status.h"
#include "model/store.h"
#include "model/workspace.h"
#include "zarn99.h"

namespace {

using zarn::Entry;
using zarn::Status;

// par = 1/sqrt(lam) at the start of a problem or path point, the root taken
// as a power: the objective and the constraint violations then weigh alike
// when lam is 1.  The set-up accepts lam = 0 only when there is no penalty
// row; par then has nothing to balance and starts at 1 rather than at
// infinity.
double start_par(double lam) {
  if (lam == 0.0) return 1.0;
  return 1.0 / std::pow(lam, 0.5);
}

// The penalty test after a stage: one more stage when the stage ended with
// a violated constraint and par*amag still changes cgmag (an unordered
// comparison counts as a change).  A par that is zero or not finite, or
// whose product with amag is not a number, can never become negligible by
// shrinking, so it is taken as negligible at once.
bool another_stage(int ifl, double par, double amag, double cgmag) {
  if (!zarn::is(ifl, Status::violated)) return false;
  if (par == 0.0 || !std::isfinite(par)) return false;
  const double weight = par * amag;
  if (std::isnan(weight)) return false;
  return !(cgmag + weight == cgmag);
}

// A path needs two columns of the store, a lam path a start lam0 >= 0 and a
// tau path a start tau0 in [0, 1] (NaN fails both).
bool path_start_valid(bool taufix, bool lamfix, double tau0, double lam0,
                      int nptmx) {
  if (nptmx < 2) return false;
  if (!lamfix && !(lam0 >= 0.0)) return false;
  if (!taufix && !(tau0 >= 0.0 && tau0 <= 1.0)) return false;
  return true;
}

// One call of the solver: the host's arguments and the driver's working
// values, which the steps receive by reference.
struct Solve {
  // The host's arguments.
  const int *nrq, *nl1, *neqc, *niqc, *nskip, *nvars;
  int *nact, *ifl;
  const int *maxit, *trace;
  double *e;
  const int *lde;
  double *x;
  const double *f;
  double *rqL1n, *res;
  int *ix;
  double *wk;
  int *npt;
  const int *nptmx;
  double *path;
  const double *tau, *lam, *eps, *big, *tol;
  int *icyc, *itot;
  const double *tau0;
  int *nfix;
  const int *nfixmx;
  const double *lam0, *pexp;

  // Working values, all set before anything can print them.
  zarn::Rows rows{*nrq, *nl1, *neqc, *niqc, *nskip};
  double wtau = 0.0, wlam = 0.0;
  double tauhi = 0.0, taulo = 0.0, lamlo = 0.0;
  double par = 0.0, pen = 0.0, alpha = 0.0, amag = 0.0, cgmag = 0.0;
  int nzero = 0, idrop = 0;
  int taufix = 0, lamfix = 0;
  zarn::Layout layout{};
  // The runs of the rows, in force while the call solves (runs.h).
  zarn::RunTableScope *runs = nullptr;

  zarn::Store store() const { return zarn::Store(path, *nvars, *nptmx); }
  zarn::Workspace blocks() const { return zarn::Workspace(wk, layout); }
  bool path_mode() const { return !(taufix && lamfix); }

  // A tau in [0, 1] is fixed, any other (NaN included) moves from tau0 up to
  // 1 - eps; a lam >= 0 is fixed, any other moves from lam0 down to eps.
  // The store's first column receives the starting pair.  taulo is the tau
  // that the path step weighs a point's fidelity sum with: the fixed tau on
  // a lam path, each accepted breakpoint on a tau path.
  void choose_mode() {
    const zarn::Store s = store();
    s.put(Entry::tau, 1, *tau);
    s.put(Entry::lam, 1, *lam);
    taufix = (*tau >= 0.0 && *tau <= 1.0) ? 1 : 0;
    if (taufix) {
      wtau = *tau;
    } else {
      wtau = *tau0;
      s.put(Entry::tau, 1, *tau0);
      tauhi = 1.0 - *eps;
      taulo = 0.0;
    }
    lamfix = *lam >= 0.0 ? 1 : 0;
    if (lamfix) {
      wlam = *lam;
    } else {
      wlam = *lam0;
      s.put(Entry::lam, 1, *lam0);
      lamlo = *eps;
      taulo = *tau;
    }
  }

  // Update, direction, step, until one of them sets ifl.
  void inner_loop(const zarn::Workspace &w) {
    do {
      drql1up_(&nzero, &idrop, nact, nrq, nl1, neqc, niqc, nvars, icyc, ifl,
               maxit, e, lde, x, f, res, w.g1, rqL1n, &pen, &par, ix, w.z,
               nvars, w.d, w.r, w.work, &wtau, tol, w.g2);
      if (*trace > 2)
        monit2_(nact, icyc, trace, x, &alpha, rqL1n, &pen, &par, ix);
      drql1fp_(&idrop, nact, nrq, nl1, neqc, niqc, nvars, ifl, e, lde, x, f,
               res, w.g1, w.dir, rqL1n, &amag, &cgmag, &par, ix, w.z, nvars,
               w.d, w.r, w.work, &wtau, big, tol);
      drql1stp_(&nzero, nact, nrq, nl1, neqc, niqc, nvars, ifl, e, lde, x, res,
                w.g1, w.dir, w.rate, &alpha, &par, ix, w.work, &wtau, big, tol,
                w.g2, &idrop);
    } while (zarn::is(*ifl, Status::running));
  }

  // The penalty stages of one point: set-up, fresh start and inner loop,
  // again with par eight times smaller while the penalty test asks for it.
  // Returns false when the set-up rejected the problem.
  bool solve_point() {
    const int nobj = rows.nobj();
    // The set-up multiplies the penalty rows by lam: a lam that is not
    // finite turns their zeros into NaNs, for good (a NaN stays a NaN when
    // divided again), so the runs no longer hold them.
    if (runs != nullptr && !std::isfinite(wlam) &&
        rows.first_penalty_column() <= rows.last_penalty_column())
      runs->withdraw();
    bool accepted = true;
    do {
      layout = zarn::Layout{};
      drql1sup_(nrq, nl1, neqc, niqc, nvars, &layout.d, &layout.g1, &layout.g2,
                &layout.dir, &layout.rate, &layout.r, &layout.work, &layout.z,
                icyc, ifl, e, lde, &amag, &cgmag, &wlam);
      accepted = !zarn::is(*ifl, Status::bad_input);
      const zarn::Workspace w = blocks();
      dnewpen_(&nzero, &idrop, nact, &nobj, neqc, niqc, nvars, ifl, e, lde, x,
               f, res, w.rate, &alpha, &par, ix);
      if (*trace > 1) monit11_(npt, nact, &amag, &cgmag, ifl, trace);
      inner_loop(w);
      *itot += *icyc;
      if (*trace > 1) monit12_(icyc, ifl, trace);
    } while (another_stage(*ifl, par, amag, cgmag));
    return accepted;
  }

  // A rejected point in path mode: the fresh start did not run, so ix and
  // res were never written for it.  Record the status and undo the lam
  // scaling the set-up may have applied, as the path step would.
  void reject_point() {
    store().put(Entry::status, *npt, static_cast<double>(*ifl));
    if (layout.d != 0 && wlam != 0.0)
      zarn::unscale_penalty(e, *lde, rows, wlam);
  }

  // Record the point and move the free parameter past its next breakpoint;
  // returns whether the path goes on.
  bool path_step() {
    const zarn::Workspace w = blocks();
    const double not_read = 0.0;
    drql1nlt_(npt, tau0, &tauhi, res, e, f, lde, ix, nact, nvars, nrq, nl1,
              neqc, niqc, nskip, w.z, nvars, w.r, w.g1, w.dir, w.work,
              w.work + *nvars, ifl, &idrop, &nzero, icyc, &alpha, &amag,
              &cgmag, trace, &par, nptmx, path, x, &lamfix, &lamlo, &not_read,
              &wtau, &wlam, eps, rqL1n, tol, big, &taulo, nfixmx, pexp);
    if (*trace > 1)
      monit13_(npt, nact, &taufix, &lamfix, &wtau, &wlam, ifl, trace);
    if (!zarn::is(*ifl, Status::running)) return false;
    par = start_par(wlam);
    return true;
  }

  // One point, or the path point by point.
  void solve_all() {
    if (!path_mode()) {
      solve_point();
      return;
    }
    for (;;) {
      if (!solve_point()) {
        reject_point();
        break;
      }
      if (!path_step()) break;
    }
  }

  void run() {
    *npt = 1;
    zarn::set(ifl, Status::running);
    choose_mode();
    if (*trace > 0)
      monit0_(nrq, nl1, neqc, niqc, nvars, tau, lam, &taufix, &lamfix, trace);
    if (!taufix && !lamfix) {
      zarn::set(ifl, Status::both_moving);
      return;
    }
    *itot = 0;
    par = start_par(wlam);

    // A path that cannot start is rejected like a set-up that fails.
    if (path_mode() &&
        !path_start_valid(taufix, lamfix, *tau0, *lam0, *nptmx)) {
      zarn::set(ifl, Status::bad_input);
      store().put(Entry::status, *npt, static_cast<double>(*ifl));
    } else {
      // The runs are taken once, before the first set-up, for sizes it will
      // accept; the set-up refuses the others before any row is read.
      const bool sized = rows.sizes_valid(*nvars, *lde) &&
                         zarn::layout_fits(*nvars, rows.m());
      const zarn::RunTable table =
          sized ? zarn::build_run_table(e, *lde, *nvars, rows.m(),
                                         rows.first_penalty_column(),
                                         rows.last_penalty_column())
                : zarn::RunTable{};
      zarn::RunTableScope in_force(sized ? &table : nullptr);
      runs = &in_force;
      solve_all();
      runs = nullptr;
    }
    *nfix = zarn::count_fixing(rows, *nact, ix);
  }
};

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
  Solve{nrq,  nl1,  neqc, niqc, nskip,  nvars,  nact, ifl,   maxit,
        trace, e,   lde,  x,    f,      rqL1n,  res,  ix,    wk,
        npt,  nptmx, path, tau, lam,    eps,    big,  tol,   icyc,
        itot, tau0, nfix, nfixmx, lam0, pexp}
      .run();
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
