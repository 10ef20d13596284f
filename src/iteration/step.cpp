// Step length search.  Along x + alpha dir the penalty function is convex
// and piecewise linear; its slope changes where a row's residual crosses
// zero.  The breakpoints go into a binary min-heap built in linear time, and
// only those the search passes are taken out, until the slope is no longer
// (materially) negative.
#include <cmath>

#include "arrays.h"
#include "blas.h"
#include "iteration/order.h"
#include "model/rows.h"
#include "model/status.h"
#include "zarn99.h"

using zarn::at;
using zarn::Kind;
using zarn::RowRuns;
using zarn::Rows;
using zarn::sgn;
using zarn::Status;
using zarn::iteration::row;
using zarn::iteration::swap_rows;

namespace {

// Moves the element (k, id) down from hole position i of a heap of size h:
// the smaller child (the left one on a tie) rises while it is strictly
// smaller than k.
void sift_down(int i, int h, double k, int id, int *idx, double *key) {
  // j = 2i can pass the int range only once it exceeds h, which ends the loop.
  long j = 2L * i;
  while (j <= h) {
    int c = static_cast<int>(j);
    if (c < h && at(key, c) > at(key, c + 1)) ++c;
    if (at(key, c) >= k) break;
    at(key, i) = at(key, c);
    at(idx, i) = at(idx, c);
    i = c;
    j = 2L * i;
  }
  at(key, i) = k;
  at(idx, i) = id;
}

}  // namespace

