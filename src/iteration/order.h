// What the three steps of one inner iteration share about the row order ix:
// the columns of e it names, the prefetch of the row ahead, exchanges, and
// the random draws that shuffle it.
#ifndef ZARN_ITERATION_ORDER_H
#define ZARN_ITERATION_ORDER_H

#include "arrays.h"
#include "model/runs.h"
#include "zarn99.h"

namespace zarn::iteration {

// Column i (1-based) of the row matrix e.
inline const double *row(const double *e, int lde, int i) {
  return column(e, lde, i);
}

// The cache lines of the run (runs.h) of row i: the entries outside it are
// never read.  The prefetches below are hints only: they read and write
// nothing, so no result changes.  Always inlined: as a call, the compiler
// sees a function without effects and drops it.
[[gnu::always_inline]] inline void prefetch_run(int i, const RowRuns &runs) {
  const int doubles_per_line = 8;
  const Run r = runs.of(i);
  if (r.first > r.last) return;
  const double *ei = runs.row(i);
  for (int j = r.first; j <= r.last; j += doubles_per_line)
    __builtin_prefetch(&at(ei, j));
  __builtin_prefetch(&at(ei, r.last));
}

// The loops that must follow the order of ix, which the solver keeps
// permuting, cannot be foreseen by the hardware: every row would wait for
// memory once e outgrows the cache.  This asks for the run and the entry of
// v (res) of the row `ahead` positions further on, and for the table entry
// of the row twice as far, which the prefetch of that row will read.  A row
// of a few nonzeros costs a few nanoseconds, so the look-ahead has to span
// a memory latency of many rows.
[[gnu::always_inline]] inline void prefetch_row(const int *ix, int p, int last,
                                                const RowRuns &runs,
                                                const double *v) {
  const int ahead = 16;
  if (runs.in_cache()) return;
  if (p + 2 * ahead <= last) runs.prefetch_entry(at(ix, p + 2 * ahead));
  if (p + ahead > last) return;
  const int i = at(ix, p + ahead);
  __builtin_prefetch(&at(v, i));
  prefetch_run(i, runs);
}

// In storage order the rows follow each other at the stride lde (or run
// after run, packed); this asks for the run of the row `ahead` rows on.
[[gnu::always_inline]] inline void prefetch_next(int i, int last,
                                                 const RowRuns &runs) {
  const int ahead = 8;
  if (runs.in_cache()) return;
  if (i + ahead <= last) prefetch_run(i + ahead, runs);
}

// Exchange two 1-based entries of the row order.
inline void swap_rows(int *ix, int p, int q) {
  const int t = at(ix, p);
  at(ix, p) = at(ix, q);
  at(ix, q) = t;
}

// A uniform draw that continues the library's sequence (seed argument 0).
inline double next_draw() {
  const int continue_sequence = 0;
  int out = 0;
  return dunif01_(&continue_sequence, &out);
}

// Offset trunc(count * u) for a draw u rounded to single precision, the
// product formed in single precision.  It is reduced cyclically into
// 0..count-1: a draw from a negative generator state lies in (-1, 0], and
// offsets outside that range would leave the segment being shuffled.
inline int draw_offset(int count, double u) {
  const float single = static_cast<float>(u);
  const float product = static_cast<float>(count) * single;
  int k = static_cast<int>(product);
  k %= count;
  if (k < 0) k += count;
  return k;
}

}  // namespace zarn::iteration

#endif
