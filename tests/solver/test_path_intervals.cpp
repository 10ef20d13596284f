// Every stored point of a path holds on its whole interval: the solution of
// column k is optimal at every parameter between its own and the next
// breakpoint, checked near both ends and in the middle against GLPK's
// optimum.  The problems are single curves under shape rows whose rows at
// zero outnumber the active ones: penalty rows that are also shape rows
// (degree 1, convex or concave), shape rows at zero outside the active set,
// ties in x and y, equality rows (periodic ends, a pointwise value).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "checks.h"
#include "curves.h"
#include "problems.h"
#include "support/call.h"
#include "support/draws.h"
#include "support/lp_oracle.h"

namespace {

using namespace solver_test;
using namespace zarn_test;

TEST(PathIntervals, ConstrainedCurvesHoldOnEveryInterval) {
  const std::vector<Curve> cases = {
      {"concave", 1, 2, false, false},
      {"convex", 1, 3, true, false},
      {"increasing", 1, 4, false, false},
      {"decreasing convex", 2, 5, false, false},
      {"increasing concave", 2, 6, false, false},
      {"convex", 2, 7, false, true},
      {"periodic", 2, 8, false, false},
      {"decreasing", 1, 9, true, true},
  };
  for (const Curve &c : cases) {
    const Problem pb = curve(c, 30);
    for (bool lam_moves : {true, false}) {
      Settings o = lam_path(0.3, 50.0, 400);
      if (!lam_moves) {
        o.tau = -1.0;
        o.lam = 0.2;
        o.tau0 = 0.0;
        o.eps = 1e-6;
      }
      o.maxit = 100000;
      reseed(c.seed);
      const Call out = solve(pb, o);
      const std::string name = pb.name + (lam_moves ? " lam path" : " tau path");
      ASSERT_EQ(out.ifl, 1) << name;
      expect_intervals_hold(pb, out, lam_moves, name);
    }
  }
}

// A lam path run in chunks of nptmx = 2..20 columns, each call going on
// just past the breakpoint where the last one stopped (from its x, its
// rows and the generator where it was) and naming that breakpoint in its
// store, gives the single call's columns to the last bit.
TEST(PathIntervals, ChunkedLamPathEqualsTheSingleCall) {
  const Problem pb = curve({"concave", 1, 2, false, false}, 30);
  Settings o = lam_path(0.3, 50.0, 400);
  reseed(11);
  const Call whole = solve(pb, o);
  ASSERT_EQ(whole.ifl, 1);
  const int nrow = pb.nvars + 6;
  for (int chunk = 2; chunk <= 20; ++chunk) {
    reseed(11);
    expect_same_columns(run_in_chunks(pb, o, chunk, std::nan(""), 400), whole, nrow,
                        "chunks of " + std::to_string(chunk));
  }
}

}  // namespace

namespace {

// Penalty rows whose entries do not survive a multiplication by lam and a
// division by it (0.1 * 3 / 3 is not 0.1): a lam path and a tau path hand
// e back bit for bit, and every point is solved from the given rows.
TEST(PathIntervals, PathsHandTheRowsBackExactly) {
  Problem pb = curve({"convex", 2, 21, false, false}, 30);
  for (int i = pb.nrq; i < pb.nrq + pb.nl1; ++i)
    for (int j = 0; j < pb.nvars; ++j) pb.e[i * pb.ld() + j] *= 0.1;
  for (bool lam_moves : {true, false}) {
    Settings o = lam_path(0.3, 500.0, 400);
    if (!lam_moves) {
      o.tau = -1.0;
      o.lam = 3.0;
      o.tau0 = 0.0;
    }
    reseed(21);
    const Call out = solve(pb, o);
    EXPECT_EQ(out.ifl, 1);
    ASSERT_EQ(out.e.size(), pb.e.size());
    EXPECT_EQ(std::memcmp(out.e.data(), pb.e.data(), pb.e.size() * sizeof(double)), 0)
        << (lam_moves ? "lam path" : "tau path");
  }
}

}  // namespace
