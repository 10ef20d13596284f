// Lam and tau paths end to end: every stored column checked against the LP
// optimum at the parameters stored in it, the parameters monotone along
// the path, the stored sums and counts recomputed from the stored x, and
// the end of the path as the path step defines it.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "checks.h"
#include "problems.h"
#include "support/call.h"
#include "support/draws.h"
#include "support/lp_oracle.h"

namespace {

using namespace solver_test;
using namespace zarn_test;
using zarn_test::LpStatus;

// Rank of a set of vectors (Gaussian elimination, relative pivot test).
int rank_of(std::vector<std::vector<double>> rows) {
  int rank = 0;
  const int n = rows.empty() ? 0 : static_cast<int>(rows[0].size());
  double scale = 0.0;
  for (const auto &r : rows)
    for (double v : r) scale = std::max(scale, std::fabs(v));
  for (int c = 0; c < n && rank < static_cast<int>(rows.size()); ++c) {
    int piv = rank;
    for (int i = rank; i < static_cast<int>(rows.size()); ++i)
      if (std::fabs(rows[i][c]) > std::fabs(rows[piv][c])) piv = i;
    if (std::fabs(rows[piv][c]) <= 1e-10 * scale) continue;
    std::swap(rows[piv], rows[rank]);
    for (int i = rank + 1; i < static_cast<int>(rows.size()); ++i) {
      const double l = rows[i][c] / rows[rank][c];
      for (int k = c; k < n; ++k) rows[i][k] -= l * rows[rank][k];
    }
    ++rank;
  }
  return rank;
}

// The count of a point, checked from x: the active rows are a largest
// independent set among the rows with zero residual, and the count takes
// the fidelity, equality and later inequality rows among them.  When the
// zero rows are independent they are all active and the count is exact;
// otherwise it lies between rank - (zero rows that do not count) and the
// number of zero rows that count.
void expect_count(const Problem &pb, const std::vector<double> &x, double lam, double stored,
                  const std::string &where) {
  int counted = 0, uncounted = 0;
  std::vector<std::vector<double>> zero_rows;
  for (int i = 0; i < pb.m(); ++i) {
    if (std::fabs(pb.residual(i + 1, x, lam)) > 1e-9 * std::max(1.0, pb.row_scale(i + 1, x, lam)))
      continue;
    const bool pen = i >= pb.nrq && i < pb.nrq + pb.nl1;
    const bool skipped =
        i >= pb.nrq + pb.nl1 + pb.neqc && i < pb.nrq + pb.nl1 + pb.neqc + pb.nskip;
    (pen || skipped ? uncounted : counted) += 1;
    std::vector<double> a(pb.e.begin() + i * pb.ld(), pb.e.begin() + i * pb.ld() + pb.nvars);
    if (pen)
      for (double &v : a) v *= lam;
    zero_rows.push_back(a);
  }
  const int rank = rank_of(zero_rows);
  if (rank == counted + uncounted) {
    EXPECT_EQ(stored, counted) << where;
  } else {
    EXPECT_GE(stored, rank - uncounted) << where;
    EXPECT_LE(stored, counted) << where;
  }
}

void expect_e_restored(const Problem &pb, const Call &out, const std::string &name) {
  for (size_t q = 0; q < pb.e.size(); ++q)
    ASSERT_NEAR(out.e[q], pb.e[q], 1e-12 * std::fabs(pb.e[q])) << name << " entry " << q;
}

struct LamPathCase {
  std::string name;
  std::function<Problem()> make;
  double tau, lam0;
  int nfixmx = 100000;
};

TEST(SolverLamPath, EveryColumnOptimalAndTheEndAsDefined) {
  const std::vector<LamPathCase> cases = {
      {"penalised spline", [] { return penalised_spline(81, 60, 6); }, 0.5, 50.0},
      {"penalised spline tau 0.2", [] { return penalised_spline(82, 50, 5); }, 0.2, 10.0},
      {"monotone penalised spline + start value",
       [] { return monotone_spline(83, 60, 6, true, true); }, 0.5, 20.0},
      {"penalised spline nfixmx 6", [] { return penalised_spline(84, 60, 6); }, 0.5, 50.0, 6},
  };
  for (const LamPathCase &c : cases) {
    const Problem pb = c.make();
    Settings o = zarn_test::lam_path(c.tau, c.lam0, 400);
    o.nfixmx = c.nfixmx;
    reseed(1);
    const Call out = solve(pb, o);
    ASSERT_TRUE(out.ifl == 1 || out.ifl == 3) << c.name << ": ifl " << out.ifl;
    ASSERT_GE(out.npt, 3) << c.name;
    ASSERT_LT(out.npt, o.nptmx) << c.name;
    EXPECT_EQ(out.path_at(2, 1), c.lam0) << c.name;
    for (int col = 1; col <= out.npt; ++col) {
      EXPECT_EQ(out.path_at(1, col), c.tau) << c.name << " column " << col;
      if (col > 1) {
        EXPECT_LT(out.path_at(2, col), out.path_at(2, col - 1)) << c.name << " column " << col;
      }
      expect_optimal_at(pb, out, col, c.name);
      if (col == out.npt) continue;
      const std::vector<double> x = out.path_x(col);
      EXPECT_TRUE(out.path_at(3, col) == 1.0 || out.path_at(3, col) == 3.0) << c.name << " column " << col;
      EXPECT_NEAR(out.path_at(4, col), fidelity_sum(pb, x, c.tau), 1e-9 * (1 + out.path_at(4, col)))
          << c.name << " column " << col;
      EXPECT_NEAR(out.path_at(5, col), penalty_sum_unscaled(pb, x), 1e-9 * (1 + out.path_at(5, col)))
          << c.name << " column " << col;
      expect_count(pb, x, out.path_at(2, col), out.path_at(6, col), c.name + " column " + std::to_string(col));
      if (col < out.npt - 1) {
        EXPECT_LT(out.path_at(6, col), c.nfixmx) << c.name << ": the path ends at the first count "
                                           << "reaching nfixmx";
      }
    }
    // The end column repeats the last point at the lower end.
    const int last = out.npt;
    for (int row = 3; row <= pb.nvars + 6; ++row)
      EXPECT_EQ(out.path_at(row, last), out.path_at(row, last - 1)) << c.name << " end row " << row;
    if (c.nfixmx < 100000) {
      EXPECT_GE(out.path_at(6, last - 1), c.nfixmx) << c.name;
      EXPECT_GT(out.path_at(2, last), o.eps) << c.name;
    } else {
      EXPECT_EQ(out.path_at(2, last), o.eps) << c.name;
    }
    EXPECT_EQ(out.path_at(3, last), out.ifl) << c.name;
    expect_e_restored(pb, out, c.name);
  }
}

struct TauPathCase {
  std::string name;
  std::function<Problem()> make;
  double lam;
};

TEST(SolverTauPath, EveryColumnOptimalAndTheEndsAsDefined) {
  const std::vector<TauPathCase> cases = {
      {"qr 30x2", [] { return quantile_regression(91, 30, 2); }, 1.0},
      {"qr 40x3", [] { return quantile_regression(92, 40, 3); }, 1.0},
      {"penalised spline", [] { return penalised_spline(93, 40, 4); }, 2.0},
      {"monotone spline", [] { return monotone_spline(94, 40, 4, false, false); }, 1.0},
      // No penalty rows and lam 0: the stored penalty sums are 0.
      {"qr 30x2 lam 0", [] { return quantile_regression(97, 30, 2); }, 0.0},
  };
  for (const TauPathCase &c : cases) {
    const Problem pb = c.make();
    Settings o;
    o.tau = -1.0;
    o.tau0 = 0.0;
    o.lam = c.lam;
    o.eps = 1e-6;
    // tau steps 1e-7 amag past each breakpoint: well above the tolerance of
    // the optimality test, so the solve past a breakpoint leaves its vertex.
    o.pexp = 0.0;
    o.nptmx = 600;
    reseed(1);
    const Call out = solve(pb, o);
    ASSERT_TRUE(out.ifl == 1 || out.ifl == 3) << c.name << ": ifl " << out.ifl;
    ASSERT_GE(out.npt, 3) << c.name;
    ASSERT_LT(out.npt, o.nptmx) << c.name;
    const int last = out.npt;
    for (int col = 1; col <= last; ++col) {
      EXPECT_EQ(out.path_at(2, col), c.lam) << c.name << " column " << col;
      // A tau breakpoint equal to the tau of the point is accepted, so
      // neighbours may share their tau; the path as a whole moves up.
      if (col > 1) {
        EXPECT_GE(out.path_at(1, col), out.path_at(1, col - 1)) << c.name << " column " << col;
      }
      if (col > 2) {
        EXPECT_GT(out.path_at(1, col), out.path_at(1, col - 2)) << c.name << " column " << col;
      }
      expect_optimal_at(pb, out, col, c.name);
      if (col == 1 || col == last) continue;
      const std::vector<double> x = out.path_x(col);
      const double tau = out.path_at(1, col);
      EXPECT_NEAR(out.path_at(4, col), fidelity_sum(pb, x, tau), 1e-9 * (1 + out.path_at(4, col)))
          << c.name << " column " << col;
      EXPECT_NEAR(out.path_at(5, col), penalty_sum_unscaled(pb, x), 1e-9 * (1 + out.path_at(5, col)))
          << c.name << " column " << col;
      expect_count(pb, x, c.lam, out.path_at(6, col), c.name + " column " + std::to_string(col));
    }
    // Both ends: tau = 0 in column 1, tau = 1 in the last, zero sums and
    // count 2; column 1 keeps its status and x, the last repeats the x of
    // the point before it.
    EXPECT_EQ(out.path_at(1, 1), 0.0) << c.name;
    EXPECT_EQ(out.path_at(1, last), 1.0) << c.name;
    for (int col : {1, last}) {
      EXPECT_EQ(out.path_at(4, col), 0.0) << c.name;
      EXPECT_EQ(out.path_at(5, col), 0.0) << c.name;
      EXPECT_EQ(out.path_at(6, col), 2.0) << c.name;
    }
    EXPECT_TRUE(out.path_at(3, 1) == 1.0 || out.path_at(3, 1) == 3.0) << c.name;
    EXPECT_EQ(out.path_at(3, last), out.path_at(3, last - 1)) << c.name;
    EXPECT_EQ(out.path_x(last), out.path_x(last - 1)) << c.name;
    expect_e_restored(pb, out, c.name);
  }
}

// Random small problems along both paths: every stored column optimal at
// its parameters.  At most nvars penalty rows, so that the zero penalty
// rows at x = 0 stay independent (see the disabled test below for what
// happens otherwise).
TEST(SolverPaths, RandomSmallProblemsEveryColumnOptimal) {
  std::mt19937 gen(4242);
  auto pick = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(gen); };
  std::normal_distribution<double> normal(0.0, 1.0);
  int runs = 0, columns = 0;
  for (int t = 0; t < 300; ++t) {
    Problem pb;
    pb.name = "random path problem " + std::to_string(t);
    pb.nvars = pick(1, 4);
    pb.nrq = pick(pb.nvars + 2, 20);
    pb.nl1 = pick(0, pb.nvars);
    pb.neqc = pick(0, 1);
    pb.niqc = pick(0, 2);
    for (int i = 0; i < pb.m(); ++i) {
      std::vector<double> a(pb.nvars);
      for (double &v : a) v = normal(gen);
      const bool pen = i >= pb.nrq && i < pb.nrq + pb.nl1;
      pb.add_row(a, pen ? 0.0 : normal(gen));
    }
    if (zarn_test::solve_lp(lp_of(pb, 0.5, 1.0)).status != LpStatus::optimal) continue;
    const bool lam_moves = t % 2 == 0 && pb.nl1 > 0;
    Settings o;
    o.nptmx = 500;
    if (lam_moves) {
      o = zarn_test::lam_path(0.5, 30.0, 500);
    } else {
      o.tau = -1.0;
      o.tau0 = 0.0;
      o.lam = 1.0;
      o.eps = 1e-6;
      o.pexp = 0.0;
    }
    reseed(t + 1);
    const Call out = solve(pb, o);
    ++runs;
    ASSERT_TRUE(out.ifl == 1 || out.ifl == 3) << pb.name << ": ifl " << out.ifl;
    for (int col = 1; col <= out.npt; ++col, ++columns) expect_optimal_at(pb, out, col, pb.name);
    expect_e_restored(pb, out, pb.name);
  }
  EXPECT_GT(runs, 250);
  EXPECT_GT(columns, 1000);
}

