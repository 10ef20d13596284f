// Passes over each row's run of nonzeros: the sums they form are those of
// the whole row, bit for bit.  Two oracles: the linked BLAS for one sum, and
// for a whole solve the exported steps driven one by one from outside the
// solver entry, where no table of runs is in force and every row is taken
// whole.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "blas.h"
#include "model/runs.h"
#include "host/test_host.h"
#include "solver/problems.h"
#include "support/call.h"
#include "support/draws.h"

namespace {

using Options = zarn_test::Settings;
using Outcome = zarn_test::Call;
using solver_test::Problem;

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

template <class T>
bool same_bits(const std::vector<T> &a, const std::vector<T> &b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

// A vector of n entries: random magnitudes over many binades, both signs,
// zeros of both signs at random places, some subnormals.
std::vector<double> draw(std::mt19937 &gen, int n) {
  std::uniform_int_distribution<int> kind(0, 9), binade(-30, 30);
  std::uniform_real_distribution<double> u(1.0, 2.0);
  std::vector<double> v(n);
  for (double &x : v) {
    const int k = kind(gen);
    x = k == 0 ? 0.0 : k == 1 ? -0.0 : k == 2 ? 5e-324 * u(gen) : std::ldexp(u(gen), binade(gen));
    if (k > 2 && kind(gen) < 5) x = -x;
  }
  return v;
}

// One running sum from +0, in column order, is the linked ddot_'s sum: the
// loop the passes use stands in for it.
TEST(RowRuns, RunDotIsTheLinkedDdot) {
  std::mt19937 gen(11);
  for (int n = 0; n <= 23; ++n)
    for (int rep = 0; rep < 200; ++rep) {
      const std::vector<double> a = draw(gen, n), b = draw(gen, n);
      EXPECT_TRUE(same_bits(zarn::run_dot(a.data(), b.data(), zarn::whole(n)),
                            zarn::blas::dot(n, a.data(), b.data())))
          << "n = " << n;
    }
}

// A row with zeros outside columns first..last: the sum over the run is the
// full sum when the other vector is finite (a sum from +0 is never -0, so
// the products +-0 outside the run change nothing), and not when it holds
// an infinity or a NaN there (0 * inf is a NaN).
TEST(RowRuns, RunDotIsTheFullSumExactlyWhenTheOtherVectorIsFinite) {
  std::mt19937 gen(12);
  const int n = 17;
  for (int rep = 0; rep < 2000; ++rep) {
    std::vector<double> a = draw(gen, n), b = draw(gen, n);
    std::uniform_int_distribution<int> col(1, n);
    int first = col(gen), last = col(gen);
    if (first > last) std::swap(first, last);
    for (int j = 1; j <= n; ++j)
      if (j < first || j > last) a[j - 1] = (j % 2) ? 0.0 : -0.0;
    const zarn::Run r{first, last};
    EXPECT_TRUE(same_bits(zarn::run_dot(a.data(), b.data(), r),
                          zarn::blas::dot(n, a.data(), b.data())));
    if (first > 1) {
      b[0] = rep % 2 ? inf : nan;
      EXPECT_FALSE(std::isnan(zarn::run_dot(a.data(), b.data(), r)) ||
                   !std::isnan(zarn::blas::dot(n, a.data(), b.data())));
    }
  }
}

// y := y + w a over the run is daxpy_'s update over the whole row, for y
// built from +0 by such updates and w finite; w = 0 changes nothing at all
// (an infinity in a is then never multiplied).
TEST(RowRuns, RunAxpyIsTheLinkedDaxpy) {
  std::mt19937 gen(13);
  const int n = 13;
  std::uniform_int_distribution<int> col(1, n);
  for (int rep = 0; rep < 500; ++rep) {
    std::vector<double> ours(n, 0.0), blas(n, 0.0);
    for (int k = 0; k < 6; ++k) {
      std::vector<double> a = draw(gen, n);
      int first = col(gen), last = col(gen);
      if (first > last) std::swap(first, last);
      for (int j = 1; j <= n; ++j)
        if (j < first || j > last) a[j - 1] = (j % 2) ? 0.0 : -0.0;
      const double w = k == 5 ? 0.0 : draw(gen, 1)[0];
      if (k == 5) a[first - 1] = inf;
      zarn::run_axpy(w, a.data(), ours.data(), zarn::Run{first, last});
      zarn::blas::axpy(n, w, a.data(), blas.data());
    }
    EXPECT_TRUE(same_bits(ours, blas));
  }
}

// The solver entry's penalty stages, made of the exported steps called
// from here, where no table of runs is in force: set-up at lam, fresh start,
// update, direction and step until one sets ifl, again while the penalty
// test asks for it.
struct Steps {
  const Problem &pb;
  const Options &o;
  Outcome &out;
  std::vector<double> wk;
  int id = 0, ig1 = 0, ig2 = 0, idir = 0, irate = 0, ir = 0, iwork = 0, iz = 0;
  int icyc = 0, ifl = 0, nzero = 0, idrop = 0, nact = 0, itot = 0;
  double amag = 0, cgmag = 0, alpha = 0, rq = 0, pen = 0, par = 0;

  Steps(const Problem &p, const Options &opt, Outcome &o_out)
      : pb(p), o(opt), out(o_out), wk(zarn_test::wk_size(p.nvars, p.m()), 0.0) {
    if (out.x.empty()) out.x.assign(pb.nvars, 0.0);
    out.res.assign(pb.m(), 0.0);
    out.ix.assign(pb.m(), 0);
  }
  static double start_par(double lam) { return lam == 0.0 ? 1.0 : 1.0 / std::pow(lam, 0.5); }
  double *w(int start) { return wk.data() + (start - 1); }

  void stages(double tau, double lam) {
    const int n = pb.nvars, lde = pb.ld(), nobj = pb.nrq + pb.nl1;
    for (;;) {
      drql1sup_(&pb.nrq, &pb.nl1, &pb.neqc, &pb.niqc, &n, &id, &ig1, &ig2, &idir, &irate, &ir,
                &iwork, &iz, &icyc, &ifl, out.e.data(), &lde, &amag, &cgmag, &lam);
      if (ifl == 5) return;
      dnewpen_(&nzero, &idrop, &nact, &nobj, &pb.neqc, &pb.niqc, &n, &ifl, out.e.data(), &lde,
               out.x.data(), pb.f.data(), out.res.data(), w(irate), &alpha, &par, out.ix.data());
      do {
        drql1up_(&nzero, &idrop, &nact, &pb.nrq, &pb.nl1, &pb.neqc, &pb.niqc, &n, &icyc, &ifl,
                 &o.maxit, out.e.data(), &lde, out.x.data(), pb.f.data(), out.res.data(), w(ig1),
                 &rq, &pen, &par, out.ix.data(), w(iz), &n, w(id), w(ir), w(iwork), &tau,
                 &o.tol, w(ig2));
        drql1fp_(&idrop, &nact, &pb.nrq, &pb.nl1, &pb.neqc, &pb.niqc, &n, &ifl, out.e.data(),
                 &lde, out.x.data(), pb.f.data(), out.res.data(), w(ig1), w(idir), &rq, &amag,
                 &cgmag, &par, out.ix.data(), w(iz), &n, w(id), w(ir), w(iwork), &tau, &o.big,
                 &o.tol);
        drql1stp_(&nzero, &nact, &pb.nrq, &pb.nl1, &pb.neqc, &pb.niqc, &n, &ifl, out.e.data(),
                  &lde, out.x.data(), out.res.data(), w(ig1), w(idir), w(irate), &alpha, &par,
                  out.ix.data(), w(iwork), &tau, &o.big, &o.tol, w(ig2), &idrop);
      } while (ifl == 0);
      itot += icyc;
      const bool again = ifl == 2 && par != 0.0 && std::isfinite(par) &&
                         !std::isnan(par * amag) && !(cgmag + par * amag == cgmag);
      if (!again) return;
    }
  }

  void finish() {
    out.ifl = ifl;
    out.nact = nact;
    out.icyc = icyc;
    out.itot = itot;
    out.rqL1n = rq;
  }
};

// Whether the fidelity rows' terms e(j,i) x(j) exceed 2^26 times their
// data and residuals: the entry then solves again from x = 0.
bool terms_swamp_the_data(const Problem &pb, const Outcome &out) {
  double terms = 0.0, data = 0.0;
  for (int i = 0; i < pb.nrq; ++i) {
    for (int j = 0; j < pb.nvars; ++j)
      terms = std::fmax(terms, std::fabs(out.e[i * pb.ld() + j] * out.x[j]));
    data = std::fmax(data, std::fmax(std::fabs(pb.f[i]), std::fabs(out.res[i])));
  }
  return terms > std::ldexp(data, 26);
}

// A fixed tau and lam.
Outcome step_by_step(const Problem &pb, const Options &o) {
  Outcome out(pb, o);
  Steps st(pb, o, out);
  st.par = Steps::start_par(o.lam);
  st.stages(o.tau, o.lam);
  if (st.ifl == 1 && terms_swamp_the_data(pb, out)) {
    std::fill(out.x.begin(), out.x.end(), 0.0);
    st.par = Steps::start_par(o.lam);
    st.ifl = 2;  // the set-up keeps the penalty columns scaled
    st.stages(o.tau, o.lam);
  }
  st.finish();
  return out;
}

// The entry's outcome and the steps' outcome for one problem, each from the
// generator seeded alike.
template <class Steps>
std::pair<Outcome, Outcome> entry_and_steps(const Problem &pb, const Options &o, int seed,
                                            Steps steps) {
  zarn_test::reseed(seed);
  Outcome entry = zarn_test::solve(pb, o);
  zarn_test::reclaim_scratch();
  zarn_test::reseed(seed);
  return {std::move(entry), steps(pb, o)};
}

// What both the fixed solves and the paths compare, bit for bit.
void expect_same_walk(const Outcome &entry, const Outcome &steps) {
  EXPECT_EQ(entry.ifl, steps.ifl);
  EXPECT_EQ(entry.itot, steps.itot);
  EXPECT_TRUE(same_bits(entry.x, steps.x));
  EXPECT_TRUE(same_bits(entry.e, steps.e));
}

struct Case {
  const char *name;
  Problem pb;
  double lam;
  std::vector<double> x0;  // empty: zero
};

// Sparse problems (B-spline rows, difference rows) solved by the entry,
// with its table of runs, and step by step, with whole rows: every output
// the same, bit for bit.  The starting points with an infinity or a NaN
// make the residuals of rows that are zero at that column NaNs in the
// whole-row sum; the entry then takes every row whole too.  A lam that is
// not finite turns the zeros of the penalty rows into NaNs at set-up.
TEST(RowRuns, SolveOverTheRunsIsTheSolveOverWholeRows) {
  const Problem mono = solver_test::monotone_spline(5, 300, 12, true, true);
  const Problem pen = solver_test::penalised_spline(6, 250, 9);
  std::vector<double> x_inf(mono.nvars, 0.0), x_nan(pen.nvars, 0.5), x_small(mono.nvars, 0.0);
  x_inf[mono.nvars / 2] = inf;
  x_nan[1] = nan;
  for (int j = 0; j < mono.nvars; ++j) x_small[j] = 1e-300 * (j % 3 - 1);
  const std::vector<Case> cases = {
      {"monotone spline, penalty, equality", mono, 0.8, {}},
      {"penalised spline", pen, 2.0, {}},
      {"monotone spline from a point with an infinity", mono, 0.8, x_inf},
      {"penalised spline from a point with a NaN", pen, 2.0, x_nan},
      {"monotone spline from a point of tiny entries", mono, 0.8, x_small},
      {"penalised spline, lam infinite", pen, inf, {}},
      // (below 2^-40 of the fidelity rows' weight the entry solves at that
      // bound instead: see Scaling.TinyLamIsTheLimitOfTheFit)
      {"penalised spline, lam small", pen, 1e-10, {}},
  };
  for (const Case &c : cases) {
    Problem pb = c.pb;
    pb.x = c.x0;
    Options o;
    o.lam = c.lam;
    o.tau = 0.3;
    const auto [entry, steps] = entry_and_steps(pb, o, 3, step_by_step);
    SCOPED_TRACE(c.name);
    expect_same_walk(entry, steps);
    EXPECT_EQ(entry.nact, steps.nact);
    EXPECT_EQ(entry.icyc, steps.icyc);
    EXPECT_TRUE(same_bits(entry.rqL1n, steps.rqL1n));
    EXPECT_TRUE(same_bits(entry.res, steps.res));
    EXPECT_TRUE(same_bits(entry.ix, steps.ix));
  }
}

// The entry's lam path made of the same steps: each point's stages, then
// the path step, until it stops the path.  (The entry's further guards, the
// resolution of stalled vertices and the probes at a degenerate end, do not
// act on the problems below; they do on monotone fits, whose inequality
// rows make degenerate vertices, and with a coarse tol.)
Outcome lam_path_step_by_step(const Problem &pb, const Options &o) {
  Outcome out(pb, o);
  out.size_buffers(0.0, 0);
  Steps st(pb, o, out);
  const int n = pb.nvars, lde = pb.ld();
  int npt = 1, lamfix = 0;
  double wtau = o.tau, wlam = o.lam0, lamlo = o.eps, taulo = o.tau;
  const double tauhi = 0.0, tau0 = 0.0, not_read = 0.0;
  const int trace = 0;
  out.path[0] = o.tau;
  out.path[1] = o.lam0;
  st.par = Steps::start_par(wlam);
  for (;;) {
    st.stages(wtau, wlam);
    if (st.ifl == 5) break;
    drql1nlt_(&npt, &tau0, &tauhi, out.res.data(), out.e.data(), pb.f.data(), &lde,
              out.ix.data(), &st.nact, &n, &pb.nrq, &pb.nl1, &pb.neqc, &pb.niqc, &pb.nskip,
              st.w(st.iz), &n, st.w(st.ir), st.w(st.ig1), st.w(st.idir), st.w(st.iwork),
              st.w(st.iwork) + n, &st.ifl, &st.idrop, &st.nzero, &st.icyc, &st.alpha, &st.amag,
              &st.cgmag, &trace, &st.par, &o.nptmx, out.path.data(), out.x.data(), &lamfix,
              &lamlo, &not_read, &wtau, &wlam, &o.eps, &st.rq, &o.tol, &o.big, &taulo,
              &o.nfixmx, &o.pexp);
    if (st.ifl != 0) break;
    st.par = Steps::start_par(wlam);
  }
  st.finish();
  out.npt = npt;
  return out;
}

// Lam paths of sparse problems: the entry (its table of runs in force: the
// set-up's measures of the rows that keep their values taken from it, the
// path step's zero tests bounded by it) against the exported steps with
// whole rows.  Every column of the store the same, bit for bit.
TEST(RowRuns, LamPathOverTheRunsIsThePathOverWholeRows) {
  struct PathCase {
    const char *name;
    Problem pb;
    double tol;  // at most 2^-26: the entry rechecks rows held at zero
                 // beyond that, which the loop here does not
  };
  const std::vector<PathCase> cases = {
      {"penalised spline", solver_test::penalised_spline(81, 60, 6), 1e-6},
      {"penalised spline, more knots", solver_test::penalised_spline(86, 120, 14), 1e-6},
      {"penalised spline, more rows", solver_test::penalised_spline(85, 200, 9), 1e-6},
      {"penalised spline, tau 0.4, tol 1e-8", solver_test::penalised_spline(87, 150, 8), 1e-8},
  };
  for (const auto &[name, pb, tol] : cases) {
    Options o = zarn_test::lam_path(0.4, 30.0, 500);
    o.tol = tol;
    const auto [entry, steps] = entry_and_steps(pb, o, 2, lam_path_step_by_step);
    SCOPED_TRACE(name);
    ASSERT_GE(entry.npt, 3);
    expect_same_walk(entry, steps);
    EXPECT_EQ(entry.npt, steps.npt);
    EXPECT_TRUE(same_bits(entry.path, steps.path));
  }
}

}  // namespace
