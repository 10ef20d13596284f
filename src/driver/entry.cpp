// Solver entries.  dcrql1lt_ chooses which of tau and lam move, runs the
// penalty stages of the exact-penalty method (each an inner active-set loop
// from a fresh start, par eight times smaller from stage to stage while a
// constraint stays violated), in path mode hands every solved point to the
// path step, and finally counts the active rows that fix the fit.
//
// The steps are called through their exported names, so that a host (or a
// test) that supplies its own versions of them is obeyed.
#include <climits>
#include <cmath>
#include <limits>

#include "arrays.h"
#include "blas.h"
#include "host.h"
#include "driver/held.h"
#include "iteration/follow.h"
#include "iteration/step.h"
#include "iteration/order.h"
#include "iteration/vertex.h"
#include "iteration/watch.h"
#include "model/columns.h"
#include "model/rows.h"
#include "model/runs.h"
#include "model/status.h"
#include "model/store.h"
#include "model/workspace.h"
#include "path/interval.h"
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

// A path needs two columns of the store, a margin eps >= 0 that is finite
// (a negative one would carry a tau path past 1 and a lam path below 0), a
// lam path a start lam0 >= 0 and a tau path a start tau0 in [0, 1] (NaN
// fails every test).
bool path_start_valid(bool taufix, bool lamfix, double tau0, double lam0,
                      double eps, int nptmx) {
  if (nptmx < 2) return false;
  if (!(eps >= 0.0 && std::isfinite(eps))) return false;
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
  // The warm path (warm_path_code in row 3 of the store's first column on
  // entry): once a point of the path has needed a smaller penalty
  // parameter than its first stage's, every later point starts its first
  // stage at the par its predecessor's last stage ended with (carried),
  // instead of at 1/8 sqrt(lam) with the stages of shrinking again (each
  // a walk of some 30 iterations away from the vertex and back).  Until
  // then the walk is the default one, bit for bit.
  bool warm = false;
  bool carried = false;
  zarn::Layout layout{};
  zarn::iteration::VertexScratch vertex{};
  double *xbest = nullptr;  // the best point of the stage (host scratch)
  zarn::path::IntervalScratch interval{};  // the path points' ranges
  bool rose = false;        // the stage's penalty function rose at a step
  int failed_vertices = 0;  // vertex programs in a row that could not be solved
  // The runs of the rows, in force while the call solves (runs.h).
  zarn::RunTableScope *runs = nullptr;
  // The iteration limit of a stage: maxit, but never more than 100 (m +
  // nvars) + 10000, so that no walk depends on maxit alone to end (a sound
  // walk takes a few nvars iterations, a degenerate one of the order of m).
  int stage_limit = iteration_cap(*maxit, rows.m(), *nvars);
  static int iteration_cap(int maxit, int m, int nvars) {
    const long long cap = 100LL * (static_cast<long long>(m) + nvars) + 10000;
    return maxit < cap ? maxit : static_cast<int>(cap < INT_MAX ? cap : INT_MAX);
  }
  // When to ask the host whether to stop: each iteration passes over the
  // m rows of nvars entries a few times.
  zarn::iteration::InterruptPoll poll{static_cast<double>(rows.m()) *
                                      static_cast<double>(*nvars)};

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
    const double given_lam = s.get(Entry::lam, 1);
    const double given_code = s.get(Entry::status, 1);
    const double given_par = s.get(Entry::sumrq, 1);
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
      s.put(Entry::lam, 1, continued_label(given_lam));
      lamlo = *eps;
      taulo = *tau;
    }
    warm = path_mode() && given_code == warm_path_code;
    follow = !path_mode() && given_code == follow_steps_code;
    held_released = !path_mode() && given_par >= 1.0 && given_par <= INT_MAX &&
                            given_par == std::floor(given_par)
                        ? static_cast<int>(given_par)
                        : 0;
    carried = warm && std::isfinite(given_par) && given_par > 0.0;
    if (carried) carried_par = given_par;
  }

  // The code that asks for a warm path, and the first stage's par that a
  // path continued in a later call starts from (row 4 of the first column,
  // finite and positive; anything else there starts as a new path does).
  // A warm path ends a call whose store filled up before the path's end
  // with row 3 of its last, begun column NaN and row 4 the par that the
  // next point's first stage would have used (when carried), so that a
  // host that goes on in a new call passes both back and the points are
  // those of the single call.
  static constexpr double warm_path_code = -1.0;
  double carried_par = 0.0;

  // The code (row 3 of the store's first column on entry, fixed solves
  // only) that asks for updates that follow each step (iteration/
  // follow.h) instead of the update's two passes over the rows: the walk
  // then differs from the default one in the last bits of its sums and may
  // take other exchanges where those decide; its verdicts are made on
  // passes.  Anything else there keeps the default walk, bit for bit.
  static constexpr double follow_steps_code = -2.0;
  bool follow = false;
  // A whole number r >= 1 in row 4 of the store's first column (fixed
  // solves only) asks for the held start (driver/held.h), all but r penalty
  // rows held at zero, in place of x; anything else there leaves x as given.
  int held_released = 0;
  double *g2_before = nullptr;  // g2 as the update left it (nvars)
  double *emax = nullptr;       // the largest |e(j,i)| of every row (m)
  // Followed steps in a row before the next update passes over the rows:
  // the moved residuals and the gradient gather one rounding per step.
  static constexpr int follow_run = 32;

  // A lam path that a host runs in several calls goes on from just past a
  // breakpoint: lam0 = b - 10^(pexp-4) b.  Such a call names b in row 2
  // of the store's first column on entry, and its first point is stored
  // with b, as the single call stores it (and checked to hold back to it).
  // Any other entry there (the store is an output) is overwritten by lam0.
  double continued_label(double given) const {
    const double step = std::pow(10.0, *pexp - 4.0);
    const bool names_breakpoint = std::isfinite(given) && given > *lam0 &&
                                  given - step * given == *lam0;
    return names_breakpoint ? given : *lam0;
  }

  // Update, direction, step, until one of them sets ifl.  After a run of
  // iterations that do not lower the penalty function (steps of length
  // zero at a degenerate vertex, or moves between points of equal value),
  // the move is decided from the rows at zero instead (iteration/vertex.h).
  void inner_loop(const zarn::Workspace &w) {
    const bool may_follow = follow && g2_before != nullptr && emax != nullptr &&
                            std::isfinite(par);
    zarn::iteration::StageWatch watch(*tol, may_follow);
    passing = may_follow ? zarn::iteration::Passing::selection
                         : zarn::iteration::Passing::heap;
    if (may_follow) zarn::iteration::row_maxima(e, *lde, *nvars, rows.m(), emax);
    bool stepped = false;  // the last iteration ended with a plain step
    int followed = 0;      // followed updates since the last pass
    do {
      if (poll.due() && zarn_host_interrupt() != 0) {
        zarn::set(ifl, Status::interrupted);
        break;
      }
      const bool following = may_follow && stepped && followed < follow_run &&
                             zarn::all_finite(*nvars, x);
      if (following) {
        follow_step(w);
        ++followed;
      } else {
        drql1up_(&nzero, &idrop, nact, nrq, nl1, neqc, niqc, nvars, icyc, ifl,
                 &stage_limit, e, lde, x, f, res, w.g1, rqL1n, &pen, &par, ix, w.z,
                 nvars, w.d, w.r, w.work, &wtau, tol, w.g2);
        followed = 0;
      }
      stepped = false;
      if (may_follow) zarn::blas::copy(*nvars, w.g2, g2_before);
      if (zarn::is(*ifl, Status::running) && watch.observe(pen)) keep_best();
      if (*trace > 2)
        monit2_(nact, icyc, trace, x, &alpha, rqL1n, &pen, &par, ix);
      drql1fp_(&idrop, nact, nrq, nl1, neqc, niqc, nvars, ifl, e, lde, x, f,
               res, w.g1, w.dir, rqL1n, &amag, &cgmag, &par, ix, w.z, nvars,
               w.d, w.r, w.work, &wtau, big, tol);
      bool resolved = false;
      if (watch.stalled() >= (carried ? warm_stall_run : stall_run) &&
          zarn::is(*ifl, Status::running) &&
          nzero > 0) {
        // The vertex is resolved from residuals and a gradient of a pass:
        // after a followed update the update is made again first (the
        // count of the stall stands, so the next iteration resolves).
        if (following) {
          pass_again();
          continue;
        }
        resolve_vertex(w);
        watch.restart_count();
        resolved = true;
      }
      const bool stepping = zarn::is(*ifl, Status::running);
      step(w);
      if (following && ends_walk()) {
        pass_again();
        continue;
      }
      const bool rechecked = stepping && zarn::is(*ifl, Status::violated);
      if (rechecked) recheck_no_step(w);
      stepped = stepping && !resolved && !rechecked && zarn::is(*ifl, Status::running);
    } while (zarn::is(*ifl, Status::running));
    rose = watch.rose();
  }

  // The update after a plain step, from the step's rates (follow.h).
  void follow_step(const zarn::Workspace &w) {
    const zarn::iteration::Iterate it{&nzero, &idrop, nact, icyc, ifl, stage_limit,
                                      e, *lde, x, f, res, w.g1, w.g2, rqL1n, &pen,
                                      par, wtau, *tol, ix, w.z, w.d, w.r, w.work};
    zarn::iteration::update_after_step(rows, *nvars, it, {alpha, w.rate, g2_before},
                                       emax);
  }

  // Whether the iteration ended the walk with a verdict that a pass must
  // confirm (optimal, violated, failed); the limit and an interrupt end it
  // as they are.
  bool ends_walk() const {
    return !zarn::is(*ifl, Status::running) &&
           !zarn::is(*ifl, Status::iteration_limit) &&
           !zarn::is(*ifl, Status::interrupted);
  }

  // A verdict reached on followed residuals is made again on residuals
  // from a pass at the same point: no release, the rows at zero (res is
  // exactly 0 for them; the step search may have moved them among its
  // breakpoints) gathered behind the active ones as the update expects.
  void pass_again() {
    const int m = rows.m();
    int q = *nact;
    for (int p = *nact + 1; p <= m; ++p)
      if (zarn::at(res, zarn::at(ix, p)) == 0.0) zarn::iteration::swap_rows(ix, p, ++q);
    nzero = q;
    idrop = 0;
    zarn::set(ifl, Status::running);
  }

  // A walk that follows its steps passes their breakpoints by selection;
  // the default walk calls the exported step search itself (which the
  // driver's tests stand in for).
  zarn::iteration::Passing passing = zarn::iteration::Passing::heap;
  void step(const zarn::Workspace &w) {
    if (passing == zarn::iteration::Passing::heap) {
      drql1stp_(&nzero, nact, nrq, nl1, neqc, niqc, nvars, ifl, e, lde, x, res,
                w.g1, w.dir, w.rate, &alpha, &par, ix, w.work, &wtau, big, tol,
                w.g2, &idrop);
      return;
    }
    zarn::iteration::search_step(&nzero, nact, nrq, nl1, neqc, niqc, nvars, ifl,
                                 e, lde, x, res, w.dir, w.rate, &alpha, &par, ix,
                                 w.work, &wtau, big, tol, w.g2, &idrop, passing);
  }

  // The step search found no admissible breakpoint along a descent
  // direction.  The penalty function is bounded below, so at a point with
  // rows at zero this says that the direction's sides for those rows were
  // wrong rather than that a constraint cannot be met: the move is decided
  // from the rows at zero.  A descent direction is then searched along
  // once; a certificate with every constraint met makes the point optimal;
  // otherwise the stage ends with the violated code as it would have, the
  // row order as the step search left it.
  void recheck_no_step(const zarn::Workspace &w) {
    if (!ensure_vertex_scratch()) return;
    const int m = rows.m();
    int *saved = vertex.ints + (zarn::iteration::vertex_ints(*nvars, m) - m);
    for (int p = 1; p <= m; ++p) zarn::at(saved, p) = zarn::at(ix, p);
    const int saved_nzero = nzero;
    // The rows at zero (res is exactly 0 for them) gathered behind the
    // active ones: the step search has moved its breakpoints in between.
    int q = *nact;
    for (int p = *nact + 1; p <= m; ++p)
      if (zarn::at(res, zarn::at(ix, p)) == 0.0)
        zarn::iteration::swap_rows(ix, p, ++q);
    nzero = q;
    zarn::iteration::gradient_off_zero(rows, *nvars, e, *lde, res, ix, q + 1,
                                       par, wtau, w.g2);
    zarn::set(ifl, Status::running);
    using zarn::iteration::VertexMove;
    const VertexMove move = nzero > 0 ? decide_vertex(w) : VertexMove::unresolved;
    if (move == VertexMove::descend) {
      step(w);
      return;
    }
    if (move == VertexMove::stationary && zarn::is(*ifl, Status::optimal)) return;
    for (int p = 1; p <= m; ++p) zarn::at(ix, p) = zarn::at(saved, p);
    nzero = saved_nzero;
    zarn::set(ifl, Status::violated);
  }

  // A step never raises the penalty function in exact arithmetic; a rise
  // beyond tol of its size (seen only in a last stage whose par is so small
  // that the objective rows no longer register against the constraint
  // rows, after a step of 1e15 along a direction made of rounding) means
  // the stage has lost its way, and its verdict "optimal" cannot be
  // trusted.  Such a stage gives its best point back, with every residual
  // from it and an empty active set, and ends as one that met no
  // admissible step.
  void keep_best() {
    if (xbest != nullptr) zarn::blas::copy(*nvars, x, xbest);
  }

  void back_to_best() {
    if (xbest != nullptr) zarn::blas::copy(*nvars, xbest, x);
    const int compute = 1, m = rows.m();
    drql1rf_(&compute, nrq, nl1, &m, nvars, nullptr, e, lde, x, f, rqL1n, res,
             nullptr, nullptr, nullptr, nullptr, nullptr, &wtau);
    for (int i = 1; i <= m; ++i) zarn::at(ix, i) = i;
    *nact = 0;
    nzero = 0;
    idrop = 0;
    alpha = 0.0;
    zarn::set(ifl, Status::violated);
  }

  // Iterations in a row without progress before the vertex is resolved.  A
  // nondegenerate walk lowers the penalty function at every step; the
  // random choice of sides gets past a mildly degenerate vertex within a
  // few steps (runs of up to 5 on the test and benchmark problems, the
  // points of a lambda path among them); 8 leaves a margin above that and
  // costs little where the random search would run for thousands.
  static constexpr int stall_run = 8;
  // A warm path's points, once the parameter is carried, start at their
  // predecessor's vertex, which the binding inequality rows make degenerate
  // (more rows at zero than unknowns): the random sides rarely find the way
  // out there (a point spent some 8 iterations standing still), and the
  // program is asked at once.
  static constexpr int warm_stall_run = 1;

  // A stalled walk whose vertex program cannot be solved three times in a
  // row would otherwise run on until maxit, which a host may set to
  // INT_MAX: it ends with the numerical-failure code instead.
  void resolve_vertex(const zarn::Workspace &w) {
    using zarn::iteration::VertexMove;
    gather_numerical_zeros(w);
    const bool solved =
        ensure_vertex_scratch() && decide_vertex(w) != VertexMove::unresolved;
    failed_vertices = solved ? 0 : failed_vertices + 1;
    if (failed_vertices >= 3) zarn::set(ifl, Status::factorization_failed);
  }

  // A row of one coefficient (a lasso's penalty row x(j)) has a residual
  // equal to its own scale, so the zero test relative to that scale never
  // holds it at zero: after a step that leaves x(j) = 1e-167 it stays off
  // zero, its side taken from a rounding, and the walk stalls at the
  // optimum.  At a stall, rows whose residual is below tol times 2^-26 of
  // the largest row scale (a rounding on the problem's own scale) join the
  // zero set, their residual made the zero it stands for, and the gradient
  // over the rows off zero is formed again without them.
  void gather_numerical_zeros(const zarn::Workspace &w) {
    const int m = rows.m();
    double largest = 0.0;
    for (int i = 1; i <= m; ++i)
      largest = std::fmax(largest, zarn::row_scale(*nvars, zarn::column(e, *lde, i), x,
                                                   zarn::at(f, i)));
    const double floor = *tol * 0x1p-26 * largest;
    int q = nzero;
    for (int p = nzero + 1; p <= m; ++p) {
      const int i = zarn::at(ix, p);
      const double r = zarn::at(res, i);
      if (r == 0.0 || !(std::fabs(r) <= floor)) continue;
      zarn::at(res, i) = 0.0;
      zarn::iteration::swap_rows(ix, p, ++q);
    }
    if (q == nzero) return;
    nzero = q;
    zarn::iteration::gradient_off_zero(rows, *nvars, e, *lde, res, ix, q + 1, par, wtau,
                                       w.g2);
  }

  zarn::iteration::VertexMove decide_vertex(const zarn::Workspace &w) {
    return zarn::iteration::resolve_vertex(
        rows, *nvars, e, *lde, x, f, res, ix, nzero, w.g2, par, wtau, *tol,
        vertex, w.dir, nact, &idrop, ifl);
  }

  bool ensure_vertex_scratch() const {
    return vertex.doubles != nullptr && vertex.ints != nullptr;
  }

  // Every scratch of the call, taken from the host at once before the
  // table of runs is put in force (the host may leave the call from inside
  // S_alloc with an error): the vertex resolution's, the best point's and,
  // in path mode, the interval program's.  Only for sizes the set-up
  // accepts.
  void take_scratch() {
    const int m = rows.m();
    vertex.doubles = reinterpret_cast<double *>(
        S_alloc(zarn::iteration::vertex_doubles(*nvars, m), sizeof(double)));
    vertex.ints = reinterpret_cast<int *>(
        S_alloc(zarn::iteration::vertex_ints(*nvars, m), sizeof(int)));
    xbest = reinterpret_cast<double *>(S_alloc(*nvars, sizeof(double)));
    if (follow) {
      g2_before = reinterpret_cast<double *>(S_alloc(*nvars, sizeof(double)));
      emax = reinterpret_cast<double *>(S_alloc(m, sizeof(double)));
    }
    if (path_mode()) interval = zarn::path::take_interval_scratch(rows, *nvars, !lamfix);
  }

  // The held start, formed from the rows as the host gave them (before the
  // equilibration and the lam scaling), its scratch from the host before
  // anything is in force; ix and res, outputs that the set-up fills anew,
  // serve it as scratch.
  void start_held() {
    const long long count = zarn::driver::held_scratch_doubles(rows, *nvars, held_released);
    if (count == 0 || count > std::numeric_limits<long>::max()) return;
    double *scratch = reinterpret_cast<double *>(S_alloc(static_cast<long>(count), sizeof(double)));
    zarn::driver::held_start(rows, *nvars, e, *lde, f, wlam, wtau, held_released, scratch, ix,
                             res, x);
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
    int rechecks = 0;
    for (;;) {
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
      if (rose && zarn::is(*ifl, Status::optimal)) back_to_best();
      *itot += *icyc;
      if (*trace > 1) monit12_(icyc, ifl, trace);
      if (zarn::is(*ifl, Status::optimal) && held_rows_drifted() &&
          rechecks < max_rechecks) {
        // The same stage again from x: the set-up keeps the scaled penalty
        // columns, and the fresh start's factor 1/8 is undone beforehand.
        ++rechecks;
        zarn::set(ifl, Status::setup_accepted);
        par *= 8.0;
        continue;
      }
      if (!another_stage(*ifl, par, amag, cgmag)) break;
      if (warm) carried = true;
    }
    return accepted;
  }

  // The rows held at zero, ix(1..nzero), carry res = 0 by construction and
  // are not recomputed by the update.  A start far from the solution makes
  // the zero test, relative to |e(j,i) x(j)|, so coarse that rows far from
  // zero at the final x are held there; the verdict "optimal" is then about
  // a vertex the point is not at.  Checked on the residuals from x, beyond
  // 2^-26 of the row's scale (far above the rounding a held row carries in
  // a sound run).
  bool held_rows_drifted() const {
    constexpr double rounding_floor = 0x1p-26;
    for (int p = 1; p <= nzero && p <= rows.m(); ++p) {
      const int i = zarn::at(ix, p);
      const double *ei = zarn::column(e, *lde, i);
      const double fi = zarn::at(f, i);
      const double r = zarn::residual(*nvars, ei, x, fi);
      if (std::fabs(r) > rounding_floor * zarn::row_scale(*nvars, ei, x, fi))
        return true;
    }
    return false;
  }
  static constexpr int max_rechecks = 3;

  // A rejected point in path mode: the fresh start did not run, so ix and
  // res were never written for it.  Record the status and undo the lam
  // scaling the set-up may have applied, as the path step would.
  void reject_point() {
    store().put(Entry::status, *npt, static_cast<double>(*ifl));
    if (layout.d != 0 && wlam != 0.0)
      zarn::unscale_penalty(e, *lde, rows, wlam);
    restore_penalty_columns();
  }

  // Along a path the penalty columns are multiplied by each point's lam and
  // divided by it again, which need not give them back to the last bit
  // (0.1 * 3 / 3 is not 0.1).  They are kept as given, and put back after
  // every point, so that each point starts from the given rows and the
  // call hands e back exactly (a path run in several calls then goes on
  // from the rows the single call has).
  double *penalty_copy = nullptr;
  // The penalty columns' entries: their count (0 where there are none or
  // an int cannot count them; the division alone then undoes the scaling).
  int penalty_entries() const {
    const int first = rows.first_penalty_column(), last = rows.last_penalty_column();
    if (last < first) return 0;
    const long long count = static_cast<long long>(last - first + 1) * *lde;
    return count > INT_MAX ? 0 : static_cast<int>(count);
  }
  double *penalty_block() const { return zarn::column(e, *lde, rows.first_penalty_column()); }
  void keep_penalty_columns() {
    const int count = penalty_entries();
    if (!path_mode() || count == 0) return;
    penalty_copy = reinterpret_cast<double *>(S_alloc(count, sizeof(double)));
    if (penalty_copy != nullptr) zarn::blas::copy(count, penalty_block(), penalty_copy);
  }
  void restore_penalty_columns() {
    if (penalty_copy != nullptr) zarn::blas::copy(penalty_entries(), penalty_copy, penalty_block());
  }

  // Record the point and move the free parameter past its next breakpoint;
  // returns whether the path goes on.
  bool path_step() {
    const zarn::Workspace w = blocks();
    const double not_read = 0.0;
    if (carried) {
      // The column the next point is begun in: filled by the path step
      // when the path ends, by the next point's solve when it goes on, and
      // left so when the store fills up first.
      const zarn::Store s = store();
      s.put(Entry::status, *npt + 1, std::nan(""));
      s.put(Entry::sumrq, *npt + 1, par);
    }
    drql1nlt_(npt, tau0, &tauhi, res, e, f, lde, ix, nact, nvars, nrq, nl1,
              neqc, niqc, nskip, w.z, nvars, w.r, w.g1, w.dir, w.work,
              w.work + *nvars, ifl, &idrop, &nzero, icyc, &alpha, &amag,
              &cgmag, trace, &par, nptmx, path, x, &lamfix, &lamlo, &not_read,
              &wtau, &wlam, eps, rqL1n, tol, big, &taulo, nfixmx, pexp);
    restore_penalty_columns();
    if (*trace > 1)
      monit13_(npt, nact, &taufix, &lamfix, &wtau, &wlam, ifl, trace);
    if (!zarn::is(*ifl, Status::running)) return false;
    // The fresh start makes par eight times smaller before the first stage.
    par = carried ? par * 8.0 : start_par(wlam);
    return true;
  }

  // A solve runs with the unknowns equilibrated (model/columns.h); e, x
  // and the x of every stored path point are handed back in the caller's
  // units (restore_units).  The penalty columns' lam scaling commutes
  // exactly with the powers of two.  Returns the exponents, or nullptr
  // when every unknown is ordinary.
  int *equilibrate() {
    int *k = nullptr;
    const int m = rows.m();
    if (rows.sizes_valid(*nvars, *lde)) {
      // One exponent per unknown, from the host's transient memory, taken
      // only when some unknown is out of the ordinary range.  The largest
      // |e(j,i)| of every column j, over the rows in storage order (a NaN
      // passed over, as fmax passes over it).
      double *cmax = reinterpret_cast<double *>(S_alloc(*nvars, sizeof(double)));
      for (int i = 1; i <= m; ++i) {
        const double *ei = zarn::column(e, *lde, i);
        for (int j = 1; j <= *nvars; ++j) {
          const double a = std::fabs(zarn::at(ei, j));
          if (a > zarn::at(cmax, j)) zarn::at(cmax, j) = a;
        }
      }
      int probe = 0;
      for (int j = 1; j <= *nvars && probe == 0; ++j)
        probe = zarn::equilibrating_exponent(zarn::at(cmax, j));
      if (probe != 0) {
        k = reinterpret_cast<int *>(S_alloc(*nvars, sizeof(int)));
        if (!zarn::choose_exponents(*nvars, m, e, *lde, x, k)) k = nullptr;
      }
    }
    if (k != nullptr) zarn::apply_exponents(*nvars, m, e, *lde, x, k, +1);
    return k;
  }
  void restore_units(const int *k) {
    if (k == nullptr) return;
    zarn::apply_exponents(*nvars, rows.m(), e, *lde, x, k, -1);
    if (!path_mode()) return;
    const zarn::Store s = store();
    const int used = *npt < *nptmx ? *npt : *nptmx;
    for (int col = 1; col <= used; ++col) s.scale_x(col, *nvars, k);
  }

  // Below lam_negligible() the penalty rows weigh less than 2^-40 of the
  // fidelity rows: they change no decision of the walk but would make par =
  // 1/sqrt(lam) and the scaled rows so lopsided that the factorization
  // fails (lam = 1e-20), or turn the rows into zeros (lam = 5e-324).  A
  // fixed lam below it is solved as that bound (the penalty's limit lam ->
  // 0+, up to a change of the objective by less than 2^-40 of the
  // fidelity's scale), and a lam path ends there rather than at a smaller
  // eps.  Checked only for a lam below 2^-20, where it can matter.
  void hold_lam_above_negligible() {
    constexpr double small = 0x1p-20;
    const bool tiny = lamfix ? (wlam > 0.0 && wlam < small) : lamlo < small;
    if (!tiny) return;
    const double floor = lam_negligible();
    if (lamfix) {
      if (wlam < floor) wlam = floor;
    } else if (lamlo < floor) {
      lamlo = floor;
    }
    par = start_par(wlam);
  }

  // 2^-40 times the largest L1 norm of a fidelity row over that of a
  // penalty row (0 without either).
  double lam_negligible() const {
    const auto largest = [&](int first, int last) {
      double v = 0.0;
      for (int i = first; i <= last; ++i)
        v = std::fmax(v, zarn::blas::asum(*nvars, zarn::column(e, *lde, i)));
      return v;
    };
    const double fid = largest(1, rows.nrq());
    const double pen = largest(rows.first_penalty_column(), rows.last_penalty_column());
    if (!(pen > 0.0) || !(fid > 0.0)) return 0.0;
    return 0x1p-40 * fid / pen;
  }

  // A walk from a start far from the optimum can follow a ray along which
  // the fidelity rows do not change (a null direction of the design) until
  // the terms e(j,i) x(j) of the fidelity rows exceed 2^26 times the data
  // and the residuals: every residual is then the rounding of terms far
  // larger than itself, the zero tests relative to those terms pass, and
  // "optimal" is said of a point that is not (x ~ 1e16, objective 0).  A
  // fixed solve that ends so is solved again from x = 0, a start on the
  // data's own scale.
  bool lost_in_cancellation() const {
    const zarn::RowRuns runs_of(e, *lde, *nvars, rows.m());
    double terms = 0.0, data = 0.0;
    for (int i = 1; i <= rows.nrq(); ++i) {
      terms = std::fmax(terms, zarn::row_scale(runs_of.row(i), x, 0.0, runs_of.of(i)));
      data = std::fmax(data, std::fmax(std::fabs(zarn::at(f, i)),
                                       std::fabs(zarn::at(res, i))));
    }
    return terms > 0x1p26 * data;
  }

  // One point, or the path point by point.
  void solve_all() {
    if (!path_mode()) {
      if (solve_point() && zarn::is(*ifl, Status::optimal) && lost_in_cancellation()) {
        // From x = 0 with a new penalty parameter; the set-up keeps the
        // penalty columns as it scaled them.
        zarn::blas::zero(*nvars, x);
        par = start_par(wlam);
        zarn::set(ifl, Status::setup_accepted);
        solve_point();
      }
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
    // Nothing of an earlier call is in force, even one the host left from
    // inside an allocation.
    zarn::clear_run_table();
    zarn::path::clear_interval_scratch();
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
        !path_start_valid(taufix, lamfix, *tau0, *lam0, *eps, *nptmx)) {
      zarn::set(ifl, Status::bad_input);
      store().put(Entry::status, *npt, static_cast<double>(*ifl));
    } else {
      // The runs are taken once, before the first set-up (and after the
      // equilibration, whose powers of two they copy), for sizes it will
      // accept; the set-up refuses the others before any row is read.
      if (held_released > 0 && rows.sizes_valid(*nvars, *lde)) start_held();
      const int *k = equilibrate();
      const bool sized = rows.sizes_valid(*nvars, *lde) &&
                         zarn::layout_fits(*nvars, rows.m());
      if (sized) take_scratch();
      if (sized) keep_penalty_columns();
      if (sized) hold_lam_above_negligible();
      if (carried) par = carried_par * 8.0;
      const zarn::RunTable table =
          sized ? zarn::build_run_table(e, *lde, *nvars, rows.m(),
                                         rows.first_penalty_column(),
                                         rows.last_penalty_column())
                : zarn::RunTable{};
      zarn::RunTableScope in_force(sized ? &table : nullptr);
      const zarn::path::IntervalScratchScope interval_in_force(
          interval.doubles != nullptr ? &interval : nullptr);
      runs = &in_force;
      solve_all();
      runs = nullptr;
      restore_units(k);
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
