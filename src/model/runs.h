// The run of a row: the columns first..last of its nonzeros.  The rows of a
// B-spline fit are sparse and contiguous (d + 1 nonzeros for a fidelity row
// of degree d, d + 2 for a jump row), so a pass that touches only the run of
// each row reads a few cache lines of it instead of all nvars entries.
//
// Why the results do not move.  Every sum over a row here is one running sum
// from +0 over the columns in increasing order, as the reference BLAS ddot_
// forms it (its unrolling by five keeps that order).  Such a sum is never -0
// (+0 + -0 = +0, and a + (-a) = +0 in round-to-nearest), and adding a
// product 0 * y = +-0 to a sum that is not -0 leaves it unchanged as long as
// y is finite.  So a dot product over the run is the full one, bit for bit,
// when the other vector is finite outside the run; the same holds for an
// update y := y + a e of a vector y built by such sums from +0, when a is
// finite.  When the other operand is not finite (x or dir holding an
// infinity or a NaN, a weight that is not finite), 0 * y is a NaN that the
// full pass would spread: those passes then take the whole row.
//
// The loops below form that order themselves instead of calling ddot_ and
// daxpy_ on the run: a call per row of four entries costs more than the
// sum.  They are the reference BLAS's sums as long as a * b + s is not
// contracted into one fused operation (GCC does not in ISO C++ mode, nor
// for a target without FMA, as R builds by default).  A BLAS whose ddot_
// sums in another order (blocks, several partial sums) differs from them in
// the last bits; the tests compare them with the linked BLAS.
//
// The table of runs is built by the solver entry for one call, in scratch
// the host hands out (S_alloc) and reclaims after the call, and put in force
// for that call only; the exported steps find it through the row matrix they
// are given.  Called on their own, or with another matrix, they see no table
// and take every row whole.  Nothing in the table carries meaning from one
// call to the next.
#ifndef ZARN_MODEL_RUNS_H
#define ZARN_MODEL_RUNS_H

#include <cmath>
#include <cstring>

#include "arrays.h"