// More zero rows than the active set holds: at x = 0 all three penalty rows
// of this one-unknown problem have zero residual, one is active, and the two
// others enter the gradient with the side of the sign bit of their zero
// residual (the row scale, and so the threshold, is 0).  The breakpoints
// computed from the one active row miss the point where x leaves 0 (LP:
// x = 1.3094 for lam below about 0.4); the path must not end there with
// x = 0 at lamlo, and every column must be optimal at its lam.
TEST(SolverPaths, DegenerateZeroPenaltyRowsDoNotEndTheLamPathEarly) {
  Problem pb{.name = "one unknown, three penalty rows", .nrq = 7, .nl1 = 3, .nvars = 1};
  const double rows[10][2] = {{0.048403790288702633, -0.58610151771676433},
                              {0.87676795698245247, 2.0404206403743461},
                              {0.4542553446980277, -0.81758732696075698},
                              {-0.61812501461000546, -0.80936386083160827},
                              {-0.5662239675705304, 0.28262271734318728},
                              {-0.020126214499073033, 1.0086030392863419},
                              {0.79617168859941356, 1.4266547123572939},
                              {-1.012844164741493, 0},
                              {-0.55737558922525832, 0},
                              {-2.2137601306955403, 0}};
  for (const auto &r : rows) pb.add_row({r[0]}, r[1]);
  const Settings o = zarn_test::lam_path(0.5, 30.0, 100);
  reseed(1);
  const Call out = solve(pb, o);
  ASSERT_EQ(out.ifl, 1);
  for (int col = 1; col <= out.npt; ++col) expect_optimal_at(pb, out, col, pb.name);
  EXPECT_GT(std::fabs(out.path_x(out.npt)[0]), 1.0) << "x has left 0 by the end";
}

