// A bounded primal simplex for the small dense linear programs of the
// solver (the resolution of a degenerate vertex, the range of a path point):
//
//   min c'y  over  lo <= y <= hi  (k structural columns A_j, lo finite),
//                  p >= 0, q >= 0  (the artificials of the nrow equations),
//   A y + p - q = rhs.
//
// Phase one prices the artificials at 1 and everything else at 0, so its
// minimum is min |rhs - A y|_1 over the box.  Phase two (optimise) holds
// the artificials at the levels phase one left and minimises a multiple of
// one structural variable.  Each nonbasic variable sits at one of its
// bounds; the inverse of the basis is kept explicitly (nrow is small).  The
// start is every y at its lower bound with the slack basis; the pricing
// takes the largest reduced cost, and after a pivot of length zero the
// smallest index (Bland's rule), so that it cannot cycle; the inverse is
// formed afresh every few pivots and at the end.
//
// The columns come from a source with
//   double dot(int j, const double *v)      A_j'v
//   double entry(int j, int r)              A_j(r)
//   void axpy(int j, double a, double *y)   y += a A_j
//   double norm(int j)                      |A_j|_1
// so that a program over rows of e reads them in place.
#ifndef ZARN_ITERATION_SIMPLEX_H
#define ZARN_ITERATION_SIMPLEX_H

#include <cmath>
#include <limits>
#include <utility>

#include "blas.h"

namespace zarn::iteration {

// Consecutive blocks of one scratch array, handed out in order.
template <class T>
class Carve {
 public:
  explicit Carve(T *start) : next_(start) {}
  T *take(long long count) {
    T *block = next_;
    next_ += count;
    return block;
  }

 private:
  T *next_;
};

// The simplex's own scratch for nrow equations and k structural columns.
inline long long simplex_doubles(int nrow) {
  return 2LL * nrow * nrow + 5LL * nrow;
}
inline long long simplex_ints(int nrow, long long k) { return 3LL * nrow + k; }

template <class Columns>
class BoundedSimplex {
 public:
  // lo and hi (k values each) are the caller's and may be changed between
  // the phases through rebound(); rhs (nrow values) is read throughout.
  BoundedSimplex(int nrow, int k, const Columns &cols, double *lo, double *hi,
                 const double *rhs, double *doubles, int *ints)
      : n_(nrow), k_(k), cols_(cols), lo_(lo), hi_(hi), rhs_(rhs) {
    Carve<double> d(doubles);
    binv_ = d.take(static_cast<long long>(n_) * n_);
    bmat_ = d.take(static_cast<long long>(n_) * n_);
    xb_ = d.take(n_);
    pi_ = d.take(n_);
    alpha_ = d.take(n_);
    cap_ = d.take(2LL * n_);
    basis_ = ints;
    state_ = ints + n_;
  }

  // Phase one; false when it could not finish (iteration limit or a basis
  // that would not invert).
  bool solve() {
    start();
    return iterate();
  }

  // min |rhs - A y|_1 at the final basis of phase one.
  double minimum() const {
    double v = 0.0;
    for (int i = 0; i < n_; ++i) v += artificial_cost(basis_[i]) * xb_[i];
    return v > 0.0 ? v : 0.0;
  }
  // |rhs|_1 + sum |y_j| |A_j|_1: the size of the terms that rhs - A y is a
  // sum of, against which the minimum is a rounding or not.
  double term_scale() const {
    double v = 0.0;
    for (int i = 0; i < n_; ++i) v += std::fabs(rhs_[i]);
    for (int j = 0; j < k_; ++j) v += std::fabs(value_of(j)) * cols_.norm(j);
    return v;
  }
  // The simplex multipliers of the equations, each in [-1, 1] after phase
  // one.
  const double *multipliers() const { return pi_; }

  // The value of structural variable j.
  double value_of(int j) const {
    if (state_[j] == basic)
      for (int i = 0; i < n_; ++i)
        if (basis_[i] == j) return xb_[i];
    return value(j);
  }

  // New bounds for a nonbasic structural variable whose value is one of
  // them (it stays at that value).
  void rebound(int j, double lo, double hi) {
    const double v = value(j);
    lo_[j] = lo;
    hi_[j] = hi;
    if (state_[j] != basic) state_[j] = v == hi ? at_upper : at_lower;
  }

