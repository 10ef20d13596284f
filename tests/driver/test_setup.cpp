// Set-up (sizes, workspace layout, scaling, row measures) and fresh start.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "problems.h"
#include "zarn99.h"

namespace {

using driver_test::kIntMark;
using driver_test::kMark;
using driver_test::Problem;

// Block sizes of a problem without its rows.
Problem blocks(int nrq, int nl1, int neqc, int niqc, int nvars, int lde) {
  return {.nrq = nrq, .nl1 = nl1, .neqc = neqc, .niqc = niqc, .nvars = nvars,
          .lde = lde};
}

struct SetupCall : Problem {
  explicit SetupCall(const Problem &s) : Problem(s) {}

  double lam = 1.0;
  int id = kIntMark, ig1 = kIntMark, ig2 = kIntMark, idir = kIntMark,
      irate = kIntMark, ir = kIntMark, iwork = kIntMark, iz = kIntMark,
      icyc = kIntMark, ifl = 0;
  double amag = kMark, cgmag = kMark;

  // e: lde x m columns of the problem, placed after `guard` marker columns
  // in one buffer, so that writes before e can be seen.
  void run(std::vector<double> &buffer, int guard) {
    drql1sup_(&nrq, &nl1, &neqc, &niqc, &nvars, &id, &ig1, &ig2, &idir,
              &irate, &ir, &iwork, &iz, &icyc, &ifl,
              buffer.data() + static_cast<long>(guard) * lde, &lde, &amag,
              &cgmag, &lam);
  }
};

// Start indices from the block lengths: g1, g2, dir (n), rate (m), d (n),
// r ((n+1)(n+2)/2), z (n*n), work.
struct Starts {
  int g1, g2, dir, rate, d, r, z, work;
};
Starts expected_starts(int n, int m) {
  Starts s{};
  s.g1 = 1;
  s.g2 = s.g1 + n;
  s.dir = s.g2 + n;
  s.rate = s.dir + n;
  s.d = s.rate + m;
  s.r = s.d + n;
  s.z = s.r + (n + 1) * (n + 2) / 2;
  s.work = s.z + n * n;
  return s;
}

void expect_starts(const SetupCall &s, const Starts &w) {
  EXPECT_EQ(s.ig1, w.g1);
  EXPECT_EQ(s.ig2, w.g2);
  EXPECT_EQ(s.idir, w.dir);
  EXPECT_EQ(s.irate, w.rate);
  EXPECT_EQ(s.id, w.d);
  EXPECT_EQ(s.ir, w.r);
  EXPECT_EQ(s.iz, w.z);
  EXPECT_EQ(s.iwork, w.work);
}

TEST(Setup, WorkspaceStartsSmall) {
  SetupCall s({.nrq = 3, .niqc = 2, .nvars = 2, .lde = 2});
  std::vector<double> e = {1, 0, 0, 1, 1, 1, 2, 0, 0, 3};
  s.run(e, 0);
  ASSERT_EQ(s.ifl, 2);
  EXPECT_EQ(s.icyc, -1);
  // The documented layout for nvars = 2, m = 5.
  expect_starts(s, Starts{1, 3, 5, 7, 12, 14, 20, 24});
  EXPECT_EQ(s.amag, 2.0);
  EXPECT_EQ(s.cgmag, 3.0);
}

TEST(Setup, WorkspaceStartsLarger) {
  SetupCall s({.nrq = 20, .nl1 = 5, .neqc = 3, .niqc = 9, .nvars = 7, .lde = 7});
  const int m = 37;
  std::vector<double> e(static_cast<size_t>(s.lde) * m, 1.0);
  s.run(e, 0);
  ASSERT_EQ(s.ifl, 2);
  expect_starts(s, expected_starts(7, m));
  EXPECT_EQ(s.iwork, 1 + 4 * 7 + m + 36 + 49);
}

TEST(Setup, EachSizeRuleAloneRejects) {
  struct Case {
    std::string name;
    Problem sizes;
  };
  // The base (nrq 2, nl1 1, neqc 1, niqc 1, nvars 2, lde 2) is valid.
  const std::vector<Case> cases = {
      {"nvars_zero", blocks(2, 1, 1, 1, 0, 2)},
      {"neqc_negative", blocks(2, 1, -1, 1, 2, 2)},
      {"niqc_negative", blocks(2, 1, 1, -1, 2, 2)},
      {"nrq_plus_nl1_negative", blocks(-2, 1, 1, 1, 2, 2)},
      {"m_below_nvars", blocks(1, 0, 0, 0, 2, 2)},
      {"lde_below_nvars", blocks(2, 1, 1, 1, 2, 1)},
      {"valid_base", blocks(2, 1, 1, 1, 2, 2)}};
  for (const Case &c : cases) {
    SetupCall s(c.sizes);
    s.lam = 3.0;
    std::vector<double> e(20, 1.0);
    const std::vector<double> before = e;
    s.run(e, 0);
    if (c.name == "valid_base") {
      EXPECT_EQ(s.ifl, 2) << c.name;
      continue;
    }
    EXPECT_EQ(s.ifl, 5) << c.name;
    // Nothing else written.
    EXPECT_EQ(e, before) << c.name;
    for (int v : {s.id, s.ig1, s.ig2, s.idir, s.irate, s.ir, s.iwork, s.iz,
                  s.icyc}) {
      EXPECT_EQ(v, kIntMark) << c.name;
    }
    EXPECT_EQ(s.amag, kMark) << c.name;
    EXPECT_EQ(s.cgmag, kMark) << c.name;
  }
}

TEST(Setup, NegativeNrqPassesAndTouchesNoColumnBeforeE) {
  // nrq = -1, nl1 = 1: the sum is 0, so there is no fidelity or penalty
  // column; the formal penalty column 0 lies before e and must stay as is.
  SetupCall s({.nrq = -1, .nl1 = 1, .neqc = 1, .niqc = 1, .nvars = 2, .lde = 2});
  s.lam = 3.0;
  const int guard = 2;
  std::vector<double> buffer = {-9, -9, -9, -9, /* e: */ 1, 2, 0, -4};
  s.run(buffer, guard);
  EXPECT_EQ(s.ifl, 2);
  EXPECT_EQ(buffer, (std::vector<double>{-9, -9, -9, -9, 1, 2, 0, -4}));
  EXPECT_EQ(s.amag, 0.0);
  EXPECT_EQ(s.cgmag, 4.0);
  expect_starts(s, expected_starts(2, 2));
}

TEST(Setup, NegativeNrqScalesOnlyExistingPenaltyColumns) {
  // nrq = -1, nl1 = 2: penalty columns 0 and 1; only column 1 exists.
  SetupCall s({.nrq = -1, .nl1 = 2, .niqc = 1, .nvars = 2, .lde = 2});
  s.lam = 3.0;
  std::vector<double> buffer = {-9, -9, /* e: */ 1, 2, 0, 5};
  s.run(buffer, 1);
  EXPECT_EQ(s.ifl, 2);
  EXPECT_EQ(buffer, (std::vector<double>{-9, -9, 3, 6, 0, 5}));
  EXPECT_EQ(s.amag, 9.0);
  EXPECT_EQ(s.cgmag, 5.0);
}

TEST(Setup, ZeroFidelityRowRejectedDespiteEntryBelowNvars) {
  // lde 3, nvars 2: column 2's first two entries are 0, its third is not.
  SetupCall s({.nrq = 3, .neqc = 1, .nvars = 2, .lde = 3});
  std::vector<double> e = {4, 1, 0, 0, 0, 7, 1, 1, 0, 1, 0, 0};
  s.run(e, 0);
  EXPECT_EQ(s.ifl, 5);
  // The start indices were written; amag holds the value reached so far;
  // icyc keeps its value.
  expect_starts(s, expected_starts(2, 4));
  EXPECT_EQ(s.amag, 5.0);
  EXPECT_EQ(s.cgmag, 0.0);
  EXPECT_EQ(s.icyc, kIntMark);
}

TEST(Setup, ZeroConstraintRowRejected) {
  SetupCall s({.nrq = 1, .niqc = 2, .nvars = 2, .lde = 2});
  std::vector<double> e = {1, 1, 0, -3, 0, 0};
  s.run(e, 0);
  EXPECT_EQ(s.ifl, 5);
  EXPECT_EQ(s.amag, 2.0);
  EXPECT_EQ(s.cgmag, 3.0);
}

TEST(Setup, ScalingOfPenaltyColumns) {
  // lde 3 > nvars 2: the scaling covers the whole column, the measure only
  // the first nvars entries.  ifl = 2 on entry leaves e alone; ifl = 0
  // scales once more.
  SetupCall s({.nrq = 1, .nl1 = 2, .niqc = 1, .nvars = 2, .lde = 3});
  s.lam = 0.5;
  std::vector<double> e = {1, 1, 100, 2, -6, 8, 4, 4, 16, 1, 0, 50};
  s.run(e, 0);
  ASSERT_EQ(s.ifl, 2);
  EXPECT_EQ(e, (std::vector<double>{1, 1, 100, 1, -3, 4, 2, 2, 8, 1, 0, 50}));
  EXPECT_EQ(s.amag, 4.0);
  EXPECT_EQ(s.cgmag, 1.0);

  s.ifl = 2;  // a further stage of the same problem
  s.run(e, 0);
  EXPECT_EQ(s.ifl, 2);
  EXPECT_EQ(e, (std::vector<double>{1, 1, 100, 1, -3, 4, 2, 2, 8, 1, 0, 50}));

  s.ifl = 0;  // a new problem: scaled again
  s.run(e, 0);
  EXPECT_EQ(e,
            (std::vector<double>{1, 1, 100, 0.5, -1.5, 2, 1, 1, 4, 1, 0, 50}));
  EXPECT_EQ(s.amag, 2.0);
}

TEST(Setup, ZeroLamWithPenaltyRowRejects) {
  SetupCall s({.nrq = 1, .nl1 = 1, .nvars = 1, .lde = 1});
  s.lam = 0.0;
  std::vector<double> e = {1, 2};
  s.run(e, 0);
  EXPECT_EQ(s.ifl, 5);
}

// ---- Fresh start ----------------------------------------------------------

struct Fresh {
  int nzero = kIntMark, idrop = kIntMark, nact = kIntMark;
  int nrqnl1 = 2, neqc = 1, niqc = 1, nvars = 2, lde = 3, ifl = 2;
  std::vector<double> e = {1, 2, 99, -1, 0.5, 99, 3, 0, 99, 0, 0, 99};
  std::vector<double> x = {2, -4};
  std::vector<double> f = {1, -1, 0.5, 7};
  std::vector<double> res = std::vector<double>(4, kMark);
  std::vector<double> rate = std::vector<double>(4, kMark);
  std::vector<int> ix = std::vector<int>(4, kIntMark);
  double alpha = kMark, par = 0.5;

