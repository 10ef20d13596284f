// The driver tests' calls: the shared solver call with the parameters these
// tests start from, and its small problems.
#ifndef ZARN_TESTS_DRIVER_PROBLEMS_H
#define ZARN_TESTS_DRIVER_PROBLEMS_H

#include <utility>
#include <vector>

#include "support/call.h"

namespace driver_test {

using zarn_test::Call;
using zarn_test::kIntMark;
using zarn_test::kMark;
using zarn_test::Problem;

// A call of the problem with the given block sizes (lde passed as it is),
// columns e (lde x m) and right-hand sides f, its buffers sized and marked;
// the store has at least two columns behind it.
inline Call make_problem(Problem sizes, std::vector<double> e,
                         std::vector<double> f) {
  sizes.raw_lde = true;
  sizes.e = std::move(e);
  sizes.f = std::move(f);
  Call c(sizes);
  c.maxit = 50;
  c.nptmx = 4;
  c.nfixmx = 1000;
  c.big = 1e15;
  c.tau0 = 0.25;
  c.lam0 = 2.0;
  c.min_columns = 2;
  c.size_buffers();
  return c;
}

// Three fidelity rows, one penalty row, one inequality row, two unknowns:
// fidelity columns (1,0), (0,1), (1,1); penalty column (1,-1); inequality
// column (1,0).  With lam = 4: amag = 8, cgmag = 1.
inline Call small_problem() {
  Call c = make_problem({.nrq = 3, .nl1 = 1, .niqc = 1, .nvars = 2, .lde = 2},
                        {1, 0, 0, 1, 1, 1, 1, -1, 1, 0}, {1, 2, 3, 0, -1});
  c.lam = 4.0;
  return c;
}

}  // namespace driver_test

#endif
