// One inner iteration on a small problem: the shared problem (e nvars x m,
// zero until the test sets its rows) with the state and workspace arrays
// the three steps of an iteration read and write.
#ifndef ZARN_TESTS_ITERATION_ITERATION_H
#define ZARN_TESTS_ITERATION_ITERATION_H

#include <algorithm>
#include <cstddef>
#include <vector>

#include "support/problem.h"
#include "zarn99.h"

namespace iter_test {

struct Iteration : zarn_test::Problem {
  std::vector<double> res;
  std::vector<int> ix;
  // Iteration state.
  int nact = 0, nzero = 0, idrop = 0, icyc = 0, ifl = 0;
  double par = 1.0, tau = 0.5, tol = 1e-10, big = 1e15;
  double rqL1n = 0.0, pen = 0.0, alpha = 0.0;
  std::vector<double> g1, g2, dir, rate, d, r, z, work;

  Iteration(int nrq_, int nl1_, int neqc_, int niqc_, int nvars_) {
    nrq = nrq_;
    nl1 = nl1_;
    neqc = neqc_;
    niqc = niqc_;
    nvars = nvars_;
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

}  // namespace iter_test

#endif
