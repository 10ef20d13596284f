// Resolution of a degenerate vertex by the linear program over the rows at
// zero (see vertex.h).
//
// The program, in standard form with n equations:
//   min 1'p + 1'q  over  lo <= u <= hi, p >= 0, q >= 0,
//   E u + p - q = -g,
// so that q - p = g + E u and the minimum is |g + E u|_1.  The bounded
// primal simplex keeps each nonbasic variable at one of its bounds and the
// inverse of the basis explicitly (n is the number of unknowns, small).  It
// starts from every u at its lower bound and the slack basis, prices by the
// largest reduced cost, and after a pivot of length zero by the smallest
// index (Bland's rule), so that it cannot cycle; the inverse is formed
// afresh every few pivots and at the end.
#include "iteration/vertex.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <utility>

#include "arrays.h"
#include "blas.h"
#include "iteration/verdict.h"

namespace zarn::iteration {

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
// Pivots between two inversions of the basis.
constexpr int refactor_every = 32;
// Relative size below which a reduced cost or a pivot counts as zero.
constexpr double price_tol = 1e-11;
constexpr double pivot_tol = 1e-11;

enum State : int { at_lower = 0, at_upper = 1, basic = 2 };

class Simplex {
 public:
  Simplex(const Rows &rows, int n, const double *e, int lde, const int *ix,
          int nzero, const double *g, double par, double tau, VertexScratch s)
      : n_(n), k_(0), e_(e), lde_(lde) {
    // The scratch carved in order: two n x n blocks, four of n, three of
    // nzero; the ints: the basis, the states, the rows of the columns.
    double *next = s.doubles;
    const auto take = [&next](long long count) {
      double *block = next;
      next += count;
      return block;
    };
    binv_ = take(static_cast<long long>(n) * n);
    bmat_ = take(static_cast<long long>(n) * n);
    xb_ = take(n);
    pi_ = take(n);
    alpha_ = take(n);
    rhs_ = take(n);
    lo_ = take(nzero);
    hi_ = take(nzero);
    norm_ = take(nzero);
    basis_ = s.ints;
    state_ = s.ints + n;
    row_ = s.ints + n + (nzero + 2LL * n);
    for (int i = 0; i < n; ++i) rhs_[i] = -g[i];
    // Zero rows with equal coefficients (ties in the data) are one column
    // whose interval is the sum of theirs: the multipliers of equal rows
    // enter E u only through their sum.  Ordering the rows by their
    // coefficients brings equal ones together.
    for (int j = 0; j < nzero; ++j) row_[j] = at(ix, j + 1);
    const auto coef = [&](int i) { return column(e, lde, i); };
    std::sort(row_, row_ + nzero, [&](int a, int b) {
      const double *ea = coef(a), *eb = coef(b);
      for (int t = 0; t < n; ++t)
        if (ea[t] != eb[t]) return ea[t] < eb[t];
      return a < b;
    });
    for (int j = 0; j < nzero; ++j) {
      const int i = row_[j];
      const Kind kind = rows.kind(i);
      // The weights of the row on its two sides; a satisfied inequality row
      // costs nothing.
      const double lo = Rows::weight(kind, -1.0, par, tau);
      const double hi = Rows::enters(kind, 1.0) ? Rows::weight(kind, 1.0, par, tau) : 0.0;
      if (k_ > 0 && std::equal(coef(i), coef(i) + n, coef(row_[k_ - 1]))) {
        lo_[k_ - 1] += lo;
        hi_[k_ - 1] += hi;
        continue;
      }
      row_[k_] = i;
      lo_[k_] = lo;
      hi_[k_] = hi;
      norm_[k_] = blas::asum(n, coef(i));
      ++k_;
    }
  }

