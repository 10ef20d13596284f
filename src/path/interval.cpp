// The interval program of a path point (see interval.h).
//
// In the simplex's standard form every variable has a finite lower bound,
// so each class c of equal rows at zero (their multipliers enter only
// through their sum, whose interval [a + b t, g + d t] is the sum of
// theirs) is written with a variable v >= 0 that measures from a finite
// end:
//   lower end finite:  w = a + b t + v,  v <= g - a when b = d (a width
//                      that does not move; tau moving, or no penalty row),
//                      else v + (b - d) t + s = g - a with a slack s >= 0,
//                      a row of its own;
//   only the upper:    w = g + d t - v;
//   neither:           w = v+ - v-.
// The ends' terms in t join the column of t, their constants the right-hand
// side: the n equations read
//   sum over columns of +-e(.,c) v + t (gslo + sum b or d e(.,c))
//     = -gcon - sum a or g e(.,c).
// Phase one holds t at t0 and finds multipliers (the certificate at t0);
// phase two frees t towards the limit and then back to the stored
// parameter.
#include "path/interval.h"

#include <climits>
#include <cmath>
#include <limits>

#include "arrays.h"
#include "blas.h"
#include "host.h"
#include "iteration/simplex.h"
#include "iteration/vertex.h"

namespace zarn::path {

namespace {

using iteration::BoundedSimplex;
using iteration::simplex_doubles;
using iteration::simplex_ints;

constexpr double inf = std::numeric_limits<double>::infinity();

// The dense basis of the program holds (nvars + general rows)^2 doubles
// twice; beyond 1024 equations the program costs more than the path
// points it would check.
constexpr int max_equations = 1024;

// Columns of the program: the multiplier variables, each +-e(.,row) with
// possibly a 1 in its own general row; the slacks, a 1 in their general
// row; and the column of t, stored whole.
struct IntervalColumns {
  int n = 0, nrow = 0;
  const double *e = nullptr;
  int lde = 0;
  const int *row = nullptr;      // e's row of the column, 0 for none
  const double *sign = nullptr;  // +1 or -1
  const int *extra = nullptr;    // its general row (a 1 there), or -1
  const double *tcol = nullptr;
  int jt = -1;
  const double *norms = nullptr;

  const double *vec(int j) const { return column(e, lde, row[j]); }
  double dot(int j, const double *v) const {
    if (j == jt) return blas::dot(nrow, tcol, v);
    double s = row[j] > 0 ? sign[j] * blas::dot(n, vec(j), v) : 0.0;
    if (extra[j] >= 0) s += v[extra[j]];
    return s;
  }
  double entry(int j, int r) const {
    if (j == jt) return tcol[r];
    if (r < n) return row[j] > 0 ? sign[j] * vec(j)[r] : 0.0;
    return r == extra[j] ? 1.0 : 0.0;
  }
  void axpy(int j, double a, double *y) const {
    if (j == jt) {
      blas::axpy(nrow, a, tcol, y);
      return;
    }
    if (row[j] > 0) blas::axpy(n, a * sign[j], vec(j), y);
    if (extra[j] >= 0) y[extra[j]] += a;
  }
  double norm(int j) const { return norms[j]; }
};

// The ends of the interval of a row's multiplier: lo = a + b t, hi = g + d t,
// either end possibly infinite.
struct Ends {
  double a = 0.0, b = 0.0, g = 0.0, d = 0.0;
  bool lo_inf = false, hi_inf = false;

