// The path step on problems whose multipliers are known by construction:
// the active rows are unit vectors (an active penalty row 1/lam times one,
// so that its scaled column is a unit vector), so the coefficient of active
// row k is component k of the gradient, and two inactive rows give the
// gradient its constant part c0 and its slope c1 in the moving parameter.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "path_step.h"

namespace {

using namespace nlt_test;

int block_of(Kind k) { return static_cast<int>(k); }

// Active rows of the given kinds (k-th one on unit vector k) and inactive
// rows that make the gradient c0 + t c1 on them, t the moving parameter:
// lam moving (tau = 0.5): a fidelity row with residual 1 adds its row to the
//   constant part, a penalty row with residual 1 adds its unscaled row to
//   the slope;
// tau moving: a fidelity row with residual 1 adds 2 a to the constant part
//   and -2 a to the slope, an equality row with residual 1 adds a.
Point designed(bool lam_moves, const std::vector<Kind> &active,
                 const std::vector<double> &c0, const std::vector<double> &c1,
                 double lam) {
  const int n = static_cast<int>(active.size());
  Point pb;
  pb.nvars = n;
  std::vector<double> fid(n), pen(n), eq(n);
  for (int j = 0; j < n; ++j) {
    if (lam_moves) {
      fid[j] = c0[j];
      pen[j] = c1[j];
    } else {
      fid[j] = -c1[j] / 2.0;
      eq[j] = c0[j] + c1[j];
    }
  }
  std::vector<int> row_of(n, 0);
  for (int b = 0; b < 4; ++b) {
    for (int k = 0; k < n; ++k) {
      if (block_of(active[k]) != b) continue;
      std::vector<double> a = unit(n, k + 1, active[k] == Kind::penalty ? 1.0 / lam : 1.0);
      pb.rows.push_back(Row{active[k], a, 0.0, true});
      row_of[k] = static_cast<int>(pb.rows.size());
    }
    if (b == block_of(Kind::fidelity)) pb.rows.push_back(Row{Kind::fidelity, fid, 1.0});
    if (b == block_of(Kind::penalty) && lam_moves)
      pb.rows.push_back(Row{Kind::penalty, pen, 1.0});
    if (b == block_of(Kind::equality) && !lam_moves)
      pb.rows.push_back(Row{Kind::equality, eq, 1.0});
  }
  pb.active_order = row_of;
  return pb;
}

// Fidelity sum and penalty sum over the inactive rows, from their residuals:
// twice the check loss at taulo, and the sum of absolute values.
void expect_sums(const Result &out, int col, double taulo, double lamold,
                 const std::string &name) {
  double sumrq = 0.0, suml1 = 0.0;
  for (int p = out.nact + 1; p <= out.m(); ++p) {
    const int i = out.ix[p - 1];
    const double r = out.res[i - 1];
    if (i <= out.nrq)
      sumrq += r > 0 ? 2.0 * (1.0 - taulo) * r : -2.0 * taulo * r;
    else if (i <= out.nrq + out.nl1)
      suml1 += std::fabs(r);
  }
  EXPECT_NEAR(out.path_at(4, col), sumrq, 1e-14) << name;
  EXPECT_NEAR(out.path_at(5, col), suml1 / lamold, 1e-14) << name;
}

void expect_x(const Result &out, int col, const std::string &name) {
  for (int j = 1; j <= out.nvars; ++j) EXPECT_EQ(out.path_at(6 + j, col), out.x[j - 1]) << name;
}

// The penalty columns are back at their unscaled values (all lde entries).
void expect_unscaled(const Result &out, const std::string &name) {
  for (size_t q = 0; q < out.e_after.size(); ++q)
    EXPECT_DOUBLE_EQ(out.e_after[q], out.e[q]) << name << " entry " << q;
}

void expect_reset(const Result &out, const std::string &name) {
  EXPECT_EQ(out.ifl, 0) << name;
  EXPECT_EQ(out.idrop, 0) << name;
  EXPECT_EQ(out.nzero, out.nact) << name;
  EXPECT_EQ(out.icyc, -1) << name;
  EXPECT_EQ(out.alpha, 0.0) << name;
}

void expect_untouched_reset(const Result &out, const std::string &name) {
  EXPECT_EQ(out.idrop, 7) << name;
  EXPECT_EQ(out.nzero, -3) << name;
  EXPECT_EQ(out.icyc, 9) << name;
  EXPECT_EQ(out.alpha, 0.3) << name;
}

// ---------------------------------------------------------------- lam moves

struct LamCase {
  std::string name;
  std::vector<Kind> active;
  std::vector<double> c0, c1;
  double lamold;
  int ifl_in;
  int nfixmx;
  double pexp;
  bool goes_on;
  double lam_next;  // rows 2 of the next column (the breakpoint, or the end)
};

TEST(NltLamPath, BreakpointSearchAndEnd) {
  const double tol = 1e-10, lamlo = 0.01;
  const std::vector<LamCase> cases = {
      // u = -2 + t on a fidelity row, allowed in [-1, 1]: leaves at t = 1.
      {"fidelity breakpoint", {Kind::fidelity}, {-2}, {1}, 2.0, 1, 1000, 0.0, true, 1.0},
      {"ifl 3 like 1", {Kind::fidelity}, {-2}, {1}, 2.0, 3, 1000, 0.0, true, 1.0},
      {"pexp 2 step", {Kind::fidelity}, {-2}, {1}, 2.0, 1, 1000, 2.0, true, 1.0},
      // u = -1 + t: inside down to t = 0 = lamlo side: no candidate.
      {"no candidate ends", {Kind::fidelity}, {-1}, {1}, 1.0, 1, 1000, 0.0, false, lamlo},
      // u = 1 - t reaches -1 exactly at t = lamold = 2: rejected.
      {"candidate equal to lamold rejected", {Kind::fidelity}, {1}, {-1}, 2.0, 1, 1000, 0.0,
       false, lamlo},
      // Candidates 1 (fidelity) and 1.5 (inequality: u = -1.5 + t meets 0):
      // the largest is taken.  The equality row's multiplier is free and
      // sets none (u = -0.25 would meet -t/2 at 0.5 were it bounded).
      {"largest of several",
       {Kind::fidelity, Kind::equality, Kind::inequality},
       {-2, -0.25, -1.5},
       {1, 0, 1},
       2.0, 1, 1000, 0.0, true, 1.5},
      // A penalty row: u = 0.75 - 0.25 t meets t/2 at t = 1.
      {"penalty row", {Kind::penalty}, {0.75}, {-0.25}, 2.0, 1, 1000, 0.0, true, 1.0},
      // nfix = 1 reaches nfixmx = 1: the path ends at breakpoint + tol.
      {"nfix reaches nfixmx", {Kind::fidelity}, {-2}, {1}, 2.0, 1, 1, 0.0, false, 1.0 + tol},
      // A penalty row does not count: nfix 0 < 1, the path goes on.
      {"penalty row not counted", {Kind::penalty}, {0.75}, {-0.25}, 2.0, 1, 1, 0.0, true, 1.0},
      // pexp > 4: the step would make lam negative.
      {"pexp above 4 ends", {Kind::fidelity}, {-2}, {1}, 2.0, 1, 1000, 4.5, false, 1.0 + tol},
      // Not an optimum (u = -3 at lamold), but the rule is plain: candidate 1
      // (t = 1) is accepted, so candidate 2 (t = 1.5) is not tried.
      {"candidate 2 only after candidate 1 fails", {Kind::fidelity}, {5}, {-4}, 2.0, 1, 1000, 0.0,
       true, 1.0},
  };
  for (const LamCase &c : cases) {
    Point pb = designed(true, c.active, c.c0, c.c1, c.lamold);
    Step call;
    call.ifl = c.ifl_in;
    call.lam = c.lamold;
    call.lamlo = lamlo;
    call.tol = tol;
    call.nfixmx = c.nfixmx;
    call.pexp = c.pexp;
    const Result out = run(pb, call);
    const int n = pb.nvars;
    // Column 1: the solve just ended.
    EXPECT_EQ(out.npt, 2) << c.name;
    EXPECT_EQ(out.path_at(1, 1), 0.5) << c.name;
    EXPECT_EQ(out.path_at(2, 1), c.lamold) << c.name;
    EXPECT_EQ(out.path_at(3, 1), c.ifl_in) << c.name;
    expect_sums(out, 1, 0.5, c.lamold, c.name);
    expect_x(out, 1, c.name);
    // The multipliers of the active rows are c0 and c1.
    for (int k = 0; k < n; ++k) {
      EXPECT_NEAR(out.ucon[k], c.c0[k], 1e-14) << c.name;
      EXPECT_NEAR(out.uslo[k], c.c1[k], 1e-14) << c.name;
    }
    EXPECT_EQ(out.path_at(1, 2), 0.5) << c.name;
    EXPECT_DOUBLE_EQ(out.path_at(2, 2), c.lam_next) << c.name;
    if (c.goes_on) {
      expect_reset(out, c.name);
      EXPECT_DOUBLE_EQ(out.lam, c.lam_next * (1.0 - std::pow(10.0, c.pexp - 4.0))) << c.name;
      EXPECT_EQ(out.lamlo, lamlo) << c.name;
      EXPECT_EQ(out.path_at(3, 2), sentinel) << c.name << ": only rows 1-2 of the next column";
    } else {
      EXPECT_EQ(out.ifl, c.ifl_in) << c.name;
      expect_untouched_reset(out, c.name);
      EXPECT_DOUBLE_EQ(out.lamlo, c.lam_next) << c.name;
      // End column: rows 3-6 repeat column 1, then x.
      for (int row = 3; row <= 6; ++row) EXPECT_EQ(out.path_at(row, 2), out.path_at(row, 1)) << c.name;
      expect_x(out, 2, c.name);
    }
    expect_unscaled(out, c.name);
  }
}

// The count of rows that fix the fit and the sums on a mixed active set.
TEST(NltLamPath, CountSkipsPenaltyRowsAndLeadingInequalities) {
  // Active: fidelity, penalty, equality, two inequality rows; nskip = 1 so
  // the first inequality row is not counted: nfix = 3.
  Point pb = designed(true,
                        {Kind::fidelity, Kind::penalty, Kind::equality,
                         Kind::inequality, Kind::inequality},
                        {-2, 0.75, -0.25, -1.5, -1.75}, {1, -0.25, 0, 1, 1}, 2.0);
  pb.nskip = 1;
  // Two more inactive fidelity rows, one negative and one at -0 (weight 0).
  pb.rows.insert(pb.rows.begin() + 2, Row{Kind::fidelity, unit(5, 1), -0.5});
  pb.rows.insert(pb.rows.begin() + 2, Row{Kind::fidelity, unit(5, 1), -0.0});
  for (int &r : pb.active_order) r = r > 2 ? r + 2 : r;
  Step call;
  call.lam = 2.0;
  call.tau = 0.25;
  call.taulo = 0.25;
  const Result out = run(pb, call);
  EXPECT_EQ(out.path_at(6, 1), 3.0);
  expect_sums(out, 1, 0.25, 2.0, "mixed");
  expect_unscaled(out, "mixed");
}

// --------------------------------------------------------------- tau moves

struct TauCase {
  std::string name;
  std::vector<Kind> active;
  std::vector<double> c0, c1;
  double tauold;
  double eps;  // tauhi = 1 - eps
  bool goes_on;
  double tau_next;    // row 1 of the next column
  double step_scale;  // amag or cgmag on a continue
};

TEST(NltTauPath, BreakpointSearchAndEnd) {
  const double tol = 1e-10, amag = 4.0, cgmag = 64.0, lam = 2.0, pexp = 1.0;
  const std::vector<TauCase> cases = {
      // u = -2 t on a fidelity row, allowed in [2t-2, 2t]: meets 2t-2 at 0.5.
      {"fidelity breakpoint", {Kind::fidelity}, {0}, {-2}, 0.25, 0.0, true, 0.5, amag},
      {"candidate equal to tauold accepted", {Kind::fidelity}, {0}, {-2}, 0.5, 0.0, true, 0.5,
       amag},
      // Inequality row u = -0.5 + t meets 0 at 0.5, the same value as the
      // fidelity row: the later, equal one is not accepted, so the step is
      // on the scale of the row visited first.
      {"equal to running best: first row sets the step",
       {Kind::fidelity, Kind::inequality}, {0, -0.5}, {-2, 1}, 0.25, 0.0, true, 0.5, amag},
      {"equal to running best: constraint row first",
       {Kind::inequality, Kind::fidelity}, {-0.5, 0}, {1, -2}, 0.25, 0.0, true, 0.5, cgmag},
      // Smallest candidate wins: penalty row u = 0.5 + t meets 1 at 0.5.
      {"smallest of several",
       {Kind::fidelity, Kind::penalty}, {0, 0.25}, {-1, 1.5}, 0.25, 0.0, true, 0.5, amag},
      // An equality row's multiplier is free: u = 0.5 + t passing 1 at 0.5
      // is no breakpoint, the fidelity row's at 2/3 is.
      {"equality row sets none",
       {Kind::fidelity, Kind::equality}, {0, 0.25}, {-1, 1.5}, 0.25, 0.0, true, 2.0 / 3.0, amag},
      // u = 0: candidate 1 = 1 is accepted but not below tauhi = 1.
      {"breakpoint at tauhi ends", {Kind::fidelity}, {0}, {0}, 0.25, 0.0, false, 1.0, 0},
      // Inequality row with a flat coefficient: no candidate at all.
      {"no candidate ends", {Kind::inequality}, {-0.5}, {0}, 0.25, 0.0, false, 1.0, 0},
      // A negative eps lets the path go on without an accepted candidate:
      // the step is then on the objective rows' scale.
      {"negative eps goes on without candidate", {Kind::inequality}, {-0.5}, {0}, 0.25, -0.5,
       true, 1.0 + tol, amag},
  };
  for (const TauCase &c : cases) {
    Point pb = designed(false, c.active, c.c0, c.c1, lam);
    Step call;
    call.lamfix = 1;
    call.lam = lam;
    call.tau = c.tauold;
    call.taulo = c.tauold;
    call.tauhi = 1.0 - c.eps;
    call.tol = tol;
    call.amag = amag;
    call.cgmag = cgmag;
    call.pexp = pexp;
    call.npt = 2;
    call.path_init.assign(static_cast<size_t>(pb.nvars + 6) * call.nptmx, sentinel);
    call.path_init[0] = 0.1;  // column 1 of an earlier point
    call.path_init[1] = lam;
    for (int row = 3; row <= pb.nvars + 6; ++row) call.path_init[row - 1] = 10.0 + row;
    call.path_init[pb.nvars + 6] = c.tauold;
    call.path_init[pb.nvars + 7] = lam;
    const Result out = run(pb, call);
    EXPECT_EQ(out.npt, 3) << c.name;
    EXPECT_EQ(out.path_at(3, 2), 1.0) << c.name;
    expect_sums(out, 2, c.tauold, lam, c.name);
    expect_x(out, 2, c.name);
    for (size_t k = 0; k < c.c0.size(); ++k) {
      EXPECT_NEAR(out.ucon[k], c.c0[k], 1e-14) << c.name;
      EXPECT_NEAR(out.uslo[k], c.c1[k], 1e-14) << c.name;
    }
    EXPECT_EQ(out.path_at(2, 3), lam) << c.name;
    EXPECT_DOUBLE_EQ(out.path_at(1, 3), c.tau_next) << c.name;
    if (c.goes_on) {
      expect_reset(out, c.name);
      EXPECT_DOUBLE_EQ(out.taulo, c.tau_next) << c.name;
      EXPECT_DOUBLE_EQ(out.tau, c.tau_next + std::pow(10.0, pexp - 7.0) * c.step_scale)
          << c.name;
      EXPECT_EQ(out.path_at(3, 3), sentinel) << c.name;
      EXPECT_EQ(out.path_at(1, 1), 0.1) << c.name << ": column 1 kept";
      EXPECT_EQ(out.path_at(4, 1), 14.0) << c.name;
    } else {
      EXPECT_EQ(out.ifl, 1) << c.name;
      expect_untouched_reset(out, c.name);
      EXPECT_EQ(out.taulo, c.tauold) << c.name;
      // End column (1, lam, ifl, 0, 0, 2, x).
      EXPECT_EQ(out.path_at(3, 3), 1.0) << c.name;
      EXPECT_EQ(out.path_at(4, 3), 0.0) << c.name;
      EXPECT_EQ(out.path_at(5, 3), 0.0) << c.name;
      EXPECT_EQ(out.path_at(6, 3), 2.0) << c.name;
      expect_x(out, 3, c.name);
      // Column 1 relabelled as the tau = 0 end; rows 2, 3 and x kept.
      EXPECT_EQ(out.path_at(1, 1), 0.0) << c.name;
      EXPECT_EQ(out.path_at(2, 1), lam) << c.name;
      EXPECT_EQ(out.path_at(3, 1), 13.0) << c.name;
      EXPECT_EQ(out.path_at(4, 1), 0.0) << c.name;
      EXPECT_EQ(out.path_at(5, 1), 0.0) << c.name;
      EXPECT_EQ(out.path_at(6, 1), 2.0) << c.name;
      for (int row = 7; row <= pb.nvars + 6; ++row)
        EXPECT_EQ(out.path_at(row, 1), 10.0 + row) << c.name;
    }
    expect_unscaled(out, c.name);
  }
}

// ------------------------------------------- no search, failure, full store

struct NoSearchCase {
  std::string name;
  bool lam_moves;
  int ifl_in;
  int nact;  // -1: the built active set
  int ifl_out;
};

TEST(NltNoSearch, StoresThePointAndKeepsTheParameter) {
  const std::vector<NoSearchCase> cases = {
      {"lam: ifl 2 kept", true, 2, -1, 2},
      {"lam: ifl 5 kept", true, 5, -1, 5},
      {"lam: nact past m with ifl 1 gives 4", true, 1, 100000, 4},
      {"tau: ifl 2 kept", false, 2, -1, 2},
      {"tau: nact past m with ifl 1 gives 4", false, 1, 100000, 4},
      {"tau: ifl 3 and nact past m gives 4", false, 3, 100000, 4},
  };
  const double tol = 1e-10, lamlo = 0.01, lam = 2.0, tauold = 0.25;
  for (const NoSearchCase &c : cases) {
    Point pb = designed(c.lam_moves, {Kind::fidelity}, {-2}, {1}, lam);
    Step call;
    call.ifl = c.ifl_in;
    call.lamfix = c.lam_moves ? 0 : 1;
    call.lam = lam;
    call.lamlo = lamlo;
    call.tau = tauold;
    call.taulo = tauold;
    call.tol = tol;
    call.nact = c.nact;
    const Result out = run(pb, call);
    EXPECT_EQ(out.ifl, c.ifl_out) << c.name;
    EXPECT_EQ(out.npt, 2) << c.name;
    EXPECT_EQ(out.path_at(3, 1), c.ifl_out) << c.name;
    if (c.nact < 0) {
      EXPECT_EQ(out.path_at(6, 1), 1.0) << c.name;
    }
    expect_sums(out, 1, tauold, lam, c.name);
    expect_x(out, 1, c.name);
    if (c.lam_moves) {
      EXPECT_EQ(out.lam, lamlo) << c.name;
      EXPECT_EQ(out.path_at(1, 2), tauold) << c.name;
      EXPECT_EQ(out.path_at(2, 2), lamlo) << c.name;
    } else {
      EXPECT_EQ(out.tau, 1.0 + tol) << c.name;
      EXPECT_EQ(out.path_at(1, 2), 1.0 + tol) << c.name;
      EXPECT_EQ(out.path_at(2, 2), lam) << c.name;
      EXPECT_EQ(out.path_at(1, 1), tauold) << c.name << ": column 1 not relabelled";
    }
    for (int row = 3; row <= pb.nvars + 6; ++row)
      EXPECT_EQ(out.path_at(row, 2), sentinel) << c.name << ": only rows 1-2 of the next column";
    expect_untouched_reset(out, c.name);
    expect_unscaled(out, c.name);
  }
}

TEST(NltStore, FullOnAContinueGivesSixAfterMoving) {
  for (bool lam_moves : {true, false}) {
    const std::string name = lam_moves ? "lam" : "tau";
    Point pb = designed(lam_moves, {Kind::fidelity}, lam_moves ? std::vector<double>{-2}
                                                                 : std::vector<double>{0},
                          lam_moves ? std::vector<double>{1} : std::vector<double>{-2}, 2.0);
    Step call;
    call.lamfix = lam_moves ? 0 : 1;
    call.lam = 2.0;
    call.tau = lam_moves ? 0.5 : 0.25;
    call.taulo = call.tau;
    call.nptmx = 2;
    const Result out = run(pb, call);
    EXPECT_EQ(out.ifl, 6) << name;
    EXPECT_EQ(out.npt, 2) << name;
    EXPECT_EQ(out.icyc, -1) << name << ": the reset was made";
    if (lam_moves) {
      EXPECT_EQ(out.path_at(2, 2), 1.0) << name;
      EXPECT_DOUBLE_EQ(out.lam, 1.0 - 1e-4) << name;
    } else {
      EXPECT_EQ(out.path_at(1, 2), 0.5) << name;
      EXPECT_DOUBLE_EQ(out.tau, 0.5 + 1e-7 * call.amag) << name;
    }
    expect_unscaled(out, name);
  }
}

TEST(NltStore, FullAtThePathEndGivesSix) {
  Point pb = designed(true, {Kind::fidelity}, {-1}, {1}, 1.0);
  Step call;
  call.lam = 1.0;
  call.nptmx = 2;
  const Result out = run(pb, call);
  EXPECT_EQ(out.ifl, 6);
  EXPECT_EQ(out.path_at(2, 2), call.lamlo);
  EXPECT_EQ(out.path_at(3, 2), 1.0);
}

// A store with no room left (npt = nptmx on entry, possible only when the
// host calls the step directly): nothing is written beyond its last column.
TEST(NltStore, NoWriteBeyondTheStore) {
  Point pb = designed(true, {Kind::fidelity}, {-1}, {1}, 1.0);
  Step call;
  call.lam = 1.0;
  call.nptmx = 2;
  call.npt = 2;
  const int ld = pb.nvars + 6;
  call.path_init.assign(static_cast<size_t>(ld) * 3, sentinel);
  const Result out = run(pb, call);
  EXPECT_EQ(out.ifl, 6);
  EXPECT_EQ(out.npt, 3);
  EXPECT_EQ(out.path_at(3, 2), 1.0) << "column nptmx still receives the point";
  for (int row = 1; row <= ld; ++row) EXPECT_EQ(out.path_at(row, 3), sentinel) << row;
}

// The side of an inactive row: a residual equal to its threshold keeps its
// sign; an inequality row enters the gradient only on its violated side.
TEST(NltGradient, ThresholdAndInequalitySides) {
  Point pb;
  pb.nvars = 1;
  pb.rows = {
      Row{Kind::fidelity, {1}, 0.0, true},
      Row{Kind::fidelity, {1}, 1.0},      // |res| = threshold
      Row{Kind::inequality, {4}, -1.0},   // violated: enters with side -1
      Row{Kind::inequality, {8}, 1.0},    // satisfied: left out
  };
  Step call;
  call.tol = 1.0;  // threshold = tol scale = |f| = |res| at x = 0
  call.tau = 0.25;
  call.lam = 1.0;
  const Result out = run(pb, call);
  // Fidelity row on side +1: (1 - 0.5 + 1) 1; inequality row: -4.
  EXPECT_EQ(out.gcon[0], 1.5 - 4.0);
  EXPECT_EQ(out.gslo[0], 0.0);
}

// A coefficient flat in the parameter (|c1| below the row's threshold)
// stands in big for its candidate; with big inside the window it is taken.
TEST(NltLamPath, FlatCoefficientUsesBig) {
  for (double c1 : {1e-13, 1e-3}) {
    Point pb = designed(true, {Kind::fidelity}, {-0.5}, {c1}, 2.0);
    pb.x = {1.0};  // row scale 1, threshold tol
    Step call;
    call.lam = 2.0;
    call.big = 1.5;
    const Result out = run(pb, call);
    EXPECT_EQ(out.ifl, c1 < 1e-10 ? 0 : 1) << c1;
    EXPECT_EQ(out.path_at(2, 2), c1 < 1e-10 ? 1.5 : call.lamlo) << c1;
  }
}

// ----------------------------------------------------------------- guards

// Without penalty rows lam may be 0: the stored penalty sum is 0, not 0/0.
TEST(NltGuards, ZeroLamStoresZeroPenaltySum) {
  Point pb = designed(false, {Kind::fidelity}, {0}, {-2}, 1.0);
  Step call;
  call.lamfix = 1;
  call.lam = 0.0;
  call.tau = 0.25;
  call.taulo = 0.25;
  const Result out = run(pb, call);
  EXPECT_EQ(out.ifl, 0);
  EXPECT_EQ(out.path_at(5, 1), 0.0);
  EXPECT_EQ(out.path_at(2, 2), 0.0);
}

// Rows at zero outside the active set: with none active (nact = 0) the
// interval program finds the same breakpoint that the active row gives
// (lam: u = -2 + t meets 2 tau - 2 at 0.5; tau: u = -t meets 2 t - 2 at
// 2/3).
TEST(NltZeroRows, NoActiveRowGivesTheActiveSetsBreakpoint) {
  for (bool lam_moves : {true, false}) {
    Point pb = lam_moves ? designed(true, {Kind::fidelity}, {-2}, {1}, 2.0)
                         : designed(false, {Kind::fidelity}, {0}, {-1}, 2.0);
    Step call;
    call.lamfix = lam_moves ? 0 : 1;
    call.lam = 2.0;
    call.lamlo = 0.01;
    call.tau = 0.25;
    call.taulo = 0.25;
    const Result active = run(pb, call);
    call.nact = 0;
    const Result none = run(pb, call);
    const std::string name = lam_moves ? "lam" : "tau";
    EXPECT_EQ(none.ifl, active.ifl) << name;
    EXPECT_NEAR(none.path_at(lam_moves ? 2 : 1, 2), active.path_at(lam_moves ? 2 : 1, 2), 1e-12)
        << name;
  }
}

// After a rejected set-up the row order is whatever the caller passed; row
// numbers outside 1..m and an active count above m are not followed.
TEST(NltGuards, ForeignRowOrderIsNotFollowed) {
  Point pb = designed(true, {Kind::fidelity}, {-2}, {1}, 2.0);
  Step call;
  call.lam = 2.0;
  call.ifl = 5;
  call.ix = {1000, -4, 0};
  const Result out = run(pb, call);
  EXPECT_EQ(out.ifl, 5);
  EXPECT_EQ(out.path_at(4, 1), 0.0);
  EXPECT_EQ(out.path_at(5, 1), 0.0);
  EXPECT_EQ(out.path_at(6, 1), 1.0) << "row 1000 lies past every block and counts";

  call.ifl = 1;
  call.nact = 10;
  const Result out2 = run(pb, call);
  EXPECT_EQ(out2.ifl, 4);
  expect_unscaled(out2, "nact above m");
}

}  // namespace
