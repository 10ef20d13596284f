// Next lambda and tau: one step of the parametric continuation.
//
// At a converged point the active rows ix(1..nact) have zero residual and
// every inactive row contributes to the objective gradient with a weight
// fixed by the sign of its residual.  Along the moving parameter t (lam or
// tau) that gradient is affine, g(t) = gcon + t gslo, and so are its
// coefficients on the active rows, u(t) = ucon + t uslo.  Each coefficient
// has to stay inside an interval set by the kind of its row; the nearest t
// at which one of them reaches an end is the next breakpoint.  The routine
// records the point just solved, moves the working parameter a little past
// that breakpoint (or closes the path) and undoes the lam scaling of the
// penalty columns.  Where the active rows do not decide alone (other rows
// at zero, ties, no active row), the range comes from the interval program
// over every row at zero (interval.h); a point that does not hold back to
// the breakpoint it is stored with (the step past the last breakpoint went
// over another) is not stored but solved again nearer to it.
#include <cmath>
#include <initializer_list>

#include "arrays.h"
#include "blas.h"
#include "host.h"
#include "model/rows.h"
#include "model/runs.h"
#include "model/status.h"
#include "model/store.h"
#include "path/interval.h"
#include "path/point.h"
#include "zarn99.h"

namespace zarn::path {

int gradient_parts(const Point &pt, double *gcon, double *gslo,
                   bool zero_rows) {
  int zeros = 0;
  zarn::blas::zero(pt.n, gcon);
  zarn::blas::zero(pt.n, gslo);
  for (int p = pt.nactive + 1; p <= pt.m(); ++p) {
    const int i = at(pt.ix, p);
    if (!pt.in_range(i)) continue;
    const double ri = at(pt.res, i);
    double s = sgn(ri);
    if (pt.below_threshold(i, ri)) {
      ++zeros;
      if (!zero_rows) continue;
      s = 0.0;
    } else if (ri == 0.0) {
      // A row whose terms all vanish (scale 0, threshold 0) is at zero
      // too; the search gives it the side of its sign bit.
      ++zeros;
      if (!zero_rows) continue;
    }
    const Kind kind = pt.rows.kind(i);
    if (!Rows::enters(kind, s)) continue;
    if (pt.lam_moves && kind == Kind::penalty) {
      // The penalty rows carry lam: with the column scaled by lamold, s
      // times the unscaled row is the part proportional to lam.
      pt.add_row(i, s / pt.lamold, gslo);
    } else if (!pt.lam_moves && kind == Kind::fidelity) {
      // The fidelity slope (1 + s) - 2 tau, affine in tau.
      pt.add_row(i, 1.0 + s, gcon);
      pt.add_row(i, -2.0, gslo);
    } else {
      pt.add_row(i, Rows::slope(kind, s, pt.tauold), gcon);
    }
  }
  return zeros;
}

}  // namespace zarn::path