namespace zarn {

// Columns first..last (1-based) of a row; empty when first > last.
struct Run {
  int first;
  int last;
};

inline Run whole(int nvars) { return Run{1, nvars}; }

// sum_j a(j) b(j) over the run: one running sum from +0, columns in order.
inline double run_dot(const double *a, const double *b, Run r) {
  double s = 0.0;
  for (int j = r.first; j <= r.last; ++j) s += at(a, j) * at(b, j);
  return s;
}

// Two rows whose passes interleave: where their runs have the same length
// (len, else 0), the start of each run in its row and in the shared vector.
// The two chains of additions then go in one loop, so that one's latency
// hides behind the other's.
struct RunPair {
  int len = 0;
  const double *a1 = nullptr, *b1 = nullptr, *a2 = nullptr, *b2 = nullptr;
  RunPair(const double *row1, Run r1, const double *row2, Run r2,
          const double *v) {
    const int l = r1.last - r1.first + 1;
    if (l <= 0 || l != r2.last - r2.first + 1) return;
    len = l;
    a1 = &at(row1, r1.first);
    b1 = &at(v, r1.first);
    a2 = &at(row2, r2.first);
    b2 = &at(v, r2.first);
  }
};

// The sums of two rows a1, a2 with the same b, for passes in storage order:
// each is one running sum from +0 in column order, as run_dot forms it.
inline void run_dot_pair(const double *a1, Run r1, const double *a2, Run r2,
                         const double *b, double &s1, double &s2) {
  const RunPair pr(a1, r1, a2, r2, b);
  if (pr.len == 0) {
    s1 = run_dot(a1, b, r1);
    s2 = run_dot(a2, b, r2);
    return;
  }
  double t1 = 0.0;
  double t2 = 0.0;
  for (int k = 0; k < pr.len; ++k) {
    t1 += pr.a1[k] * pr.b1[k];
    t2 += pr.a2[k] * pr.b2[k];
  }
  s1 = t1;
  s2 = t2;
}

// The sums of four rows with the same b, for passes in storage order: where
// the two pairs' runs all have one length, four running sums go in one loop
// (a dense row's chain of additions waits on each addition before it, and
// four chains fill that wait where two leave half of it); otherwise pair by
// pair.  Each is still one running sum from +0 in column order.
inline void run_dot_four(const double *const a[4], const Run r[4],
                         const double *b, double s[4]) {
  const RunPair p1(a[0], r[0], a[1], r[1], b);
  const RunPair p2(a[2], r[2], a[3], r[3], b);
  if (p1.len == 0 || p1.len != p2.len) {
    run_dot_pair(a[0], r[0], a[1], r[1], b, s[0], s[1]);
    run_dot_pair(a[2], r[2], a[3], r[3], b, s[2], s[3]);
    return;
  }
  double t1 = 0.0, t2 = 0.0, t3 = 0.0, t4 = 0.0;
  for (int k = 0; k < p1.len; ++k) {
    t1 += p1.a1[k] * p1.b1[k];
    t2 += p1.a2[k] * p1.b2[k];
    t3 += p2.a1[k] * p2.b1[k];
    t4 += p2.a2[k] * p2.b2[k];
  }
  s[0] = t1;
  s[1] = t2;
  s[2] = t3;
  s[3] = t4;
}

// y := y + w a over the run, entry by entry; nothing at all when w is zero
// (as daxpy_ does, so that 0 * inf never reaches y).
inline void run_axpy(double w, const double *a, double *y, Run r) {
  if (w == 0.0) return;
  for (int j = r.first; j <= r.last; ++j) at(y, j) += w * at(a, j);
}

// Two doubles in one register: the update of a gradient goes two entries
// at a time, each lane the same IEEE product and sum as the scalar loop.
typedef double TwoDoubles __attribute__((vector_size(16)));

inline TwoDoubles load_two(const double *p) {
  TwoDoubles v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void store_two(double *p, TwoDoubles v) { std::memcpy(p, &v, sizeof v); }

// y1 := y1 + w a and y2 := y2 + w a in one pass over the run (the two
// gradients of one row), each entry as run_axpy forms it.
inline void run_axpy_both(double w, const double *a, double *y1, double *y2,
                          Run r) {
  if (w == 0.0 || r.first > r.last) return;
  const int len = r.last - r.first + 1;
  const double *src = &at(a, r.first);
  double *d1 = &at(y1, r.first);
  double *d2 = &at(y2, r.first);
  const TwoDoubles ww = {w, w};
  int k = 0;
  for (; k + 1 < len; k += 2) {
    const TwoDoubles t = ww * load_two(src + k);
    store_two(d1 + k, load_two(d1 + k) + t);
    store_two(d2 + k, load_two(d2 + k) + t);
  }
  if (k < len) {
    const double t = w * src[k];
    d1[k] += t;
    d2[k] += t;
  }
}

// Whether all n entries of v are finite.
inline bool all_finite(int n, const double *v) {
  for (int j = 1; j <= n; ++j)
    if (!std::isfinite(at(v, j))) return false;
  return true;
}

// What a pass reads of row i: its run, and a column pointer col with
// at(col, j) the entry of column j for every j of the run.  col points into
// e, or into the packed copy of the runs (below).
struct RowEntry {
  const double *col;
  Run run;
};

// The runs of the rows 1..m of the row matrix e (leading dimension lde,
// nvars used entries per row), in host scratch.  When the runs are short
// (together at most half of e), the entries of every row that keeps its
// values through the solve are copied, run after run, into one packed
// block: a pass in the order of ix then reads a few contiguous bytes per
// row from a block that fits the cache, not a line of a matrix that does
// not.  The penalty rows, which the set-up scales in place, are always read
// from e.  The copy holds the same doubles, so nothing computed from it
// differs.
//
// The rows outside the changing block keep their values for the whole call,
// so what the set-up of every path point measures of them is measured once
// here: for the rows before the block and for those after it, the largest
// L1 norm (each summed over the run in column order, as the set-up sums
// it) and whether one of them is zero; and over all of them the largest
// |e(j,i)|, which bounds each such row's scale (rows.h) from above.
struct SteadyNorms {
  double largest = 0.0;   // largest norm, NaN norms passed over
  bool zero_row = false;  // some norm is not positive
};
struct RunTable {
  const double *e = nullptr;
  int lde = 0, nvars = 0, m = 0;
  const RowEntry *rows = nullptr;
  int first_changing = 1, last_changing = 0;
  SteadyNorms before, after;  // the rows before and after the changing block
  double largest_entry = 0.0; // max |e(j,i)| over those rows (NaN if any is)
  // What a pass reads (the runs, and per row its entries of res, ix and
  // this table) fits a core's own cache: prefetching would only cost.
  bool in_cache = false;

  bool changing(int i) const { return i >= first_changing && i <= last_changing; }
};

// Builds the table of e in scratch from the host; a row of zeros gets an
// empty run, a NaN counts as nonzero.  Rows first_changing..last_changing
// (the penalty rows) are not copied nor measured.  Call with sizes the
// set-up accepts.
RunTable build_run_table(const double *e, int lde, int nvars, int m,
                         int first_changing, int last_changing);

// The table in force for the current call, or nullptr.
const RunTable *run_table_in_force();
// No table in force (the solver entry's first step).
void clear_run_table();

// Puts a table in force while it lives (nullptr: none), and restores the
// one before when it ends.
class RunTableScope {
 public:
  explicit RunTableScope(const RunTable *t);
  ~RunTableScope();
  RunTableScope(const RunTableScope &) = delete;
  RunTableScope &operator=(const RunTableScope &) = delete;
  // Withdraws the table for the rest of the scope (its rows changed).
  void withdraw();

 private:
  const RunTable *before_;
};

// What a pass over the rows of e uses: the run of each row when the table in
// force belongs to e (the same matrix, leading dimension, nvars and at least
// m rows), else the whole row of e.
class RowRuns {
 public:
  RowRuns(const double *e, int lde, int nvars, int m)
      : e_(e), lde_(lde), nvars_(nvars) {
    const RunTable *t = run_table_in_force();
    if (t != nullptr && t->e == e && t->lde == lde && t->nvars == nvars &&
        m <= t->m) {
      rows_ = t->rows;
      table_ = t;
    }
    in_solve_ = rows_ != nullptr;
  }
  // The same, taking every row whole from e unless `finite` (the other
  // operand of the pass, or its weight, is finite).
  RowRuns where(bool finite) const {
    RowRuns r = *this;
    if (!finite) r.rows_ = nullptr;
    return r;
  }
  // Whether a solver call of this e is in progress, where ix is a
  // permutation of the rows by construction (the fresh start sets it, every
  // later change is an exchange).
  bool in_solve() const { return in_solve_; }
  Run of(int i) const {
    return rows_ != nullptr ? at(rows_, i).run : whole(nvars_);
  }
  // The column pointer of row i: at(row(i), j) for j in of(i).
  const double *row(int i) const {
    return rows_ != nullptr ? at(rows_, i).col : column(e_, lde_, i);
  }
  // A hint to fetch the table entry of row i.
  [[gnu::always_inline]] void prefetch_entry(int i) const {
    if (rows_ != nullptr) __builtin_prefetch(rows_ + (i - 1));
  }
  // The table of this e in force for the call, or nullptr.
  const RunTable *table() const { return table_; }
  // Whether the rows of the pass stay in the cache (RunTable::in_cache).
  bool in_cache() const { return table_ != nullptr && table_->in_cache; }

 private:
  const double *e_;
  int lde_, nvars_;
  const RowEntry *rows_ = nullptr;
  const RunTable *table_ = nullptr;
  bool in_solve_ = false;
};

}  // namespace zarn

#endif
