// Calling the solver as a host would: arrays sized exactly as documented
// (so that the sanitizer build sees any write past them), the problem held
// with its penalty columns unscaled, and the checks against the LP oracle
// shared by the end-to-end tests.
#ifndef ZARN_TEST_SOLVER_HARNESS_H
#define ZARN_TEST_SOLVER_HARNESS_H

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "host/test_host.h"
#include "support/lp_oracle.h"
#include "zarn99.h"

namespace solver_test {

struct Problem {
  std::string name;
  int nrq = 0, nl1 = 0, neqc = 0, niqc = 0, nskip = 0, nvars = 0;
  int lde = 0;            // >= nvars; 0: nvars (unless raw_lde)
  bool raw_lde = false;   // pass lde as it is, whatever its value
  std::vector<double> e;  // lde x m, penalty columns unscaled
  std::vector<double> f;  // m
  std::vector<double> x0; // starting point; empty: zero
  int m() const { return nrq + nl1 + neqc + niqc; }
  int ld() const { return raw_lde || lde > 0 ? lde : nvars; }
};

struct Options {
  double tau = 0.5, lam = 1.0;
  double eps = 1e-6, big = 1e30, tol = 1e-10;
  double tau0 = 0.0, lam0 = 1.0, pexp = 0.0;
  int maxit = 1000, nptmx = 2, nfixmx = 100000, trace = 0;
  bool via_drqssbc = false;
};

struct Outcome {
  int ifl = -99, nact = -99, npt = -99, icyc = -99, itot = -99, nfix = -99;
  double rqL1n = 0.0;
  std::vector<double> x, res, path, e;
  std::vector<int> ix;
  int ld = 0;  // leading dimension of path
  double p(int row, int col) const { return path[(col - 1) * ld + (row - 1)]; }
  std::vector<double> px(int col, int nvars) const {
    return std::vector<double>(path.begin() + (col - 1) * ld + 6,
                               path.begin() + (col - 1) * ld + 6 + nvars);
  }
};

inline long wk_size(int n, int m) {
  const long nn = n > 0 ? n : 0, mm = m > 0 ? m : 0;
  return 4 * nn + mm + (nn + 1) * (nn + 2) / 2 + nn * nn + std::max(2 * nn, mm);
}

// Restarts the generator's sequence so that a run can be repeated.
inline void reseed(int seed = 1) {
  int out = 0;
  dunif01_(&seed, &out);
}

inline Outcome solve(const Problem &pb, const Options &o) {
  Outcome out;
  const int m = pb.m();
  const int n = pb.nvars;
  const int lde = pb.ld();
  out.e = pb.e;
  out.x = pb.x0.empty() ? std::vector<double>(std::max(n, 0), 0.0) : pb.x0;
  out.res.assign(std::max(m, 0), 0.0);
  out.ix.assign(std::max(m, 0), 0);
  std::vector<double> wk(std::max<long>(wk_size(n, m), 0), 0.0);
  out.ld = std::max(n + 6, 0);
  // (nvars+6) x nptmx, and at least the two values the entry always writes.
  out.path.assign(std::max<size_t>(static_cast<size_t>(out.ld) * std::max(o.nptmx, 0), 2), 0.0);
  int nact = 0, ifl = -99, npt = -99, nfix = -99;
  double rq = 0.0;
  if (o.via_drqssbc) {
    const double tl[2] = {o.tau, o.lam};
    int cyc[2] = {-99, -99};
    drqssbc_(&pb.nrq, &pb.nl1, &pb.neqc, &pb.niqc, &pb.nskip, &n, &nact, &ifl, &o.maxit,
             &o.trace, out.e.data(), &lde, out.x.data(), pb.f.data(), &rq, out.res.data(),
             out.ix.data(), wk.data(), &npt, &o.nptmx, out.path.data(), tl, &o.eps, &o.big,
             &o.tol, cyc, &o.tau0, &nfix, &o.nfixmx, &o.lam0, &o.pexp);
    out.icyc = cyc[0];
    out.itot = cyc[1];
  } else {
    dcrql1lt_(&pb.nrq, &pb.nl1, &pb.neqc, &pb.niqc, &pb.nskip, &n, &nact, &ifl, &o.maxit,
              &o.trace, out.e.data(), &lde, out.x.data(), pb.f.data(), &rq, out.res.data(),
              out.ix.data(), wk.data(), &npt, &o.nptmx, out.path.data(), &o.tau, &o.lam,
              &o.eps, &o.big, &o.tol, &out.icyc, &out.itot, &o.tau0, &nfix, &o.nfixmx,
              &o.lam0, &o.pexp);
  }
  out.ifl = ifl;
  out.nact = nact;
  out.npt = npt;
  out.nfix = nfix;
  out.rqL1n = rq;
  return out;
}

inline zarn_test::LpProblem lp_of(const Problem &pb, double tau, double lam) {
  zarn_test::LpProblem lp;
  lp.nrq = pb.nrq;
  lp.nl1 = pb.nl1;
  lp.neqc = pb.neqc;
  lp.niqc = pb.niqc;
  lp.nvars = pb.nvars;
  lp.lde = pb.ld();
  lp.e = pb.e.data();
  lp.f = pb.f.data();
  lp.tau = tau;
  lp.lam = lam;
  return lp;
}

// Residual of row i (0-based) at x, penalty rows scaled by lam.
inline double residual(const Problem &pb, int i, const std::vector<double> &x, double lam) {
  double s = 0.0;
  const bool pen = i >= pb.nrq && i < pb.nrq + pb.nl1;
  for (int j = 0; j < pb.nvars; ++j) s += (pen ? lam : 1.0) * pb.e[i * pb.ld() + j] * x[j];
  return s - pb.f[i];
}

// Row scale max(|f_i|, max_j |e_ji x_j|) with penalty rows scaled by lam.
inline double row_scale(const Problem &pb, int i, const std::vector<double> &x, double lam) {
  const bool pen = i >= pb.nrq && i < pb.nrq + pb.nl1;
  double s = std::fabs(pb.f[i]);
  for (int j = 0; j < pb.nvars; ++j)
    s = std::max(s, std::fabs((pen ? lam : 1.0) * pb.e[i * pb.ld() + j] * x[j]));
  return s;
}

// The worst constraint row relative to the solver's constraint test
// (|r| <= sqrt(tol scale) for equality rows, r >= -sqrt(tol scale) for
// inequality rows): above 1 means the test would fail.
inline double constraint_ratio(const Problem &pb, const std::vector<double> &x, double tol) {
  double worst = 0.0;
  for (int i = pb.nrq + pb.nl1; i < pb.m(); ++i) {
    const double r = residual(pb, i, x, 1.0);
    const double lim = std::sqrt(tol * row_scale(pb, i, x, 1.0));
    const bool eq = i < pb.nrq + pb.nl1 + pb.neqc;
    const double viol = eq ? std::fabs(r) : std::max(0.0, -r);
    if (viol > 0.0) worst = std::max(worst, lim > 0.0 ? viol / lim : INFINITY);
  }
  return worst;
}

// Twice the check loss of the fidelity rows at tau, and the penalty sum
// over unscaled rows, recomputed from x.
inline double fidelity_sum(const Problem &pb, const std::vector<double> &x, double tau) {
  double s = 0.0;
  for (int i = 0; i < pb.nrq; ++i) {
    const double r = residual(pb, i, x, 1.0);
    s += r > 0 ? 2.0 * (1.0 - tau) * r : -2.0 * tau * r;
  }
  return s;
}
inline double penalty_sum_unscaled(const Problem &pb, const std::vector<double> &x) {
  double s = 0.0;
  for (int i = pb.nrq; i < pb.nrq + pb.nl1; ++i) s += std::fabs(residual(pb, i, x, 1.0));
  return s;
}

// ---------------------------------------------------------------- builders

inline void add_row(Problem &pb, const std::vector<double> &a, double f) {
  pb.e.insert(pb.e.end(), a.begin(), a.end());
  for (int j = static_cast<int>(a.size()); j < pb.ld(); ++j) pb.e.push_back(0.0);
  pb.f.push_back(f);
}

// Second differences of the coefficients, the usual roughness penalty.
inline void add_second_differences(Problem &pb) {
  for (int j = 0; j + 2 < pb.nvars; ++j) {
    std::vector<double> a(pb.nvars, 0.0);
    a[j] = 1.0;
    a[j + 1] = -2.0;
    a[j + 2] = 1.0;
    add_row(pb, a, 0.0);
    ++pb.nl1;
  }
}

// Cubic B-spline design on [0, 1] with nint equal intervals: nint + 3
// coefficients; the row of a point from spline_basis and its offset.
struct SplineDesign {
  int order = 4;
  std::vector<double> knots;
  int nb = 0;
  explicit SplineDesign(int nint) {
    for (int i = 0; i < order; ++i) knots.push_back(0.0);
    for (int i = 1; i < nint; ++i) knots.push_back(static_cast<double>(i) / nint);
    for (int i = 0; i < order; ++i) knots.push_back(1.0);
    nb = static_cast<int>(knots.size()) - order;
  }
  // Rows for sorted points.
  std::vector<std::vector<double>> rows(const std::vector<double> &pts, int nderiv = 0) const {
    const int npts = static_cast<int>(pts.size());
    std::vector<int> nd(npts, nderiv), off(npts, 0);
    std::vector<double> basis(static_cast<size_t>(order) * npts, 0.0);
    spline_basis(knots.data(), &nb, &order, pts.data(), nd.data(), &npts, basis.data(),
                 off.data());
    zarn_test::reclaim_scratch();
    std::vector<std::vector<double>> out(npts, std::vector<double>(nb, 0.0));
    for (int i = 0; i < npts; ++i)
      for (int j = 0; j < order; ++j) out[i][off[i] + j] = basis[i * order + j];
    return out;
  }
};

}  // namespace solver_test

#endif
