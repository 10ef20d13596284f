// The host's interrupt check: a walk asks it every few milliseconds of work
// and, told to stop, ends its call with status 8, the rows of e handed back
// as after any other status (the penalty columns divided back along a
// path), the point reached in x and the path store.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "host/test_host.h"
#include "problems.h"
#include "support/call.h"
#include "support/draws.h"

namespace {

using namespace solver_test;
using namespace zarn_test;

TEST(Interrupt, AWalkToldToStopEndsWithEight) {
  struct Case {
    std::string name;
    Settings s;
    Problem pb;
  };
  const Problem large = penalised_spline(3, 4000, 40), small = penalised_spline(3, 500, 20);
  Settings fixed;
  fixed.lam = 1.0;
  fixed.maxit = 100000;
  Settings lam_moves = lam_path(0.5, 50.0, 2000);
  lam_moves.maxit = 100000;
  Settings tau_moves;
  tau_moves.tau = -1.0;
  tau_moves.lam = 1.0;
  tau_moves.nptmx = 20000;
  tau_moves.maxit = 100000;
  for (const Case &c : {Case{"fixed", fixed, large}, Case{"lam path", lam_moves, large},
                        Case{"tau path", tau_moves, small}}) {
    const Problem &pb = c.pb;
    reseed(1);
    const Call whole = solve(pb, c.s);
    ASSERT_EQ(whole.ifl, 1) << c.name;
    reclaim_scratch();
    interrupt_after(0);
    reseed(1);
    const Call cut = solve(pb, c.s);
    const long polls = interrupt_polls();
    interrupt_after(-1);
    reclaim_scratch();
    EXPECT_EQ(cut.ifl, 8) << c.name;
    EXPECT_EQ(polls, 1) << c.name << ": the walk ends at the first stop";
    EXPECT_LT(cut.itot, whole.itot) << c.name;
    if (c.s.lam < 0.0 || c.s.tau < 0.0) {
      EXPECT_EQ(cut.path_at(3, cut.npt - 1), 8.0) << c.name << ": the last point's status";
      for (std::size_t q = 0; q < pb.e.size(); ++q)
        ASSERT_NEAR(cut.e[q], pb.e[q], 1e-15 * std::fabs(pb.e[q])) << c.name << " entry " << q;
    }
  }
}

}  // namespace
