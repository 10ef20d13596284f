// A solver call with every argument held in one place: the problem, the
// parameters, and output buffers pre-filled with marker values so that a
// test can tell what a call wrote.
#ifndef ZARN_TESTS_DRIVER_PROBLEM_H
#define ZARN_TESTS_DRIVER_PROBLEM_H

#include <algorithm>
#include <utility>
#include <vector>

#include "zarn99.h"

namespace driver_test {

inline constexpr int kIntMark = -777;
inline constexpr double kMark = 123.25;

// The row counts of a problem (nrq fidelity, nl1 penalty, neqc equality,
// niqc inequality rows), its unknowns and the leading dimension of e.
struct Sizes {
  int nrq = 0, nl1 = 0, neqc = 0, niqc = 0, nvars = 0, lde = 0;

  int m() const { return nrq + nl1 + neqc + niqc; }
};

struct Call : Sizes {
  Call() = default;
  explicit Call(const Sizes &s) : Sizes(s) {}

  // Problem.
  int nskip = 0;
  std::vector<double> e, f, x;
  // Parameters.
  int maxit = 50, trace = 0, nptmx = 4, nfixmx = 1000;
  double tau = 0.5, lam = 1.0, eps = 1e-6, big = 1e15, tol = 1e-10;
  double tau0 = 0.25, lam0 = 2.0, pexp = 0.0;
  // Outputs, marked.
  int nact = kIntMark, ifl = kIntMark, npt = kIntMark, icyc = kIntMark,
      itot = kIntMark, nfix = kIntMark;
  double rqL1n = kMark;
  std::vector<double> res, wk, path;
  std::vector<int> ix;

  // Sizes every array by the documented rules and marks the outputs.
  void size_buffers() {
    const int n = nvars, mm = std::max(m(), 0);
    res.assign(mm, kMark);
    ix.assign(mm, kIntMark);
    wk.assign(4 * n + mm + (n + 1) * (n + 2) / 2 + n * n + std::max(2 * n, mm),
              kMark);
    path.assign((n + 6) * std::max(nptmx, 2), kMark);
    if (x.empty()) x.assign(n, 0.0);
  }

  double path_at(int row, int col) const {
    return path[(nvars + 6) * (col - 1) + row - 1];
  }

  void run() {
    dcrql1lt_(&nrq, &nl1, &neqc, &niqc, &nskip, &nvars, &nact, &ifl, &maxit,
              &trace, e.data(), &lde, x.data(), f.data(), &rqL1n, res.data(),
              ix.data(), wk.data(), &npt, &nptmx, path.data(), &tau, &lam,
              &eps, &big, &tol, &icyc, &itot, &tau0, &nfix, &nfixmx, &lam0,
              &pexp);
  }

  void run_ssbc() {
    const double tl[2] = {tau, lam};
    int counters[2] = {icyc, itot};
    drqssbc_(&nrq, &nl1, &neqc, &niqc, &nskip, &nvars, &nact, &ifl, &maxit,
             &trace, e.data(), &lde, x.data(), f.data(), &rqL1n, res.data(),
             ix.data(), wk.data(), &npt, &nptmx, path.data(), tl, &eps, &big,
             &tol, counters, &tau0, &nfix, &nfixmx, &lam0, &pexp);
    icyc = counters[0];
    itot = counters[1];
  }
};

// A problem of the given sizes with columns e (lde x m) and right-hand
// sides f, its buffers sized and marked.
inline Call make_problem(const Sizes &s, std::vector<double> e,
                         std::vector<double> f) {
  Call c(s);
  c.e = std::move(e);
  c.f = std::move(f);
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