  // Phase two from the basis of phase one: min sense * y_j with every
  // artificial held at or below its level; false when it could not finish.
  bool optimise(int j, double sense) {
    for (int i = 0; i < 2 * n_; ++i) cap_[i] = 0.0;
    for (int i = 0; i < n_; ++i)
      if (basis_[i] >= k_) cap_[basis_[i] - k_] = xb_[i] > 0.0 ? xb_[i] : 0.0;
    phase_two_ = true;
    target_ = j;
    sense_ = sense;
    return iterate();
  }

 private:
  enum State : int { at_lower = 0, at_upper = 1, basic = 2 };
  static constexpr double inf = std::numeric_limits<double>::infinity();
  // Pivots between two inversions of the basis.
  static constexpr int refactor_every = 32;
  // Relative size below which a reduced cost or a pivot counts as zero.
  static constexpr double price_tol = 1e-11;
  static constexpr double pivot_tol = 1e-11;

  bool iterate() {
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
      double t = upper(j) - lower(j);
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
      // Phase one cannot be unbounded (its objective is >= 0), nor can a
      // phase two over a bounded target.
      if (!(t < inf)) return false;
      for (int i = 0; i < n_; ++i) xb_[i] -= delta * t * alpha_[i];
      bland = t == 0.0;
      if (leave < 0) {  // the entering variable reaches its other bound
        state_[j] = state_[j] == at_lower ? at_upper : at_lower;
        continue;
      }
      const double entered =
          j < k_ ? (delta > 0.0 ? lower(j) + t : upper(j) - t) : t;
      state_[basis_[leave]] = leave_to;
      basis_[leave] = j;
      state_[j] = basic;
      xb_[leave] = entered;
      pivot(leave);
      ++since_inversion;
    }
    return false;
  }

  // Column j of the program: y_j for j < k, then p_i = +unit i and
  // q_i = -unit i.
  double artificial_cost(int j) const { return j < k_ ? 0.0 : 1.0; }
  double cost(int j) const {
    if (!phase_two_) return artificial_cost(j);
    return j == target_ ? sense_ : 0.0;
  }
  double lower(int j) const { return j < k_ ? lo_[j] : 0.0; }
  double upper(int j) const {
    if (j < k_) return hi_[j];
    return phase_two_ ? cap_[j - k_] : inf;
  }
  double value(int j) const {
    return state_[j] == at_upper ? upper(j) : lower(j);
  }
  int columns() const { return k_ + 2 * n_; }

  double column_dot(int j, const double *v) const {
    if (j < k_) return cols_.dot(j, v);
    if (j < k_ + n_) return v[j - k_];
    return -v[j - k_ - n_];
  }
  // out = B^-1 A_j.
  void column_into(int j, double *out) const {
    for (int i = 0; i < n_; ++i) {
      const double *brow = binv_ + static_cast<long long>(i) * n_;
      if (j < k_)
        out[i] = cols_.dot(j, brow);
      else if (j < k_ + n_)
        out[i] = brow[j - k_];
      else
        out[i] = -brow[j - k_ - n_];
    }
  }

  void start() {
    for (int j = 0; j < columns(); ++j) state_[j] = at_lower;
    for (int i = 0; i < n_; ++i) xb_[i] = rhs_[i];
    for (int j = 0; j < k_; ++j) cols_.axpy(j, -lo_[j], xb_);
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
  // one under Bland's rule; -1 when none improves.  A fixed variable never
  // enters, nor does an artificial in phase two.
  int entering(bool bland) const {
    int best_j = -1;
    double best = 0.0;
    const int candidates = phase_two_ ? k_ : columns();
    for (int j = 0; j < candidates; ++j) {
      if (state_[j] == basic) continue;
      if (j < k_ && lo_[j] == hi_[j]) continue;
      const double dj = cost(j) - column_dot(j, pi_);
      const double scale = j < k_ ? cols_.norm(j) : 1.0;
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
          v = cols_.entry(j, r);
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
        cols_.axpy(j, -v, w);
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
  const Columns &cols_;
  double *lo_, *hi_;
  const double *rhs_;
  double *binv_, *bmat_, *xb_, *pi_, *alpha_, *cap_;
  int *basis_, *state_;
  bool phase_two_ = false;
  int target_ = -1;
  double sense_ = 0.0;
};

}  // namespace zarn::iteration

#endif
