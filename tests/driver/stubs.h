// Scripted stand-ins for the routines the driver calls (active-set update,
// direction, step, path step).  The test program defines these symbols, so
// the library's calls reach them; with no script installed they forward to
// the library's own routines, so the same program also runs real solves.
#ifndef ZARN_TESTS_DRIVER_STUBS_H
#define ZARN_TESTS_DRIVER_STUBS_H

#include <functional>
#include <string>
#include <vector>

namespace driver_stub {

// Every argument of one path-step call, in its order.
struct NltCall {
  int *npt;
  const double *tau0, *tauhi, *res;
  double *e;
  const double *f;
  const int *lde, *ix, *nact, *nvars, *nrq, *nl1, *neqc, *niqc, *nskip;
  const double *z;
  const int *ldz;
  const double *r;
  double *gcon, *ucon, *gslo, *uslo;
  int *ifl, *idrop, *nzero, *icyc;
  double *alpha;
  const double *amag, *cgmag;
  const int *trace;
  const double *par;
  const int *nptmx;
  double *path;
  const double *x;
  const int *lamfix;
  double *lamlo;
  const double *unused37;
  double *tau, *lam;
  const double *eps, *rqL1n, *tol, *big;
  double *taulo;
  const int *nfixmx;
  const double *pexp;
};

// Workspace blocks seen by one routine, as 0-based offsets from wk (-1 when
// the routine has no such argument).
struct Blocks {
  long g1 = -1, g2 = -1, dir = -1, rate = -1, d = -1, r = -1, z = -1,
       work = -1;
  int ldz = -1;
};

struct Script {
  // Code set by drql1fp_ / drql1stp_ in iteration icyc of stage (1-based
  // count over the whole call); 0 lets the loop go on.
  std::function<int(int stage, int icyc)> fp = [](int, int) { return 1; };
  std::function<int(int stage, int icyc)> stp = [](int, int) { return 0; };
  // Path step; the default ends the path keeping the code.
  std::function<void(const NltCall &)> nlt = [](const NltCall &c) {
    ++*c.npt;
  };
  // Called after each update with nact and ix, to set an active set.
  std::function<void(int *nact, int *ix)> on_up;
  // Base of the workspace, for the block offsets.
  const double *wk = nullptr;
  // Stop the run (ifl 3 from drql1up_) after this many stages: a guard so
  // that a loop that would not end fails the test instead of hanging.
  int max_stages = 10000;

  // Observations.
  // "up", "fp", "stp", "nlt" in call order; a trailing "-" marks a call
  // entered with ifl != 0 (which must do nothing).
  std::vector<std::string> log;
  std::vector<double> stage_par;  // par at the first update of each stage
  std::vector<double> stage_tau;  // working tau passed to the update
  int stages = 0;
  int last_icyc = -1;  // icyc after the latest update
  std::vector<NltCall> nlt_calls;
  Blocks up_blocks, fp_blocks, stp_blocks;
  std::vector<double> nlt_res_seen;  // res(1) at each path step
};

// Installs a script (nullptr: the library's routines are used).
void install(Script *script);

// Divides the penalty columns of e by the working lam, as the path step
// does before it returns (nothing while lam is 0).
void unscale_penalty_columns(const NltCall &c);

}  // namespace driver_stub

#endif