TEST(SolverPaths, FullStoreEndsWithSix) {
  const Problem pb = penalised_spline(95, 40, 5);
  for (bool lam_moves : {true, false}) {
    Settings o;
    o.tau = lam_moves ? 0.5 : -1.0;
    o.lam = lam_moves ? -1.0 : 1.0;
    o.lam0 = 20.0;
    o.tau0 = 0.0;
    o.nptmx = 3;
    o.pexp = -2.0;
    reseed(1);
    const Call out = solve(pb, o);
    EXPECT_EQ(out.ifl, 6) << (lam_moves ? "lam" : "tau");
    EXPECT_EQ(out.npt, 3) << (lam_moves ? "lam" : "tau");
    expect_e_restored(pb, out, lam_moves ? "lam" : "tau");
  }
}

TEST(SolverPaths, BothMovingGivesSeven) {
  const Problem pb = quantile_regression(96, 10, 2);
  Settings o;
  o.tau = -1.0;
  o.lam = -1.0;
  o.tau0 = 0.25;
  o.lam0 = 4.0;
  const Call out = solve(pb, o);
  EXPECT_EQ(out.ifl, 7);
  EXPECT_EQ(out.npt, 1);
  EXPECT_EQ(out.path_at(1, 1), 0.25);
  EXPECT_EQ(out.path_at(2, 1), 4.0);
  EXPECT_EQ(out.nfix, kIntMark) << "nothing else is written";
  EXPECT_EQ(out.itot, kIntMark) << "nothing else is written";
}

}  // namespace
