// The warm path (row 3 of the store's first column -1 on entry): once a
// point needed a smaller penalty parameter than its first stage's, later
// points start at the parameter their predecessor ended with, and a walk
// that stands still asks the vertex program at once.  It must find the
// default path's breakpoints, and each of its points must hold on its whole
// interval (GLPK's optimum inside it); a path run in chunks that pass the
// carried parameter on gives the single call's columns; and any other entry
// in that row, or a path that never needs a second stage, leaves the
// default walk as it is.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "checks.h"
#include "curves.h"
#include "support/call.h"
#include "support/draws.h"

namespace {

using namespace solver_test;
using namespace zarn_test;

constexpr double kWarm = -1.0;

// pb solved with s from zeroed arrays, row 3 of the first column `code`.
Call solve_coded(const Problem &pb, const Settings &s, double code, unsigned seed) {
  Call c(pb, s);
  c.size_buffers(0.0, 0);
  c.path[2] = code;
  reseed(static_cast<int>(seed));
  c.run();
  return c;
}

// lam from 2n down (every penalty row at zero there), or tau across [0, 1].
Settings path_settings(bool lam_moves, int n) {
  Settings o = lam_path(0.3, 2.0 * n, 2000);
  if (!lam_moves) {
    o.tau = -1.0;
    o.lam = 0.2;
    o.tau0 = 0.0;
    o.eps = 1e-6;
  }
  o.maxit = 100000;
  return o;
}

TEST(WarmPath, SameBreakpointsAndEveryIntervalHolds) {
  struct Case {
    Curve curve;
    int n;
  };
  const std::vector<Case> cases = {
      {{"increasing", 1, 4, false, false}, 30},
      {{"decreasing", 2, 14, false, false}, 200},
      {{"decreasing concave", 1, 15, false, false}, 150},
      {{"increasing concave", 2, 6, false, false}, 120},
      {{"decreasing convex", 2, 5, false, false}, 80},
      {{"convex", 1, 3, true, false}, 60},
      {{"concave", 1, 12, true, false}, 150},
      {{"convex", 2, 7, false, true}, 40},
      {{"periodic", 2, 8, false, false}, 60},
      {{"decreasing", 1, 9, true, true}, 100},
  };
  long long default_iterations = 0, warm_iterations = 0;
  for (const Case &c : cases) {
    const Problem pb = curve(c.curve, c.n);
    for (bool lam_moves : {true, false}) {
      const std::string name = pb.name + " n " + std::to_string(c.n) +
                               (lam_moves ? " lam path" : " tau path");
      const Settings o = path_settings(lam_moves, c.n);
      const Call base = solve_coded(pb, o, std::nan(""), c.curve.seed);
      const Call warm = solve_coded(pb, o, kWarm, c.curve.seed);
      ASSERT_EQ(warm.ifl, 1) << name;
      default_iterations += base.itot;
      warm_iterations += warm.itot;
      const int row = lam_moves ? 2 : 1;
      const int upto = base.ifl == 1 ? base.npt : base.npt - 1;
      if (!c.curve.ties) {
        // The optimum is unique between breakpoints: the same breakpoints,
        // whichever walk reaches them.
        ASSERT_EQ(base.ifl, 1) << name;
        ASSERT_EQ(warm.npt, base.npt) << name;
        for (int k = 1; k <= base.npt; ++k) {
          const double a = base.path_at(row, k), b = warm.path_at(row, k);
          EXPECT_NEAR(b, a, 1e-9 * std::max(1.0, std::fabs(a))) << name << " column " << k;
        }
      } else {
        // With ties a parameter may have several optima, and a walk may
        // pass through another one (the default tau path of one case even
        // ends with code 2): inside each interval of the default path, as
        // far as it went, the warm path's point there has the same value.
        for (int k = 1; k < upto; ++k) {
          const double t = 0.5 * (base.path_at(row, k) + base.path_at(row, k + 1));
          int j = 1;
          while (j + 1 < warm.npt &&
                 (lam_moves ? warm.path_at(row, j + 1) >= t : warm.path_at(row, j + 1) <= t))
            ++j;
          const double tau = lam_moves ? base.path_at(1, k) : t;
          const double lam = lam_moves ? t : base.path_at(2, k);
          const auto lpp = lp_of(pb, tau, lam);
          const double want = objective_at(lpp, base.path_x(k).data());
          EXPECT_NEAR(objective_at(lpp, warm.path_x(j).data()), want,
                      1e-9 * std::max(1.0, std::fabs(want)))
              << name << " at " << t;
        }
      }
      expect_intervals_hold(pb, warm, lam_moves, name + " (warm)");
    }
  }
  // The setting takes hold on these problems: their shape rows bind.
  EXPECT_LT(2 * warm_iterations, default_iterations)
      << "warm " << warm_iterations << " default " << default_iterations;
}

// Chunks of 2..8 columns, each call passing on the breakpoint (row 2),
// the warm code (row 3) and the parameter the last call left in row 4 of
// its last, begun column, give the single warm call's columns to the bit.
TEST(WarmPath, ChunkedPathEqualsTheSingleCall) {
  // The shape rows bind from lam 0.86 on: the last points carry.
  const Problem pb = curve({"increasing", 2, 2, false, false}, 300);
  const Settings o = path_settings(true, 300);
  const Call whole = solve_coded(pb, o, kWarm, 11);
  ASSERT_GT(whole.npt, 10);
  ASSERT_EQ(whole.ifl, 1);
  const int nrow = pb.nvars + 6;
  bool carried = false;  // some chunk boundary falls where the parameter is carried
  for (int chunk = 2; chunk <= 8; ++chunk) {
    reseed(11);
    const Chunked got = run_in_chunks(pb, o, chunk, kWarm, 2000);
    carried = carried || got.carried;
    expect_same_columns(got, whole, nrow, "chunks of " + std::to_string(chunk));
  }
  EXPECT_TRUE(carried);
}

// Only the code itself asks for the warm path: a store whose first column
// holds anything else in row 3 (a NaN, an old status, a mark) gives the
// default walk, bit for bit; and a fixed solve ignores the code.
TEST(WarmPath, OtherEntriesKeepTheDefaultWalk) {
  const Problem pb = curve({"increasing", 1, 4, false, false}, 60);
  const Settings o = path_settings(true, 60);
  const Call base = solve_coded(pb, o, 0.0, 3);
  for (double code : {std::nan(""), 1.0, 6.0, -2.0, kMark}) {
    const Call c = solve_coded(pb, o, code, 3);
    ASSERT_EQ(c.npt, base.npt) << code;
    EXPECT_EQ(c.itot, base.itot) << code;
    // Row 3 of column 1 is the first point's status in both.
    EXPECT_EQ(std::memcmp(c.path.data(), base.path.data(),
                          base.npt * (pb.nvars + 6) * sizeof(double)),
              0)
        << code;
  }
  // Until a point needs a second stage the warm walk is the default one:
  // without shape rows, bit for bit.
  for (bool lam_moves : {true, false}) {
    const Problem free_curve = curve({"unconstrained", 2, 5, false, false}, 100);
    const Settings so = path_settings(lam_moves, 100);
    const Call a = solve_coded(free_curve, so, std::nan(""), 5);
    const Call b = solve_coded(free_curve, so, kWarm, 5);
    ASSERT_EQ(a.npt, b.npt) << lam_moves;
    EXPECT_EQ(a.itot, b.itot) << lam_moves;
    EXPECT_EQ(std::memcmp(a.path.data() + 6, b.path.data() + 6,
                          (a.npt * (free_curve.nvars + 6) - 6) * sizeof(double)),
              0)
        << lam_moves;
  }
  Settings fixed = o;
  fixed.lam = 0.05;
  fixed.nptmx = 2;
  const Call a = solve_coded(pb, fixed, 0.0, 3), b = solve_coded(pb, fixed, kWarm, 3);
  EXPECT_EQ(a.itot, b.itot);
  EXPECT_EQ(a.x, b.x);
}

}  // namespace