  void add(const Ends &o) {
    a += o.a;
    b += o.b;
    g += o.g;
    d += o.d;
    lo_inf = lo_inf || o.lo_inf;
    hi_inf = hi_inf || o.hi_inf;
  }
};

Ends ends_of(const Point &pt, Kind kind) {
  Ends r;
  switch (kind) {
    case Kind::fidelity:
      if (pt.lam_moves) {
        r.a = Rows::slope(kind, -1.0, pt.tauold);
        r.g = Rows::slope(kind, 1.0, pt.tauold);
      } else {
        r.a = 0.0;
        r.b = -2.0;
        r.g = 2.0;
        r.d = -2.0;
      }
      break;
    case Kind::penalty:
      if (pt.lam_moves) {
        r.b = -1.0 / pt.lamold;
        r.d = 1.0 / pt.lamold;
      } else {
        r.a = -1.0;
        r.g = 1.0;
      }
      break;
    case Kind::equality:
      r.lo_inf = r.hi_inf = true;
      break;
    case Kind::inequality:
      r.lo_inf = true;
      break;
  }
  return r;
}

long long columns_bound(int m, int general) { return 2LL * m + 1 + general; }

// The scratch of the solver call in progress on this thread (interval.h).
thread_local const IntervalScratch *in_force = nullptr;

}  // namespace

const IntervalScratch *interval_scratch_in_force() { return in_force; }
IntervalScratchScope::IntervalScratchScope(const IntervalScratch *s)
    : before_(in_force) {
  in_force = s;
}
IntervalScratchScope::~IntervalScratchScope() { in_force = before_; }
void clear_interval_scratch() { in_force = nullptr; }

bool interval_available(int nvars, int zeros) {
  // (2 zeros + 1 + general columns must be counted by an int)
  return nvars >= 1 && nvars <= max_equations && zeros >= 0 &&
         zeros <= (INT_MAX - 1 - max_equations) / 2;
}

int interval_zero_rows(const Rows &rows, int nvars) {
  constexpr long long all_below = 4096;
  const long long m = rows.m();
  if (m <= all_below) return static_cast<int>(m < 0 ? 0 : m);
  long long room = 8LL * nvars + rows.nl1() + rows.neqc() + rows.niqc();
  if (room < all_below) room = all_below;
  return static_cast<int>(room < m ? room : m);
}

int interval_general_rows(int nvars, int nl1, bool lam_moves) {
  if (nvars < 1 || nvars > max_equations || !lam_moves || nl1 <= 0) return 0;
  const int room = max_equations - nvars;
  return nl1 < room ? nl1 : room;
}

IntervalScratch take_interval_scratch(const Rows &rows, int nvars, bool lam_moves) {
  IntervalScratch s;
  s.nvars = nvars;
  s.m = rows.m();
  s.zeros = interval_zero_rows(rows, nvars);
  if (!interval_available(nvars, s.zeros) || s.m < 1) return s;
  s.general = interval_general_rows(nvars, rows.nl1(), lam_moves);
  s.doubles = reinterpret_cast<double *>(S_alloc(
      static_cast<long>(interval_doubles(nvars, s.zeros, s.general)), sizeof(double)));
  s.ints = reinterpret_cast<int *>(S_alloc(
      static_cast<long>(interval_ints(nvars, s.zeros, s.general)), sizeof(int)));
  return s;
}

long long interval_doubles(int nvars, int zeros, int general) {
  const long long nrow = static_cast<long long>(nvars) + general;
  const long long k = columns_bound(zeros, general);
  return simplex_doubles(static_cast<int>(nrow)) + 2 * nrow + 4 * k + 4LL * zeros;
}

long long interval_ints(int nvars, int zeros, int general) {
  const long long nrow = static_cast<long long>(nvars) + general;
  const long long k = columns_bound(zeros, general);
  return simplex_ints(static_cast<int>(nrow), k) + 4LL * zeros + 2 * k;
}

Interval interval_of(const Point &pt, double t0, double back, double margin,
                     double limit, const IntervalScratch &scratch) {
  Interval out;
  const int n = pt.n, zcap = scratch.zeros;
  if (scratch.doubles == nullptr || scratch.ints == nullptr ||
      !interval_available(n, zcap) || !std::isfinite(t0))
    return out;
  const int general_cap = scratch.general;
  const int nrow_cap = n + general_cap;
  const long long kcap = columns_bound(zcap, general_cap);

  // The scratch, carved as interval_doubles() and interval_ints() count it.
  iteration::Carve<double> d(scratch.doubles + simplex_doubles(nrow_cap));
  double *rhs = d.take(nrow_cap);
  double *tcol = d.take(nrow_cap);
  double *lo = d.take(kcap);
  double *hi = d.take(kcap);
  double *norm = d.take(kcap);
  double *sign = d.take(kcap);
  double *class_a = d.take(zcap), *class_b = d.take(zcap), *class_g = d.take(zcap),
         *class_d = d.take(zcap);
  iteration::Carve<int> k_ints(scratch.ints + simplex_ints(nrow_cap, kcap));
  int *zlist = k_ints.take(zcap);
  int *crow = k_ints.take(zcap);
  int *cflags = k_ints.take(2LL * zcap);  // per class: lower, upper end infinite
  int *row = k_ints.take(kcap);
  int *extra = k_ints.take(kcap);

  // Z: the active rows and the inactive rows at zero (below their
  // threshold, or exactly 0).
  int nz = 0;
  for (int p = 1; p <= pt.m(); ++p) {
    const int i = at(pt.ix, p);
    if (!pt.in_range(i)) continue;
    const double r = at(pt.res, i);
    if (p <= pt.nactive || r == 0.0 || pt.below_threshold(i, r)) {
      if (nz == zcap) return out;  // more rows at zero than room
      zlist[nz++] = i;
    }
  }

  // g(t) over the other rows: -gcon into rhs, gslo into tcol.
  gradient_parts(pt, rhs, tcol, false);
  for (int r = 0; r < n; ++r) rhs[r] = -rhs[r];

  // The classes of equal rows and the ends of their intervals.
  const int nclass = iteration::group_equal_rows(
      n, pt.e, pt.lde, zlist, nz, crow, [&](int c, int i, bool joins) {
        Ends sum = ends_of(pt, pt.rows.kind(i));
        if (joins)
          sum.add(Ends{class_a[c], class_b[c], class_g[c], class_d[c],
                       cflags[2 * c] != 0, cflags[2 * c + 1] != 0});
        class_a[c] = sum.a;
        class_b[c] = sum.b;
        class_g[c] = sum.g;
        class_d[c] = sum.d;
        cflags[2 * c] = sum.lo_inf;
        cflags[2 * c + 1] = sum.hi_inf;
      });

  // The columns, then t's.
  int k = 0, general = 0;
  const auto add_column = [&](int r, double s, double l, double h) {
    row[k] = r;
    sign[k] = s;
    extra[k] = -1;
    lo[k] = l;
    hi[k] = h;
    norm[k] = r > 0 ? blas::asum(n, column(pt.e, pt.lde, r)) : 0.0;
    return k++;
  };
  for (int r = n; r < nrow_cap; ++r) rhs[r] = tcol[r] = 0.0;
  for (int c = 0; c < nclass; ++c) {
    const int i = crow[c];
    const double *ec = column(pt.e, pt.lde, i);
    const bool loinf = cflags[2 * c] != 0, hiinf = cflags[2 * c + 1] != 0;
    const double a = class_a[c], b = class_b[c], g = class_g[c], d = class_d[c];
    if (!loinf) {
      const bool moving_width = !hiinf && b != d;
      const int j = add_column(i, 1.0, 0.0, hiinf || moving_width ? inf : g - a);
      blas::axpy(n, b, ec, tcol);
      blas::axpy(n, -a, ec, rhs);
      if (moving_width) {
        if (general == general_cap) return out;  // more rows than scratch
        const int gr = n + general++;
        extra[j] = gr;
        norm[j] += 1.0;
        const int s = add_column(0, 0.0, 0.0, inf);
        extra[s] = gr;
        norm[s] = 1.0;
        tcol[gr] = b - d;
        rhs[gr] = g - a;
      }
    } else if (!hiinf) {
      add_column(i, -1.0, 0.0, inf);
      blas::axpy(n, d, ec, tcol);
      blas::axpy(n, -g, ec, rhs);
    } else {
      add_column(i, 1.0, 0.0, inf);
      add_column(i, -1.0, 0.0, inf);
    }
  }
  const int nrow = n + general;
  const int jt = add_column(0, 0.0, t0, t0);
  norm[jt] = blas::asum(nrow, tcol);

  const IntervalColumns cols{n,    nrow,  pt.e, pt.lde, row,
                             sign, extra, tcol, jt,     norm};
  BoundedSimplex<IntervalColumns> lp(nrow, k, cols, lo, hi, rhs,
                                     scratch.doubles, scratch.ints);
  if (!lp.solve()) return out;
  const double feasible = std::fmax(pt.widened_tol, 1e-13);
  out.optimal = lp.minimum() <= feasible * lp.term_scale();
  if (!out.optimal) {
    out.solved = true;
    return out;
  }

  // Towards the limit: the farthest t.
  const bool up = !pt.lam_moves;  // tau moves up, lam down
  if (up ? limit < t0 : limit > t0) limit = t0;
  if (up)
    lp.rebound(jt, t0, limit);
  else
    lp.rebound(jt, limit, t0);
  if (!lp.optimise(jt, up ? -1.0 : 1.0)) return out;
  out.ahead = lp.value_of(jt);

  // Back to the stored parameter: the nearest t towards it, reached up to
  // `margin`.
  if (back == t0) {
    out.holds_back = true;
  } else {
    if (up)
      lp.rebound(jt, back, out.ahead);
    else
      lp.rebound(jt, out.ahead, back);
    if (!lp.optimise(jt, up ? 1.0 : -1.0)) return out;
    const double reached = lp.value_of(jt);
    out.holds_back = std::fabs(reached - back) <= margin;
  }
  out.solved = true;
  return out;
}

}  // namespace zarn::path