extern "C" {

void drql1stp_(int *nzero, const int *nact, const int *nrq, const int *nl1,
               const int *neqc, const int *niqc, const int *nvars, int *ifl,
               const double *e, const int *lde, double *x, const double *res,
               const double * /*g1*/, const double *dir, double *rate,
               double *alpha, const double *par, int *ix, double *work,
               const double *tau, const double *big, const double *tol,
               double *g2, const int *idrop) {
  *alpha = 0.0;
  if (!zarn::is(*ifl, Status::running)) return;
  const int n = *nvars;
  const int na = *nact;
  const Rows rows(*nrq, *nl1, *neqc, *niqc);
  const int m = rows.m();

  // The rate of every row, in storage order: each is a function of its row
  // and dir alone, so the order of ix need not be followed, and e streams
  // through the cache.  Each row is summed over its run; with dir not
  // finite, over all of it.
  const RowRuns runs = RowRuns(e, *lde, n, m).where(zarn::all_finite(n, dir));
  int i = 1;
  for (; i + 1 <= m; i += 2) {
    zarn::iteration::prefetch_next(i, m, runs);
    zarn::iteration::prefetch_next(i + 1, m, runs);
    zarn::run_dot_pair(runs.row(i), runs.of(i), runs.row(i + 1),
                       runs.of(i + 1), dir, at(rate, i), at(rate, i + 1));
  }
  if (i == m) at(rate, i) = zarn::run_dot(runs.row(i), dir, runs.of(i));

  // g2 becomes the slope at alpha = 0+: the zero-set rows and the released
  // row take the side that dir moves them to.
  // moving sums |w_i e(.,i)'dir| over the rows that make up the slope: the
  // size of the terms the slope is a sum of.
  double moving = 0.0;
  const auto add_side = [&](int i) {
    const double sigma = sgn(at(rate, i));
    const Kind kind = rows.kind(i);
    if (!Rows::enters(kind, sigma)) return;
    const double w = Rows::weight(kind, sigma, *par, *tau);
    moving += std::fabs(w * at(rate, i));
    const RowRuns use = runs.where(std::isfinite(w));
    zarn::run_axpy(w, use.row(i), g2, use.of(i));
  };
  for (int p = na + 1; p <= *nzero; ++p) add_side(at(ix, p));
  if (*idrop != 0) add_side(at(ix, *idrop));

  if (m < na + 1) {
    zarn::set(ifl, Status::optimal);
    return;
  }

  // Breakpoints: rows whose residual reaches zero at a step >= 0 with a
  // quotient |rho|/|v| below the guard.  They gather behind the active rows,
  // key k belonging to position nact+k.
  //
  // The guard takes the residual in the units of its row: the quotient is
  // refused when |rho|, relative to the row's size max(|rho|, max_j
  // |e(j,i) x(j)|) (within a factor nvars + 1 of its scale, which needs f),
  // reaches big |v|.  Multiplying f, and with it x and every residual, by a
  // constant then changes no decision, where |rho| < big |v| took a residual
  // of size 1e37 for an overflow.  The relative residual is at most 1, so
  // big |v| > 1 (or |v| >= 1) passes without it.  A rate of 0 never passes,
  // a residual of 0 with any other rate does, a quotient that overflows
  // does not.
  const auto bounded = [&](const double *ei, double rho, double v) {
    const double av = std::fabs(v);
    const double arho = std::fabs(rho);
    if (av == 0.0 || !std::isfinite(arho / av)) return false;
    if (arho == 0.0 || av >= 1.0 || *big * av > 1.0) return true;
    return arho < *big * av * zarn::row_scale(n, ei, x, rho);
  };
  int nbrk = 0;
  for (int p = na + 1; p <= m; ++p) {
    const int i = at(ix, p);
    const double rho = at(res, i);
    const double v = at(rate, i);
    if (rho != 0.0) {
      const Kind kind = rows.kind(i);
      if (Rows::enters(kind, sgn(rho)))
        moving += std::fabs(Rows::weight(kind, sgn(rho), *par, *tau) * v);
    }
    const bool candidate = sgn(rho) != sgn(v) || rho == 0.0;
    if (!candidate) continue;
    if (bounded(row(e, *lde, i), rho, v)) {
      nbrk += 1;
      swap_rows(ix, p, na + nbrk);
      at(work, nbrk) = std::fabs(rho) / std::fabs(v);
    }
  }
  if (nbrk == 0) {
    zarn::set(ifl, Status::violated);
    return;
  }

  int *heap_idx = &at(ix, na + 1);
  const int build = 1;
  const int remove = 0;
  int h = nbrk;
  ddkheap_(&build, &h, heap_idx, work);
  double slope = zarn::blas::dot(n, g2, dir);
  const double thr = -*tol * moving;

  for (int t = 0; t < nbrk; ++t) {
    const int i = at(ix, na + 1);
    const double rho = at(res, i);
    // Crossing zero, an objective or equality row changes side (its weight
    // jumps by twice its size); an inequality row enters or leaves its
    // violated side.
    double c = 0.0;
    if (rho != 0.0) {
      c = -sgn(rho);
      if (rows.kind(i) != Kind::inequality) c = 2.0 * c;
      if (rows.objective(i)) c = c * *par;
    }
    slope += c * at(rate, i);
    if (slope >= thr) {
      *nzero = na + 1;
      *alpha = at(work, 1);
      zarn::blas::axpy(n, *alpha, dir, x);
      return;
    }
    ddkheap_(&remove, &h, heap_idx, work);
  }
  zarn::set(ifl, Status::violated);
}

void ddkheap_(const int *mode, int *n, int *idx, double *key) {
  const int size = *n;
  if (size <= 1) {
    if (*mode == 0) *n = 0;
    return;
  }
  if (*mode != 0) {
    for (int l = size / 2; l >= 1; --l)
      sift_down(l, size, at(key, l), at(idx, l), idx, key);
    return;
  }
  // The smallest moves just behind the shrunken heap; the last element is
  // sifted down from the top.
  const double k = at(key, size);
  const int id = at(idx, size);
  at(key, size) = at(key, 1);
  at(idx, size) = at(idx, 1);
  *n = size - 1;
  if (*n <= 1) {
    at(key, 1) = k;
    at(idx, 1) = id;
  } else {
    sift_down(1, *n, k, id, idx, key);
  }
}

}  // extern "C"
