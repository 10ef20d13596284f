// Descent direction and optimality test.  The projected negative gradient
// keeps the active rows at zero residual; when it is negligible the
// multipliers of the active rows decide: one outside its bound is released
// along the direction that moves only its residual off zero, and with every
// multiplier inside its bound the point is stationary for the penalty
// function, optimal when the constraint rows hold.
#include <cmath>

#include "arrays.h"
#include "blas.h"
#include "iteration/order.h"
#include "iteration/stationary.h"
#include "iteration/verdict.h"
#include "model/rows.h"
#include "model/status.h"
#include "zarn99.h"

using zarn::at;
using zarn::Kind;
using zarn::row_scale;
using zarn::Rows;
using zarn::sgn;
using zarn::Status;
using zarn::iteration::row;

extern "C" {

void drql1fp_(int *idrop, const int *nact, const int *nrq, const int *nl1,
              const int *neqc, const int *niqc, const int *nvars, int *ifl,
              const double *e, const int *lde, const double *x, const double *f,
              const double *res, double *g1, double *dir,
              const double * /*rqL1n*/, const double *amag, const double *cgmag,
              const double *par, const int *ix, const double *z, const int *ldz,
              const double *d, const double *r, double *work, const double *tau,
              const double *big, const double *tol) {
  *idrop = 0;
  if (!zarn::is(*ifl, Status::running)) return;
  const Rows rows(*nrq, *nl1, *neqc, *niqc);
  const int nobj = rows.nobj();
  const int neqend = rows.neqend();
  const int m = rows.m();
  int info = 0;
  dzdrpoc_(nvars, nact, z, ldz, d, g1, dir, &info);
  if (info != 0) {
    zarn::set(ifl, Status::factorization_failed);
    return;
  }
  zarn::blas::scal(*nvars, -1.0, dir);
  const double thr = *tol * (*amag * *par + *cgmag);
  if (zarn::blas::asum(*nvars, dir) > thr ||
      zarn::iteration::descent_material(rows, *nvars, *nact, e, *lde, ix, dir,
                                        *par, *tol))
    return;

  if (*nact > 0) {
    dzdrgnv_(nvars, nact, z, ldz, r, g1, work, &info, big);
    if (info != 0) {
      zarn::set(ifl, Status::factorization_failed);
      return;
    }
    drql1gv_(idrop, nact, nvars, nrq, nl1, &neqend, e, lde, g1, work, par, ix,
             tau, tol);
    double size = 0.0;
    if (*idrop != 0) {
      dzdrgit_(nvars, nact, z, ldz, r, work, dir, &info, &at(work, *nvars + 1),
               big, tol);
      if (info != 0) {
        zarn::set(ifl, Status::factorization_failed);
        return;
      }
      size = zarn::blas::asum(*nvars, dir);
    }
    // Step along the release direction only while the penalty function can
    // still fall: some objective row is off zero, or some constraint row is
    // violated.  Otherwise the point is optimal (the objective is at its
    // least, zero, and every constraint holds) and the test below says so.
    // The direction moves the released residual by one unit per unit step,
    // so its size is in units of x per unit of residual; times the scale of
    // the gradient it answers (amag par + cgmag, in units of residual per
    // unit of x) it is a pure number, which is what tol can be compared with.
    if (size * (*amag * *par + *cgmag) > *tol) {
      const auto off_zero = [&](int i) {
        const double *ei = row(e, *lde, i);
        return std::fabs(at(res, i)) > *tol * row_scale(*nvars, ei, x, at(f, i));
      };
      for (int i = 1; i <= nobj; ++i)
        if (off_zero(i)) return;
      for (int i = nobj + 1; i <= m; ++i)
        if ((i <= neqend || at(res, i) < 0.0) && off_zero(i)) return;
    }
  }

  zarn::set(ifl, zarn::iteration::stationary_verdict(rows, *nvars, e, *lde, x, f,
                                                    res, ix, *nact, *tol));
}

void drql1gv_(int *idrop, const int *nact, const int *nvars, const int *nrq,
              const int *nl1, const int *neqend, const double *e,
              const int *lde, double *g1, double *work, const double *par,
              const int *ix, const double *tau, const double *tol) {
  *idrop = 0;
  const int k = *nact;
  if (k <= 0) return;
  const Rows rows = Rows::from_ends(*nrq, *nl1, *neqend, *neqend);
  // Random start of the cyclic visit, so that equal violations are broken
  // by chance.
  const int k0 = zarn::iteration::draw_offset(k, zarn::iteration::next_draw());
  double best = 0.0;
  double s = 0.0;
  for (int t = 0; t < k; ++t) {
    const int p = (k0 + t) % k + 1;
    const int i = at(ix, p);
    double v = at(work, p);
    at(work, p) = 0.0;
    const Kind kind = rows.kind(i);
    if (rows.objective(i)) v = v / *par;
    double c = 0.0;
    switch (kind) {
      case Kind::inequality:
        c = v + *tol;
        break;
      case Kind::equality:
      case Kind::penalty:
        c = 1.0 + *tol - std::fabs(v);
        break;
      case Kind::fidelity:
        c = 1.0 + *tol - std::fabs(v) + sgn(v) * (2.0 * *tau - 1.0);
        break;
    }
    if (c < best) {
      best = c;
      *idrop = p;
      s = sgn(v);
    }
  }
  if (*idrop == 0) return;
  // The released row's residual is to leave zero at rate -s.
  at(work, *idrop) = -s;
  const int i = at(ix, *idrop);
  const Kind kind = rows.kind(i);
  // A released inequality row leaves zero to its satisfied side, where it
  // costs nothing; any other row takes its weight on its new side in g1.
  if (kind == Kind::inequality) return;
  zarn::blas::axpy(*nvars, Rows::weight(kind, -s, *par, *tau), row(e, *lde, i),
                   g1);
}

}  // extern "C"
