// Pins the solver's outputs, bit for bit, on a fixed set of seeded problems:
// x, res, ix, nact, ifl, the two iteration counters, nfix, the objective
// and the path store.  The expected values in pinned_values.inc were produced
// once from the solver as it stood before any optimisation, so that changes
// made for speed are proven not to change a single result.  Regenerate them
// (only after a deliberate change of the arithmetic) with
//   ZARN_PIN_PRINT=1 build/test_pin --gtest_filter=Pin.Outputs |
//     sed -n '/^.. Generated/,/^}/p' > tests/pin/pinned_values.inc
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/splitmix.h"
#include "zarn99.h"

namespace {

using zarn_test::Rng;

// One problem in the solver's layout: the columns of e are the rows of the
// four blocks, in order.  tau < 0 or lam < 0 makes that parameter move.
struct Problem {
  int nrq = 0, nl1 = 0, neqc = 0, niqc = 0, nvars = 0;
  std::vector<double> e, f;
  double tau = 0.5, lam = 0.0, tau0 = 0.0, lam0 = 0.0;
  int nptmx = 2;

  void add_row(const std::vector<double> &row, double rhs) {
    e.insert(e.end(), row.begin(), row.end());
    f.push_back(rhs);
  }
  int rows() const { return nrq + nl1 + neqc + niqc; }
};

// Intercept and normal regressors, response a trend plus normal noise.
Problem gauss(int n, int p, double tau, std::uint64_t seed) {
  Rng rng(seed);
  Problem pr;
  pr.nrq = n;
  pr.nvars = p;
  pr.tau = tau;
  std::vector<double> row(p);
  for (int i = 0; i < n; ++i) {
    double fit = 0.0;
    for (int j = 0; j < p; ++j) {
      row[j] = j == 0 ? 1.0 : rng.normal();
      fit += row[j] * (j % 2 == 0 ? 1.0 : -0.5);
    }
    pr.add_row(row, fit + rng.normal());
  }
  return pr;
}

// Small integers in design and response: many rows are met exactly at
// once, so the tie-breaking draws decide the order of the active set.
Problem ties(int n, std::uint64_t seed) {
  Rng rng(seed);
  Problem pr;
  pr.nrq = n;
  pr.nvars = 3;
  for (int i = 0; i < n; ++i) {
    const double a = std::floor(rng.uniform() * 5.0);
    const double b = std::floor(rng.uniform() * 3.0);
    pr.add_row({1.0, a, b}, std::floor(a + 0.5 * b + rng.uniform() * 3.0));
  }
  return pr;
}

// Linear B-splines (hat functions) on p equally spaced knots over [0, 1]:
// penalty rows are second differences of the coefficients, inequality rows
// first differences (an increasing fit), and with eq one equality row fixes
// the sum of the coefficients.
Problem smoother(int n, int p, double tau, double lam, bool eq,
                 std::uint64_t seed) {
  Rng rng(seed);
  Problem pr;
  pr.nvars = p;
  pr.tau = tau;
  pr.lam = lam;
  pr.nrq = n;
  std::vector<double> row(p);
  for (int i = 0; i < n; ++i) {
    const double t = rng.uniform();
    for (int j = 0; j < p; ++j) {
      const double h = 1.0 - std::fabs(t * (p - 1) - j);
      row[j] = h > 0.0 ? h : 0.0;
    }
    pr.add_row(row, std::sqrt(t) + 0.2 * rng.normal());
  }
  pr.nl1 = p - 2;
  for (int j = 0; j + 2 < p; ++j) {
    std::vector<double> d(p, 0.0);
    d[j] = 1.0;
    d[j + 1] = -2.0;
    d[j + 2] = 1.0;
    pr.add_row(d, 0.0);
  }
  if (eq) {
    pr.neqc = 1;
    pr.add_row(std::vector<double>(p, 1.0), 0.5 * p);
  }
  pr.niqc = p - 1;
  for (int j = 0; j + 1 < p; ++j) {
    std::vector<double> d(p, 0.0);
    d[j] = -1.0;
    d[j + 1] = 1.0;
    pr.add_row(d, 0.0);
  }
  return pr;
}

// Contradictory inequality rows x1 >= 1 and -x1 >= 0: the penalty stages
// run until the penalty parameter no longer matters (status 2).
Problem infeasible() {
  Problem pr = gauss(40, 3, 0.5, 91);
  pr.niqc = 2;
  pr.add_row({0.0, 1.0, 0.0}, 1.0);
  pr.add_row({0.0, -1.0, 0.0}, 0.0);
  return pr;
}

struct Outcome {
  std::vector<double> x, res, path;
  std::vector<int> ix;
  int nact = 0, ifl = 0, icyc = 0, itot = 0, npt = 0, nfix = 0;
  double rqL1n = 0.0;
};

Outcome solve(Problem pr) {
  const int n = pr.nvars, m = pr.rows();
  const int tail = m > 2 * n ? m : 2 * n;
  std::vector<double> wk(4 * n + m + (n + 1) * (n + 2) / 2 + n * n + tail);
  Outcome out;
  out.x.assign(n, 0.0);
  out.res.assign(m, 0.0);
  out.ix.assign(m, 0);
  out.path.assign(static_cast<std::size_t>(n + 6) * pr.nptmx, 0.0);
  const int nskip = 0, maxit = 1000, trace = 0, nfixmx = n + 1;
  const double tl[2] = {pr.tau, pr.lam};
  const double eps = 1e-6, big = 1e30, tol = 1e-10, pexp = 0.0;
  int icyc_itot[2] = {0, 0};
  int seed = 4321, iout = 0;
  dunif01_(&seed, &iout);
  drqssbc_(&pr.nrq, &pr.nl1, &pr.neqc, &pr.niqc, &nskip, &n, &out.nact,
           &out.ifl, &maxit, &trace, pr.e.data(), &n, out.x.data(),
           pr.f.data(), &out.rqL1n, out.res.data(), out.ix.data(), wk.data(),
           &out.npt, &pr.nptmx, out.path.data(), tl, &eps, &big, &tol,
           icyc_itot, &pr.tau0, &out.nfix, &nfixmx, &pr.lam0, &pexp);
  out.icyc = icyc_itot[0];
  out.itot = icyc_itot[1];
  const int used = out.npt < pr.nptmx ? out.npt : pr.nptmx;
  out.path.resize(static_cast<std::size_t>(n + 6) * (used > 0 ? used : 0));
  return out;
}

struct Case {
  const char *name;
  std::function<Problem()> make;
};

const std::vector<Case> &cases() {
  static const std::vector<Case> all = {
      {"median_gauss", [] { return gauss(120, 4, 0.5, 1); }},
      {"tau10_gauss", [] { return gauss(150, 6, 0.1, 2); }},
      {"tau90_gauss_wide", [] { return gauss(90, 12, 0.9, 3); }},
      {"integer_ties", [] { return ties(100, 4); }},
      {"penalized_monotone_eq",
       [] { return smoother(80, 8, 0.3, 2.0, true, 5); }},
      {"lambda_path",
       [] {
         Problem pr = smoother(60, 7, 0.5, -1.0, false, 6);
         pr.lam0 = 5.0;
         pr.nptmx = 200;
         return pr;
       }},
      {"tau_path",
       [] {
         Problem pr = gauss(50, 3, -1.0, 7);
         pr.tau0 = 0.05;
         pr.nptmx = 400;
         return pr;
       }},
      {"infeasible", [] { return infeasible(); }},
  };
  return all;
}

// FNV-1a over the bytes: equal hashes mean equal bit patterns (with
// overwhelming probability), -0 and +0 included.
template <class T>
std::uint64_t fnv(const std::vector<T> &v) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  const auto *p = reinterpret_cast<const unsigned char *>(v.data());
  for (std::size_t k = 0; k < v.size() * sizeof(T); ++k) {
    h ^= p[k];
    h *= 0x100000001b3ULL;
  }
  return h;
}

