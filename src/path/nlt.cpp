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
// penalty columns.
#include <cmath>
#include <initializer_list>

#include "arrays.h"
#include "blas.h"
#include "model/rows.h"
#include "model/runs.h"
#include "model/status.h"
#include "model/store.h"
#include "zarn99.h"

namespace {

using zarn::at;
using zarn::column;
using zarn::Entry;
using zarn::Kind;
using zarn::Rows;
using zarn::sgn;
using zarn::Status;

// What one path step reads of the point just solved.
struct Point {
  Rows rows;
  int n;
  bool lam_moves;
  const double *e;
  int lde;
  const double *f, *x, *res;
  const int *ix;
  int nactive;  // nact held inside 0..m, so that ix is never read past m
  double tauold, lamold, tol, big;
  zarn::RowRuns runs;  // the run of each row (runs.h)
  double widened_tol;  // sqrt(nvars) tol, the first product of threshold()
  double steady_scale; // bound of the steady rows' |e(j,i) x(j)|, or NaN

  int m() const { return rows.m(); }
  // A row number that a corrupt ix might hold outside 1..m is passed over.
  bool in_range(int i) const { return i >= 1 && i <= m(); }
  const double *row(int i) const { return column(e, lde, i); }
  // Below sqrt(nvars) tol scale(i) a residual, or a coefficient's rate along
  // the path, counts as zero: the zero test of the iteration, widened by
  // the sqrt(nvars) that a sum of nvars rounded terms may carry.
  double threshold(int i) const {
    return widened_tol * zarn::row_scale(runs.row(i), x, at(f, i), runs.of(i));
  }
  // |r| < threshold(i).  A row that keeps its values through the call has
  // scale(i) <= max(|f(i)|, E X), E its table's largest |e(j,i)| and X the
  // largest |x(j)|, each rounded product included (rounding is monotone);
  // a residual at or above widened_tol times that bound is off zero
  // without its row being read.  A NaN bound decides nothing.
  bool below_threshold(int i, double r) const {
    const double a = std::fabs(r);
    const zarn::RunTable *t = runs.table();
    if (t != nullptr && !t->changing(i) && widened_tol >= 0.0 &&
        !std::isnan(steady_scale)) {
      double bound = std::fabs(at(f, i));
      if (steady_scale > bound) bound = steady_scale;
      if (a >= widened_tol * bound) return false;
    }
    return a < threshold(i);
  }
  // g := g + w e(.,i), over the row's run when w is finite.
  void add_row(int i, double w, double *g) const {
    const zarn::RowRuns use = runs.where(std::isfinite(w));
    zarn::run_axpy(w, use.row(i), g, use.of(i));
  }
};

// The gradient over the inactive rows as gcon + t gslo in the moving
// parameter t, each row with the weight of the side its residual lies on
// (side 0 below the threshold).
void gradient_parts(const Point &pt, double *gcon, double *gslo) {
  zarn::blas::zero(pt.n, gcon);
  zarn::blas::zero(pt.n, gslo);
  for (int p = pt.nactive + 1; p <= pt.m(); ++p) {
    const int i = at(pt.ix, p);
    if (!pt.in_range(i)) continue;
    const double ri = at(pt.res, i);
    double s = sgn(ri);
    if (pt.below_threshold(i, ri)) s = 0.0;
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
}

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

// Along a lam path: the largest candidate lam in (lamlo, lamold) at which an
// active row's coefficient ucon + lam uslo reaches an end of its interval.
// Fidelity rows: [2 tau - 2, 2 tau]; penalty and equality rows:
// [-lam/lamold, lam/lamold] (the multiplier of a scaled row); inequality
// rows: 0.  The working lam enters as lamlo and leaves as the breakpoint.
// For each row the second end is tried only when the first was not taken.
int lam_breakpoint(const Point &pt, const double *ucon, const double *uslo,
                   double *lam) {
  int kbrk = 0;
  const double twotau = pt.tauold + pt.tauold;
  const double lamold = pt.lamold;
  for_each_active(pt, ucon, uslo, [&](int k, Kind kind, double c0, double c1,
                                      bool flat) {
    // A NaN candidate fails both comparisons.
    auto accept = [&](double c) {
      if (*lam < c && c < lamold) {
        *lam = c;
        kbrk = k;
        return true;
      }
      return false;
    };
    auto quotient = [&](double num) { return flat ? pt.big : num / c1; };
    switch (kind) {
      case Kind::fidelity:
        if (!accept(quotient(twotau - c0))) accept(quotient((twotau - 2.0) - c0));
        break;
      case Kind::penalty:
      case Kind::equality:
        if (!accept(-(lamold * c0) / (1.0 + lamold * c1)))
          accept(-(lamold * c0) / (lamold * c1 - 1.0));
        break;
      case Kind::inequality:
        accept(flat ? pt.big : -(c0 / c1));
        break;
    }
  });
  return kbrk;
}

// Along a tau path: the smallest candidate tau in [tauold, running best) at
// which an active row's coefficient ucon + tau uslo reaches an end of its
// interval.  Fidelity rows: [2 tau - 2, 2 tau]; penalty and equality rows:
// [-1, 1]; inequality rows: 0.  The working tau enters as 1 + tol.
int tau_breakpoint(const Point &pt, const double *ucon, const double *uslo,
                   double *tau) {
  int kbrk = 0;
  for_each_active(pt, ucon, uslo, [&](int k, Kind kind, double c0, double c1,
                                      bool flat) {
    auto accept = [&](double c) {
      if (pt.tauold <= c && c < *tau) {
        *tau = c;
        kbrk = k;
        return true;
      }
      return false;
    };
    switch (kind) {
      case Kind::fidelity:
        if (!accept((2.0 + c0) / (2.0 - c1))) accept(c0 / (2.0 - c1));
        break;
      case Kind::penalty:
      case Kind::equality:
        if (!accept(flat ? pt.big : (1.0 - c0) / c1))
          accept(flat ? pt.big : -((1.0 + c0) / c1));
        break;
      case Kind::inequality:
        accept(flat ? pt.big : -(c0 / c1));
        break;
    }
  });
  return kbrk;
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
  if (searched) {
    gradient_parts(pt, gcon, gslo);
    int info = 0;
    dzdrgnv_(nvars, nact, z, ldz, r, gcon, ucon, &info, big);
    if (info == 0) dzdrgnv_(nvars, nact, z, ldz, r, gslo, uslo, &info, big);
    if (info != 0) {
      zarn::set(ifl, Status::factorization_failed);
      searched = false;
    } else {
      kbrk = pt.lam_moves ? lam_breakpoint(pt, ucon, uslo, lam)
                          : tau_breakpoint(pt, ucon, uslo, tau);
    }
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
  const zarn::Store store(path, pt.n, *nptmx);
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
