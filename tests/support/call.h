// One call of the solver entry as a host makes it: the problem, the
// parameters, and every array the caller owns, sized by the documented
// rules (exactly, so that the sanitizer build sees a write past them) and
// filled with marks, so that a test can tell what the call wrote.
#ifndef ZARN_TEST_CALL_H
#define ZARN_TEST_CALL_H

#include <algorithm>
#include <cstddef>
#include <vector>

#include "support/problem.h"
#include "zarn99.h"

namespace zarn_test {

inline constexpr int kIntMark = -777;
inline constexpr double kMark = 123.25;

// The scalar parameters of a call.  tau outside [0, 1] or lam < 0 makes
// that parameter move from tau0 or lam0.
struct Settings {
  double tau = 0.5, lam = 1.0;
  double eps = 1e-6, big = 1e30, tol = 1e-10;
  double tau0 = 0.0, lam0 = 1.0, pexp = 0.0;
  int maxit = 1000, nptmx = 2, nfixmx = 100000, trace = 0;
  bool via_drqssbc = false;  // the second entry, with packed arguments
};

// A lam path at tau from lam0 down to eps = 1e-3, each point starting
// 1e-5 of its lam below the breakpoint (pexp = -1), in nptmx columns.
inline Settings lam_path(double tau, double lam0, int nptmx) {
  Settings s;
  s.tau = tau;
  s.lam = -1.0;
  s.lam0 = lam0;
  s.eps = 1e-3;
  s.pexp = -1.0;
  s.nptmx = nptmx;
  return s;
}

// Length of the workspace for nvars unknowns and m rows.
inline std::size_t wk_size(int n, int m) {
  const std::size_t nn = std::max(n, 0), mm = std::max(m, 0);
  return 4 * nn + mm + (nn + 1) * (nn + 2) / 2 + nn * nn +
         std::max(2 * nn, mm);
}

struct Call : Problem, Settings {
  Call() = default;
  explicit Call(const Problem &pb, const Settings &s = {})
      : Problem(pb), Settings(s) {}

  // The store is allotted at least this many columns whatever nptmx says:
  // marks behind a small store show a write past it.
  int min_columns = 0;
  // Outputs.
  int nact = kIntMark, ifl = kIntMark, npt = kIntMark, icyc = kIntMark,
      itot = kIntMark, nfix = kIntMark;
  double rqL1n = kMark;
  std::vector<double> res, wk, path;
  std::vector<int> ix;

  // Sizes res, ix, wk and path (nvars+6 rows, at least the two values of
  // column 1) filled with the given values; x defaults to zero.
  void size_buffers(double fill = kMark, int int_fill = kIntMark) {
    const std::size_t mm = std::max(m(), 0);
    res.assign(mm, fill);
    ix.assign(mm, int_fill);
    wk.assign(wk_size(nvars, m()), fill);
    const std::size_t cols = std::max({nptmx, min_columns, 0});
    path.assign(std::max<std::size_t>(path_rows() * cols, 2), fill);
    if (x.empty()) x.assign(std::max(nvars, 0), 0.0);
  }

  std::size_t path_rows() const { return std::max(nvars + 6, 0); }
  // Entry (row, col) of the path store, 1-based.
  double path_at(int row, int col) const {
    return path[path_rows() * (col - 1) + row - 1];
  }
  // The x stored in column col.
  std::vector<double> path_x(int col) const {
    const auto first = path.begin() + path_rows() * (col - 1) + 6;
    return std::vector<double>(first, first + nvars);
  }

  // Every argument is passed by reference to this call's own fields (lde
  // itself unless it stands for nvars), as a host passes its vectors.
  void run() {
    const int nvars_ld = ld();
    const int *ldp = nvars_ld == lde ? &lde : &nvars_ld;
    if (via_drqssbc) {
      const double tl[2] = {tau, lam};
      int counters[2] = {icyc, itot};
      drqssbc_(&nrq, &nl1, &neqc, &niqc, &nskip, &nvars, &nact, &ifl, &maxit,
               &trace, e.data(), ldp, x.data(), f.data(), &rqL1n, res.data(),
               ix.data(), wk.data(), &npt, &nptmx, path.data(), tl, &eps, &big,
               &tol, counters, &tau0, &nfix, &nfixmx, &lam0, &pexp);
      icyc = counters[0];
      itot = counters[1];
    } else {
      dcrql1lt_(&nrq, &nl1, &neqc, &niqc, &nskip, &nvars, &nact, &ifl, &maxit,
                &trace, e.data(), ldp, x.data(), f.data(), &rqL1n, res.data(),
                ix.data(), wk.data(), &npt, &nptmx, path.data(), &tau, &lam,
                &eps, &big, &tol, &icyc, &itot, &tau0, &nfix, &nfixmx, &lam0,
                &pexp);
    }
  }
};

// Solves pb with the settings s from zeroed arrays; the call holds every
// output (and e as the solver leaves it).
inline Call solve(const Problem &pb, const Settings &s) {
  Call c(pb, s);
  c.size_buffers(0.0, 0);
  c.run();
  return c;
}

}  // namespace zarn_test

#endif
