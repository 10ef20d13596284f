// One inner iteration of the solver (active-set update, descent direction,
// step length) at realistic sizes, and one whole solve for reference.  The
// iteration starts each time from the same mid-solve state: the state is
// saved once, after a number of iterations from the fresh start, and
// restored (untimed) before every timed iteration.
#include <benchmark/benchmark.h>

#include <vector>

#include "problems.h"
#include "support/draws.h"
#include "zarn99.h"

namespace {

using zarn_bench::Problem;
using zarn_test::reseed;

const double kTol = 1e-10;
const double kBig = 1e30;

// Everything the three steps of an iteration read and write.
struct State {
  Problem pr;
  int nrq = 0, nl1 = 0, neqc = 0, niqc = 0, nvars = 0, m = 0;
  int id = 0, ig1 = 0, ig2 = 0, idir = 0, irate = 0, ir = 0, iwork = 0,
      iz = 0;
  int icyc = 0, ifl = 0, nzero = 0, idrop = 0, nact = 0, maxit = 1000000;
  double amag = 0, cgmag = 0, par = 1.0, alpha = 0, rqL1n = 0, pen = 0;
  double tau = 0.5, lam = 0.0;
  std::vector<double> x, res, wk;
  std::vector<int> ix;

  double *w(int start) { return wk.data() + (start - 1); }

  // The first half of a penalty stage: set-up and fresh start.
  void start(const Problem &p) {
    pr = p;
    nrq = p.nrq;
    nvars = p.nvars;
    m = nrq;
    x.assign(nvars, 0.0);
    res.assign(m, 0.0);
    ix.assign(m, 0);
    wk.assign(zarn_test::wk_size(nvars, m), 0.0);
    ifl = 0;
    int lde = nvars;
    drql1sup_(&nrq, &nl1, &neqc, &niqc, &nvars, &id, &ig1, &ig2, &idir,
              &irate, &ir, &iwork, &iz, &icyc, &ifl, pr.e.data(), &lde, &amag,
              &cgmag, &lam);
    int nrqnl1 = nrq + nl1;
    dnewpen_(&nzero, &idrop, &nact, &nrqnl1, &neqc, &niqc, &nvars, &ifl,
             pr.e.data(), &lde, x.data(), pr.f.data(), res.data(), w(irate),
             &alpha, &par, ix.data());
  }

  // One inner iteration, as the solver's loop makes it.
  void iterate() {
    int lde = nvars;
    int ldz = nvars;
    drql1up_(&nzero, &idrop, &nact, &nrq, &nl1, &neqc, &niqc, &nvars, &icyc,
             &ifl, &maxit, pr.e.data(), &lde, x.data(), pr.f.data(),
             res.data(), w(ig1), &rqL1n, &pen, &par, ix.data(), w(iz), &ldz,
             w(id), w(ir), w(iwork), &tau, &kTol, w(ig2));
    drql1fp_(&idrop, &nact, &nrq, &nl1, &neqc, &niqc, &nvars, &ifl,
             pr.e.data(), &lde, x.data(), pr.f.data(), res.data(), w(ig1),
             w(idir), &rqL1n, &amag, &cgmag, &par, ix.data(), w(iz), &ldz,
             w(id), w(ir), w(iwork), &tau, &kBig, &kTol);
    drql1stp_(&nzero, &nact, &nrq, &nl1, &neqc, &niqc, &nvars, &ifl,
              pr.e.data(), &lde, x.data(), res.data(), w(ig1), w(idir),
              w(irate), &alpha, &par, ix.data(), w(iwork), &tau, &kBig, &kTol,
              w(ig2), &idrop);
  }
};

// Arguments: rows n, unknowns p.  The saved state is the one after p / 2
// iterations, when about half of the active set is built.
void BM_InnerIteration(benchmark::State &bs) {
  const int n = static_cast<int>(bs.range(0));
  const int p = static_cast<int>(bs.range(1));
  State saved;
  saved.start(zarn_bench::gauss_problem(n, p, 7));
  reseed(17);
  for (int k = 0; k < p / 2 && saved.ifl == 0; ++k) saved.iterate();
  if (saved.ifl != 0) {
    bs.SkipWithError("the solve ended before the saved state");
    return;
  }
  State s = saved;
  for (auto _ : bs) {
    bs.PauseTiming();
    s.x = saved.x;
    s.res = saved.res;
    s.ix = saved.ix;
    s.wk = saved.wk;
    s.icyc = saved.icyc;
    s.ifl = saved.ifl;
    s.nzero = saved.nzero;
    s.idrop = saved.idrop;
    s.nact = saved.nact;
    s.alpha = saved.alpha;
    s.rqL1n = saved.rqL1n;
    s.pen = saved.pen;
    reseed(17);
    bs.ResumeTiming();
    s.iterate();
    benchmark::DoNotOptimize(s.x.data());
  }
  bs.counters["nact"] = saved.nact;
}
BENCHMARK(BM_InnerIteration)
    ->Args({2000, 20})
    ->Args({10000, 20})
    ->Args({10000, 50})
    ->Args({50000, 50})
    ->Unit(benchmark::kMicrosecond);

// A whole median-regression solve through the solver entry.
void BM_Solve(benchmark::State &bs) {
  const int n = static_cast<int>(bs.range(0));
  const int p = static_cast<int>(bs.range(1));
  const Problem pr = zarn_bench::gauss_problem(n, p, 7);
  zarn_test::Settings s;
  s.tau = 0.5;
  s.lam = 0.0;
  s.tau0 = 0.5;
  s.lam0 = 0.0;
  s.maxit = 100000;
  s.nfixmx = p + 1;
  s.big = kBig;
  s.tol = kTol;
  s.via_drqssbc = true;
  zarn_test::Call c(pr, s);
  c.size_buffers(0.0, 0);
  int iters = 0;
  for (auto _ : bs) {
    bs.PauseTiming();
    c.e = pr.e;
    c.x.assign(p, 0.0);
    c.icyc = c.itot = 0;
    reseed(1);
    bs.ResumeTiming();
    c.run();
    iters = c.itot;
    const int ifl = c.ifl;
    if (ifl != 1) bs.SkipWithError("the solve did not end with status 1");
    benchmark::DoNotOptimize(c.x.data());
  }
  bs.counters["iterations"] = iters;
}
BENCHMARK(BM_Solve)
    ->Args({10000, 20})
    ->Args({50000, 50})
    ->Unit(benchmark::kMillisecond);

}  // namespace
