// Resolution of a degenerate vertex by the linear program over the rows at
// zero (see vertex.h).
//
// The program, in standard form with n equations:
//   min 1'p + 1'q  over  lo <= u <= hi, p >= 0, q >= 0,
//   E u + p - q = -g,
// so that q - p = g + E u and the minimum is |g + E u|_1: phase one of the
// bounded simplex (simplex.h).
#include "iteration/vertex.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <optional>

#include "arrays.h"
#include "blas.h"
#include "iteration/simplex.h"
#include "iteration/verdict.h"

namespace zarn::iteration {

namespace {

// The zero rows of the program as columns: class j stands for the rows of
// equal coefficients whose representative is row(j).
struct ZeroRowColumns {
  int n;
  const double *e;
  int lde;
  const int *row;
  const double *norms;

  const double *vec(int j) const { return column(e, lde, row[j]); }
  double dot(int j, const double *v) const { return blas::dot(n, vec(j), v); }
  double entry(int j, int r) const { return vec(j)[r]; }
  void axpy(int j, double a, double *y) const { blas::axpy(n, a, vec(j), y); }
  double norm(int j) const { return norms[j]; }
};

// The program over the zero rows ix(1..nzero), carved from the scratch:
// the simplex's own blocks, then rhs = -g, and per class its bounds and
// norm; the ints: the simplex's, then the rows of the classes.
class ZeroRowProgram {
 public:
  ZeroRowProgram(const Rows &rows, int n, const double *e, int lde,
                 const int *ix, int nzero, const double *g, double par,
                 double tau, VertexScratch s) {
    Carve<double> d(s.doubles + simplex_doubles(n));
    double *rhs = d.take(n);
    lo_ = d.take(nzero);
    hi_ = d.take(nzero);
    double *norm = d.take(nzero);
    int *row = s.ints + simplex_ints(n, nzero);
    for (int i = 0; i < n; ++i) rhs[i] = -g[i];
    // Zero rows with equal coefficients (ties in the data) are one column
    // whose interval is the sum of theirs: the multipliers of equal rows
    // enter E u only through their sum.
    const int k = group_equal_rows(n, e, lde, ix, nzero, row, [&](int j, int i, bool joins) {
      const Kind kind = rows.kind(i);
      // The weights of the row on its two sides; a satisfied inequality row
      // costs nothing.
      const double lo = Rows::weight(kind, -1.0, par, tau);
      const double hi = Rows::enters(kind, 1.0) ? Rows::weight(kind, 1.0, par, tau) : 0.0;
      if (joins) {
        lo_[j] += lo;
        hi_[j] += hi;
        return;
      }
      lo_[j] = lo;
      hi_[j] = hi;
      norm[j] = blas::asum(n, column(e, lde, i));
    });
    cols_ = ZeroRowColumns{n, e, lde, row, norm};
    lp_.emplace(n, k, cols_, lo_, hi_, rhs, s.doubles, s.ints);
  }
  BoundedSimplex<ZeroRowColumns> &lp() { return *lp_; }

 private:
  double *lo_, *hi_;
  ZeroRowColumns cols_{};
  std::optional<BoundedSimplex<ZeroRowColumns>> lp_;
};

// The slope at alpha = 0+ of the penalty function along d, as the step
// search forms it: the rows off zero with the side of their residual, every
// zero row with the side d moves it to; and its threshold, -tol times the
// sum of the terms' sizes |w_i e(.,i)'d|.
struct Slope {
  double slope, threshold;
};

Slope slope_along(const Rows &rows, int n, const double *e, int lde,
                  const double *res, const int *ix, int nzero, const double *g2,
                  double par, double tau, double tol, const double *d) {
  double slope = blas::dot(n, g2, d), moving = 0.0;
  for (int p = 1; p <= rows.m(); ++p) {
    const int i = at(ix, p);
    const double v = blas::dot(n, column(e, lde, i), d);
    const double sigma = p <= nzero ? sgn(v) : sgn(at(res, i));
    const Kind kind = rows.kind(i);
    if (!Rows::enters(kind, sigma)) continue;
    const double w = Rows::weight(kind, sigma, par, tau);
    if (p <= nzero) slope += w * v;
    moving += std::fabs(w * v);
  }
  return {slope, -tol * moving};
}

}  // namespace

void gradient_off_zero(const Rows &rows, int nvars, const double *e, int lde,
                       const double *res, const int *ix, int first, double par,
                       double tau, double *g) {
  blas::zero(nvars, g);
  for (int p = first; p <= rows.m(); ++p) {
    const int i = at(ix, p);
    const double r = at(res, i);
    if (r == 0.0) continue;
    const Kind kind = rows.kind(i);
    const double sigma = sgn(r);
    if (!Rows::enters(kind, sigma)) continue;
    blas::axpy(nvars, Rows::weight(kind, sigma, par, tau), column(e, lde, i), g);
  }
}

long long vertex_doubles(int n, int m) {
  return simplex_doubles(n) + n + 3LL * m;
}
long long vertex_ints(int n, int m) { return simplex_ints(n, m) + 2LL * m; }

VertexMove resolve_vertex(const Rows &rows, int nvars, const double *e,
                          int lde, const double *x, const double *f,
                          const double *res, const int *ix, int nzero,
                          const double *g2, double par, double tau, double tol,
                          VertexScratch scratch, double *dir, int *nact,
                          int *idrop, int *ifl) {
  if (scratch.doubles == nullptr || scratch.ints == nullptr || nzero < 1 ||
      nvars < 1)
    return VertexMove::unresolved;
  ZeroRowProgram program(rows, nvars, e, lde, ix, nzero, g2, par, tau, scratch);
  BoundedSimplex<ZeroRowColumns> &lp = program.lp();
  if (!lp.solve()) return VertexMove::unresolved;

  // Stationary when g + E u vanishes on the scale of the terms it is made
  // of.
  const auto stationary = [&] {
    set(ifl, stationary_verdict(rows, nvars, e, lde, x, f, res, ix, nzero, tol));
    return VertexMove::stationary;
  };
  if (lp.minimum() <= tol * lp.term_scale()) return stationary();

  // The steepest descent direction in the box is -pi or pi (by the sign
  // convention of the multipliers); the one that descends is taken.
  const double *pi = lp.multipliers();
  for (double sign : {-1.0, 1.0}) {
    for (int j = 1; j <= nvars; ++j) at(dir, j) = sign * pi[j - 1];
    const Slope s = slope_along(rows, nvars, e, lde, res, ix, nzero, g2, par,
                                tau, tol, dir);
    if (s.slope < s.threshold) {
      *nact = 0;
      *idrop = 0;
      return VertexMove::descend;
    }
  }
  // A descent that the step search would not see: its rate is below tol
  // times the sizes of the terms that move along it, a rounding on the
  // search's own scale.  The point is stationary at that resolution.
  return stationary();
}

}  // namespace zarn::iteration
