// The update that follows a step (follow.h).
#include "iteration/follow.h"

#include <climits>
#include <cmath>

#include "arrays.h"
#include "blas.h"
#include "iteration/order.h"
#include "model/runs.h"
#include "model/status.h"
#include "zarn99.h"

namespace zarn::iteration {

void row_maxima(const double *e, int lde, int nvars, int m, double *emax) {
  const RowRuns runs(e, lde, nvars, m);
  for (int i = 1; i <= m; ++i) {
    const double *ei = runs.row(i);
    const Run r = runs.of(i);
    double v = 0.0;
    for (int j = r.first; j <= r.last; ++j) v = std::fmax(v, std::fabs(at(ei, j)));
    at(emax, i) = v;
  }
}

void update_after_step(const Rows &rows, int nvars, const Iterate &it,
                       const StepTaken &step, const double *emax) {
  if (!is(*it.ifl, Status::running)) return;
  if (*it.icyc == INT_MAX || *it.icyc + 1 > it.maxit) {
    if (*it.icyc != INT_MAX) *it.icyc += 1;
    set(it.ifl, Status::iteration_limit);
    return;
  }
  *it.icyc += 1;
  const int m = rows.m();
  int ldz = nvars;
  ddelcol1_(it.nzero, it.idrop, it.nact, &nvars, it.z, &ldz, it.d, it.r, it.ix);

  const RowRuns runs(it.e, it.lde, nvars, m);
  double xmax = 0.0;
  for (int j = 1; j <= nvars; ++j) xmax = std::fmax(xmax, std::fabs(at(it.x, j)));
  // (parameters and sums in locals: a store through res or g2 could
  // otherwise alias them, and each row would wait on the one before it)
  const double par = it.par;
  const double tol = it.tol;
  const double alpha = step.alpha;
  const SideTable sides(par, it.tau);
  // The weight a row adds to g2 with the residual rho: none at zero (the
  // zero set and the active rows) nor on the satisfied side of an
  // inequality row.
  const auto weight_off_zero = [&](int i, double rho) {
    if (rho == 0.0) return 0.0;
    const bool s = std::signbit(rho);
    const int k = rows.kind_index(i);
    return sides.enters(k, s) ? sides.weight(k, s) : 0.0;
  };
  const auto change_side = [&](int i, double before, double after) {
    if (before != after) run_axpy(after - before, runs.row(i), it.g2, runs.of(i));
  };

  blas::copy(nvars, step.g2_before, it.g2);
  double rqL1n = 0.0;
  double pen = 0.0;
  // The active rows and the row the step stopped at stay at zero.
  for (int p = 1; p <= *it.nzero; ++p) {
    const int i = at(it.ix, p);
    change_side(i, weight_off_zero(i, at(it.res, i)), 0.0);
    at(it.res, i) = 0.0;
  }
  // Every other row moves along the step; a moved residual within tol of
  // the bound of its scale is computed afresh and tested as dresid_ tests
  // it.  The row swapped into position p has been examined already.
  int nzero = *it.nzero;
  for (int p = nzero + 1; p <= m; ++p) {
    const int i = at(it.ix, p);
    const double before = at(it.res, i);
    double rho = before + alpha * at(step.rate, i);
    const double fi = at(it.f, i);
    // Compared with each part of the bound max(|f(i)|, emax(i) xmax); a
    // comparison that fails (NaN) takes the fresh residual.
    const double arho = std::fabs(rho);
    bool zero = false;
    if (!(arho > tol * std::fabs(fi)) || !(arho > tol * (at(emax, i) * xmax))) {
      const Measured fresh = residual_and_scale(runs.row(i), it.x, fi, runs.of(i));
      rho = fresh.rho;
      zero = !(std::fabs(fresh.rho) > tol * fresh.scale);
    }
    if (zero) {
      swap_rows(it.ix, p, nzero + 1);
      nzero += 1;
      at(it.res, i) = 0.0;
      change_side(i, weight_off_zero(i, before), 0.0);
      continue;
    }
    at(it.res, i) = rho;
    // Most rows keep their side, and with it their weight.
    if (before == 0.0 || std::signbit(before) != std::signbit(rho))
      change_side(i, weight_off_zero(i, before), weight_off_zero(i, rho));
    const bool s = std::signbit(rho);
    const int k = rows.kind_index(i);
    if (!sides.enters(k, s)) continue;
    const double w = sides.slope(k, s);
    if (w == 0.0) continue;
    if (k <= static_cast<int>(Kind::penalty)) {
      rqL1n += w * rho;
      pen += par * w * rho;
    } else {
      pen += w * rho;
    }
  }
  *it.nzero = nzero;
  *it.rqL1n = rqL1n;
  *it.pen = pen;
  // Random order of the zero set, one draw per position (as dresid_).
  if (*it.nzero > *it.nact + 1) {
    for (int j = *it.nact + 1; j <= *it.nzero; ++j) {
      const int k = draw_offset(*it.nzero - j + 1, next_draw());
      swap_rows(it.ix, j, j + k);
    }
  }
  daddcol_(it.nzero, it.idrop, it.nact, &nvars, it.z, &ldz, it.d, it.r, it.e,
           &it.lde, it.ix, it.work, &it.tol);
  // g1: g2 and the zero-set rows on random sides (as drql1obj_).
  blas::copy(nvars, it.g2, it.g1);
  for (int p = *it.nact + 1; p <= *it.nzero; ++p) {
    const int i = at(it.ix, p);
    const double u = next_draw();
    const double sigma = u < 1.0 / 3.0 ? -1.0 : (u > 2.0 / 3.0 ? 1.0 : 0.0);
    const Kind kind = rows.kind(i);
    if (!Rows::enters(kind, sigma)) continue;
    const double w = Rows::weight(kind, sigma, it.par, it.tau);
    run_axpy(w, runs.row(i), it.g1, runs.of(i));
  }
}

}  // namespace zarn::iteration