namespace {

using zarn::at;
using zarn::column;
using zarn::Entry;
using zarn::Kind;
using zarn::Rows;
using zarn::sgn;
using zarn::Status;
using zarn::path::Point;

// Visits the active rows k = 1..nactive in order with their coefficient
// c0 + t c1 along the path and whether c1 is below the row's threshold (a
// coefficient that hardly moves sets no breakpoint: its candidate is big,
// which lies outside every window).
template <class Visit>
void for_each_active(const Point &pt, const double *ucon, const double *uslo,
                     Visit visit) {
  for (int k = 1; k <= pt.nactive; ++k) {
    const int i = at(pt.ix, k);
    if (!pt.in_range(i)) continue;
    const double c1 = at(uslo, k);
    visit(k, pt.rows.kind(i), at(ucon, k), c1,
          std::fabs(c1) < pt.threshold(i));
  }
}

// How near the stored parameter `back` a point may stop holding and still
// count as holding there: 1e-9 of the parameter's size (lam's own size, 1
// for tau), far above the rounding of a breakpoint and far below the
// step past one.
double back_margin(const Point &pt, double back) {
  return 1e-9 * (pt.lam_moves ? std::fabs(back) : 1.0);
}

// The parameter values at which an active row's coefficient c0 + t c1
// reaches an end of its interval, offered row by row to accept(k, c); the
// second end of a row is offered only when the first was not accepted.  A
// NaN candidate fails every window.
//
// Along a lam path: fidelity rows [2 tau - 2, 2 tau]; penalty rows
// [-lam/lamold, lam/lamold] (the multiplier of a scaled row); inequality
// rows: 0.
template <class Accept>
void lam_candidates(const Point &pt, const double *ucon, const double *uslo,
                    Accept accept) {
  const double twotau = pt.tauold + pt.tauold;
  const double lamold = pt.lamold;
  for_each_active(pt, ucon, uslo, [&](int k, Kind kind, double c0, double c1,
                                      bool flat) {
    auto quotient = [&](double num) { return flat ? pt.big : num / c1; };
    switch (kind) {
      case Kind::fidelity:
        if (!accept(k, quotient(twotau - c0)))
          accept(k, quotient((twotau - 2.0) - c0));
        break;
      case Kind::penalty:
        if (!accept(k, -(lamold * c0) / (1.0 + lamold * c1)))
          accept(k, -(lamold * c0) / (lamold * c1 - 1.0));
        break;
      case Kind::equality:  // its multiplier is free: no end to reach
        break;
      case Kind::inequality:
        accept(k, flat ? pt.big : -(c0 / c1));
        break;
    }
  });
}

// Along a tau path: fidelity rows [2 tau - 2, 2 tau]; penalty rows [-1, 1];
// inequality rows: 0.  accept(k, c, leaves) also learns whether the
// coefficient leaves its interval as tau passes c upwards (it may only
// touch the end there and turn back inside).
template <class Accept>
void tau_candidates(const Point &pt, const double *ucon, const double *uslo,
                    Accept accept) {
  for_each_active(pt, ucon, uslo, [&](int k, Kind kind, double c0, double c1,
                                      bool flat) {
    switch (kind) {
      case Kind::fidelity:
        if (!accept(k, (2.0 + c0) / (2.0 - c1), c1 < 2.0))
          accept(k, c0 / (2.0 - c1), c1 > 2.0);
        break;
      case Kind::penalty:
        if (!accept(k, flat ? pt.big : (1.0 - c0) / c1, c1 > 0.0))
          accept(k, flat ? pt.big : -((1.0 + c0) / c1), c1 < 0.0);
        break;
      case Kind::equality:
        break;
      case Kind::inequality:
        accept(k, flat ? pt.big : -(c0 / c1), c1 < 0.0);
        break;
    }
  });
}

// The next breakpoint: along a lam path the largest candidate in (lamlo,
// lamold), the working lam entering as lamlo; along a tau path the smallest
// in [tauold, 1 + tol), the working tau entering as 1 + tol.  Returns the
// position of the row that set it (0: none).
int next_breakpoint(const Point &pt, const double *ucon, const double *uslo,
                    double *lam, double *tau) {
  int kbrk = 0;
  if (pt.lam_moves) {
    lam_candidates(pt, ucon, uslo, [&](int k, double c) {
      if (!(*lam < c && c < pt.lamold)) return false;
      *lam = c;
      kbrk = k;
      return true;
    });
  } else {
    // A coefficient at an end of its interval at tauold itself sets a
    // breakpoint only when it leaves there (at tau = 0 every fidelity row
    // at zero sits at the end 2 tau = 0 of its interval).
    tau_candidates(pt, ucon, uslo, [&](int k, double c, bool leaves) {
      if (!(pt.tauold <= c && c < *tau)) return false;
      if (c == pt.tauold && !leaves) return false;
      *tau = c;
      kbrk = k;
      return true;
    });
  }
  return kbrk;
}

// Whether a coefficient leaves its interval strictly between the parameter
// the point was solved at and the one it is stored with (`back`): the step
// past the last breakpoint went over another one.  The row that entered at
// the breakpoint reaches its end at `back` itself; its candidate carries
// the rounding of the coefficients, so crossings within back_margin() of
// `back` are that row's.
bool crossed_before(const Point &pt, const double *ucon, const double *uslo,
                    double back) {
  const double t0 = pt.lam_moves ? pt.lamold : pt.tauold;
  const double margin = back_margin(pt, back);
  const double lo = back < t0 ? back + margin : t0,
               hi = back < t0 ? t0 : back - margin;
  bool crossed = false;
  const auto accept = [&](int, double c) {
    if (lo < c && c < hi) crossed = true;
    return crossed;
  };
  if (pt.lam_moves)
    lam_candidates(pt, ucon, uslo, accept);
  else
    tau_candidates(pt, ucon, uslo,
                   [&](int k, double c, bool) { return accept(k, c); });
  return crossed;
}

// The parameter the point is stored with: row 1 (tau) or 2 (lam) of its
// column, written by the step before it (the entry's start for the first
// point).  Only a value at or behind t0 along the path counts; anything
// else (a store the host wrote otherwise) is taken as t0.
double stored_parameter(const Point &pt, const zarn::Store &store, int npt) {
  const double t0 = pt.lam_moves ? pt.lamold : pt.tauold;
  const double v = store.get(pt.lam_moves ? Entry::lam : Entry::tau, npt);
  const bool behind = pt.lam_moves ? v >= t0 : v <= t0;
  return behind && std::isfinite(v) ? v : t0;
}

// What the path step makes of a point: whether its range is known, whether
// it fails to hold back to its stored parameter, and whether the interval
// program's end replaces the search's breakpoint.
struct Decision {
  bool decided;
  bool closer;
  bool replace;
  double ahead;
};

// The scratch of the interval program: the solver call's, or for a path
// step called on its own, taken from the host for this call.
zarn::path::IntervalScratch interval_scratch(const Point &pt) {
  using namespace zarn::path;
  const IntervalScratch *in = interval_scratch_in_force();
  if (in != nullptr && in->nvars == pt.n && in->m == pt.m()) return *in;
  return take_interval_scratch(pt.rows, pt.n, pt.lam_moves);
}

// The range of a point where its active rows do not decide it alone.  The
// search's breakpoint b (when it ran, `searched`) stands where the program
// cannot be solved or does not certify the point, and where the program's
// end agrees with it (to 1e-9 of the parameter's size): the value of a
// point the search got right does not move.
Decision decide_by_interval(const Point &pt, double back, double lamlo,
                            bool searched, double b) {
  const double t0 = pt.lam_moves ? pt.lamold : pt.tauold;
  const double limit = pt.lam_moves ? lamlo : 1.0;
  const zarn::path::Interval iv =
      zarn::path::interval_of(pt, t0, back, back_margin(pt, back), limit,
                              interval_scratch(pt));
  if (!iv.solved || !iv.optimal) return {searched, false, false, 0.0};
  if (!iv.holds_back) return {true, true, false, 0.0};
  const double size = pt.lam_moves ? std::fmax(std::fabs(b), std::fabs(iv.ahead)) : 1.0;
  const bool agrees = searched && std::fabs(b - iv.ahead) <= 1e-9 * size;
  return {true, false, !agrees, iv.ahead};
}

// Whether the next solve may move nearer to the stored parameter: while
// the distance exceeds a millionth of the path's own step past a
// breakpoint (and a few roundings of the parameter), so that at most seven
// solves of one point go back, each to an eighth of the distance.
bool can_step_closer(const Point &pt, double back, double amag, double cgmag,
                     double pexp) {
  const double t0 = pt.lam_moves ? pt.lamold : pt.tauold;
  const double dist = std::fabs(t0 - back);
  double step;
  if (pt.lam_moves) {
    step = std::pow(10.0, pexp - 4.0) * back;
  } else {
    const double mag = cgmag > 0.0 ? std::fmin(amag, cgmag) : amag;
    step = std::pow(10.0, pexp - 7.0) * mag;
  }
  const double floor = std::fmax(1e-6 * step, 0x1p-50 * std::fmax(1.0, std::fabs(back)));
  return dist > floor;
}

void step_closer(const Point &pt, double back, double *lam, double *tau) {
  const double t0 = pt.lam_moves ? pt.lamold : pt.tauold;
  const double next = back + 0.125 * (t0 - back);
  if (pt.lam_moves) {
    *lam = next;
    *tau = pt.tauold;
  } else {
    *tau = next;
    *lam = pt.lamold;
  }
}

struct Sums {
  double sumrq = 0.0;  // fidelity check loss, weighted with taulo
  double suml1 = 0.0;  // penalty rows' |r|, still scaled by lamold
};

// The objective parts of the point over its inactive rows (the active ones
// are zero).  The fidelity rows are weighted with taulo, the tau at which
// this point was solved: on a tau path the working tau has already moved
// past it, and on a lam path taulo is the fixed tau.
Sums inactive_sums(const Point &pt, double taulo) {
  Sums s;
  for (int p = pt.nactive + 1; p <= pt.m(); ++p) {
    const int i = at(pt.ix, p);
    if (!pt.in_range(i)) continue;
    const double ri = at(pt.res, i);
    const Kind kind = pt.rows.kind(i);
    if (kind == Kind::fidelity)
      s.sumrq += zarn::check_loss_factor(sgn(ri), taulo) * ri;
    else if (kind == Kind::penalty)
      s.suml1 += std::fabs(ri);
  }
  return s;
}

// The end column of a lam path repeats the last solution at lamlo.
void close_lam_path(const zarn::Store &store, int kcol, double lamlo) {
  const int knext = kcol + 1;
  store.put(Entry::lam, knext, lamlo);
  for (Entry row : {Entry::status, Entry::sumrq, Entry::suml1, Entry::nfix})
    store.put(row, knext, store.get(row, kcol));
}

// A tau path ends with the columns of tau = 1 (after the last point) and
// tau = 0 (column 1).  Neither end is a solved point: their sums are zero
// and their count is the nominal 2.
void close_tau_path(const zarn::Store &store, int kcol) {
  const int knext = kcol + 1;
  store.put(Entry::tau, knext, 1.0);
  store.put(Entry::status, knext, store.get(Entry::status, kcol));
  store.put(Entry::sumrq, knext, 0.0);
  store.put(Entry::suml1, knext, 0.0);
  store.put(Entry::nfix, knext, 2.0);
  store.put(Entry::tau, 1, 0.0);
  store.put(Entry::sumrq, 1, 0.0);
  store.put(Entry::suml1, 1, 0.0);
  store.put(Entry::nfix, 1, 2.0);
}

// E X for the bound of below_threshold(): the table's largest entry of the
// steady rows times the largest |x(j)|; NaN when e or x holds a NaN (a NaN
// term of a scale is passed over by its maximum, not bounded) or when no
// table is in force.
double steady_scale(const zarn::RowRuns &runs, int nvars, const double *x) {
  const zarn::RunTable *t = runs.table();
  if (t == nullptr) return std::nan("");
  double largest = 0.0;
  for (int j = 1; j <= nvars; ++j) {
    const double a = std::fabs(at(x, j));
    if (std::isnan(a)) return std::nan("");
    if (a > largest) largest = a;
  }
  return t->largest_entry * largest;
}

}  // namespace

