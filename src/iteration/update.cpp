// First half of an inner iteration: count it, complete the release chosen
// last time, recompute residuals and the zero set, take independent zero
// rows into the factorization, and evaluate objective, penalty function and
// the two gradients.
//
// The row order ix is kept in three segments: 1..nact the active rows (in
// factorization column order), nact+1..nzero the zero set (residual taken as
// exactly zero, not factorized), nzero+1..m the rows with nonzero residual.
#include <climits>
#include <cmath>

#include "arrays.h"
#include "blas.h"
#include "iteration/order.h"
#include "model/rows.h"
#include "model/status.h"
#include "zarn99.h"

using zarn::at;
using zarn::Kind;
using zarn::Run;
using zarn::RowRuns;
using zarn::Rows;
using zarn::sgn;
using zarn::Status;
using zarn::iteration::prefetch_next;
using zarn::iteration::prefetch_row;
using zarn::iteration::row;
using zarn::iteration::swap_rows;

extern "C" {

void drql1up_(int *nzero, int *idrop, int *nact, const int *nrq, const int *nl1,
              const int *neqc, const int *niqc, const int *nvars, int *icyc,
              int *ifl, const int *maxit, const double *e, const int *lde,
              const double *x, const double *f, double *res, double *g1,
              double *rqL1n, double *pen, const double *par, int *ix, double *z,
              const int *ldz, double *d, double *r, double *work,
              const double *tau, const double *tol, double *g2) {
  if (!zarn::is(*ifl, Status::running)) return;
  // A counter already at the largest int has passed any limit; it stays
  // there instead of overflowing.
  if (*icyc == INT_MAX) {
    zarn::set(ifl, Status::iteration_limit);
    return;
  }
  *icyc += 1;
  if (*icyc > *maxit) {
    zarn::set(ifl, Status::iteration_limit);
    return;
  }
  const Rows rows(*nrq, *nl1, *neqc, *niqc);
  const int m = rows.m();
  const int neqend = rows.neqend();
  ddelcol1_(nzero, idrop, nact, nvars, z, ldz, d, r, ix);
  dresid_(nzero, nact, &m, nvars, e, lde, x, f, res, ix, tol);
  daddcol_(nzero, idrop, nact, nvars, z, ldz, d, r, e, lde, ix, work, tol);
  drql1obj_(nzero, nact, nrq, nl1, &neqend, &m, nvars, e, lde, res, g1, rqL1n,
            pen, par, ix, tau, g2);
}

void ddelcol1_(int *nzero, int *idrop, int *nact, const int *nvars, double *z,
               const int *ldz, double *d, double *r, int *ix) {
  const int k = *idrop;
  if (k == 0) return;
  // The released row goes to the front of segment 3; the active rows behind
  // it and the whole zero set close up by one place.
  const int released = at(ix, k);
  for (int p = k; p < *nzero; ++p) at(ix, p) = at(ix, p + 1);
  at(ix, *nzero) = released;
  *nzero -= 1;
  int info = 0;
  dzdrcou_(nvars, nact, z, ldz, d, r, &k, &info);
  *idrop = released;
}

void dresid_(int *nzero, const int *nact, const int *m, const int *nvars,
             const double *e, const int *lde, const double *x, const double *f,
             double *res, int *ix, const double *tol) {
  // Each row is summed over its run; with x not finite, over all of it.
  const RowRuns runs =
      RowRuns(e, *lde, *nvars, *m).where(zarn::all_finite(*nvars, x));
  // Row i is met when |rho| <= tol * scale(i).
  const auto is_met = [&](const zarn::Measured &r) {
    return !(std::fabs(r.rho) > *tol * r.scale);
  };
  const auto met = [&](int i, double &rho) {
    const zarn::Measured r =
        zarn::residual_and_scale(runs.row(i), x, at(f, i), runs.of(i));
    rho = r.rho;
    return is_met(r);
  };
  // Within a solve, where ix is a permutation, the residuals and the test
  // are made in storage order (each depends on its row alone, and e
  // streams), two rows at a time, and a met row is marked by res = -0,
  // which no computed residual is (a sum from +0 is never -0, nor is its
  // difference with f(i)).  The pass in the order of ix below then only
  // reads the marks.
  const bool stored = runs.in_solve();
  if (stored) {
    const auto mark = [&](int i, const zarn::Measured &r) {
      at(res, i) = is_met(r) ? -0.0 : r.rho;
    };
    int i = 1;
    for (; i + 1 <= *m; i += 2) {
      prefetch_next(i, *m, runs);
      prefetch_next(i + 1, *m, runs);
      zarn::Measured r1{};
      zarn::Measured r2{};
      zarn::residual_and_scale_pair(runs.row(i), at(f, i), runs.of(i),
                                    runs.row(i + 1), at(f, i + 1),
                                    runs.of(i + 1), x, r1, r2);
      mark(i, r1);
      mark(i + 1, r2);
    }
    if (i == *m) {
      double rho = 0.0;
      at(res, i) = met(i, rho) ? -0.0 : rho;
    }
  }
  for (int p = 1; p <= *nzero; ++p) at(res, at(ix, p)) = 0.0;
  // Rows met within tol * scale join the zero set; the row swapped into
  // position p comes from the zero set's end and has been examined already.
  for (int p = *nzero + 1; p <= *m; ++p) {
    const int i = at(ix, p);
    double rho = at(res, i);
    bool zero = false;
    if (stored) {
      zero = rho == 0.0 && std::signbit(rho);
    } else {
      prefetch_row(ix, p, *m, runs, res);
      zero = met(i, rho);
    }
    if (!zero) {
      at(res, i) = rho;
    } else {
      swap_rows(ix, p, *nzero + 1);
      *nzero += 1;
      at(res, i) = 0.0;
    }
  }
  // Random order of the zero set, so that among dependent zero rows chance
  // decides which enter the factorization.  One draw per position.
  if (*nzero > *nact + 1) {
    for (int j = *nact + 1; j <= *nzero; ++j) {
      const int k = zarn::iteration::draw_offset(*nzero - j + 1,
                                                 zarn::iteration::next_draw());
      swap_rows(ix, j, j + k);
    }
  }
}

void daddcol_(const int *nzero, const int *idrop, int *nact, const int *nvars,
              double *z, const int *ldz, double *d, double *r, const double *e,
              const int *lde, int *ix, double *work, const double *tol) {
  if (*nact + 1 > *nzero) return;
  const int first = *nact + 1;
  const int last = *nzero;
  for (int p = first; p <= last; ++p) {
    const int l = at(ix, p);
    const double *el = row(e, *lde, l);
    int info = 0;
    dzdrpoc_(nvars, nact, z, ldz, d, el, work, &info);
    // Independent of the active rows when its orthogonal part is not small;
    // the row released earlier in this iteration stays out.
    if (zarn::blas::asum(*nvars, work) > *tol * zarn::blas::asum(*nvars, el) &&
        l != *idrop) {
      swap_rows(ix, p, *nact + 1);
      dzdrcin_(nvars, nact, z, ldz, d, r, el, &info, work);
    }
  }
}

void drql1obj_(const int *nzero, const int *nact, const int *nrq,
               const int *nl1, const int *neqend, const int *m,
               const int *nvars, const double *e, const int *lde,
               const double *res, double *g1, double *rqL1n, double *pen,
               const double *par, const int *ix, const double *tau,
               double *g2) {
  const Rows rows = Rows::from_ends(*nrq, *nl1, *neqend, *m);
  *rqL1n = 0.0;
  *pen = 0.0;
  zarn::blas::zero(*nvars, g1);
  zarn::blas::zero(*nvars, g2);
  const RowRuns runs(e, *lde, *nvars, *m);
  for (int p = *nact + 1; p <= *m; ++p) {
    prefetch_row(ix, p, *m, runs, res);
    const int i = at(ix, p);
    const double rho = at(res, i);
    double sigma = sgn(rho);
    const bool zero_set = p <= *nzero;
    if (zero_set) {
      // A zero row takes a random side of its subdifferential: one end,
      // the other, or the middle.
      const double u = zarn::iteration::next_draw();
      if (u < 1.0 / 3.0) {
        sigma = -1.0;
      } else if (u > 2.0 / 3.0) {
        sigma = 1.0;
      } else {
        sigma = 0.0;
      }
    }
    const Kind kind = rows.kind(i);
    if (!Rows::enters(kind, sigma)) continue;
    // Rows off zero add their term to the objective (objective rows) or to
    // the constraint violation; every row adds its weight to g1, and rows
    // off zero to g2 as well.
    const double w = Rows::slope(kind, sigma, *tau);
    if (!zero_set && w != 0.0) {
      if (rows.objective(i)) {
        *rqL1n += w * rho;
        *pen += *par * w * rho;
      } else {
        *pen += w * rho;
      }
    }
    const double weight = Rows::weight(kind, sigma, *par, *tau);
    // Over the row's run when the weight is finite (runs.h).
    const RowRuns use = runs.where(std::isfinite(weight));
    const double *ei = use.row(i);
    const Run r = use.of(i);
    if (zero_set)
      zarn::run_axpy(weight, ei, g1, r);
    else
      zarn::run_axpy_both(weight, ei, g1, g2, r);
  }
}

}  // extern "C"
