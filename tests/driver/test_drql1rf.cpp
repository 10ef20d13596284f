// Residuals and objective of a given point.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "zarn99.h"

namespace {

struct Eval {
  int icomp = 1, nrq = 0, nl1 = 0, nrow = 0, nvars = 1, lde = 1;
  std::vector<double> e, x, f;
  double tau = 0.5;
  double rqL1n = 55.5;
  std::vector<double> res;

  void run() {
    res.resize(std::max<size_t>(f.size(), 1), 55.5);
    drql1rf_(&icomp, &nrq, &nl1, &nrow, &nvars, nullptr, e.data(), &lde,
             x.data(), f.data(), &rqL1n, res.data(), nullptr, nullptr, nullptr,
             nullptr, nullptr, &tau);
  }
};

TEST(Drql1rf, IcompZeroWritesNothing) {
  Eval v;
  v.icomp = 0;
  v.nrow = 2;
  v.e = {1, 1};
  v.x = {1};
  v.f = {3, 4};
  v.run();
  EXPECT_EQ(v.rqL1n, 55.5);
  EXPECT_EQ(v.res, (std::vector<double>{55.5, 55.5}));
}

TEST(Drql1rf, NoRowsGivesZeroObjective) {
  Eval v;
  v.nrq = 2;
  v.nrow = 0;
  v.e = {1};
  v.x = {1};
  v.f = {3};
  v.run();
  EXPECT_EQ(v.rqL1n, 0.0);
  EXPECT_EQ(v.res[0], 55.5);
}

TEST(Drql1rf, QuantileWeightsAndBlocks) {
  // Rows: fidelity r = -2, fidelity r = 2, penalty r = -3, equality r = 5.
  // tau 0.25: 2*tau*2 + 2*(1-tau)*2 + 3 = 1 + 3 + 3; the last row adds 0.
  Eval v;
  v.nrq = 2;
  v.nl1 = 1;
  v.nrow = 4;
  v.nvars = 2;
  v.lde = 3;
  v.e = {1, 0, 1000, 0, 1, 1000, 1, 1, 1000, 2, 0, 1000};
  v.x = {1, 3};
  v.f = {3, 1, 7, -3};
  v.tau = 0.25;
  v.run();
  EXPECT_EQ(v.res, (std::vector<double>{-2, 2, -3, 5}));
  EXPECT_DOUBLE_EQ(v.rqL1n, 7.0);
  // Fewer rows than fidelity and penalty rows: only those are summed.
  v.nrow = 1;
  v.run();
  EXPECT_DOUBLE_EQ(v.rqL1n, 1.0);
}

TEST(Drql1rf, ZeroResidualAddsNothing) {
  // A residual that is exactly zero adds nothing whatever tau, however its
  // factors are signed.  (A -0 residual cannot arise here: the dot product
  // starts from +0, and +0 - f(i) is never -0, so the sign-bit weight of -0
  // only ever multiplies a zero.)
  for (double tau : {0.0, 0.9, 1.0}) {
    for (double xv : {0.0, -0.0}) {
      Eval v;
      v.nrq = 1;
      v.nl1 = 1;
      v.nrow = 2;
      v.e = {1, -1};
      v.x = {xv};
      v.f = {0.0, -0.0};
      v.tau = tau;
      v.run();
      EXPECT_EQ(v.res[0], 0.0) << "tau " << tau;
      EXPECT_EQ(v.res[1], 0.0) << "tau " << tau;
      EXPECT_EQ(v.rqL1n, 0.0) << "tau " << tau;
      EXPECT_FALSE(std::signbit(v.rqL1n)) << "tau " << tau;
    }
  }
}

}  // namespace