extern "C" {

void drql1nlt_(int *npt, const double * /*tau0*/, const double *tauhi,
               const double *res, double *e, const double *f, const int *lde,
               const int *ix, const int *nact, const int *nvars,
               const int *nrq, const int *nl1, const int *neqc,
               const int *niqc, const int *nskip, const double *z,
               const int *ldz, const double *r, double *gcon, double *ucon,
               double *gslo, double *uslo, int *ifl, int *idrop, int *nzero,
               int *icyc, double *alpha, const double *amag,
               const double *cgmag, const int * /*trace*/,
               const double * /*par*/, const int *nptmx, double *path,
               const double *x, const int *lamfix, double *lamlo,
               const double * /*unused37*/, double *tau, double *lam,
               const double * /*eps*/, const double * /*rqL1n*/,
               const double *tol, const double *big, double *taulo,
               const int *nfixmx, const double *pexp) {
  const Rows rows(*nrq, *nl1, *neqc, *niqc, *nskip);
  const int m = rows.m();
  const zarn::RowRuns runs(e, *lde, *nvars, m);
  const Point pt{rows, *nvars, *lamfix == 0, e, *lde, f, x, res, ix,
                 *nact < 0 ? 0 : (*nact > m ? m : *nact),
                 *tau, *lam, *tol, *big, runs,
                 std::sqrt(static_cast<double>(*nvars)) * *tol,
                 steady_scale(runs, *nvars, x)};

  // The working parameter starts the running best of the search: lamlo
  // (the search looks for the largest lam above it) or 1 + tol (the
  // smallest tau below it).
  if (pt.lam_moves)
    *lam = *lamlo;
  else
    *tau = 1.0 + *tol;

  // Only a point that ended at an optimum, or at the iteration limit, is
  // continued from.
  bool searched = zarn::is(*ifl, Status::optimal) ||
                  zarn::is(*ifl, Status::iteration_limit);
  int kbrk = 0;
  bool closer = false;  // the point does not hold where it is stored
  const zarn::Store store(path, pt.n, *nptmx);
  if (searched) {
    const int zeros = gradient_parts(pt, gcon, gslo);
    int info = 0;
    dzdrgnv_(nvars, nact, z, ldz, r, gcon, ucon, &info, big);
    if (info == 0) dzdrgnv_(nvars, nact, z, ldz, r, gslo, uslo, &info, big);
    if (info == 0) kbrk = next_breakpoint(pt, ucon, uslo, lam, tau);
    const double back = stored_parameter(pt, store, *npt);
    // The active rows decide alone when no other row is at zero and they
    // span the unknowns (their multipliers are then the only ones).
    // Otherwise the interval program does; where it agrees with the
    // search, the search's value stands.
    const Decision d =
        info == 0 && zeros == 0 && pt.nactive == pt.n
            ? Decision{true, crossed_before(pt, ucon, uslo, back), false, 0.0}
        : *nact < 0 || *nact > m  // an active count that is no count
            ? Decision{info == 0, false, false, 0.0}
            : decide_by_interval(pt, back, *lamlo, info == 0,
                                 pt.lam_moves ? *lam : *tau);
    if (!d.decided) {
      zarn::set(ifl, Status::factorization_failed);
      searched = false;
    } else if (d.closer && can_step_closer(pt, back, *amag, *cgmag, *pexp)) {
      closer = true;
    } else if (d.replace) {
      kbrk = 0;
      if (pt.lam_moves)
        *lam = d.ahead;
      else
        *tau = d.ahead;
    }
  }
  if (closer) {
    // Solve again nearer the stored parameter: nothing is stored, the
    // count stays.
    step_closer(pt, stored_parameter(pt, store, *npt), lam, tau);
    *idrop = 0;
    *alpha = 0.0;
    *nzero = *nact;
    *icyc = -1;
    zarn::set(ifl, Status::running);
    zarn::unscale_penalty(e, *lde, rows, pt.lamold);
    return;
  }
  // The lam of the next point: the breakpoint, lamlo, or lamold (tau moving).
  const double xlam = *lam;

  // A lam path ends once enough rows fix the fit (the fit interpolates), or
  // when the step below the breakpoint would make lam negative.  The lam
  // step is relative, 10^(pexp-4) of the breakpoint: small against the
  // distance to the next breakpoint, large against the rounding of lam.
  const int nfix = zarn::count_fixing(rows, pt.nactive, ix);
  const double lamstep = std::pow(10.0, *pexp - 4.0);
  if (nfix >= *nfixmx || xlam - lamstep * xlam < 0.0) *lamlo = xlam + *tol;

  const Sums sums = inactive_sums(pt, *taulo);

  // The point just solved becomes column kcol; the next one begins.
  const int kcol = *npt;
  const int knext = kcol + 1;
  *npt = knext;
  store.put(Entry::status, kcol, static_cast<double>(*ifl));
  store.put(Entry::sumrq, kcol, sums.sumrq);
  // Without penalty rows lam may be 0; the penalty sum is then 0 as well.
  store.put(Entry::suml1, kcol,
            pt.lamold != 0.0 ? sums.suml1 / pt.lamold : 0.0);
  store.put(Entry::nfix, kcol, static_cast<double>(nfix));
  store.put_x(kcol, pt.n, x);

  const bool goes_on =
      searched && (pt.lam_moves ? xlam > *lamlo : *tau < *tauhi);
  if (goes_on) {
    if (pt.lam_moves) {
      store.put(Entry::tau, knext, pt.tauold);
      store.put(Entry::lam, knext, xlam);
      *lam = xlam - lamstep * xlam;
    } else {
      const double tbrk = *tau;
      store.put(Entry::tau, knext, tbrk);
      store.put(Entry::lam, knext, pt.lamold);
      *taulo = tbrk;
      // The tau step is absolute, 10^(pexp-7) on the scale of the rows of
      // the kind that set the breakpoint (cgmag for a constraint row, amag
      // otherwise): the multipliers it moves are sums of such rows.  A path
      // that goes on without an accepted candidate (eps < -tol) steps on the
      // objective rows' scale.
      const bool by_constraint = kbrk > 0 && rows.constraint(at(ix, kbrk));
      *tau = tbrk +
             std::pow(10.0, *pexp - 7.0) * (by_constraint ? *cgmag : *amag);
    }
    // The next solve starts from x with the same active set.
    *idrop = 0;
    *alpha = 0.0;
    *nzero = *nact;
    *icyc = -1;
    zarn::set(ifl, Status::running);
  } else {
    store.put(Entry::tau, knext, pt.lam_moves ? pt.tauold : *tau);
    store.put(Entry::lam, knext, pt.lam_moves ? xlam : pt.lamold);
    if (searched) {
      if (pt.lam_moves)
        close_lam_path(store, kcol, *lamlo);
      else
        close_tau_path(store, kcol);
      store.put_x(knext, pt.n, x);
    }
  }

  if (*npt >= *nptmx) zarn::set(ifl, Status::store_full);

  // The next set-up scales the penalty columns with the new working lam.
  zarn::unscale_penalty(e, *lde, rows, pt.lamold);
}

}  // extern "C"