struct Pinned {
  const char *name;
  int nact, ifl, icyc, itot, npt, nfix;
  double rqL1n;
  std::vector<double> x;
  std::uint64_t res_hash, ix_hash, path_hash;
};

// The expected values: const std::vector<Pinned> &pinned().
#include "pin/pinned_values.inc"

void print_pinned() {
  std::printf(
      "// Generated by test_pin with ZARN_PIN_PRINT=1; do not edit by hand.\n"
      "const std::vector<Pinned> &pinned() {\n"
      "  static const std::vector<Pinned> all = {\n");
  for (const Case &c : cases()) {
    const Outcome o = solve(c.make());
    std::printf("      {\"%s\", %d, %d, %d, %d, %d, %d, %a,\n       {", c.name,
                o.nact, o.ifl, o.icyc, o.itot, o.npt, o.nfix, o.rqL1n);
    for (std::size_t k = 0; k < o.x.size(); ++k)
      std::printf("%s%a", k ? ", " : "", o.x[k]);
    std::printf("},\n       0x%016llxULL, 0x%016llxULL, 0x%016llxULL},\n",
                static_cast<unsigned long long>(fnv(o.res)),
                static_cast<unsigned long long>(fnv(o.ix)),
                static_cast<unsigned long long>(fnv(o.path)));
  }
  std::printf("  };\n  return all;\n}\n");
}

