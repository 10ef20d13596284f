// Step length search.  Along x + alpha dir the penalty function is convex
// and piecewise linear; its slope changes where a row's residual crosses
// zero.  The breakpoints go into a binary min-heap built in linear time, and
// only those the search passes are taken out, until the slope is no longer
// (materially) negative.  The walk that follows its steps (follow.h) finds
// that breakpoint by selection instead (step.h).
#include "iteration/step.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "arrays.h"
#include "blas.h"
#include "iteration/order.h"
#include "model/rows.h"
#include "model/status.h"
#include "zarn99.h"

using zarn::at;
using zarn::Kind;
using zarn::RowRuns;
using zarn::Run;
using zarn::Rows;
using zarn::sgn;
using zarn::Status;
using zarn::iteration::row;
using zarn::iteration::swap_rows;
using zarn::iteration::Passing;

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

// The breakpoints id(1..count) with keys key(1..count) (the step lengths
// at which their rows reach zero) are passed in increasing order of key,
// each adding change(id) >= 0 to the slope, until the slope reaches thr.
// On true the breakpoint it reaches thr at is in position 1 with its key;
// false when no breakpoint gets it there.

// Out of a min-heap, one at a time.
template <class Change>
bool pass_by_heap(int count, int *id, double *key, double slope, double thr,
                  const Change &change) {
  const int build = 1;
  const int remove = 0;
  int h = count;
  ddkheap_(&build, &h, id, key);
  for (int t = 0; t < count; ++t) {
    slope += change(at(id, 1));
    if (slope >= thr) return true;
    ddkheap_(&remove, &h, id, key);
  }
  return false;
}

// By selection: the keys are split about a pivot, and the sum of the changes
// below it says on which side the slope reaches thr, so that each round
// looks at the part that holds it (the expected work is linear in count,
// against a heap's log count for every breakpoint a long step passes).  The
// first pivot is a low key of a sample, since most steps stop after a few
// breakpoints; later ones the median of three.  The sums follow another
// order than the heap's, so the breakpoint may differ where roundings
// decide; equal keys are passed in the order they lie.
template <class Change>
bool pass_by_selection(int count, int *id, double *key, double slope,
                       double thr, const Change &change) {
  const auto swap = [&](int a, int b) {
    std::swap(at(key, a), at(key, b));
    std::swap(at(id, a), at(id, b));
  };
  const auto stop_at = [&](int t) {
    swap(1, t);
    return true;
  };
  // The last breakpoint passed so far: where the slope is known to reach
  // thr in lo..hi (bounded) but roundings of another order of the sum keep
  // it below, the step stops at the last one passed.
  int passed = 0;
  bool bounded = false;
  int lo = 1, hi = count;
  const int small = 16;
  int rounds_left = 8;
  for (int c = count; c > 0; c /= 2) rounds_left += 3;
  for (int round = 0; hi - lo + 1 > small; ++round) {
    if (--rounds_left < 0) {
      // a sequence of poor pivots: the rest by a heap
      if (pass_by_heap(hi - lo + 1, &at(id, lo), &at(key, lo), slope, thr, change))
        return stop_at(lo);
      // (the heap has left the largest key in front)
      return bounded && stop_at(lo);
    }
    double pivot;
    if (round == 0) {
      const int stride = (hi - lo) / 31 + 1;
      pivot = at(key, lo);
      for (int t = lo; t <= hi; t += stride) pivot = std::fmin(pivot, at(key, t));
    } else {
      const double a = at(key, lo), b = at(key, lo + (hi - lo) / 2), c = at(key, hi);
      pivot = std::fmax(std::fmin(a, b), std::fmin(std::fmax(a, b), c));
    }
    // lo..lt-1 below the pivot, lt..eq-1 equal to it, eq..hi above
    int lt = lo, eq = lo, top = 0;
    for (int t = lo; t <= hi; ++t) {
      const double k = at(key, t);
      if (k < pivot) {
        swap(t, eq);
        swap(eq, lt);
        // (the rows below stay where they are put)
        if (top == 0 || k > at(key, top)) top = lt;
        ++lt;
        ++eq;
      } else if (k == pivot) {
        swap(t, eq);
        ++eq;
      }
    }
    double below = 0.0;
    for (int t = lo; t < lt; ++t) below += change(at(id, t));
    if (lt > lo && slope + below >= thr) {
      hi = lt - 1;
      bounded = true;
      continue;
    }
    slope += below;
    if (lt > lo) passed = top;
    for (int t = lt; t < eq; ++t) {
      slope += change(at(id, t));
      if (slope >= thr) return stop_at(t);
      passed = t;
    }
    lo = eq;
  }
  // A few left: in order of key.
  for (int t = lo + 1; t <= hi; ++t)
    for (int u = t; u > lo && at(key, u - 1) > at(key, u); --u) swap(u - 1, u);
  for (int t = lo; t <= hi; ++t) {
    slope += change(at(id, t));
    if (slope >= thr) return stop_at(t);
    passed = t;
  }
  return bounded && passed != 0 && stop_at(passed);
}

}  // namespace

