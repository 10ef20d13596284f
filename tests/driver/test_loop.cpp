// The main loop against scripted iteration and path routines: the order of
// the calls, the penalty parameter from stage to stage, the stopping rules,
// the workspace blocks and the path-step arguments.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "host/test_host.h"
#include "problems.h"
#include "stubs.h"

namespace {

using driver_stub::NltCall;
using driver_stub::Script;
using driver_test::Call;
using driver_test::kIntMark;
using driver_test::kMark;
using driver_test::make_problem;
using driver_test::small_problem;
using Log = std::vector<std::string>;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

class Loop : public ::testing::Test {
 protected:
  Script script;
  void SetUp() override {
    driver_stub::install(&script);
    zarn_test::take_output();
  }
  void TearDown() override { driver_stub::install(nullptr); }
  void run(Call &c) {
    script.wk = c.wk.data();
    c.run();
  }
};

// A path step that behaves as the real one towards the driver: it divides
// the penalty columns by the lam they were scaled with, counts the point,
// and either moves the parameter to the next value of `next` (ifl 0) or
// ends the path keeping the code.
std::function<void(const NltCall &)> path_steps(std::vector<double> next,
                                                bool moves_lam) {
  auto done = std::make_shared<size_t>(0);
  return [next, moves_lam, done](const NltCall &c) {
    driver_stub::unscale_penalty_columns(c);
    ++*c.npt;
    if (*done < next.size()) {
      (moves_lam ? *c.lam : *c.tau) = next[*done];
      ++*done;
      *c.ifl = 0;
    }
  };
}

// Stage 1: two iterations, the second ends with code 2; stage 2 ends with 1.
int two_stage_fp(int stage, int icyc) {
  if (stage == 1) return icyc == 0 ? 0 : 2;
  return 1;
}

TEST_F(Loop, PenaltyStagesShrinkParByEight) {
  Call c = small_problem();  // lam = 4
  c.x = {1, -1};
  script.fp = two_stage_fp;
  run(c);
  EXPECT_EQ(c.ifl, 1);
  EXPECT_EQ(script.log, (Log{"up", "fp", "stp", "up", "fp", "stp-", "up", "fp",
                             "stp-"}));
  // par = 1/sqrt(4) = 0.5 before the first stage, times 0.125 per stage.
  EXPECT_EQ(script.stage_par, (std::vector<double>{0.0625, 0.0078125}));
  EXPECT_EQ(script.stage_tau, (std::vector<double>{0.5, 0.5}));
  EXPECT_EQ(c.icyc, 0);
  EXPECT_EQ(c.itot, 1);
  EXPECT_EQ(c.npt, 1);
  EXPECT_EQ(c.nact, 0);
  EXPECT_EQ(c.nfix, 0);
  EXPECT_TRUE(script.nlt_calls.empty());
  // Fixed mode returns the penalty column scaled by lam.
  EXPECT_EQ(c.e, (std::vector<double>{1, 0, 0, 1, 1, 1, 4, -4, 1, 0}));
  // Fresh start: residuals from x, identity order.
  EXPECT_EQ(c.res, (std::vector<double>{0, -3, -3, 8, 2}));
  EXPECT_EQ(c.ix, (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST_F(Loop, IterationLimitEndsStage) {
  // maxit 0: the first update raises icyc to 0 and goes on, the second
  // raises it to 1 and sets code 3, after which fp and stp do nothing.
  Call c = small_problem();
  c.maxit = 0;
  script.fp = [](int, int) { return 0; };
  run(c);
  EXPECT_EQ(c.ifl, 3);
  EXPECT_EQ(script.log, (Log{"up", "fp", "stp", "up", "fp-", "stp-"}));
  EXPECT_EQ(c.icyc, 1);
  EXPECT_EQ(c.itot, 1);
}

TEST_F(Loop, RoutinesReceiveTheWorkspaceBlocks) {
  Call c = small_problem();
  c.nptmx = 3;
  c.lam = -1.0;
  c.lam0 = 4.0;
  c.size_buffers();
  script.fp = [](int, int icyc) { return icyc == 0 ? 0 : 1; };
  run(c);
  const long n = 2, m = 5, z = 4 * n + m + (n + 1) * (n + 2) / 2;
  const long work = z + n * n;
  EXPECT_EQ(script.up_blocks.g1, 0);
  EXPECT_EQ(script.up_blocks.g2, n);
  EXPECT_EQ(script.up_blocks.d, 3 * n + m);
  EXPECT_EQ(script.up_blocks.r, 4 * n + m);
  EXPECT_EQ(script.up_blocks.z, z);
  EXPECT_EQ(script.up_blocks.work, work);
  EXPECT_EQ(script.up_blocks.ldz, 2);
  EXPECT_EQ(script.fp_blocks.g1, 0);
  EXPECT_EQ(script.fp_blocks.dir, 2 * n);
  EXPECT_EQ(script.fp_blocks.d, 3 * n + m);
  EXPECT_EQ(script.fp_blocks.r, 4 * n + m);
  EXPECT_EQ(script.fp_blocks.z, z);
  EXPECT_EQ(script.fp_blocks.work, work);
  EXPECT_EQ(script.fp_blocks.ldz, 2);
  EXPECT_EQ(script.stp_blocks.g1, 0);
  EXPECT_EQ(script.stp_blocks.g2, n);
  EXPECT_EQ(script.stp_blocks.dir, 2 * n);
  EXPECT_EQ(script.stp_blocks.rate, 3 * n);
  EXPECT_EQ(script.stp_blocks.work, work);
  ASSERT_EQ(script.nlt_calls.size(), 1u);
  const NltCall &k = script.nlt_calls[0];
  EXPECT_EQ(k.z - c.wk.data(), z);
  EXPECT_EQ(*k.ldz, 2);
  EXPECT_EQ(k.r - c.wk.data(), 4 * n + m);
  EXPECT_EQ(k.gcon - c.wk.data(), 0);
  EXPECT_EQ(k.ucon - c.wk.data(), 2 * n);
  EXPECT_EQ(k.gslo - c.wk.data(), work);
  EXPECT_EQ(k.uslo - c.wk.data(), work + n);
}

TEST_F(Loop, PathStepArgumentsInOrder) {
  Call c = small_problem();
  c.nskip = 1;
  c.nptmx = 5;
  c.nfixmx = 9;
  c.lam = -1.0;
  c.lam0 = 4.0;
  c.tau = 0.375;
  c.eps = 1e-3;
  c.pexp = 1.5;
  c.trace = 0;
  c.size_buffers();
  script.fp = [](int, int) { return 3; };
  std::vector<NltCall> seen;
  script.nlt = [&](const NltCall &k) {
    // Values read through the pointers while the call is on.
    EXPECT_EQ(*k.npt, 1);
    EXPECT_EQ(*k.tauhi, 0.0);  // tau fixed: not set, starts at 0
    EXPECT_EQ(*k.ifl, 3);
    EXPECT_EQ(*k.nact, 0);
    EXPECT_EQ(*k.amag, 8.0);
    EXPECT_EQ(*k.cgmag, 1.0);
    EXPECT_EQ(*k.par, 0.0625);
    EXPECT_EQ(*k.lamfix, 0);
    EXPECT_EQ(*k.lamlo, 1e-3);
    EXPECT_EQ(*k.tau, 0.375);
    EXPECT_EQ(*k.lam, 4.0);
    EXPECT_EQ(*k.taulo, 0.375);
    EXPECT_EQ(*k.icyc, 0);
    ++*k.npt;
  };
  run(c);
  ASSERT_EQ(script.nlt_calls.size(), 1u);
  const NltCall &k = script.nlt_calls[0];
  EXPECT_EQ(k.npt, &c.npt);
  EXPECT_EQ(k.tau0, &c.tau0);
  EXPECT_EQ(k.res, c.res.data());
  EXPECT_EQ(k.e, c.e.data());
  EXPECT_EQ(k.f, c.f.data());
  EXPECT_EQ(k.lde, &c.lde);
  EXPECT_EQ(k.ix, c.ix.data());
  EXPECT_EQ(k.nact, &c.nact);
  EXPECT_EQ(k.nvars, &c.nvars);
  EXPECT_EQ(k.nrq, &c.nrq);
  EXPECT_EQ(k.nl1, &c.nl1);
  EXPECT_EQ(k.neqc, &c.neqc);
  EXPECT_EQ(k.niqc, &c.niqc);
  EXPECT_EQ(k.nskip, &c.nskip);
  EXPECT_EQ(k.ifl, &c.ifl);
  EXPECT_EQ(k.icyc, &c.icyc);
  EXPECT_EQ(k.trace, &c.trace);
  EXPECT_EQ(k.nptmx, &c.nptmx);
  EXPECT_EQ(k.path, c.path.data());
  EXPECT_EQ(k.x, c.x.data());
  EXPECT_EQ(k.eps, &c.eps);
  EXPECT_EQ(k.rqL1n, &c.rqL1n);
  EXPECT_EQ(k.tol, &c.tol);
  EXPECT_EQ(k.big, &c.big);
  EXPECT_EQ(k.nfixmx, &c.nfixmx);
  EXPECT_EQ(k.pexp, &c.pexp);
  EXPECT_NE(k.unused37, nullptr);
  EXPECT_NE(k.idrop, nullptr);
  EXPECT_NE(k.nzero, nullptr);
  EXPECT_NE(k.alpha, nullptr);
  EXPECT_EQ(c.ifl, 3);
  EXPECT_EQ(c.npt, 2);
}

TEST_F(Loop, LamPathResetsParAndRestoresE) {
  Call c = small_problem();
  c.lam = -1.0;
  c.lam0 = 4.0;
  c.size_buffers();
  const std::vector<double> e0 = c.e;
  script.nlt = path_steps({0.25}, true);
  run(c);
  EXPECT_EQ(c.ifl, 1);
  EXPECT_EQ(c.npt, 3);
  EXPECT_EQ(script.log, (Log{"up", "fp", "stp-", "nlt", "up", "fp", "stp-",
                             "nlt"}));
  // 0.125 / sqrt(4), then 0.125 / sqrt(0.25) after the path step.
  EXPECT_EQ(script.stage_par, (std::vector<double>{0.0625, 0.25}));
  EXPECT_EQ(c.e, e0);
  EXPECT_EQ(c.path_at(1, 1), 0.5);
  EXPECT_EQ(c.path_at(2, 1), 4.0);
}

TEST_F(Loop, TauPathUsesWorkingTau) {
  Call c = small_problem();  // lam 4 fixed
  c.tau = -1.0;
  c.tau0 = 0.25;
  c.eps = 0.125;
  c.size_buffers();
  const std::vector<double> e0 = c.e;
  script.nlt = path_steps({0.5}, false);
  run(c);
  EXPECT_EQ(c.ifl, 1);
  EXPECT_EQ(script.stage_tau, (std::vector<double>{0.25, 0.5}));
  EXPECT_EQ(script.stage_par, (std::vector<double>{0.0625, 0.0625}));
  ASSERT_EQ(script.nlt_calls.size(), 2u);
  EXPECT_EQ(c.path_at(1, 1), 0.25);
  EXPECT_EQ(c.path_at(2, 1), 4.0);
  EXPECT_EQ(c.e, e0);
}

// ---- Every call ends --------------------------------------------------

// Stages the penalty test allows when every stage ends with code 2, from
// the rule: another stage while par is finite and nonzero, par*amag is a
// number and cgmag + par*amag != cgmag.
int expected_stages(double par, double amag, double cgmag) {
  int stages = 1;
  for (;;) {
    par *= 0.125;
    const double w = par * amag;
    if (par == 0.0 || !std::isfinite(par) || std::isnan(w) || cgmag + w == cgmag)
      return stages;
    ++stages;
  }
}

TEST_F(Loop, WithoutConstraintsStagesRunUntilParAmagUnderflows) {
  Call c = small_problem();
  c.niqc = 0;  // cgmag = 0
  c.e.resize(8);
  c.f.resize(4);
  c.size_buffers();
  script.fp = [](int, int) { return 2; };
  run(c);
  EXPECT_EQ(c.ifl, 2);
  const int n = expected_stages(0.5, 8.0, 0.0);
  EXPECT_GT(n, 300);
  EXPECT_EQ(script.stages, n);
  EXPECT_EQ(script.stage_par.back() * 8.0 * 0.125, 0.0);
}

TEST_F(Loop, InfeasibleStagesEndWhenParNegligible) {
  Call c = small_problem();
  script.fp = [](int, int) { return 2; };
  run(c);
  EXPECT_EQ(c.ifl, 2);
  EXPECT_EQ(script.stages, expected_stages(0.5, 8.0, 1.0));
  EXPECT_EQ(script.stages, 19);  // 8 * 0.0625 * 8^-k below half an ulp of 1
}

TEST_F(Loop, InfiniteAmagEnds) {
  // par*amag stays infinite until par underflows to 0, then 0*inf is NaN.
  Call c = small_problem();
  c.e[0] = kInf;
  script.fp = [](int, int) { return 2; };
  script.max_stages = 2000;
  run(c);
  EXPECT_EQ(c.ifl, 2);
  EXPECT_LT(script.stages, 2000);
  EXPECT_EQ(script.stages, expected_stages(0.5, kInf, 1.0));
}

TEST_F(Loop, ZeroParEndsAfterOneStage) {
  // lam0 = +inf moves: par = 1/sqrt(inf) = 0 cannot shrink further.
  Call c = small_problem();
  c.lam = -1.0;
  c.lam0 = kInf;
  c.size_buffers();
  script.fp = [](int, int) { return 2; };
  script.max_stages = 50;
  run(c);
  EXPECT_EQ(script.stages, 1);
  EXPECT_EQ(script.stage_par, (std::vector<double>{0.0}));
  ASSERT_EQ(script.nlt_calls.size(), 1u);
  EXPECT_EQ(c.ifl, 2);
}

TEST_F(Loop, NaNParAfterPathStepEnds) {
  // A path step that leaves a negative working lam makes par NaN.
  Call c = small_problem();
  c.lam = -1.0;
  c.lam0 = 4.0;
  c.size_buffers();
  script.fp = [](int stage, int) { return stage == 1 ? 1 : 2; };
  script.nlt = path_steps({-1.0}, true);
  script.max_stages = 50;
  run(c);
  EXPECT_EQ(script.stages, 2);
  ASSERT_EQ(script.stage_par.size(), 2u);
  EXPECT_TRUE(std::isnan(script.stage_par[1]));
  EXPECT_EQ(c.ifl, 2);
  EXPECT_EQ(script.nlt_calls.size(), 2u);
}

// ---- Working lam of zero --------------------------------------------------

Call no_penalty_problem() {
  Call c = make_problem({.nrq = 2, .niqc = 1, .nvars = 2, .lde = 2},
                        {1, 0, 0, 1, 1, 1}, {1, 2, 0});
  c.lam = 0.0;
  return c;
}

TEST_F(Loop, ZeroLamWithoutPenaltyRowsStartsParAtOne) {
  Call c = no_penalty_problem();
  run(c);
  EXPECT_EQ(c.ifl, 1);
  EXPECT_EQ(script.stage_par, (std::vector<double>{0.125}));
}

TEST_F(Loop, ZeroLamAfterPathStepStartsParAtOne) {
  Call c = no_penalty_problem();
  c.lam = -1.0;
  c.lam0 = 16.0;
  c.size_buffers();
  script.nlt = path_steps({0.0}, true);
  run(c);
  EXPECT_EQ(script.stage_par, (std::vector<double>{0.03125, 0.125}));
}

// ---- Path mode: rejections ------------------------------------------------

// Only the path outputs a rejection writes differ from the marks.
// A store of no columns has no row 3 to write.
void expect_rejected_point(const Call &c, const Call &before,
                           const std::string &name) {
  EXPECT_EQ(c.ifl, 5) << name;
  EXPECT_EQ(c.npt, 1) << name;
  EXPECT_EQ(c.path_at(3, 1), c.nptmx >= 1 ? 5.0 : kMark) << name;
  EXPECT_EQ(c.e, before.e) << name;
  EXPECT_EQ(c.x, before.x) << name;
  EXPECT_EQ(c.res, before.res) << name;
  EXPECT_EQ(c.ix, before.ix) << name;
  EXPECT_EQ(c.nact, before.nact) << name;
  EXPECT_EQ(c.rqL1n, before.rqL1n) << name;
  EXPECT_EQ(c.nfix, 0) << name;
  for (size_t k = 3; k < c.path.size(); ++k) {
    EXPECT_EQ(c.path[k], kMark) << name << " path entry " << k;
  }
}

TEST_F(Loop, PathModeRejectedSetupStopsWithoutPathStep) {
  struct Case {
    std::string name;
    double tau, lam;
    bool zero_row;  // else a size rule fails (lde < nvars)
  };
  const std::vector<Case> cases = {{"lam_path_zero_row", 0.5, -1.0, true},
                                   {"tau_path_zero_row", -1.0, 2.0, true},
                                   {"lam_path_sizes", 0.5, -1.0, false}};
  for (const Case &k : cases) {
    Script fresh;
    script = fresh;
    Call c = small_problem();
    c.tau = k.tau;
    c.lam = k.lam;
    c.lam0 = 0.5;
    c.e = {1, 0, 0, 1, 1, 1, 0.5, -2, 0, 0};  // zero inequality row
    if (!k.zero_row) {
      c.e[8] = 1;
      c.lde = 1;
    }
    c.size_buffers();
    const Call before = c;
    run(c);
    expect_rejected_point(c, before, k.name);
    EXPECT_EQ(script.nlt_calls.size(), 0u) << k.name;
    EXPECT_EQ(script.log, (Log{"up-", "fp-", "stp-"})) << k.name;
  }
}

TEST_F(Loop, PathPointWithZeroLamRejectedAtItsSetup) {
  // A path step that moves lam to 0 while penalty rows exist: the set-up of
  // the next point finds zero rows; the point is recorded with status 5 and
  // no further path step reads the stale ix and res.
  Call c = small_problem();
  c.lam = -1.0;
  c.lam0 = 4.0;
  c.size_buffers();
  script.nlt = path_steps({0.0}, true);
  run(c);
  EXPECT_EQ(c.ifl, 5);
  EXPECT_EQ(c.npt, 2);
  EXPECT_EQ(c.path_at(3, 2), 5.0);
  EXPECT_EQ(script.nlt_calls.size(), 1u);
  EXPECT_EQ(script.stages, 1);
}

TEST_F(Loop, PathStartRejectedBeforeSolving) {
  struct Case {
    std::string name;
    double tau, lam, tau0, lam0;
    int nptmx;
    bool rejected;
  };
  const std::vector<Case> cases = {
      {"store_of_one_column", 0.5, -1.0, 0.25, 2.0, 1, true},
      {"store_of_zero_columns_tau", -1.0, 2.0, 0.25, 2.0, 0, true},
      {"lam0_negative", 0.5, -1.0, 0.25, -1.0, 4, true},
      {"lam0_nan", 0.5, -1.0, 0.25, kNaN, 4, true},
      {"tau0_negative", -1.0, 2.0, -0.1, 2.0, 4, true},
      {"tau0_above_one", -1.0, 2.0, 1.1, 2.0, 4, true},
      {"tau0_nan", -1.0, 2.0, kNaN, 2.0, 4, true},
      {"lam0_zero", 0.5, -1.0, 0.25, 0.0, 4, false},
      {"tau0_zero", -1.0, 2.0, 0.0, 2.0, 4, false},
      {"tau0_one", -1.0, 2.0, 1.0, 2.0, 4, false},
      {"store_of_two_columns", 0.5, -1.0, 0.25, 2.0, 2, false},
      // Fixed mode ignores the path starts and a one-column store.
      {"fixed_ignores_starts", 0.5, 2.0, kNaN, kNaN, 1, false},
  };
  for (const Case &k : cases) {
    Script fresh;
    script = fresh;
    Call c = no_penalty_problem();
    c.tau = k.tau;
    c.lam = k.lam;
    c.tau0 = k.tau0;
    c.lam0 = k.lam0;
    c.nptmx = k.nptmx;
    c.size_buffers();
    const Call before = c;
    run(c);
    if (k.rejected) {
      expect_rejected_point(c, before, k.name);
      EXPECT_TRUE(script.log.empty()) << k.name;
      EXPECT_EQ(c.itot, 0) << k.name;
      EXPECT_EQ(c.icyc, kIntMark) << k.name;
    } else {
      EXPECT_FALSE(script.log.empty()) << k.name;
      EXPECT_EQ(c.ifl, 1) << k.name;
    }
  }
}

// A store of no columns (nptmx <= 0) is (nvars+6) x 0: nothing may be
// written to it, not even the start values of column 1.  The buffer behind
// it is larger and must stay marked.
TEST_F(Loop, StoreWithoutColumnsIsNeverWritten) {
  struct Case {
    std::string name;
    double tau, lam;
    int nptmx, ifl;
  };
  const std::vector<Case> cases = {
      {"fixed", 0.5, 0.0, 0, 1},
      {"fixed_negative_nptmx", 0.5, 0.0, -3, 1},
      {"both_moving", -1.0, -1.0, 0, 7},
      {"tau_path", -1.0, 0.0, 0, 5},
      {"lam_path", 0.5, -1.0, 0, 5},
  };
  for (const Case &k : cases) {
    Script fresh;
    script = fresh;
    Call c = no_penalty_problem();
    c.tau = k.tau;
    c.lam = k.lam;
    c.nptmx = k.nptmx;
    c.size_buffers();
    run(c);
    EXPECT_EQ(c.ifl, k.ifl) << k.name;
    for (size_t j = 0; j < c.path.size(); ++j)
      EXPECT_EQ(c.path[j], kMark) << k.name << " path entry " << j;
  }
}

TEST_F(Loop, FixedModeRejectedSetupPassesThrough) {
  // The code passes the fresh start and one inner iteration untouched; the
  // final count reads the caller's nact only when it is a row count.
  Call c = small_problem();
  c.e = {1, 0, 0, 0, 1, 1, 1, -1, 1, 0};
  c.icyc = 4;
  c.size_buffers();
  const Call before = c;
  run(c);
  EXPECT_EQ(c.ifl, 5);
  EXPECT_EQ(script.log, (Log{"up-", "fp-", "stp-"}));
  EXPECT_EQ(c.itot, 4);  // sum of the icyc the stage ended with
  EXPECT_EQ(c.nact, kIntMark);
  EXPECT_EQ(c.nfix, 0);
  EXPECT_EQ(c.ix, before.ix);
  EXPECT_EQ(c.res, before.res);
}

// ---- Final count --------------------------------------------------------

Call count_problem() {
  // nrq 2, nl1 2, neqc 2, niqc 3 with nskip 1; a zero fidelity row makes
  // the set-up reject, so the count reads the caller's nact and ix.
  Call c = make_problem(
      {.nrq = 2, .nl1 = 2, .neqc = 2, .niqc = 3, .nvars = 1, .lde = 1},
      {0, 1, 1, 1, 1, 1, 1, 1, 1}, std::vector<double>(9, 0.0));
  c.nskip = 1;
  return c;
}

TEST_F(Loop, FinalCountRule) {
  struct Case {
    std::string name;
    int nact;
    int expected;
  };
  // ix: fidelity 1, penalty 3, equality 5, first inequality 7 (skipped),
  // inequality 8, fidelity 2, penalty 4, equality 6, inequality 9.
  const std::vector<Case> cases = {{"five_active", 5, 3},
                                   {"all_active", 9, 6},
                                   {"none_active", 0, 0},
                                   {"negative_nact", -1, 0},
                                   {"nact_beyond_m", 10, 0}};
  for (const Case &k : cases) {
    Call c = count_problem();
    c.ix = {1, 3, 5, 7, 8, 2, 4, 6, 9};
    c.nact = k.nact;
    run(c);
    EXPECT_EQ(c.ifl, 5) << k.name;
    EXPECT_EQ(c.nfix, k.expected) << k.name;
  }
}

TEST_F(Loop, FinalCountAfterSolve) {
  Call c = count_problem();
  c.e[0] = 1;
  script.on_up = [](int *nact, int *ix) {
    const int order[] = {8, 4, 7, 1, 6, 2, 3, 5, 9};
    for (int k = 0; k < 9; ++k) ix[k] = order[k];
    *nact = 4;
  };
  run(c);
  EXPECT_EQ(c.ifl, 1);
  EXPECT_EQ(c.nfix, 2);  // rows 8 and 1; penalty row 4 and skipped row 7 not
}

// ---- Mode choice -------------------------------------------------------

TEST_F(Loop, ModeTable) {
  struct Case {
    double tau, lam;
    bool tau_moves, lam_moves;
  };
  std::vector<Case> cases;
  for (double tau : {0.0, 1.0, -1.0, 1.5, kNaN}) {
    for (double lam : {0.0, -1.0, kNaN}) {
      cases.push_back({tau, lam, !(tau >= 0.0 && tau <= 1.0), !(lam >= 0.0)});
    }
  }
  for (const Case &k : cases) {
    const std::string name =
        "tau " + std::to_string(k.tau) + " lam " + std::to_string(k.lam);
    Script fresh;
    script = fresh;
    Call c = no_penalty_problem();
    c.tau = k.tau;
    c.lam = k.lam;
    c.tau0 = 0.25;
    c.lam0 = 16.0;
    c.eps = 0.125;
    c.trace = 1;
    c.size_buffers();
    const Call before = c;
    zarn_test::take_output();
    run(c);
    const std::string out = zarn_test::take_output();
    EXPECT_EQ(out.find("TAU") != std::string::npos, k.tau_moves) << name;
    EXPECT_EQ(out.find("LAMBDA") != std::string::npos, k.lam_moves) << name;
    EXPECT_EQ(out.find("_fixed_") != std::string::npos,
              !k.tau_moves && !k.lam_moves)
        << name;
    EXPECT_EQ(c.npt, k.tau_moves && k.lam_moves ? 1 : c.npt) << name;
    EXPECT_EQ(c.path_at(1, 1), k.tau_moves ? 0.25 : k.tau) << name;
    EXPECT_EQ(c.path_at(2, 1), k.lam_moves ? 16.0 : k.lam) << name;
    if (k.tau_moves && k.lam_moves) {
      EXPECT_EQ(c.ifl, 7) << name;
      EXPECT_TRUE(script.log.empty()) << name;
      continue;
    }
    ASSERT_FALSE(script.stage_tau.empty()) << name;
    EXPECT_EQ(script.stage_tau[0], k.tau_moves ? 0.25 : k.tau) << name;
    // Working lam 16 gives 0.125/4; a working lam of 0 starts par at 1.
    EXPECT_EQ(script.stage_par[0], k.lam_moves ? 0.03125 : 0.125) << name;
    if (k.tau_moves || k.lam_moves) {
      ASSERT_EQ(script.nlt_calls.size(), 1u) << name;
    } else {
      EXPECT_TRUE(script.nlt_calls.empty()) << name;
    }
  }
}

TEST_F(Loop, PathStateWordsAtStart) {
  struct Case {
    std::string name;
    double tau, lam;
    double tauhi, taulo, lamlo;
    int lamfix;
  };
  const std::vector<Case> cases = {
      {"tau_moves", -1.0, 16.0, 0.875, 0.0, 0.0, 1},
      {"lam_moves", 0.75, -1.0, 0.0, 0.75, 0.125, 0}};
  for (const Case &k : cases) {
    Script fresh;
    script = fresh;
    Call c = no_penalty_problem();
    c.tau = k.tau;
    c.lam = k.lam;
    c.tau0 = 0.25;
    c.lam0 = 16.0;
    c.eps = 0.125;
    c.size_buffers();
    script.nlt = [&](const NltCall &n) {
      EXPECT_EQ(*n.tauhi, k.tauhi) << k.name;
      EXPECT_EQ(*n.taulo, k.taulo) << k.name;
      EXPECT_EQ(*n.lamlo, k.lamlo) << k.name;
      EXPECT_EQ(*n.lamfix, k.lamfix) << k.name;
      ++*n.npt;
    };
    run(c);
    EXPECT_EQ(script.nlt_calls.size(), 1u) << k.name;
  }
}

TEST_F(Loop, BothMovingWritesOnlyStatusAndStart) {
  Call c = small_problem();
  c.tau = 1.5;
  c.lam = -1.0;
  c.tau0 = 0.25;
  c.lam0 = 2.0;
  c.trace = 3;
  c.size_buffers();
  const Call before = c;
  run(c);
  EXPECT_EQ(c.ifl, 7);
  EXPECT_EQ(c.npt, 1);
  EXPECT_EQ(c.path_at(1, 1), 0.25);
  EXPECT_EQ(c.path_at(2, 1), 2.0);
  for (size_t k = 2; k < c.path.size(); ++k) EXPECT_EQ(c.path[k], kMark);
  EXPECT_EQ(c.nact, kIntMark);
  EXPECT_EQ(c.nfix, kIntMark);
  EXPECT_EQ(c.itot, kIntMark);
  EXPECT_EQ(c.icyc, kIntMark);
  EXPECT_EQ(c.rqL1n, kMark);
  EXPECT_EQ(c.e, before.e);
  EXPECT_EQ(c.x, before.x);
  EXPECT_EQ(c.res, before.res);
  EXPECT_EQ(c.ix, before.ix);
  EXPECT_EQ(c.wk, before.wk);
  EXPECT_TRUE(script.log.empty());
}

// ---- The second entry ----------------------------------------------------

void expect_same_outputs(const Call &a, const Call &b, const std::string &n) {
  EXPECT_EQ(a.ifl, b.ifl) << n;
  EXPECT_EQ(a.nact, b.nact) << n;
  EXPECT_EQ(a.npt, b.npt) << n;
  EXPECT_EQ(a.icyc, b.icyc) << n;
  EXPECT_EQ(a.itot, b.itot) << n;
  EXPECT_EQ(a.nfix, b.nfix) << n;
  EXPECT_EQ(a.rqL1n, b.rqL1n) << n;
  EXPECT_EQ(a.e, b.e) << n;
  EXPECT_EQ(a.x, b.x) << n;
  EXPECT_EQ(a.res, b.res) << n;
  EXPECT_EQ(a.ix, b.ix) << n;
  EXPECT_EQ(a.path, b.path) << n;
}

TEST_F(Loop, SecondEntryForwards) {
  struct Case {
    std::string name;
    double tau, lam;
    bool zero_row;
  };
  const std::vector<Case> cases = {{"fixed", 0.5, 1.0, false},
                                   {"lam_path", 0.5, -1.0, false},
                                   {"rejected", 0.5, 1.0, true},
                                   {"both_moving", 2.0, -1.0, false}};
  for (const Case &k : cases) {
    Call runs[2];
    std::string traces[2];
    for (int which = 0; which < 2; ++which) {
      Script fresh;
      script = fresh;
      script.fp = two_stage_fp;
      script.nlt = path_steps({0.5}, true);
      Call c = small_problem();
      c.tau = k.tau;
      c.lam = k.lam;
      c.trace = 3;
      if (k.zero_row) c.e[0] = c.e[1] = 0;
      c.size_buffers();
      c.icyc = 11;
      c.itot = 12;
      script.wk = c.wk.data();
      zarn_test::take_output();
      if (which == 0) {
        c.run();
      } else {
        c.via_drqssbc = true;
        c.run();
      }
      traces[which] = zarn_test::take_output();
      runs[which] = c;
    }
    expect_same_outputs(runs[0], runs[1], k.name);
    EXPECT_EQ(traces[0], traces[1]) << k.name;
  }
}

}  // namespace
