// Complete trace of whole calls at levels 0 to 3, for each mode, with the
// iteration and the path step scripted so that every line is known.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/test_host.h"
#include "problems.h"
#include "stubs.h"

namespace {

using driver_stub::NltCall;
using driver_stub::Script;
using driver_test::Call;
using driver_test::small_problem;

// Whole output expected at trace levels 1, 2 and 3 (level 0 prints nothing).
struct Expected {
  std::string t1, t2, t3;
};

class Trace : public ::testing::Test {
 protected:
  void expect_levels(const Call &c, const Expected &x) {
    EXPECT_EQ(run(c, 0), "");
    EXPECT_EQ(run(c, 1), x.t1);
    EXPECT_EQ(run(c, 2), x.t2);
    EXPECT_EQ(run(c, 3), x.t3);
  }

  Script script;
  // Path step for each run, made afresh so that every run starts its path.
  std::function<std::function<void(const NltCall &)>()> make_nlt;
  void SetUp() override { zarn_test::take_output(); }
  void TearDown() override { driver_stub::install(nullptr); }

  std::string run(Call c, int trace) {
    Script fresh = script;
    if (make_nlt) fresh.nlt = make_nlt();
    driver_stub::install(&fresh);
    fresh.wk = c.wk.data();
    c.trace = trace;
    zarn_test::take_output();
    c.run();
    driver_stub::install(nullptr);
    return zarn_test::take_output();
  }
};

// Divides the penalty columns back (as the path step does), then moves the
// parameter once and ends the path at the second call.
std::function<void(const NltCall &)> one_move(double next, bool moves_lam) {
  auto calls = std::make_shared<int>(0);
  return [=](const NltCall &c) {
    driver_stub::unscale_penalty_columns(c);
    ++*c.npt;
    if (++*calls == 1) {
      (moves_lam ? *c.lam : *c.tau) = next;
      *c.ifl = 0;
    }
  };
}


// The header at levels 1 and 2/3 for the small problem.
std::string header(bool prefix, const std::string &mode_and_args) {
  return std::string(prefix ? " dcrqL1lt():" : " ") +
         " N[rq,L1]= (3, 1); ([ei]qc= 0,1, vars=2)  " + mode_and_args;
}

TEST_F(Trace, FixedTwoStages) {
  // Stage 1: two iterations, code 2; stage 2 with par / 8: code 1.
  script.fp = [](int stage, int icyc) {
    return stage == 1 ? (icyc == 0 ? 0 : 2) : 1;
  };
  const std::string mode = "_fixed_ (tau,lam)= (0.5, 4):\n";
  const std::string stage = "after setup() & newpen(): ifl = 0 (a|cg)mag = (8, 1)\n";
  Expected x;
  x.t1 = header(false, mode);
  x.t2 = header(true, mode) + stage + "search used icyc = 1 iter.; ifl =2; " +
         stage + "search used icyc = 0 iter.; ifl =1; ";
  x.t3 = header(true, mode) + stage +
         "  [ic=  0] nact=0 :  pen(par) = 10, 0.0625;  alpha, rqL1n = 0, 0\n"
         "  [ic=  1] nact=0 :  pen(par) = 11, 0.0625;  alpha, rqL1n = 0.25, 0.5\n"
         "end of inner loop, needed icyc = 1 iter.; ifl =2\n" +
         stage +
         "  [ic=  0] nact=0 :  pen(par) = 20, 0.0078125;  alpha, rqL1n = 0, 0\n"
         "end of inner loop, needed icyc = 0 iter.; ifl =1\n";
  expect_levels(small_problem(), x);
}

TEST_F(Trace, LamMoving) {
  Call c = small_problem();
  c.lam = -1.0;
  c.lam0 = 4.0;
  c.size_buffers();
  make_nlt = [] { return one_move(1.0, true); };
  const std::string mode = "LAMBDA will be updated; (tau,lam)= (0.5, -1):\n";
  const std::string stage1 = "after setup() & newpen(): ifl = 0 (a|cg)mag = (8, 1)\n";
  const std::string stage2 = "after setup() & newpen(): ifl = 0 (a|cg)mag = (2, 1)\n";
  Expected x;
  x.t1 = header(false, mode);
  x.t2 = header(true, mode) + stage1 + "search used icyc = 0 iter.; ifl =1; " +
         "NLT: LAMBDA = 1\n" + stage2 +
         "search used icyc = 0 iter.; ifl =1; NLT: LAMBDA = 1\n";
  x.t3 = header(true, mode) + stage1 +
         "  [ic=  0] nact=0 :  pen(par) = 10, 0.0625;  alpha, rqL1n = 0, 0\n"
         "end of inner loop, needed icyc = 0 iter.; ifl =1\n"
         "after `Next Lambda & Tau': new LAMBDA = 1\n" +
         stage2 +
         "  [ic=  0] nact=0 :  pen(par) = 20, 0.125;  alpha, rqL1n = 0, 0\n"
         "end of inner loop, needed icyc = 0 iter.; ifl =1\n"
         "after `Next Lambda & Tau': new LAMBDA = 1\n";
  expect_levels(c, x);
}

TEST_F(Trace, TauMoving) {
  Call c = small_problem();  // lam 4 fixed
  c.tau = -1.0;
  c.tau0 = 0.25;
  c.size_buffers();
  make_nlt = [] { return one_move(0.5, false); };
  const std::string mode = "TAU will be updated; (tau,lam)= (-1, 4):\n";
  const std::string stage = "after setup() & newpen(): ifl = 0 (a|cg)mag = (8, 1)\n";
  Expected x;
  x.t1 = header(false, mode);
  x.t2 = header(true, mode) + stage + "search used icyc = 0 iter.; ifl =1; " +
         "NLT: TAU = 0.5\n" + stage +
         "search used icyc = 0 iter.; ifl =1; NLT: TAU = 0.5\n";
  x.t3 = header(true, mode) + stage +
         "  [ic=  0] nact=0 :  pen(par) = 10, 0.0625;  alpha, rqL1n = 0, 0\n"
         "end of inner loop, needed icyc = 0 iter.; ifl =1\n"
         "after `Next Lambda & Tau': new TAU = 0.5\n" +
         stage +
         "  [ic=  0] nact=0 :  pen(par) = 20, 0.0625;  alpha, rqL1n = 0, 0\n"
         "end of inner loop, needed icyc = 0 iter.; ifl =1\n"
         "after `Next Lambda & Tau': new TAU = 0.5\n";
  expect_levels(c, x);
}

TEST_F(Trace, BothMovingPrintsHeaderOnly) {
  Call c = small_problem();
  c.tau = -1.0;
  c.lam = -1.0;
  c.size_buffers();
  const std::string mode = "TAULAMBDA will be updated; (tau,lam)= (-1, -1):\n";
  Expected x{header(false, mode), header(true, mode), header(true, mode)};
  expect_levels(c, x);
}

TEST_F(Trace, RejectedSetupFixed) {
  // The stage line shows 5; the iteration line of the pass-through shows
  // the caller's nact, icyc and rqL1n and the driver's own pen and alpha,
  // which start at 0; par is 1/sqrt(lam) since no fresh start was made.
  Call c = small_problem();
  c.e[0] = 0;
  c.nact = 2;
  c.icyc = 6;
  c.rqL1n = 1.5;
  const std::string mode = "_fixed_ (tau,lam)= (0.5, 4):\n";
  const std::string stage = "after setup() & newpen(): ifl = 5 *** != 0 ***\n";
  Expected x;
  x.t1 = header(false, mode);
  x.t2 = header(true, mode) + stage + "search used icyc = 6 iter.; ifl =5; ";
  x.t3 = header(true, mode) + stage +
         "  [ic=  6] nact=2 :  pen(par) = 0, 0.5;  alpha, rqL1n = 0, 1.5\n"
         "end of inner loop, needed icyc = 6 iter.; ifl =5\n";
  expect_levels(c, x);
}

TEST_F(Trace, RejectedSetupOnPath) {
  // No path step follows a rejected set-up, so no path line.
  Call c = small_problem();
  c.lam = -1.0;
  c.e[0] = 0;
  c.icyc = 0;
  c.size_buffers();
  const std::string mode = "LAMBDA will be updated; (tau,lam)= (0.5, -1):\n";
  const std::string stage = "after setup() & newpen(): ifl = 5 *** != 0 ***\n";
  Expected x;
  x.t1 = header(false, mode);
  x.t2 = header(true, mode) + stage + "search used icyc = 0 iter.; ifl =5; ";
  x.t3 = header(true, mode) + stage +
         "  [ic=  0] nact=-777 :  pen(par) = 0, 0.707107;  alpha, "
         "rqL1n = 0, 123.25\n"
         "end of inner loop, needed icyc = 0 iter.; ifl =5\n";
  expect_levels(c, x);
}

TEST_F(Trace, RejectedPathStartPrintsHeaderOnly) {
  Call c = small_problem();
  c.lam = -1.0;
  c.nptmx = 1;
  c.size_buffers();
  const std::string mode = "LAMBDA will be updated; (tau,lam)= (0.5, -1):\n";
  Expected x{header(false, mode), header(true, mode), header(true, mode)};
  expect_levels(c, x);
}

}  // namespace