  void run() {
    dnewpen_(&nzero, &idrop, &nact, &nrqnl1, &neqc, &niqc, &nvars, &ifl,
             e.data(), &lde, x.data(), f.data(), res.data(), rate.data(),
             &alpha, &par, ix.data());
  }
};

TEST(FreshStart, StartsFromCurrentPoint) {
  Fresh s;
  s.run();
  EXPECT_EQ(s.ifl, 0);
  EXPECT_EQ(s.nact, 0);
  EXPECT_EQ(s.idrop, 0);
  EXPECT_EQ(s.nzero, 0);
  EXPECT_EQ(s.alpha, 0.0);
  EXPECT_EQ(s.par, 0.0625);
  // Residuals over the first nvars entries only (the 99s stay out).
  for (int i = 0; i < 4; ++i) {
    const double r = s.e[3 * i] * s.x[0] + s.e[3 * i + 1] * s.x[1] - s.f[i];
    EXPECT_DOUBLE_EQ(s.res[i], r) << "row " << i + 1;
    EXPECT_EQ(s.rate[i], 0.0);
    EXPECT_EQ(s.ix[i], i + 1);
  }
}

TEST(FreshStart, NoOpUnlessSetupAccepted) {
  for (int ifl : {0, 1, 5, 7}) {
    Fresh s;
    s.ifl = ifl;
    s.run();
    EXPECT_EQ(s.ifl, ifl);
    EXPECT_EQ(s.par, 0.5);
    EXPECT_EQ(s.nact, kIntMark);
    EXPECT_EQ(s.nzero, kIntMark);
    EXPECT_EQ(s.idrop, kIntMark);
    EXPECT_EQ(s.alpha, kMark);
    EXPECT_EQ(s.res, std::vector<double>(4, kMark));
    EXPECT_EQ(s.rate, std::vector<double>(4, kMark));
    EXPECT_EQ(s.ix, std::vector<int>(4, kIntMark));
  }
}

}  // namespace
