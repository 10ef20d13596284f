// Set-up and fresh start of a penalty stage.
//
// The set-up validates the sizes, lays the workspace out in its eight
// blocks, multiplies the penalty rows by lam when a problem (or a path
// point) begins and measures the rows: amag over the objective rows, cgmag
// over the constraint rows, the scales of the stationarity test.  The fresh
// start empties the active set and recomputes every residual from the
// current x.
#include <cmath>

#include "arrays.h"
#include "model/rows.h"
#include "model/runs.h"
#include "model/status.h"
#include "model/workspace.h"
#include "zarn99.h"

namespace {

using zarn::at;
using zarn::column;
using zarn::Status;

// Largest L1 norm over the first nvars entries of columns first..last,
// each summed in order over the column's run (the zeros outside it add +0
// to a sum that is never -0); returns false at the first column whose norm
// is not positive (a row that cannot be told apart from zero).  A norm that
// is not a number compares false both ways and is passed over.
bool measure_columns(const zarn::RowRuns &runs,
                     long long first, long long last, double &mag) {
  for (long long j = first; j <= last; ++j) {
    const double *col = runs.row(static_cast<int>(j));
    const zarn::Run r = runs.of(static_cast<int>(j));
    double s = 0.0;
    for (int i = r.first; i <= r.last; ++i) s += std::fabs(at(col, i));
    if (s <= 0.0) return false;
    if (s > mag) mag = s;
  }
  return true;
}

// amag over the objective rows and cgmag over the constraint rows.  Within
// a call whose table holds the norms of the rows that keep their values
// (all but the penalty block), only the penalty rows are summed again: the
// largest of the rest is the table's, the same value the sums would give
// (a maximum does not depend on the order it is taken in).  A zero row
// among them is left to the full measure, which stops where it is met.
bool measure_rows(const zarn::RowRuns &runs, const zarn::Rows &rows,
                  double &amag, double &cgmag) {
  const long long nobj = rows.nobj();
  const zarn::RunTable *t = runs.table();
  const bool steady = t != nullptr && rows.nrq() >= 0 &&
                      t->first_changing == rows.nrq() + 1 &&
                      t->last_changing == nobj && nobj <= rows.m() &&
                      !t->before.zero_row && !t->after.zero_row;
  if (!steady)
    return measure_columns(runs, 1, nobj, amag) &&
           measure_columns(runs, nobj + 1, rows.m(), cgmag);
  if (t->before.largest > amag) amag = t->before.largest;
  if (!measure_columns(runs, rows.nrq() + 1LL, nobj, amag)) return false;
  if (t->after.largest > cgmag) cgmag = t->after.largest;
  return true;
}

}  // namespace

extern "C" {

void drql1sup_(const int *nrq, const int *nl1, const int *neqc,
               const int *niqc, const int *nvars, int *id, int *ig1, int *ig2,
               int *idir, int *irate, int *ir, int *iwork, int *iz, int *icyc,
               int *ifl, double *e, const int *lde, double *amag,
               double *cgmag, const double *lam) {
  const zarn::Rows rows(*nrq, *nl1, *neqc, *niqc);
  const int n = *nvars;
  if (!rows.sizes_valid(n, *lde) || !zarn::layout_fits(n, rows.m())) {
    zarn::set(ifl, Status::bad_input);
    return;
  }

  const zarn::Layout l = zarn::layout(n, rows.m());
  *ig1 = l.g1;
  *ig2 = l.g2;
  *idir = l.dir;
  *irate = l.rate;
  *id = l.d;
  *ir = l.r;
  *iz = l.z;
  *iwork = l.work;

  // A problem or path point begins: scale the penalty rows by lam.  A
  // further stage of the same problem (entered with the set-up's own mark)
  // finds them scaled already.
  if (!zarn::is(*ifl, Status::setup_accepted))
    zarn::scale_penalty(e, *lde, rows, *lam);

  // A row of zeros has no residual to speak of; it is refused.
  *amag = 0.0;
  *cgmag = 0.0;
  const zarn::RowRuns runs(e, *lde, n, rows.m());
  if (!measure_rows(runs, rows, *amag, *cgmag)) {
    zarn::set(ifl, Status::bad_input);
    return;
  }

  zarn::set(ifl, Status::setup_accepted);
  *icyc = -1;
}

void dnewpen_(int *nzero, int *idrop, int *nact, const int *nrqnl1,
              const int *neqc, const int *niqc, const int *nvars, int *ifl,
              const double *e, const int *lde, const double *x,
              const double *f, double *res, double *rate, double *alpha,
              double *par, int *ix) {
  if (!zarn::is(*ifl, Status::setup_accepted)) return;

  zarn::set(ifl, Status::running);
  *nact = 0;
  *idrop = 0;
  *nzero = 0;
  // Every stage weighs the objective eight times less than the one before,
  // so that constraints still violated at its minimum weigh more.
  *par = *par * 0.125;
  *alpha = 0.0;

  const zarn::Rows rows(*nrqnl1, 0, *neqc, *niqc);
  // Each row summed over its run (with x not finite, over all of it), two
  // rows at a time in storage order: the same sums as residual() forms.
  const zarn::RowRuns runs = zarn::RowRuns(e, *lde, *nvars, rows.m())
                                 .where(zarn::all_finite(*nvars, x));
  const int m = rows.m();
  int i = 1;
  for (; i + 1 <= m; i += 2) {
    double s1 = 0.0, s2 = 0.0;
    zarn::run_dot_pair(runs.row(i), runs.of(i), runs.row(i + 1),
                       runs.of(i + 1), x, s1, s2);
    at(res, i) = s1 - at(f, i);
    at(res, i + 1) = s2 - at(f, i + 1);
  }
  if (i == m) at(res, i) = zarn::residual(runs.row(i), x, at(f, i), runs.of(i));
  for (int k = 1; k <= m; ++k) {
    at(rate, k) = 0.0;
    at(ix, k) = k;
  }
}

}  // extern "C"
