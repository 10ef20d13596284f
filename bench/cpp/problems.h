// Seeded test problems for the micro-benchmarks: a Gaussian-like design with
// an intercept, in the solver's layout (column i of e is row i).
#ifndef ZARN_BENCH_PROBLEMS_H
#define ZARN_BENCH_PROBLEMS_H

#include <cstdint>
#include <vector>

#include "support/splitmix.h"

namespace zarn_bench {

using zarn_test::Rng;

struct Problem {
  int nrq = 0, nvars = 0;
  std::vector<double> e;  // nvars x nrq
  std::vector<double> f;  // nrq
};

// Median-regression rows: intercept plus nvars - 1 normal regressors,
// response a linear trend plus normal noise.
inline Problem gauss_problem(int n, int p, std::uint64_t seed) {
  Rng rng(seed);
  Problem pr;
  pr.nrq = n;
  pr.nvars = p;
  pr.e.resize(static_cast<std::size_t>(n) * p);
  pr.f.resize(n);
  for (int i = 0; i < n; ++i) {
    double fit = 0.0;
    for (int j = 0; j < p; ++j) {
      const double v = j == 0 ? 1.0 : rng.normal();
      pr.e[static_cast<std::size_t>(i) * p + j] = v;
      fit += v * (1.0 - 2.0 * j / (p > 1 ? p - 1 : 1));
    }
    pr.f[i] = fit + rng.normal();
  }
  return pr;
}

// Workspace length of the solver for nvars unknowns and m rows.
inline std::size_t workspace_length(int n, int m) {
  const int tail = m > 2 * n ? m : 2 * n;
  return static_cast<std::size_t>(4 * n + m + (n + 1) * (n + 2) / 2 + n * n +
                                  tail);
}

}  // namespace zarn_bench

#endif