namespace zarn::iteration {

void search_step(int *nzero, const int *nact, const int *nrq, const int *nl1,
                 const int *neqc, const int *niqc, const int *nvars, int *ifl,
                 const double *e, const int *lde, double *x, const double *res,
                 const double *dir, double *rate, double *alpha,
                 const double *par, int *ix, double *work, const double *tau,
                 const double *big, const double *tol, double *g2,
                 const int *idrop, Passing how) {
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
  for (; i + 3 <= m; i += 4) {
    const double *a[4];
    Run r[4];
    for (int k = 0; k < 4; ++k) {
      zarn::iteration::prefetch_next(i + k, m, runs);
      a[k] = runs.row(i + k);
      r[k] = runs.of(i + k);
    }
    zarn::run_dot_four(a, r, dir, &at(rate, i));
  }
  for (; i + 1 <= m; i += 2)
    zarn::run_dot_pair(runs.row(i), runs.of(i), runs.row(i + 1),
                       runs.of(i + 1), dir, at(rate, i), at(rate, i + 1));
  if (i == m) at(rate, i) = zarn::run_dot(runs.row(i), dir, runs.of(i));

  // g2 becomes the slope at alpha = 0+: the zero-set rows and the released
  // row take the side that dir moves them to.
  // moving sums |w_i e(.,i)'dir| over the rows that make up the slope: the
  // size of the terms the slope is a sum of.  (Parameters and the sum are
  // held in locals: a store through ix or work could otherwise alias them,
  // and each row would wait on the one before it in memory.)
  const double par_v = *par;
  const double big_v = *big;
  constexpr double inf = std::numeric_limits<double>::infinity();
  const SideTable sides(par_v, *tau);
  // |w e(.,i)'dir| of a row that takes side sgn(rate(i)), its weight w
  // added to g2; 0 for a row that stays out of the slope.
  const auto take_side = [&](int i) {
    const bool s = std::signbit(at(rate, i));
    const int k = rows.kind_index(i);
    if (!sides.enters(k, s)) return 0.0;
    const double w = sides.weight(k, s);
    const RowRuns use = runs.where(std::isfinite(w));
    zarn::run_axpy(w, use.row(i), g2, use.of(i));
    return std::fabs(w * at(rate, i));
  };
  double moving = 0.0;
  for (int p = na + 1; p <= *nzero; ++p) moving += take_side(at(ix, p));
  if (*idrop != 0) moving += take_side(at(ix, *idrop));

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
  // Row i as a breakpoint: its term joins moving (off zero), and it is one
  // when its residual moves towards zero (or is zero) and the guard lets
  // its key |rho|/|v| pass.  Branches only on what is rare.
  //
  // In the order of ix; a breakpoint joins those gathered before it (an
  // exchange with the first row after them), without a branch: whether a
  // row is one is as good as random in that order.  (Gathered in storage
  // order instead, which streams res and rate, the walks were slower: the
  // order of ix that it leaves behind costs the update more.)
  int nbrk = 0;
  for (int p = na + 1; p <= m; ++p) {
    const int i = at(ix, p);
    const double rho = at(res, i);
    const double v = at(rate, i);
    const bool s = std::signbit(rho);
    const int k = rows.kind_index(i);
    // (adding 0 leaves the sum of magnitudes as it is)
    const double term = std::fabs(sides.weight(k, s) * v);
    moving += rho != 0.0 && sides.enters(k, s) ? term : 0.0;
    const double arho = std::fabs(rho);
    const double av = std::fabs(v);
    const double key = arho / av;
    // (in bits and integer arithmetic: a branch on it would fail half the
    // time; a rate of 0 gives a key that is not finite)
    int take = static_cast<int>((s != std::signbit(v)) | (rho == 0.0)) &
               static_cast<int>(key < inf);
    const bool guarded = !(arho == 0.0) & !(av >= 1.0) & !(big_v * av > 1.0);
    if (take & static_cast<int>(guarded)) [[unlikely]]
      take = arho < big_v * av * zarn::row_scale(n, row(e, *lde, i), x, rho);
    const int q = na + nbrk + 1;
    const int first = at(ix, q);
    at(ix, q) = first + (i - first) * take;
    at(ix, p) = i + (first - i) * take;
    at(work, nbrk + 1) = key;
    nbrk += take;
  }
  if (nbrk == 0) {
    zarn::set(ifl, Status::violated);
    return;
  }

  // The change of the slope at the breakpoint of row i: crossing zero, an
  // objective or equality row changes side (its weight jumps by twice its
  // size); an inequality row enters or leaves its violated side.  A row at
  // zero has already taken its side in g2.
  const auto change = [&](int i) {
    const double rho = at(res, i);
    double c = 0.0;
    if (rho != 0.0) {
      c = -sgn(rho);
      if (rows.kind(i) != Kind::inequality) c = 2.0 * c;
      if (rows.objective(i)) c = c * *par;
    }
    return c * at(rate, i);
  };
  int *breakpoint = &at(ix, na + 1);
  const double slope = zarn::blas::dot(n, g2, dir);
  const double thr = -*tol * moving;
  const bool stops = how == Passing::heap
                         ? pass_by_heap(nbrk, breakpoint, work, slope, thr, change)
                         : pass_by_selection(nbrk, breakpoint, work, slope, thr, change);
  if (!stops) {
    zarn::set(ifl, Status::violated);
    return;
  }
  *nzero = na + 1;
  *alpha = at(work, 1);
  zarn::blas::axpy(n, *alpha, dir, x);
}

}  // namespace zarn::iteration

extern "C" {

void drql1stp_(int *nzero, const int *nact, const int *nrq, const int *nl1,
               const int *neqc, const int *niqc, const int *nvars, int *ifl,
               const double *e, const int *lde, double *x, const double *res,
               const double * /*g1*/, const double *dir, double *rate,
               double *alpha, const double *par, int *ix, double *work,
               const double *tau, const double *big, const double *tol,
               double *g2, const int *idrop) {
  zarn::iteration::search_step(nzero, nact, nrq, nl1, neqc, niqc, nvars, ifl, e,
                               lde, x, res, dir, rate, alpha, par, ix, work,
                               tau, big, tol, g2, idrop,
                               zarn::iteration::Passing::heap);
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
