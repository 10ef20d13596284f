// Seeded problem families drawn from splitmix64 (the same data on every
// platform), shared by the pin test and the micro-benchmarks.  The draws
// are taken in a fixed order, row by row.
#ifndef ZARN_TEST_PROBLEMS_H
#define ZARN_TEST_PROBLEMS_H

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "support/problem.h"
#include "support/splitmix.h"

namespace zarn_test {

// n fidelity rows over p unknowns; next(row) fills a row and returns its
// right-hand side, drawing in its own order.
template <class Next>
Problem fidelity_rows(int n, int p, Next next) {
  Problem pr;
  pr.nrq = n;
  pr.nvars = p;
  std::vector<double> row(p);
  for (int i = 0; i < n; ++i) {
    const double rhs = next(row);
    pr.add_row(row, rhs);
  }
  return pr;
}

// n fidelity rows: an intercept and p - 1 near-normal regressors, the
// response sum_j beta(j) a_j plus near-normal noise.
inline Problem gaussian_rows(int n, int p, std::uint64_t seed,
                             const std::function<double(int)> &beta) {
  Rng rng(seed);
  return fidelity_rows(n, p, [&](std::vector<double> &row) {
    double fit = 0.0;
    for (int j = 0; j < p; ++j) {
      row[j] = j == 0 ? 1.0 : rng.normal();
      fit += row[j] * beta(j);
    }
    return fit + rng.normal();
  });
}

// n fidelity rows of small integers in design (1, a, b) and response:
// many rows are met exactly at once, so the tie-breaking draws decide the
// order of the active set.
inline Problem integer_rows(int n, std::uint64_t seed) {
  Rng rng(seed);
  return fidelity_rows(n, 3, [&](std::vector<double> &row) {
    const double a = std::floor(rng.uniform() * 5.0);
    const double b = std::floor(rng.uniform() * 3.0);
    row = {1.0, a, b};
    return std::floor(a + 0.5 * b + rng.uniform() * 3.0);
  });
}

// A fit of sqrt(t) plus noise by linear B-splines (hat functions) on p
// equally spaced knots over [0, 1]: penalty rows are second differences of
// the coefficients, inequality rows first differences (an increasing fit),
// and with eq one equality row fixes the sum of the coefficients at p / 2.
inline Problem hat_smoother(int n, int p, bool eq, std::uint64_t seed) {
  Rng rng(seed);
  Problem pr = fidelity_rows(n, p, [&](std::vector<double> &row) {
    const double t = rng.uniform();
    for (int j = 0; j < p; ++j) {
      const double h = 1.0 - std::fabs(t * (p - 1) - j);
      row[j] = h > 0.0 ? h : 0.0;
    }
    return std::sqrt(t) + 0.2 * rng.normal();
  });
  add_second_differences(pr);
  if (eq) {
    pr.neqc = 1;
    pr.add_row(std::vector<double>(p, 1.0), 0.5 * p);
  }
  add_increasing(pr);
  return pr;
}

}  // namespace zarn_test

#endif
