// Small problems and generator helpers for the inner-iteration tests.
#ifndef ZARN_TESTS_ITERATION_PROBLEM_H
#define ZARN_TESTS_ITERATION_PROBLEM_H

#include <algorithm>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <vector>

#include "zarn99.h"

namespace iter_test {

// A problem in the solver's layout: row i is column i of e (nvars x m),
// with the workspace arrays of one inner iteration.
struct Problem {
  int nrq = 0, nl1 = 0, neqc = 0, niqc = 0, nvars = 0;
  std::vector<double> e, f, x, res;
  std::vector<int> ix;
  // Iteration state.
  int nact = 0, nzero = 0, idrop = 0, icyc = 0, ifl = 0;
  double par = 1.0, tau = 0.5, tol = 1e-10, big = 1e15;
  double rqL1n = 0.0, pen = 0.0, alpha = 0.0;
  std::vector<double> g1, g2, dir, rate, d, r, z, work;

  Problem(int nrq_, int nl1_, int neqc_, int niqc_, int nvars_)
      : nrq(nrq_), nl1(nl1_), neqc(neqc_), niqc(niqc_), nvars(nvars_) {
    const int mm = m();
    e.assign(static_cast<std::size_t>(nvars) * mm, 0.0);
    f.assign(mm, 0.0);
    x.assign(nvars, 0.0);
    res.assign(mm, 0.0);
    ix.resize(mm);
    for (int i = 0; i < mm; ++i) ix[i] = i + 1;
    g1.assign(nvars, 0.0);
    g2.assign(nvars, 0.0);
    dir.assign(nvars, 0.0);
    rate.assign(mm, 0.0);
    d.assign(nvars, 0.0);
    r.assign(static_cast<std::size_t>(nvars + 1) * (nvars + 2) / 2, 0.0);
    z.assign(static_cast<std::size_t>(nvars) * nvars, 0.0);
    work.assign(std::max(2 * nvars, mm), 0.0);
  }

  int m() const { return nrq + nl1 + neqc + niqc; }
  int neqend() const { return nrq + nl1 + neqc; }
  // Element j (1-based) of row i (1-based).
  double &at(int j, int i) {
    return e[static_cast<std::size_t>(i - 1) * nvars + j - 1];
  }
  const double *col(int i) const {
    return e.data() + static_cast<std::size_t>(i - 1) * nvars;
  }
  void set_row(int i, std::initializer_list<double> coef, double rhs) {
    int j = 1;
    for (double c : coef) at(j++, i) = c;
    f[i - 1] = rhs;
  }
  // e(.,i)'x - f(i) computed here, in plain summation order.
  double residual(int i, const std::vector<double> &at_x) const {
    double s = 0.0;
    for (int j = 0; j < nvars; ++j) s += col(i)[j] * at_x[j];
    return s - f[i - 1];
  }

  // The steps of one inner iteration, with this problem's arrays.
  void update(int maxit = 1000) {
    drql1up_(&nzero, &idrop, &nact, &nrq, &nl1, &neqc, &niqc, &nvars, &icyc,
             &ifl, &maxit, e.data(), &nvars, x.data(), f.data(), res.data(),
             g1.data(), &rqL1n, &pen, &par, ix.data(), z.data(), &nvars,
             d.data(), r.data(), work.data(), &tau, &tol, g2.data());
  }
  void direction(double amag, double cgmag) {
    drql1fp_(&idrop, &nact, &nrq, &nl1, &neqc, &niqc, &nvars, &ifl, e.data(),
             &nvars, x.data(), f.data(), res.data(), g1.data(), dir.data(),
             &rqL1n, &amag, &cgmag, &par, ix.data(), z.data(), &nvars, d.data(),
             r.data(), work.data(), &tau, &big, &tol);
  }
  void step() {
    drql1stp_(&nzero, &nact, &nrq, &nl1, &neqc, &niqc, &nvars, &ifl, e.data(),
              &nvars, x.data(), res.data(), g1.data(), dir.data(), rate.data(),
              &alpha, &par, ix.data(), work.data(), &tau, &big, &tol, g2.data(),
              &idrop);
  }
  // Appends row i to the factorization as active position nact+1 (the
  // caller keeps ix in step).
  void factor_in(int i) {
    int info = 0;
    std::vector<double> scratch(nvars);
    dzdrcin_(&nvars, &nact, z.data(), &nvars, d.data(), r.data(), col(i), &info,
             scratch.data());
  }
};

// Reseeds the generator (the reseeding call itself draws one value).
inline void reseed(int seed) {
  int out = 0;
  dunif01_(&seed, &out);
}

inline double draw() {
  const int zero = 0;
  int out = 0;
  return dunif01_(&zero, &out);
}

// The next n draws after reseeding with seed.
inline std::vector<double> draws_after(int seed, int n) {
  reseed(seed);
  std::vector<double> u(n);
  for (double &v : u) v = draw();
  return u;
}

// Number of draws that run() takes from the generator, found by reseeding
// and matching the next state against the generator's own sequence.
inline int draws_made(int seed, const std::function<void()> &run) {
  reseed(seed);
  run();
  const int zero = 0;
  int after = 0;
  dunif01_(&zero, &after);
  reseed(seed);
  for (int k = 0; k < 20000; ++k) {
    int s = 0;
    dunif01_(&zero, &s);
    if (s == after) return k;
  }
  return -1;
}

}  // namespace iter_test

#endif