  // Runs the simplex; false when it could not finish (iteration limit or a
  // basis that would not invert).
  bool solve() {
    start();
    const long long limit = 10LL * (k_ + 2LL * n_) + 100;
    bool bland = false;
    int since_inversion = 0;
    for (long long it = 0; it < limit; ++it) {
      if (since_inversion == refactor_every) {
        if (!invert()) return false;
        since_inversion = 0;
      }
      prices();
      const int j = entering(bland);
      if (j < 0) {
        // Optimal: the multipliers from a fresh inverse.
        if (!invert()) return false;
        prices();
        return true;
      }
      column_into(j, alpha_);
      const double delta = state_[j] == at_lower ? 1.0 : -1.0;
      double t = j < k_ ? hi_[j] - lo_[j] : inf;
      int leave = -1;
      State leave_to = at_lower;
      double amax = 0.0;
      for (int i = 0; i < n_; ++i) amax = std::fmax(amax, std::fabs(alpha_[i]));
      const double ptol = pivot_tol * amax;
      for (int i = 0; i < n_; ++i) {
        const double a = delta * alpha_[i];
        double lim;
        State to;
        if (a > ptol) {
          lim = (xb_[i] - lower(basis_[i])) / a;
          to = at_lower;
        } else if (a < -ptol && upper(basis_[i]) < inf) {
          lim = (upper(basis_[i]) - xb_[i]) / -a;
          to = at_upper;
        } else {
          continue;
        }
        if (lim < 0.0) lim = 0.0;
        if (lim < t || (lim == t && leave >= 0 && basis_[i] < basis_[leave])) {
          t = lim;
          leave = i;
          leave_to = to;
        }
      }
      if (!(t < inf)) return false;  // cannot happen: the objective is >= 0
      for (int i = 0; i < n_; ++i) xb_[i] -= delta * t * alpha_[i];
      bland = t == 0.0;
      if (leave < 0) {  // the entering variable reaches its other bound
        state_[j] = state_[j] == at_lower ? at_upper : at_lower;
        continue;
      }
      const double entered =
          j < k_ ? (delta > 0.0 ? lo_[j] + t : hi_[j] - t) : t;
      state_[basis_[leave]] = leave_to;
      basis_[leave] = j;
      state_[j] = basic;
      xb_[leave] = entered;
      pivot(leave);
      ++since_inversion;
    }
    return false;
  }

  // |g + E u|_1 at the final basis.
  double minimum() const {
    double v = 0.0;
    for (int i = 0; i < n_; ++i) v += cost(basis_[i]) * xb_[i];
    return v > 0.0 ? v : 0.0;
  }
  // The size of the terms that g + E u is a sum of, |g|_1 + sum |u_j|
  // |e_j|_1: the scale against which the minimum is a rounding or not.
  // It follows the rows that carry the certificate, not the largest row
  // of the problem (a penalty row 2^40 times a fidelity row carries a
  // multiplier 2^40 times smaller).
  double term_scale() const {
    double v = 0.0;
    for (int i = 0; i < n_; ++i) v += std::fabs(rhs_[i]);
    for (int j = 0; j < k_; ++j) {
      double u = value(j);
      if (state_[j] == basic)
        for (int i = 0; i < n_; ++i)
          if (basis_[i] == j) u = xb_[i];
      v += std::fabs(u) * norm_[j];
    }
    return v;
  }
  // The simplex multipliers of the n equations, each in [-1, 1].
  const double *multipliers() const { return pi_; }

 private:
  // Column j of the program: u_j is the j-th class of equal zero rows,
  // then p_i = +unit i and q_i = -unit i.
  const double *vec(int j) const { return column(e_, lde_, row_[j]); }
  double cost(int j) const { return j < k_ ? 0.0 : 1.0; }
  double lower(int j) const { return j < k_ ? lo_[j] : 0.0; }
  double upper(int j) const { return j < k_ ? hi_[j] : inf; }
  double value(int j) const {
    return state_[j] == at_upper ? upper(j) : lower(j);
  }
  int columns() const { return k_ + 2 * n_; }

  double column_dot(int j, const double *v) const {
    if (j < k_) return blas::dot(n_, vec(j), v);
    if (j < k_ + n_) return v[j - k_];
    return -v[j - k_ - n_];
  }
  // out = B^-1 A_j.
  void column_into(int j, double *out) const {
    for (int i = 0; i < n_; ++i) {
      const double *brow = binv_ + static_cast<long long>(i) * n_;
      if (j < k_)
        out[i] = blas::dot(n_, brow, vec(j));
      else if (j < k_ + n_)
        out[i] = brow[j - k_];
      else
        out[i] = -brow[j - k_ - n_];
    }
  }

  void start() {
    for (int j = 0; j < columns(); ++j) state_[j] = at_lower;
    for (int i = 0; i < n_; ++i) xb_[i] = rhs_[i];
    for (int j = 0; j < k_; ++j) blas::axpy(n_, -lo_[j], vec(j), xb_);
    for (int i = 0; i < n_; ++i) {
      double *brow = binv_ + static_cast<long long>(i) * n_;
      blas::zero(n_, brow);
      if (xb_[i] >= 0.0) {
        basis_[i] = k_ + i;
        brow[i] = 1.0;
      } else {
        basis_[i] = k_ + n_ + i;
        brow[i] = -1.0;
        xb_[i] = -xb_[i];
      }
      state_[basis_[i]] = basic;
    }
  }

  // pi' = c_B' B^-1.
  void prices() {
    blas::zero(n_, pi_);
    for (int i = 0; i < n_; ++i)
      if (cost(basis_[i]) != 0.0)
        blas::axpy(n_, cost(basis_[i]), binv_ + static_cast<long long>(i) * n_,
                   pi_);
  }

