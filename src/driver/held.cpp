// The held start of a fixed solve (held.h).
#include "driver/held.h"

#include <algorithm>
#include <cmath>

#include "arrays.h"
#include "blas.h"

namespace zarn::driver {

namespace {

// A dense n x n matrix, column-major, 0-based, in the caller's scratch.
struct Square {
  int n;
  double *a;
  double &operator()(int i, int j) const { return a[i + static_cast<long>(j) * n]; }
};

// m := m + w a a' on the lower triangle, over the nonzero stretch of a (a
// B-spline row has a few nonzeros, and x'x is the cost of the start).
void add_outer(const double *a, double w, const Square &m) {
  int first = 0;
  while (first < m.n && a[first] == 0.0) ++first;
  int last = m.n - 1;
  while (last > first && a[last] == 0.0) --last;
  for (int j = first; j <= last; ++j) {
    if (a[j] == 0.0) continue;
    const double wj = w * a[j];
    for (int i = j; i <= last; ++i) m(i, j) += wj * a[i];
  }
}

// The lower triangle of the symmetric positive definite m becomes L with
// m = L L'; false on a pivot that is not positive (or not a number).
bool cholesky(const Square &m) {
  for (int j = 0; j < m.n; ++j) {
    double d = m(j, j);
    for (int k = 0; k < j; ++k) d -= m(j, k) * m(j, k);
    if (!(d > 0.0) || !std::isfinite(d)) return false;
    d = std::sqrt(d);
    m(j, j) = d;
    for (int i = j + 1; i < m.n; ++i) {
      double s = m(i, j);
      for (int k = 0; k < j; ++k) s -= m(i, k) * m(j, k);
      m(i, j) = s / d;
    }
  }
  return true;
}

// v := (L L')^-1 v for the factor L that cholesky() left.
void cholesky_solve(const Square &l, double *v) {
  for (int i = 0; i < l.n; ++i) {
    double s = v[i];
    for (int k = 0; k < i; ++k) s -= l(i, k) * v[k];
    v[i] = s / l(i, i);
  }
  for (int i = l.n - 1; i >= 0; --i) {
    double s = v[i];
    for (int k = i + 1; k < l.n; ++k) s -= l(k, i) * v[k];
    v[i] = s / l(i, i);
  }
}

// m := m + delta I with delta a 10^-10 share of its mean diagonal, so that
// a matrix that is only semidefinite (columns the rows do not tell apart)
// still factors, leaving those directions near zero.
void lift_diagonal(const Square &m) {
  double t = 0.0;
  for (int j = 0; j < m.n; ++j) t += m(j, j);
  const double delta = 1e-10 * (t > 0.0 ? t / m.n : 1.0);
  for (int j = 0; j < m.n; ++j) m(j, j) += delta;
}

// The solution of (g + mu h + delta I) b = rhs in b; false where it does
// not factor.
bool ridge(const Square &g, const Square &h, double mu, const double *rhs,
           const Square &work, double *b) {
  const long long nn = static_cast<long long>(g.n) * g.n;
  for (long long k = 0; k < nn; ++k) work.a[k] = g.a[k] + mu * h.a[k];
  lift_diagonal(work);
  if (!cholesky(work)) return false;
  std::copy(rhs, rhs + g.n, b);
  cholesky_solve(work, b);
  return true;
}

// The penalty rows held at zero (0 where the start is not formed): fewer
// than the unknowns, so that the held rows' system and its scratch stay
// small whatever the number of penalty rows.
int held_count(const Rows &rows, int nvars, int released) {
  if (nvars < 1 || nvars > held_max_vars || rows.nrq() < 1 || released < 0 ||
      rows.nl1() <= released || rows.nl1() - released >= nvars)
    return 0;
  return rows.nl1() - released;
}

}  // namespace

long long held_scratch_doubles(const Rows &rows, int nvars, int released) {
  const long long nh = held_count(rows, nvars, released);
  if (nh == 0) return 0;
  const long long p = nvars;
  // g, h, m (p^2 each), w (p nh), s (nh^2), rhs, b, z (p), d (nl1), t (nh)
  return 3 * p * p + p * nh + nh * nh + 3 * p + rows.nl1() + nh;
}

bool held_start(const Rows &rows, int nvars, const double *e, int lde,
                const double *f, double lam, double tau, int released,
                double *scratch, int *order, double *values, double *x) {
  const int nh = held_count(rows, nvars, released);
  if (nh == 0 || !(lam > 0.0) || !std::isfinite(lam) || lde < nvars)
    return false;
  const int p = nvars;
  const int nrq = rows.nrq();
  const int q = rows.nl1();
  const auto pen = [&](int l) { return column(e, lde, nrq + 1 + l); };  // l = 0..q-1
  for (int l = 0; l < q; ++l)
    if (at(f, nrq + 1 + l) != 0.0) return false;

  double *next = scratch;
  const auto take = [&](long long count) {
    double *block = next;
    std::fill(block, block + count, 0.0);
    next += count;
    return block;
  };
  const long long pp = static_cast<long long>(p) * p;
  const Square g{p, take(pp)}, h{p, take(pp)}, m{p, take(pp)};
  double *w = take(static_cast<long long>(p) * nh);
  const Square s{nh, take(static_cast<long long>(nh) * nh)};
  double *rhs = take(p), *b = take(p), *z = take(p), *d = take(q), *t = take(nh);

  // x'x, x'y and A'A (lower triangles: all that the factorizations read).
  for (int i = 1; i <= nrq; ++i) {
    const double *xi = column(e, lde, i);
    add_outer(xi, 1.0, g);
    for (int j = 0; j < p; ++j) rhs[j] += at(f, i) * xi[j];
  }
  for (int l = 0; l < q; ++l) add_outer(pen(l), 1.0, h);
  double tg = 0.0, th = 0.0;
  for (int j = 0; j < p; ++j) tg += g(j, j), th += h(j, j);
  if (!(th > 0.0) || !std::isfinite(tg)) return false;

  // mu from a fit the penalty barely touches, then the ridge fit with it.
  if (!ridge(g, h, 1e-6 * tg / th, rhs, m, b)) return false;
  double fit = 0.0, rough = 0.0;
  for (int i = 1; i <= nrq; ++i)
    fit += std::fabs(at(f, i) - blas::dot(p, column(e, lde, i), b));
  for (int l = 0; l < q; ++l) rough += std::fabs(blas::dot(p, pen(l), b));
  double mu = lam * (fit / nrq) / (rough / q);
  if (!std::isfinite(mu) || !(mu > 0.0)) mu = lam;
  if (!ridge(g, h, mu, rhs, m, b)) return false;

  // The nh penalty rows nearest zero there are held (ties by row).
  for (int l = 0; l < q; ++l) {
    d[l] = std::fabs(blas::dot(p, pen(l), b));
    order[l] = l;
  }
  std::nth_element(order, order + nh, order + q, [&](int u, int v) {
    return d[u] < d[v] || (d[u] == d[v] && u < v);
  });

  // min |y - X b|^2 + mu |A_free b|^2 subject to A_S b = 0, through the
  // multipliers nu of the held rows: b = z - W nu with z = M^-1 X'y,
  // W = M^-1 A_S', (A_S W) nu = A_S z.
  for (long long k = 0; k < pp; ++k) m.a[k] = g.a[k];
  for (int l = nh; l < q; ++l) add_outer(pen(order[l]), mu, m);
  lift_diagonal(m);
  if (!cholesky(m)) return false;
  std::copy(rhs, rhs + p, z);
  cholesky_solve(m, z);
  for (int k = 0; k < nh; ++k) {
    double *wk = w + static_cast<long>(k) * p;
    std::copy(pen(order[k]), pen(order[k]) + p, wk);
    cholesky_solve(m, wk);
  }
  for (int k = 0; k < nh; ++k) {
    t[k] = blas::dot(p, pen(order[k]), z);
    for (int l = 0; l <= k; ++l) s(k, l) = blas::dot(p, pen(order[k]), w + static_cast<long>(l) * p);
  }
  lift_diagonal(s);
  if (!cholesky(s)) return false;
  cholesky_solve(s, t);
  std::copy(z, z + p, b);
  for (int k = 0; k < nh; ++k)
    for (int j = 0; j < p; ++j) b[j] -= w[static_cast<long>(k) * p + j] * t[k];

  // A B-spline design: the tau-quantile of the residuals moves the fit.
  bool unity = tau != 0.5;
  for (int i = 1; i <= nrq && unity; ++i) {
    double sum = 0.0;
    for (int j = 1; j <= p; ++j) sum += at(column(e, lde, i), j);
    unity = std::fabs(sum - 1.0) <= 1e-12;
  }
  for (int l = 0; l < q && unity; ++l) {
    double sum = 0.0;
    for (int j = 0; j < p; ++j) sum += pen(l)[j];
    unity = sum == 0.0;
  }
  if (unity) {
    for (int i = 1; i <= nrq; ++i) at(values, i) = at(f, i) - blas::dot(p, column(e, lde, i), b);
    const int k = std::clamp(static_cast<int>(std::ceil(tau * nrq)), 1, nrq);
    std::nth_element(values, values + (k - 1), values + nrq);
    for (int j = 0; j < p; ++j) b[j] += values[k - 1];
  }

  for (int j = 0; j < p; ++j)
    if (!std::isfinite(b[j])) return false;
  std::copy(b, b + p, x);
  return true;
}

}  // namespace zarn::driver
