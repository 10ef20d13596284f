// Trace printers, each line exactly as the host sees it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/test_host.h"
#include "zarn99.h"

namespace {

// Returns the text of one monit0_ call. The first take_output() discards earlier text and zeroes
// the call count, so the check for exactly one Rprintf call covers this header alone. The count
// must be read before the final take_output(), which resets it.
std::string header(int trace, int taufix, int lamfix, double tau, double lam) {
  const int nrq = 100, nl1 = 20, neqc = 0, niqc = 5, nvars = 12;
  zarn_test::take_output();
  monit0_(&nrq, &nl1, &neqc, &niqc, &nvars, &tau, &lam, &taufix, &lamfix,
          &trace);
  EXPECT_EQ(zarn_test::print_calls(), 1);
  return zarn_test::take_output();
}

TEST(Monit, HeaderModesAndPrefix) {
  struct Case {
    std::string name;
    int trace, taufix, lamfix;
    double tau, lam;
    std::string expected;
  };
  // A flag of 0 puts that parameter's name before "will be updated"; with both at 0 the names run
  // together as TAULAMBDA, and with both at 1 the text is _fixed_. Trace 1 starts with a blank
  // where 2 and 3 print the dcrqL1lt() prefix. The last row pins the precision: 1.0 / 3.0 must
  // show 14 digits, while 0.1 stays short.
  const std::vector<Case> cases = {
      {"fixed_trace1", 1, 1, 1, 0.5, 1.0,
       "  N[rq,L1]= (100, 20); ([ei]qc= 0,5, vars=12)  _fixed_ (tau,lam)= "
       "(0.5, 1):\n"},
      {"lam_moving_trace2", 2, 1, 0, 0.5, -1.0,
       " dcrqL1lt(): N[rq,L1]= (100, 20); ([ei]qc= 0,5, vars=12)  LAMBDA will "
       "be updated; (tau,lam)= (0.5, -1):\n"},
      {"tau_moving_trace3", 3, 0, 1, -1.0, 0.125,
       " dcrqL1lt(): N[rq,L1]= (100, 20); ([ei]qc= 0,5, vars=12)  TAU will be "
       "updated; (tau,lam)= (-1, 0.125):\n"},
      {"both_moving_trace1", 1, 0, 0, 1.5, -2.0,
       "  N[rq,L1]= (100, 20); ([ei]qc= 0,5, vars=12)  TAULAMBDA will be "
       "updated; (tau,lam)= (1.5, -2):\n"},
      {"fourteen_digits", 1, 1, 1, 0.1, 1.0 / 3.0,
       "  N[rq,L1]= (100, 20); ([ei]qc= 0,5, vars=12)  _fixed_ (tau,lam)= "
       "(0.1, 0.33333333333333):\n"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(header(c.trace, c.taufix, c.lamfix, c.tau, c.lam), c.expected)
        << c.name;
  }
}

TEST(Monit, StageLineTwoCalls) {
  const int npt = 1, nact = 0, trace = 2;
  const double amag = 8.5, cgmag = 1e-7;
  zarn_test::take_output();
  int ifl = 0;
  monit11_(&npt, &nact, &amag, &cgmag, &ifl, &trace);
  EXPECT_EQ(zarn_test::print_calls(), 2);
  EXPECT_EQ(zarn_test::take_output(),
            "after setup() & newpen(): ifl = 0 (a|cg)mag = (8.5, 1e-07)\n");
  // A nonzero ifl replaces the two magnitudes with a warning. The line still takes two print
  // calls, and the count is again 2, not 4, because take_output() restarted it.
  ifl = 5;
  monit11_(&npt, &nact, &amag, &cgmag, &ifl, &trace);
  EXPECT_EQ(zarn_test::print_calls(), 2);
  EXPECT_EQ(zarn_test::take_output(),
            "after setup() & newpen(): ifl = 5 *** != 0 ***\n");
}

TEST(Monit, IterationLine) {
  const int nact = 3, icyc = 7, trace = 3, ix = 1;
  const double x = 0, alpha = 0.25, rqL1n = 12.5, pen = 3.125, par = 0.0625;
  zarn_test::take_output();
  monit2_(&nact, &icyc, &trace, &x, &alpha, &rqL1n, &pen, &par, &ix);
  EXPECT_EQ(zarn_test::print_calls(), 1);
  EXPECT_EQ(zarn_test::take_output(),
            "  [ic=  7] nact=3 :  pen(par) = 3.125, 0.0625;  alpha, rqL1n = "
            "0.25, 12.5\n");
  // The iteration number follows a fixed blank and is padded to two places: 7 gives "=  7", while
  // 123 outgrows the padding and gives "= 123" without being cut.
  const int icyc2 = 123;
  monit2_(&nact, &icyc2, &trace, &x, &alpha, &rqL1n, &pen, &par, &ix);
  EXPECT_EQ(zarn_test::take_output(),
            "  [ic= 123] nact=3 :  pen(par) = 3.125, 0.0625;  alpha, rqL1n = "
            "0.25, 12.5\n");
}

// At trace 2 the text ends in a blank with no newline, so whatever is printed next continues the
// same line. At trace 3 the line is closed.
TEST(Monit, EndOfLoopOpenAtTraceTwo) {
  const int icyc = 7, ifl = 1;
  zarn_test::take_output();
  int trace = 2;
  monit12_(&icyc, &ifl, &trace);
  EXPECT_EQ(zarn_test::print_calls(), 1);
  EXPECT_EQ(zarn_test::take_output(), "search used icyc = 7 iter.; ifl =1; ");
  trace = 3;
  monit12_(&icyc, &ifl, &trace);
  EXPECT_EQ(zarn_test::take_output(),
            "end of inner loop, needed icyc = 7 iter.; ifl =1\n");
}

TEST(Monit, PathLine) {
  const int npt = 2, nact = 1, ifl = 0;
  const double tau = 0.375, lam = 0.0125;
  // These are flag values rather than roles: swapping them in the call selects which parameter is
  // reported. The one whose flag is 0 is printed, so (fixed, moving) gives LAMBDA = 0.0125 and
  // (moving, fixed) gives TAU = 0.375.
  int fixed = 1, moving = 0;
  zarn_test::take_output();
  int trace = 2;
  monit13_(&npt, &nact, &fixed, &moving, &tau, &lam, &ifl, &trace);
  EXPECT_EQ(zarn_test::print_calls(), 1);
  EXPECT_EQ(zarn_test::take_output(), "NLT: LAMBDA = 0.0125\n");
  monit13_(&npt, &nact, &moving, &fixed, &tau, &lam, &ifl, &trace);
  EXPECT_EQ(zarn_test::take_output(), "NLT: TAU = 0.375\n");
  trace = 3;
  monit13_(&npt, &nact, &moving, &fixed, &tau, &lam, &ifl, &trace);
  EXPECT_EQ(zarn_test::take_output(),
            "after `Next Lambda & Tau': new TAU = 0.375\n");
  monit13_(&npt, &nact, &fixed, &moving, &tau, &lam, &ifl, &trace);
  EXPECT_EQ(zarn_test::take_output(),
            "after `Next Lambda & Tau': new LAMBDA = 0.0125\n");
}

}  // namespace
