// What one path step reads of the point just solved, shared by the
// breakpoint search and the interval program.
#ifndef ZARN_PATH_POINT_H
#define ZARN_PATH_POINT_H

#include <cmath>

#include "arrays.h"
#include "model/rows.h"
#include "model/runs.h"

namespace zarn::path {

// What one path step reads of the point just solved.
struct Point {
  Rows rows;
  int n;
  bool lam_moves;
  const double *e;
  int lde;
  const double *f, *x, *res;
  const int *ix;
  int nactive;  // nact held inside 0..m, so that ix is never read past m
  double tauold, lamold, tol, big;
  zarn::RowRuns runs;  // the run of each row (runs.h)
  double widened_tol;  // sqrt(nvars) tol, the first product of threshold()
  double steady_scale; // bound of the steady rows' |e(j,i) x(j)|, or NaN

  int m() const { return rows.m(); }
  // A row number that a corrupt ix might hold outside 1..m is passed over.
  bool in_range(int i) const { return i >= 1 && i <= m(); }
  const double *row(int i) const { return column(e, lde, i); }
  // Below sqrt(nvars) tol scale(i) a residual, or a coefficient's rate along
  // the path, counts as zero: the zero test of the iteration, widened by
  // the sqrt(nvars) that a sum of nvars rounded terms may carry.
  double threshold(int i) const {
    return widened_tol * zarn::row_scale(runs.row(i), x, at(f, i), runs.of(i));
  }
  // |r| < threshold(i).  A row that keeps its values through the call has
  // scale(i) <= max(|f(i)|, E X), E its table's largest |e(j,i)| and X the
  // largest |x(j)|, each rounded product included (rounding is monotone);
  // a residual at or above widened_tol times that bound is off zero
  // without its row being read.  A NaN bound decides nothing.
  bool below_threshold(int i, double r) const {
    const double a = std::fabs(r);
    const zarn::RunTable *t = runs.table();
    if (t != nullptr && !t->changing(i) && widened_tol >= 0.0 &&
        !std::isnan(steady_scale)) {
      double bound = std::fabs(at(f, i));
      if (steady_scale > bound) bound = steady_scale;
      if (a >= widened_tol * bound) return false;
    }
    return a < threshold(i);
  }
  // g := g + w e(.,i), over the row's run when w is finite.
  void add_row(int i, double w, double *g) const {
    const zarn::RowRuns use = runs.where(std::isfinite(w));
    zarn::run_axpy(w, use.row(i), g, use.of(i));
  }
};

// The gradient over the inactive rows as gcon + t gslo in the moving
// parameter t, each row with the weight of the side its residual lies on.
// A row below its threshold takes side 0 (the middle of its interval) when
// `zero_rows` is true, and is left out otherwise (the interval program
// gives it a multiplier of its own).  Returns the number of such rows.
int gradient_parts(const Point &pt, double *gcon, double *gslo,
                   bool zero_rows = true);

}  // namespace zarn::path

#endif
