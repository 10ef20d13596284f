// Whole solves with the real iteration, path step and factorization,
// checked against an independent LP optimum (GLPK).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "host/test_host.h"
#include "problems.h"
#include "support/draws.h"
#include "support/lp_oracle.h"
#include "zarn99.h"

namespace {

using driver_test::Call;
using driver_test::make_problem;
using zarn_test::LpStatus;

// A cubic fit to 25 noisy points; two penalty rows on the two highest
// coefficients (right-hand side 0), one equality row fixing the fit at
// t = 1, two inequality rows bounding coefficients from below.
Call cubic_problem(unsigned seed) {
  Call c = make_problem(
      {.nrq = 25, .nl1 = 2, .neqc = 1, .niqc = 2, .nvars = 4, .lde = 4}, {}, {});
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> unif(0.0, 1.0);
  for (int i = 0; i < c.nrq; ++i) {
    const double t = (i + unif(gen)) / c.nrq;
    c.e.insert(c.e.end(), {1.0, t, t * t, t * t * t});
    c.f.push_back(std::sin(3.0 * t) + 0.3 * (unif(gen) - 0.5));
  }
  c.e.insert(c.e.end(), {0, 0, 1, 0, 0, 0, 0, 1});
  c.f.insert(c.f.end(), {0.0, 0.0});
  c.e.insert(c.e.end(), {1, 1, 1, 1});
  c.f.push_back(std::sin(3.0));
  c.e.insert(c.e.end(), {1, 0, 0, 0, 0, 1, 0, 0});
  c.f.insert(c.f.end(), {-1.0, -10.0});
  c.tol = 1e-10;
  c.big = 1e30;
  c.eps = 1e-7;
  c.maxit = 500;
  c.size_buffers();
  return c;
}

// Objective at x of the problem with penalty columns unscaled in e.
double objective(const Call &c, const double *x, double tau, double lam) {
  return zarn_test::objective_at(zarn_test::lp_of(c, tau, lam), x);
}

void expect_feasible(const Call &c, const double *x, const std::string &name) {
  const int eq_end = c.nrq + c.nl1 + c.neqc;
  for (int i = c.nrq + c.nl1 + 1; i <= c.m(); ++i) {
    const double r = c.residual(i, x);
    if (i <= eq_end) {
      EXPECT_NEAR(r, 0.0, 1e-8) << name << " row " << i;
    } else {
      EXPECT_GE(r, -1e-8) << name << " row " << i;
    }
  }
}

// Column j of a path holds an x optimal at (tau, lam), with path rows 4
// and 5 splitting its objective into fidelity and unscaled penalty parts.
void expect_column_optimal(const Call &c, const Call &given, int j,
                           double tau, double lam, const std::string &name) {
  const double *x = &c.path[(c.nvars + 6) * (j - 1) + 6];
  const auto lp = zarn_test::solve_lp(zarn_test::lp_of(given, tau, lam));
  ASSERT_EQ(lp.status, LpStatus::optimal) << name;
  EXPECT_NEAR(objective(given, x, tau, lam), lp.objective,
              1e-7 * (1.0 + lp.objective))
      << name;
  EXPECT_NEAR(c.path_at(4, j) + lam * c.path_at(5, j), lp.objective,
              1e-7 * (1.0 + lp.objective))
      << name;
  expect_feasible(given, x, name);
}

void reseed() { zarn_test::reseed(4711); }

TEST(EndToEnd, FixedSolvesMatchLp) {
  struct Case {
    std::string name;
    double tau, lam;
  };
  const std::vector<Case> cases = {{"median", 0.5, 1.0},
                                   {"low_quantile", 0.1, 0.3},
                                   {"high_quantile_heavy_penalty", 0.9, 20.0},
                                   {"tau_zero", 0.0, 1.0},
                                   {"tau_one", 1.0, 1.0}};
  for (const Case &k : cases) {
    Call c = cubic_problem(1);
    const Call given = c;
    c.tau = k.tau;
    c.lam = k.lam;
    c.run();
    ASSERT_EQ(c.ifl, 1) << k.name;
    const auto lp = zarn_test::solve_lp(zarn_test::lp_of(given, k.tau, k.lam));
    ASSERT_EQ(lp.status, LpStatus::optimal) << k.name;
    EXPECT_NEAR(c.rqL1n, lp.objective, 1e-8 * (1.0 + lp.objective)) << k.name;
    EXPECT_NEAR(objective(given, c.x.data(), k.tau, k.lam), lp.objective,
                1e-8 * (1.0 + lp.objective))
        << k.name;
    expect_feasible(given, c.x.data(), k.name);
    // Residuals of the scaled rows; the penalty columns come back scaled.
    for (int i = 1; i <= c.m(); ++i) {
      double r = -c.f[i - 1];
      for (int j = 0; j < c.nvars; ++j) r += c.e[(i - 1) * c.lde + j] * c.x[j];
      EXPECT_NEAR(c.res[i - 1], r, 1e-9) << k.name << " row " << i;
      const double scale = (i > c.nrq && i <= c.nrq + c.nl1) ? k.lam : 1.0;
      for (int j = 0; j < c.nvars; ++j) {
        EXPECT_EQ(c.e[(i - 1) * c.lde + j], scale * given.e[(i - 1) * c.lde + j]);
      }
    }
    // ix is a permutation; the active rows have zero residual.
    std::vector<int> seen(c.m() + 1, 0);
    for (int p = 0; p < c.m(); ++p) ++seen.at(c.ix[p]);
    for (int i = 1; i <= c.m(); ++i) EXPECT_EQ(seen[i], 1) << k.name;
    EXPECT_GE(c.nact, 0);
    EXPECT_LE(c.nact, c.nvars);
    for (int p = 0; p < c.nact; ++p) {
      EXPECT_NEAR(c.res[c.ix[p] - 1], 0.0, 1e-8) << k.name;
    }
    EXPECT_GE(c.itot, c.icyc);
    EXPECT_LE(c.nfix, c.nact);
    EXPECT_EQ(c.npt, 1);
  }
}

TEST(EndToEnd, InfeasibleConstraintsEndWithTwo) {
  Call c = cubic_problem(2);
  c.neqc = 2;  // x1 + x2 + x3 + x4 = sin 3 and x1 = 5 ...
  c.niqc = 2;
  c.e = std::vector<double>(c.e.begin(), c.e.begin() + 4 * 28);
  c.f = std::vector<double>(c.f.begin(), c.f.begin() + 28);
  c.e.insert(c.e.end(), {1, 0, 0, 0});
  c.f.push_back(5.0);
  // ... and x1 <= 1 together with x1 >= 2.
  c.e.insert(c.e.end(), {-1, 0, 0, 0, 1, 0, 0, 0});
  c.f.insert(c.f.end(), {-1.0, 2.0});
  c.size_buffers();
  c.run();
  EXPECT_EQ(c.ifl, 2);
}

TEST(EndToEnd, SecondEntryGivesSameSolve) {
  Call a = cubic_problem(3), b = cubic_problem(3);
  a.tau = b.tau = 0.3;
  a.lam = b.lam = 2.0;
  reseed();
  a.run();
  reseed();
  b.via_drqssbc = true;
  b.run();
  EXPECT_EQ(a.ifl, 1);
  EXPECT_EQ(a.ifl, b.ifl);
  EXPECT_EQ(a.x, b.x);
  EXPECT_EQ(a.res, b.res);
  EXPECT_EQ(a.ix, b.ix);
  EXPECT_EQ(a.nact, b.nact);
  EXPECT_EQ(a.rqL1n, b.rqL1n);
  EXPECT_EQ(a.icyc, b.icyc);
  EXPECT_EQ(a.itot, b.itot);
  EXPECT_EQ(a.nfix, b.nfix);
  EXPECT_EQ(a.e, b.e);
}

std::string g(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

TEST(EndToEnd, TraceOfOneStageSolve) {
  Call c = cubic_problem(4);
  c.lam = 4.0;
  const Call given = c;
  // amag: largest L1 norm of a fidelity or scaled penalty column; cgmag of
  // a constraint column.
  double amag = 0.0, cgmag = 0.0;
  for (int i = 1; i <= c.m(); ++i) {
    double s = 0.0;
    const double scale = (i > c.nrq && i <= c.nrq + c.nl1) ? c.lam : 1.0;
    for (int j = 0; j < c.nvars; ++j) s += std::fabs(scale * c.e[(i - 1) * 4 + j]);
    double &mag = i <= c.nrq + c.nl1 ? amag : cgmag;
    mag = std::max(mag, s);
  }
  const std::string header =
      " dcrqL1lt(): N[rq,L1]= (25, 2); ([ei]qc= 1,2, vars=4)  _fixed_ "
      "(tau,lam)= (0.5, 4):\n";
  const std::string stage = "after setup() & newpen(): ifl = 0 (a|cg)mag = (" +
                            g(amag) + ", " + g(cgmag) + ")\n";

  Call two = given;
  two.trace = 2;
  reseed();
  zarn_test::take_output();
  two.run();
  ASSERT_EQ(two.ifl, 1);
  ASSERT_EQ(two.itot, two.icyc) << "the problem should need one stage";
  EXPECT_EQ(zarn_test::take_output(),
            header + stage + "search used icyc = " + std::to_string(two.icyc) +
                " iter.; ifl =1; ");

  Call three = given;
  three.trace = 3;
  reseed();
  three.run();
  const std::string out = zarn_test::take_output();
  ASSERT_EQ(three.icyc, two.icyc);
  // Header, stage line, one line per iteration (icyc 0 .. icyc), end line.
  std::vector<std::string> lines;
  for (size_t p = 0, q; p < out.size(); p = q + 1) {
    q = out.find('\n', p);
    ASSERT_NE(q, std::string::npos);
    lines.push_back(out.substr(p, q - p + 1));
  }
  ASSERT_EQ(lines.size(), static_cast<size_t>(three.icyc) + 4);
  EXPECT_EQ(lines[0], header);
  EXPECT_EQ(lines[1], stage);
  for (int k = 0; k <= three.icyc; ++k) {
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "  [ic= %2d] nact=", k);
    EXPECT_EQ(lines[2 + k].rfind(prefix, 0), 0u) << lines[2 + k];
  }
  // First iteration: the start x = 0, par = 0.125 / sqrt(4), no step yet.
  const double r0 = objective(given, given.x.data(), 0.5, 4.0);
  const std::string first = lines[2];
  EXPECT_NE(first.find(", " + g(0.0625) + ";  alpha, rqL1n = 0, " + g(r0) + "\n"),
            std::string::npos)
      << first;
  EXPECT_EQ(lines.back(), "end of inner loop, needed icyc = " +
                              std::to_string(three.icyc) + " iter.; ifl =1\n");
}

TEST(EndToEnd, TraceOfLamPath) {
  Call c = cubic_problem(7);
  c.lam = -1.0;
  c.lam0 = 20.0;
  c.eps = 1e-2;
  c.nptmx = 200;
  c.trace = 2;
  c.size_buffers();
  reseed();
  zarn_test::take_output();
  c.run();
  const std::string out = zarn_test::take_output();
  ASSERT_EQ(c.ifl, 1);
  ASSERT_GE(c.npt, 3);
  const std::string header =
      " dcrqL1lt(): N[rq,L1]= (25, 2); ([ei]qc= 1,2, vars=4)  LAMBDA will be "
      "updated; (tau,lam)= (0.5, -1):\n";
  ASSERT_EQ(out.rfind(header, 0), 0u);
  // After the header: per stage "after setup() ... ifl = 0 (a|cg)mag = (..)\n"
  // then the open "search used icyc = K iter.; ifl =C; ", and after each
  // path step "NLT: LAMBDA = v\n" closing the line.
  size_t p = header.size();
  int itot = 0, steps = 0;
  const std::string stage = "after setup() & newpen(): ifl = 0 (a|cg)mag = (";
  const std::string used = "search used icyc = ";
  const std::string nlt = "NLT: LAMBDA = ";
  const double shrink = 1.0 - std::pow(10.0, c.pexp - 4.0);
  while (p < out.size()) {
    ASSERT_EQ(out.compare(p, stage.size(), stage), 0) << out.substr(p, 80);
    p = out.find(")\n", p) + 2;
    ASSERT_EQ(out.compare(p, used.size(), used), 0) << out.substr(p, 80);
    p += used.size();
    size_t end = 0;
    itot += std::stoi(out.substr(p), &end);
    p += end;
    const std::string mid = " iter.; ifl =";
    ASSERT_EQ(out.compare(p, mid.size(), mid), 0);
    p = out.find("; ", p + mid.size()) + 2;
    if (out.compare(p, nlt.size(), nlt) == 0) {
      p += nlt.size();
      const double v = std::stod(out.substr(p));
      ++steps;
      if (steps < c.npt - 1) {
        // A continuing step moves lam just below the next breakpoint.
        EXPECT_NEAR(v, c.path_at(2, steps + 1) * shrink,
                    1e-5 * c.path_at(2, steps + 1))
            << "step " << steps;
      }
      p = out.find('\n', p) + 1;
    }
  }
  EXPECT_EQ(itot, c.itot);
  EXPECT_EQ(steps, c.npt - 1);
}

// Path columns: every column whose solve ended at an optimum holds an x
// that is optimal at the parameter recorded in rows 1-2 of that column (a
// breakpoint or the start, where the neighbouring pieces meet).
TEST(EndToEnd, LamPathColumnsAreOptimal) {
  Call c = cubic_problem(5);
  const Call given = c;
  c.tau = 0.5;
  c.lam = -1.0;
  c.lam0 = 50.0;
  c.eps = 1e-3;
  c.nptmx = 200;
  c.size_buffers();
  reseed();
  c.run();
  EXPECT_EQ(c.ifl, 1);
  ASSERT_GE(c.npt, 3);
  EXPECT_EQ(c.e, given.e);  // divided back
  double prev = 2.0 * c.lam0;
  for (int j = 1; j < c.npt; ++j) {
    const std::string name = "column " + std::to_string(j);
    const double lam = c.path_at(2, j);
    EXPECT_LT(lam, prev) << name;  // lam walks downwards
    prev = lam;
    if (c.path_at(3, j) != 1.0) continue;
    ASSERT_NO_FATAL_FAILURE(expect_column_optimal(c, given, j, 0.5, lam, name));
  }
}

TEST(EndToEnd, TauPathColumnsAreOptimal) {
  Call c = cubic_problem(6);
  const Call given = c;
  c.tau = -1.0;
  c.tau0 = 0.05;
  c.lam = 1.0;
  c.eps = 1e-3;
  c.nptmx = 400;
  c.size_buffers();
  reseed();
  c.run();
  EXPECT_EQ(c.ifl, 1);
  ASSERT_GE(c.npt, 3);
  EXPECT_EQ(c.e, given.e);
  // The end columns: column 1 relabelled tau = 0, the last one tau = 1.
  EXPECT_EQ(c.path_at(1, 1), 0.0);
  EXPECT_EQ(c.path_at(1, c.npt), 1.0);
  double prev = -1.0;
  for (int j = 2; j < c.npt; ++j) {
    const std::string name = "column " + std::to_string(j);
    const double tau = c.path_at(1, j);
    EXPECT_GT(tau, prev) << name;  // tau walks upwards
    prev = tau;
    if (c.path_at(3, j) != 1.0) continue;
    ASSERT_NO_FATAL_FAILURE(expect_column_optimal(c, given, j, tau, 1.0, name));
  }
}

}  // namespace