bool same_bits(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(Pin, Outputs) {
  if (std::getenv("ZARN_PIN_PRINT")) {
    print_pinned();
    GTEST_SKIP() << "printed the pinned values";
  }
  ASSERT_EQ(pinned().size(), cases().size());
  for (std::size_t k = 0; k < cases().size(); ++k) {
    const Case &c = cases()[k];
    const Pinned &want = pinned()[k];
    SCOPED_TRACE(c.name);
    ASSERT_STREQ(want.name, c.name);
    const Outcome o = solve(c.make());
    EXPECT_EQ(o.ifl, want.ifl);
    EXPECT_EQ(o.nact, want.nact);
    EXPECT_EQ(o.icyc, want.icyc);
    EXPECT_EQ(o.itot, want.itot);
    EXPECT_EQ(o.npt, want.npt);
    EXPECT_EQ(o.nfix, want.nfix);
    EXPECT_TRUE(same_bits(o.rqL1n, want.rqL1n))
        << o.rqL1n << " against " << want.rqL1n;
    ASSERT_EQ(o.x.size(), want.x.size());
    for (std::size_t j = 0; j < o.x.size(); ++j)
      EXPECT_TRUE(same_bits(o.x[j], want.x[j]))
          << "x[" << j << "] = " << o.x[j] << " against " << want.x[j];
    EXPECT_EQ(fnv(o.res), want.res_hash) << "residuals differ";
    EXPECT_EQ(fnv(o.ix), want.ix_hash) << "index array differs";
    EXPECT_EQ(fnv(o.path), want.path_hash) << "path store differs";
  }
}

// The pinned cases must cover what they are meant to: every status the
// cases aim at and both kinds of path.
TEST(Pin, CasesCoverTheirPurpose) {
  for (const Case &c : cases()) {
    const Outcome o = solve(c.make());
    const std::string name = c.name;
    SCOPED_TRACE(name);
    if (name == "infeasible") {
      EXPECT_EQ(o.ifl, 2);
    } else if (name == "integer_ties") {
      // heavily degenerate: the iteration may run into its limit
      EXPECT_TRUE(o.ifl == 1 || o.ifl == 3) << o.ifl;
    } else {
      EXPECT_EQ(o.ifl, 1);
    }
    if (name.find("path") != std::string::npos) {
      EXPECT_GT(o.npt, 5);
    }
  }
}

}  // namespace
