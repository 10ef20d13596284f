// The table of runs of one solver call and the one place it is found from.
#include "model/runs.h"

#include <cmath>
#include <limits>

#include "host.h"

namespace zarn {

namespace {

// The table of the call in progress on this thread: set by the solver
// entry for the call and cleared when it returns, like the B-spline
// routines' scratch.  Each thread has its own, so that calls on several
// threads never read one another's tables.
thread_local const RunTable *in_force = nullptr;

}  // namespace

RunTable build_run_table(const double *e, int lde, int nvars, int m,
                         int first_changing, int last_changing) {
  RowEntry *rows =
      reinterpret_cast<RowEntry *>(S_alloc(m > 0 ? m : 0, sizeof(RowEntry)));
  const auto copied = [&](int i) {
    return i < first_changing || i > last_changing;
  };
  long long packed_length = 0;
  SteadyNorms before, after;
  double largest_entry = 0.0;
  for (int i = 1; i <= m; ++i) {
    const double *ei = column(e, lde, i);
    int first = 1;
    while (first <= nvars && at(ei, first) == 0.0) ++first;
    int last = nvars;
    while (last >= first && at(ei, last) == 0.0) --last;
    const Run r = first <= last ? Run{first, last} : Run{1, 0};
    at(rows, i) = RowEntry{ei, r};
    if (!copied(i)) continue;
    packed_length += r.last - r.first + 1;
    double norm = 0.0;
    for (int j = r.first; j <= r.last; ++j) {
      const double a = std::fabs(at(ei, j));
      norm += a;
      // A NaN entry makes the bound a NaN for good, which no comparison
      // with it accepts.
      if (a > largest_entry || std::isnan(a)) largest_entry = a;
    }
    SteadyNorms &side = i < first_changing ? before : after;
    if (norm <= 0.0) side.zero_row = true;
    if (norm > side.largest) side.largest = norm;
  }
  // Pack when the runs take at most half of e.  The block starts with nvars
  // unused entries, so that the column pointer of every row (its run's
  // first entry less first - 1 places) stays inside the block.
  // (A block whose length a long cannot count is not asked for.)
  const long long block_length = nvars + packed_length;
  const bool packed = 2 * packed_length <= static_cast<long long>(m) * nvars &&
                      block_length <= std::numeric_limits<long>::max();
  if (packed) {
    double *block = reinterpret_cast<double *>(
        S_alloc(static_cast<long>(block_length), sizeof(double)));
    double *next = block + nvars;
    for (int i = 1; i <= m; ++i) {
      if (!copied(i)) continue;
      RowEntry &row = at(rows, i);
      const Run r = row.run;
      double *col = next - (r.first - 1);
      for (int j = r.first; j <= r.last; ++j) at(col, j) = at(row.col, j);
      row.col = col;
      next += r.last - r.first + 1;
    }
  }
  // 8 bytes an entry read, 28 a row for res, ix and the table; a quarter
  // of a megabyte stays in a core's second-level cache (measured: on a
  // lambda path with 10 columns and up to 2000 rows the prefetches cost a
  // tenth of the time; on dense rows of that size they neither cost nor
  // paid).
  const long long entries =
      packed ? packed_length : static_cast<long long>(m) * nvars;
  const long long in_cache_bytes = 256 * 1024;
  return RunTable{.e = e,
                  .lde = lde,
                  .nvars = nvars,
                  .m = m,
                  .rows = rows,
                  .first_changing = first_changing,
                  .last_changing = last_changing,
                  .before = before,
                  .after = after,
                  .largest_entry = largest_entry,
                  .in_cache = 8 * entries + 28LL * m <= in_cache_bytes};
}

const RunTable *run_table_in_force() { return in_force; }
void clear_run_table() { in_force = nullptr; }

RunTableScope::RunTableScope(const RunTable *t) : before_(in_force) {
  in_force = t;
}

RunTableScope::~RunTableScope() { in_force = before_; }

void RunTableScope::withdraw() { in_force = nullptr; }

}  // namespace zarn
