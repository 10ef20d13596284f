// The table of runs of one solver call and the one place it is found from.
#include "model/runs.h"

#include "host.h"

namespace zarn {

namespace {

// The table of the call in progress: set by the solver entry for the call
// and cleared when it returns, like the B-spline routines' scratch.
const RunTable *in_force = nullptr;

}  // namespace

RunTable build_run_table(const double *e, int lde, int nvars, int m) {
  Run *runs = reinterpret_cast<Run *>(S_alloc(m > 0 ? m : 0, sizeof(Run)));
  for (int i = 1; i <= m; ++i) {
    const double *ei = column(e, lde, i);
    int first = 1;
    while (first <= nvars && at(ei, first) == 0.0) ++first;
    int last = nvars;
    while (last >= first && at(ei, last) == 0.0) --last;
    at(runs, i) = first <= last ? Run{first, last} : Run{1, 0};
  }
  RunTable t;
  t.e = e;
  t.lde = lde;
  t.nvars = nvars;
  t.m = m;
  t.runs = runs;
  return t;
}

const RunTable *run_table_in_force() { return in_force; }

RunTableScope::RunTableScope(const RunTable *t) : before_(in_force) {
  in_force = t;
}

RunTableScope::~RunTableScope() { in_force = before_; }

void RunTableScope::withdraw() { in_force = nullptr; }

}  // namespace zarn