  // The entering column: the largest improving reduced cost, or the first
  // one under Bland's rule; -1 when none improves.
  int entering(bool bland) const {
    int best_j = -1;
    double best = 0.0;
    for (int j = 0; j < columns(); ++j) {
      if (state_[j] == basic) continue;
      const double dj = cost(j) - column_dot(j, pi_);
      const double scale = j < k_ ? norm_[j] : 1.0;
      const double gain = state_[j] == at_lower ? -dj : dj;
      if (!(gain > price_tol * (1.0 + scale))) continue;
      if (bland) return j;
      if (gain > best) {
        best = gain;
        best_j = j;
      }
    }
    return best_j;
  }

  // Replaces basis row `leave` by the entering column alpha.
  void pivot(int leave) {
    double *lrow = binv_ + static_cast<long long>(leave) * n_;
    blas::scal(n_, 1.0 / alpha_[leave], lrow);
    for (int i = 0; i < n_; ++i) {
      if (i == leave || alpha_[i] == 0.0) continue;
      blas::axpy(n_, -alpha_[i], lrow, binv_ + static_cast<long long>(i) * n_);
    }
  }

  // B^-1 afresh by Gauss-Jordan elimination with partial pivoting, and the
  // basic values from it; false when the basis is singular.
  bool invert() {
    const long long nn = n_;
    for (int c = 0; c < n_; ++c)  // bmat row-major: bmat[r*n + c] = B(r, c)
      for (int r = 0; r < n_; ++r) {
        const int j = basis_[c];
        double v = 0.0;
        if (j < k_)
          v = vec(j)[r];
        else if (j < k_ + n_)
          v = r == j - k_ ? 1.0 : 0.0;
        else
          v = r == j - k_ - n_ ? -1.0 : 0.0;
        bmat_[r * nn + c] = v;
      }
    for (long long i = 0; i < nn * nn; ++i) binv_[i] = 0.0;
    for (int i = 0; i < n_; ++i) binv_[i * nn + i] = 1.0;
    for (int c = 0; c < n_; ++c) {
      int pr = c;
      for (int r = c + 1; r < n_; ++r)
        if (std::fabs(bmat_[r * nn + c]) > std::fabs(bmat_[pr * nn + c])) pr = r;
      const double pv = bmat_[pr * nn + c];
      if (!(std::fabs(pv) > 0.0) || !std::isfinite(pv)) return false;
      if (pr != c)
        for (int l = 0; l < n_; ++l) {
          std::swap(bmat_[pr * nn + l], bmat_[c * nn + l]);
          std::swap(binv_[pr * nn + l], binv_[c * nn + l]);
        }
      for (int l = 0; l < n_; ++l) {
        bmat_[c * nn + l] /= pv;
        binv_[c * nn + l] /= pv;
      }
      for (int r = 0; r < n_; ++r) {
        if (r == c) continue;
        const double fct = bmat_[r * nn + c];
        if (fct == 0.0) continue;
        for (int l = 0; l < n_; ++l) {
          bmat_[r * nn + l] -= fct * bmat_[c * nn + l];
          binv_[r * nn + l] -= fct * binv_[c * nn + l];
        }
      }
    }
    // x_B = B^-1 (rhs - sum over nonbasic columns of A_j value_j).
    double *w = alpha_;
    for (int i = 0; i < n_; ++i) w[i] = rhs_[i];
    for (int j = 0; j < columns(); ++j) {
      if (state_[j] == basic) continue;
      const double v = value(j);
      if (v == 0.0) continue;
      if (j < k_)
        blas::axpy(n_, -v, vec(j), w);
      else if (j < k_ + n_)
        w[j - k_] -= v;
      else
        w[j - k_ - n_] += v;
    }
    for (int i = 0; i < n_; ++i)
      xb_[i] = blas::dot(n_, binv_ + static_cast<long long>(i) * n_, w);
    return true;
  }

  int n_, k_;
  const double *e_;
  int lde_;
  int *row_;  // the zero row each column stands for
  double *binv_, *bmat_, *xb_, *pi_, *alpha_, *rhs_, *lo_, *hi_, *norm_;
  int *basis_, *state_;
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
  return 2LL * n * n + 4LL * n + 3LL * m;
}
long long vertex_ints(int n, int m) { return 3LL * n + 3LL * m; }

VertexMove resolve_vertex(const Rows &rows, int nvars, const double *e,
                          int lde, const double *x, const double *f,
                          const double *res, const int *ix, int nzero,
                          const double *g2, double par, double tau, double tol,
                          VertexScratch scratch, double *dir, int *nact,
                          int *idrop, int *ifl) {
  if (scratch.doubles == nullptr || scratch.ints == nullptr || nzero < 1 ||
      nvars < 1)
    return VertexMove::unresolved;
  Simplex lp(rows, nvars, e, lde, ix, nzero, g2, par, tau, scratch);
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
