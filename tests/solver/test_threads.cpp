// Solver calls and B-spline calls on four threads at once, each on its own
// data: every call's scratch (the table of row runs, the vertex and
// interval programs', the B-spline routines') belongs to its thread.  The
// generator's state is shared, so ties may be broken otherwise than on one
// thread: each solve must reach the optimum (not the same bits), each path
// the same objective along it, and the B-spline values are the same bits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "checks.h"
#include "problems.h"
#include "support/call.h"
#include "support/lp_oracle.h"

namespace {

using namespace solver_test;
using namespace zarn_test;

struct Job {
  Problem pb;
  Settings s;
  double want = 0.0;  // the optimum (fixed) or the last column's objective
  std::vector<double> values;  // B-spline values of this job's points
  int failures = 0;
};

std::vector<double> basis_values(int seed) {
  const SplineDesign sd(6 + seed, 3);
  std::vector<double> t;
  for (int i = 0; i < 200; ++i) t.push_back(std::fmod(0.37 * i * (seed + 1), 1.0));
  std::vector<double> out;
  for (const auto &r : sd.rows(t, seed % 2)) out.insert(out.end(), r.begin(), r.end());
  return out;
}

TEST(Threads, FourThreadsSolveAndEvaluateTheirOwnProblems) {
  std::vector<Job> jobs(4);
  for (int k = 0; k < 4; ++k) {
    Job &j = jobs[k];
    j.pb = k % 2 == 0 ? monotone_spline(30 + k, 120, 8, true, false)
                      : integer_ties(40 + k, 60, 3);
    if (k == 3) {
      j.s = lam_path(0.5, 20.0, 400);
    } else {
      j.s.tau = 0.3;
      j.s.lam = k % 2 == 0 ? 0.5 : 0.0;
      j.s.maxit = 100000;
    }
    j.values = basis_values(k);
  }
  // The references on this thread.
  for (Job &j : jobs) {
    const Call out = solve(j.pb, j.s);
    ASSERT_EQ(out.ifl, 1) << j.pb.name;
    j.want = j.s.lam < 0.0 ? out.path_at(4, out.npt - 1) : out.rqL1n;
  }
  reclaim_scratch();
  std::vector<std::thread> threads;
  for (int k = 0; k < 4; ++k)
    threads.emplace_back([&jobs, k] {
      Job &j = jobs[k];
      for (int r = 0; r < 20; ++r) {
        const Call out = solve(j.pb, j.s);
        reclaim_scratch();
        const double got = j.s.lam < 0.0 ? out.path_at(4, out.npt - 1) : out.rqL1n;
        if (out.ifl != 1 || std::fabs(got - j.want) > 1e-9 * std::max(1.0, std::fabs(j.want)))
          ++j.failures;
        if (basis_values(k) != j.values) ++j.failures;
      }
    });
  for (std::thread &t : threads) t.join();
  for (const Job &j : jobs) EXPECT_EQ(j.failures, 0) << j.pb.name;
}

}  // namespace
