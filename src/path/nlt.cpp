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

#include "arrays.h"
#include "blas.h"
#include "path/store.h"
#include "problem.h"
#include "zarn99.h"

namespace {

using zarn::at;
using zarn::column;
using zarn::sgn;

// Row blocks of the problem (1-based row numbers).
struct Blocks {
  int nrq, nl1, neqc, niqc, nskip;
  int m() const { return nrq + nl1 + neqc + niqc; }
  bool fidelity(int i) const { return i <= nrq; }
  bool penalty(int i) const { return i > nrq && i <= nrq + nl1; }
  // Penalty and equality rows share one set of breakpoint formulas.
  bool penalty_or_equality(int i) const { return i > nrq && i <= nrq + nl1 + neqc; }
  bool constraint(int i) const { return i > nrq + nl1; }
  // Active rows that fix the fit, as the driver counts them.
  bool counted(int i) const {
    return zarn::fixes_fit(i, nrq, nl1, neqc, nskip);
  }
};

// Threshold below which the residual of row i counts as zero:
// sqrt(nvars) tol scale(i).
double threshold(int i, int nvars, const double *e, int lde, const double *f,
                 const double *x, double tol) {
  return std::sqrt(static_cast<double>(nvars)) * tol *
         zarn::row_scale(nvars, column(e, lde, i), x, at(f, i));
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
  const Blocks rows{*nrq, *nl1, *neqc, *niqc, *nskip};
  const int m = rows.m();
  const int n = *nvars;
  const bool lam_moves = *lamfix == 0;
  // Positions in ix: 1..nactive active, nactive+1..m inactive (a count
  // outside 0..m is held inside it so that ix is never read out of range).
  const int nactive = *nact < 0 ? 0 : (*nact > m ? m : *nact);
  auto row_at = [&](int p) { return at(ix, p); };
  auto in_range = [&](int i) { return i >= 1 && i <= m; };

  // Step 0: entry.  The working parameter becomes the start of the
  // running best of the search.
  const double tauold = *tau;
  const double lamold = *lam;
  if (lam_moves)
    *lam = *lamlo;
  else
    *tau = 1.0 + *tol;
  bool searched = *ifl == 1 || *ifl == 3;
  int kbrk = 0;

  if (searched) {
    // Step 1: the constant and the slope part of the gradient.
    zarn::blas::zero(n, gcon);
    zarn::blas::zero(n, gslo);
    for (int p = nactive + 1; p <= m; ++p) {
      const int i = row_at(p);
      if (!in_range(i)) continue;
      const double *ei = column(e, *lde, i);
      const double ri = at(res, i);
      double s = sgn(ri);
      if (std::fabs(ri) < threshold(i, n, e, *lde, f, x, *tol)) s = 0.0;
      if (rows.fidelity(i)) {
        if (lam_moves) {
          zarn::blas::axpy(n, (1.0 - (tauold + tauold)) + s, ei, gcon);
        } else {
          zarn::blas::axpy(n, 1.0 + s, ei, gcon);
          zarn::blas::axpy(n, -2.0, ei, gslo);
        }
      } else if (rows.penalty(i) && lam_moves) {
        // The column is scaled by lamold here: s times the unscaled row.
        zarn::blas::axpy(n, s / lamold, ei, gslo);
      } else if (rows.penalty_or_equality(i) || s <= 0.0) {
        // Penalty rows (tau moving), equality rows, and inequality rows
        // unless their residual is positive.
        zarn::blas::axpy(n, s, ei, gcon);
      }
    }
    int info = 0;
    dzdrgnv_(nvars, nact, z, ldz, r, gcon, ucon, &info, big);
    if (info == 0) dzdrgnv_(nvars, nact, z, ldz, r, gslo, uslo, &info, big);
    if (info != 0) {
      *ifl = 4;
      searched = false;
    }
  }

  if (searched) {
    // Step 2: the breakpoint search over the active rows.  Candidate 2 is
    // tried only when candidate 1 was not accepted.  A NaN candidate fails
    // every comparison.
    const double twotau = tauold + tauold;
    for (int k = 1; k <= nactive; ++k) {
      const int i = row_at(k);
      if (!in_range(i)) continue;
      const double c0 = at(ucon, k);
      const double c1 = at(uslo, k);
      const bool flat = std::fabs(c1) < threshold(i, n, e, *lde, f, x, *tol);
      auto quotient = [&](double num) { return flat ? *big : num / c1; };
      if (lam_moves) {
        // Largest candidate in (running best, lamold).
        auto accept = [&](double c) {
          if (*lam < c && c < lamold) {
            *lam = c;
            kbrk = k;
            return true;
          }
          return false;
        };
        if (rows.fidelity(i)) {
          if (!accept(quotient(twotau - c0))) accept(quotient((twotau - 2.0) - c0));
        } else if (rows.penalty_or_equality(i)) {
          if (!accept(-(lamold * c0) / (1.0 + lamold * c1)))
            accept(-(lamold * c0) / (lamold * c1 - 1.0));
        } else {
          accept(flat ? *big : -(c0 / c1));
        }
      } else {
        // Smallest candidate in [tauold, running best).
        auto accept = [&](double c) {
          if (tauold <= c && c < *tau) {
            *tau = c;
            kbrk = k;
            return true;
          }
          return false;
        };
        if (rows.fidelity(i)) {
          if (!accept((2.0 + c0) / (2.0 - c1))) accept(c0 / (2.0 - c1));
        } else if (rows.penalty_or_equality(i)) {
          if (!accept(quotient(1.0 - c0))) accept(flat ? *big : -((1.0 + c0) / c1));
        } else {
          accept(flat ? *big : -(c0 / c1));
        }
      }
    }
  }
  // The lam of the next point: the breakpoint, lamlo, or lamold (tau moving).
  const double xlam = *lam;

  // Step 3: the count of rows that fix the fit.
  int nfix = 0;
  for (int k = 1; k <= nactive; ++k)
    if (rows.counted(row_at(k))) ++nfix;

  // Step 4: end test of a lam path: enough rows fix the fit, or the step
  // past the breakpoint would make lam negative.
  const double lamstep = std::pow(10.0, *pexp - 4.0);
  if (nfix >= *nfixmx || xlam - lamstep * xlam < 0.0) *lamlo = xlam + *tol;

  // Step 5: the weighted fidelity sum and the penalty sum.
  double sumrq = 0.0;
  double suml1 = 0.0;
  for (int p = nactive + 1; p <= m; ++p) {
    const int i = row_at(p);
    if (!in_range(i)) continue;
    const double ri = at(res, i);
    if (rows.fidelity(i))
      sumrq += ((sgn(ri) + 1.0) - (*taulo + *taulo)) * ri;
    else if (rows.penalty(i))
      suml1 += std::fabs(ri);
  }

  // Step 6: store the point just solved and move on, or close the path.
  const zarn::path::Store store(path, n, *nptmx);
  const int kcol = *npt;
  *npt = kcol + 1;
  const int knext = kcol + 1;
  store.put(3, kcol, static_cast<double>(*ifl));
  store.put(4, kcol, sumrq);
  // Without penalty rows lam may be 0; the penalty sum is then 0 as well.
  store.put(5, kcol, lamold != 0.0 ? suml1 / lamold : 0.0);
  store.put(6, kcol, static_cast<double>(nfix));
  store.put_x(kcol, n, x);

  const bool goes_on = searched && (lam_moves ? xlam > *lamlo : *tau < *tauhi);
  if (goes_on) {
    if (lam_moves) {
      store.put(1, knext, tauold);
      store.put(2, knext, xlam);
      *lam = xlam - lamstep * xlam;
    } else {
      const double tbrk = *tau;
      store.put(1, knext, tbrk);
      store.put(2, knext, lamold);
      *taulo = tbrk;
      // Step past the breakpoint on the scale of the row that set it; a
      // path that goes on without an accepted candidate (eps < -tol) steps
      // on the objective rows' scale.
      const bool by_constraint = kbrk > 0 && rows.constraint(row_at(kbrk));
      *tau = tbrk + std::pow(10.0, *pexp - 7.0) * (by_constraint ? *cgmag : *amag);
    }
    *idrop = 0;
    *alpha = 0.0;
    *nzero = *nact;
    *icyc = -1;
    *ifl = 0;
  } else {
    store.put(1, knext, lam_moves ? tauold : *tau);
    store.put(2, knext, lam_moves ? xlam : lamold);
    if (searched) {
      // End column of the path.
      if (lam_moves) {
        store.put(2, knext, *lamlo);
        for (int row = 3; row <= 6; ++row) store.put(row, knext, store.get(row, kcol));
      } else {
        store.put(1, knext, 1.0);
        store.put(3, knext, store.get(3, kcol));
        store.put(4, knext, 0.0);
        store.put(5, knext, 0.0);
        store.put(6, knext, 2.0);
        // Column 1 becomes the tau = 0 end of the path.
        store.put(1, 1, 0.0);
        store.put(4, 1, 0.0);
        store.put(5, 1, 0.0);
        store.put(6, 1, 2.0);
      }
      store.put_x(knext, n, x);
    }
  }

  // Step 7: the store is full.
  if (*npt >= *nptmx) *ifl = 6;

  // Step 8: divide the penalty columns by the lam they were scaled with,
  // none past column m (negative constraint counts put m before the end of
  // the penalty block).
  const int nl1_in_e = rows.nl1 < m - rows.nrq ? rows.nl1 : m - rows.nrq;
  zarn::unscale_penalty(e, *lde, rows.nrq, nl1_in_e, lamold);
}

}  // extern "C"
