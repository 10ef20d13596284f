// Seeded test problems for the micro-benchmarks, from the tests' shared
// fixture: a Gaussian-like design with an intercept, in the solver's layout
// (column i of e is row i).
#ifndef ZARN_BENCH_PROBLEMS_H
#define ZARN_BENCH_PROBLEMS_H

#include <cstdint>

#include "support/call.h"
#include "support/problems.h"
#include "support/splitmix.h"

namespace zarn_bench {

using zarn_test::Problem;
using zarn_test::Rng;

// Median-regression rows: intercept plus nvars - 1 normal regressors,
// response a linear trend (coefficients from 1 down to -1) plus normal noise.
inline Problem gauss_problem(int n, int p, std::uint64_t seed) {
  return zarn_test::gaussian_rows(n, p, seed, [p](int j) {
    return 1.0 - 2.0 * j / (p > 1 ? p - 1 : 1);
  });
}

}  // namespace zarn_bench

#endif
