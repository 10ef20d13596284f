// The inner iteration alone, driven from here as the solver drives it:
// set-up, fresh start, then update / direction / step until the status is
// set.  On quantile-regression problems without constraint rows it must
// stop with status 1 at an optimum.  The oracle enumerates basic solutions:
// some optimal L1 fit interpolates nvars rows, so the least objective over
// all nonsingular nvars-subsets of rows is the optimum.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <set>
#include <vector>

#include "iteration/iteration.h"
#include "support/draws.h"
#include "zarn99.h"

namespace {

struct Fit {
  int n, p;                  // rows, unknowns
  std::vector<double> e, f;  // e: p x n, row i is column i
  double tau;
};

double check_loss(const Fit &q, const std::vector<double> &x) {
  double s = 0.0;
  for (int i = 0; i < q.n; ++i) {
    double r = -q.f[i];
    for (int j = 0; j < q.p; ++j) r += q.e[i * q.p + j] * x[j];
    s += std::fabs(r) + (1.0 - 2.0 * q.tau) * r;
  }
  return s;
}

// Solves the p x p system A x = b by Gaussian elimination with partial
// pivoting; false when it is (numerically) singular.
bool solve(std::vector<double> a, std::vector<double> b, int p,
           std::vector<double> &x) {
  for (int c = 0; c < p; ++c) {
    int piv = c;
    for (int r = c + 1; r < p; ++r)
      if (std::fabs(a[r * p + c]) > std::fabs(a[piv * p + c])) piv = r;
    if (std::fabs(a[piv * p + c]) < 1e-9) return false;
    for (int k = 0; k < p; ++k) std::swap(a[c * p + k], a[piv * p + k]);
    std::swap(b[c], b[piv]);
    for (int r = c + 1; r < p; ++r) {
      const double m = a[r * p + c] / a[c * p + c];
      for (int k = c; k < p; ++k) a[r * p + k] -= m * a[c * p + k];
      b[r] -= m * b[c];
    }
  }
  x.assign(p, 0.0);
  for (int c = p - 1; c >= 0; --c) {
    double s = b[c];
    for (int k = c + 1; k < p; ++k) s -= a[c * p + k] * x[k];
    x[c] = s / a[c * p + c];
  }
  return true;
}

double optimum_by_enumeration(const Fit &q) {
  double best = std::numeric_limits<double>::infinity();
  std::vector<int> pick(q.p);
  const std::function<void(int, int)> choose = [&](int from, int depth) {
    if (depth == q.p) {
      std::vector<double> a(q.p * q.p), b(q.p), x;
      for (int r = 0; r < q.p; ++r) {
        for (int k = 0; k < q.p; ++k) a[r * q.p + k] = q.e[pick[r] * q.p + k];
        b[r] = q.f[pick[r]];
      }
      if (solve(a, b, q.p, x)) best = std::min(best, check_loss(q, x));
      return;
    }
    for (int i = from; i < q.n; ++i) {
      pick[depth] = i;
      choose(i + 1, depth + 1);
    }
  };
  choose(0, 0);
  return best;
}

struct Outcome {
  int ifl, icyc, nact;
  double rqL1n;
  std::vector<double> x;
  std::vector<int> ix;
};

Outcome run_inner_loop(const Fit &q, int seed) {
  const int nrq = q.n, nl1 = 0, neqc = 0, niqc = 0, nvars = q.p;
  const int m = q.n;
  std::vector<double> e = q.e, f = q.f, x(nvars, 0.0), res(m, 0.0);
  std::vector<int> ix(m, 0);
  std::vector<double> wk(4 * nvars + m + (nvars + 1) * (nvars + 2) / 2 +
                         nvars * nvars + std::max(2 * nvars, m));
  int id = 0, ig1 = 0, ig2 = 0, idir = 0, irate = 0, ir = 0, iwork = 0, iz = 0;
  int icyc = 0, ifl = 0;
  double amag = 0, cgmag = 0;
  const double lam = 1.0;
  drql1sup_(&nrq, &nl1, &neqc, &niqc, &nvars, &id, &ig1, &ig2, &idir, &irate,
            &ir, &iwork, &iz, &icyc, &ifl, e.data(), &nvars, &amag, &cgmag,
            &lam);
  EXPECT_EQ(ifl, 2);
  if (ifl != 2 || id < 1) return {-1, 0, 0, 0.0, x, ix};
  int nzero = -1, idrop = -1, nact = -1;
  const int nobj = nrq + nl1;
  double alpha = 0, par = 1.0, rqL1n = 0, pen = 0;
  dnewpen_(&nzero, &idrop, &nact, &nobj, &neqc, &niqc, &nvars, &ifl, e.data(),
           &nvars, x.data(), f.data(), res.data(), &wk[irate - 1], &alpha, &par,
           ix.data());
  EXPECT_EQ(ifl, 0);
  EXPECT_EQ(par, 0.125);

  zarn_test::reseed(seed);
  const int maxit = 500;
  const double tau = q.tau, tol = 1e-10, big = 1e30;
  double *g1 = &wk[ig1 - 1], *g2 = &wk[ig2 - 1], *dir = &wk[idir - 1];
  double *rate = &wk[irate - 1], *d = &wk[id - 1], *r = &wk[ir - 1];
  double *z = &wk[iz - 1], *work = &wk[iwork - 1];
  while (ifl == 0) {
    drql1up_(&nzero, &idrop, &nact, &nrq, &nl1, &neqc, &niqc, &nvars, &icyc,
             &ifl, &maxit, e.data(), &nvars, x.data(), f.data(), res.data(), g1,
             &rqL1n, &pen, &par, ix.data(), z, &nvars, d, r, work, &tau, &tol,
             g2);
    drql1fp_(&idrop, &nact, &nrq, &nl1, &neqc, &niqc, &nvars, &ifl, e.data(),
             &nvars, x.data(), f.data(), res.data(), g1, dir, &rqL1n, &amag,
             &cgmag, &par, ix.data(), z, &nvars, d, r, work, &tau, &big, &tol);
    drql1stp_(&nzero, &nact, &nrq, &nl1, &neqc, &niqc, &nvars, &ifl, e.data(),
              &nvars, x.data(), res.data(), g1, dir, rate, &alpha, &par,
              ix.data(), work, &tau, &big, &tol, g2, &idrop);
    if (ifl == 0) {
      EXPECT_EQ(nzero, nact + 1);
      EXPECT_GE(alpha, 0.0);
    }
  }
  return {ifl, icyc, nact, rqL1n, x, ix};
}

Fit random_fit(std::mt19937 &rng, int n, int p, double tau, bool ties) {
  Fit q{n, p, std::vector<double>(n * p), std::vector<double>(n), tau};
  std::uniform_real_distribution<double> unif(-2.0, 2.0);
  std::uniform_int_distribution<int> small(-2, 2);
  for (int i = 0; i < n; ++i) {
    q.e[i * p] = 1.0;  // intercept
    for (int j = 1; j < p; ++j) q.e[i * p + j] = ties ? small(rng) : unif(rng);
    q.f[i] = ties ? small(rng) : unif(rng) + q.e[i * p + std::min(1, p - 1)];
  }
  return q;
}

TEST(InnerLoop, ReachesTheOptimumOfSmallQuantileFits) {
  std::mt19937 rng(31337);
  const double taus[] = {0.1, 0.25, 0.5, 0.75, 0.9};
  int cases = 0;
  for (int p = 1; p <= 4; ++p) {
    for (int n : {p, p + 1, 7, 11}) {
      for (double tau : taus) {
        for (bool ties : {false, true}) {
          for (int rep = 0; rep < 4; ++rep) {
            const Fit q = random_fit(rng, n, p, tau, ties);
            const double best = optimum_by_enumeration(q);
            const int seed = 1 + cases % 97;
            const Outcome out = run_inner_loop(q, seed);
            ++cases;
            const std::string name =
                "p=" + std::to_string(p) + " n=" + std::to_string(n) +
                " tau=" + std::to_string(tau) + (ties ? " with ties" : "");
            ASSERT_EQ(out.ifl, 1) << name;
            EXPECT_LE(out.nact, p) << name;
            // The objective reported for the last iterate is the check loss
            // at the returned x, and it is the optimum.
            const double at_x = check_loss(q, out.x);
            EXPECT_NEAR(out.rqL1n, at_x, 1e-9 * (1 + at_x)) << name;
            EXPECT_NEAR(at_x, best, 1e-9 * (1 + best)) << name;
            std::vector<int> rows = out.ix;
            std::sort(rows.begin(), rows.end());
            for (int i = 0; i < n; ++i) ASSERT_EQ(rows[i], i + 1) << name;
          }
        }
      }
    }
  }
}

TEST(InnerLoop, SameSeedSameIterates) {
  // The draws are the only source of choice: the same seed repeats the
  // run exactly, iteration count and active rows included.
  std::mt19937 rng(7);
  const Fit q = random_fit(rng, 11, 3, 0.5, true);
  const Outcome a = run_inner_loop(q, 12345);
  const Outcome b = run_inner_loop(q, 12345);
  EXPECT_EQ(a.ifl, 1);
  EXPECT_EQ(a.icyc, b.icyc);
  EXPECT_EQ(a.ix, b.ix);
  EXPECT_EQ(a.x, b.x);
}

}  // namespace
