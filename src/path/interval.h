// The range of the moving parameter over which a path point stays optimal.
//
// At the point x let Z be the rows at zero (the active rows and every
// inactive row below its threshold) and g(t) = gcon + t gslo the gradient
// over the other rows, each with the weight of its side.  x is optimal at t
// exactly when some multipliers w_i, one per row of Z inside the interval
// of its kind at t, give
//   g(t) + sum over i in Z of w_i e(.,i) = 0,
// with the intervals (in the objective's units, e's penalty columns scaled
// by lamold):
//   fidelity    [-2 tau, 2 - 2 tau]          (tau = t when tau moves)
//   penalty     [-1, 1], or [-t, t] / lamold when lam moves
//   equality    (-inf, inf)
//   inequality  (-inf, 0]                    (the row holds: r >= 0)
// Every end is affine in t, so the set of (t, w) is a polyhedron and the t
// at which x is optimal form one interval.  Its ends are two linear
// programs in (t, w): the largest and the smallest t, found here by the
// bounded simplex from a feasible point at the t the point was solved at.
// Where the active rows alone decide (no other row at zero, their
// multipliers unique), the ends are the breakpoints of the path step's own
// search; the program serves the degenerate points, where rows at zero
// outside the active set, or ties, leave the multipliers free to move.
#ifndef ZARN_PATH_INTERVAL_H
#define ZARN_PATH_INTERVAL_H

#include "path/point.h"

namespace zarn::path {

// Scratch of the program for nvars unknowns and up to `zeros` rows at zero,
// of which at most `general` penalty classes get a row of their own (lam
// moving: their interval's width moves with lam); the caller sizes it with
// these.
long long interval_doubles(int nvars, int zeros, int general);
long long interval_ints(int nvars, int zeros, int general);
// The rows at zero a path over m rows is given scratch for: every row up
// to 4096 rows, else 8 nvars plus the penalty and constraint rows (and at
// least 4096); a point with more is left to the active set's search.
int interval_zero_rows(const Rows &rows, int nvars);
// The number of such rows a path over nl1 penalty rows is given scratch
// for, capped so that the program's dense basis stays small; 0 when even
// nvars equations are too many (the program is then not run).
int interval_general_rows(int nvars, int nl1, bool lam_moves);
// Whether the program is run at all for nvars unknowns and `zeros` rows
// at zero.
bool interval_available(int nvars, int zeros);

struct IntervalScratch {
  double *doubles = nullptr;
  int *ints = nullptr;
  int nvars = 0, m = 0;  // the sizes it was taken for
  int zeros = 0;         // the rows at zero it has room for
  int general = 0;       // the general rows it was sized for
};

// The program's scratch for a path over these rows and nvars unknowns,
// taken from the host's S_alloc (doubles and ints null where the program
// is not run: above 1024 unknowns, or without rows).
IntervalScratch take_interval_scratch(const Rows &rows, int nvars, bool lam_moves);

// The scratch a solver call has taken for its path points, found by the
// path step while the call runs (nullptr: none; the path step then takes
// its own from the host for that one call).  Set, like the table of row
// runs, for the call only; the entry clears both before anything can be
// allocated, so that a host error that unwinds past the scope never leaves
// a pointer to a frame that has ended.
const IntervalScratch *interval_scratch_in_force();
class IntervalScratchScope {
 public:
  explicit IntervalScratchScope(const IntervalScratch *s);
  ~IntervalScratchScope();
  IntervalScratchScope(const IntervalScratchScope &) = delete;
  IntervalScratchScope &operator=(const IntervalScratchScope &) = delete;

 private:
  const IntervalScratch *before_;
};
void clear_interval_scratch();

// What the program found about the point solved at t0.
struct Interval {
  bool solved = false;     // the programs ran to their end
  bool optimal = false;    // x is optimal at t0 (on the program's scale)
  bool holds_back = false; // ... and at `back`
  double ahead = 0.0;      // the farthest t towards `limit` where it is
};

// The programs for the point pt solved at t0: whether x stays optimal back
// to `back` (the parameter the point is stored with, reached up to
// `margin`), and how far it stays optimal towards `limit` (lamlo when lam
// moves, 1 when tau moves).
Interval interval_of(const Point &pt, double t0, double back, double margin,
                     double limit, const IntervalScratch &scratch);

}  // namespace zarn::path

#endif
