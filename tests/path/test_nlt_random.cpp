// The breakpoint against an independent computation: random dense active
// rows, coefficients u(t) = u0 + t u1 chosen inside the allowed intervals at
// the old parameter, inactive rows that produce exactly the gradient A u(t),
// and the next breakpoint found as the nearest point, in the direction of
// the path, where some u_k(t) meets an end of its interval.  The
// coefficients themselves are checked against a dense solve.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "path_step.h"

namespace {

using namespace nlt_test;

// Solves A u = g by Gaussian elimination with partial pivoting (A n x n,
// column k = active row k).
std::vector<double> dense_solve(std::vector<std::vector<double>> cols, std::vector<double> g) {
  const int n = static_cast<int>(g.size());
  std::vector<std::vector<double>> a(n, std::vector<double>(n));
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < n; ++k) a[i][k] = cols[k][i];
  for (int c = 0; c < n; ++c) {
    int piv = c;
    for (int i = c + 1; i < n; ++i)
      if (std::fabs(a[i][c]) > std::fabs(a[piv][c])) piv = i;
    std::swap(a[c], a[piv]);
    std::swap(g[c], g[piv]);
    for (int i = c + 1; i < n; ++i) {
      const double l = a[i][c] / a[c][c];
      for (int k = c; k < n; ++k) a[i][k] -= l * a[c][k];
      g[i] -= l * g[c];
    }
  }
  std::vector<double> u(n);
  for (int i = n - 1; i >= 0; --i) {
    double s = g[i];
    for (int k = i + 1; k < n; ++k) s -= a[i][k] * u[k];
    u[i] = s / a[i][i];
  }
  return u;
}

struct Instance {
  Point pb;
  std::vector<Kind> kinds;                 // of active row k
  std::vector<std::vector<double>> acols;  // scaled active columns
  std::vector<double> g0, g1;              // intended gradient parts
  double t0 = 0, tau = 0, lam = 0;
};

Instance make(bool lam_moves, std::mt19937 &gen) {
  std::uniform_real_distribution<double> unif(0.0, 1.0);
  std::uniform_int_distribution<int> nd(1, 4), kd(0, 3);
  Instance in;
  const int n = nd(gen);
  in.lam = lam_moves ? 1.0 + 2.0 * unif(gen) : 0.5 + unif(gen);
  in.tau = lam_moves ? 0.1 + 0.8 * unif(gen) : 0.1 + 0.5 * unif(gen);
  in.t0 = lam_moves ? in.lam : in.tau;
  for (int k = 0; k < n; ++k) in.kinds.push_back(static_cast<Kind>(kd(gen)));
  std::sort(in.kinds.begin(), in.kinds.end());
  // Columns near the identity keep the system well conditioned.
  for (int k = 0; k < n; ++k) {
    std::vector<double> c(n);
    for (int i = 0; i < n; ++i) c[i] = (i == k ? 1.0 : 0.0) + 0.4 * (unif(gen) - 0.5);
    in.acols.push_back(c);
  }
  std::vector<double> u0(n), u1(n);
  for (int k = 0; k < n; ++k) {
    const double t = in.t0;
    double lo, hi;
    if (in.kinds[k] == Kind::fidelity) {
      lo = 2.0 * in.tau - 2.0;
      hi = 2.0 * in.tau;
    } else if (in.kinds[k] == Kind::inequality) {
      lo = -1.0;
      hi = 1.0;
    } else {
      lo = lam_moves ? -t / in.lam : -1.0;
      hi = -lo;
    }
    const double ut = lo + (hi - lo) * (0.05 + 0.9 * unif(gen));
    u1[k] = 4.0 * (unif(gen) - 0.5);
    u0[k] = ut - t * u1[k];
  }
  in.g0.assign(n, 0.0);
  in.g1.assign(n, 0.0);
  for (int k = 0; k < n; ++k)
    for (int i = 0; i < n; ++i) {
      in.g0[i] += in.acols[k][i] * u0[k];
      in.g1[i] += in.acols[k][i] * u1[k];
    }

  Point &pb = in.pb;
  pb.nvars = n;
  pb.x.resize(n);
  for (double &v : pb.x) v = unif(gen) - 0.5;
  std::vector<double> fid(n), pen(n), eq(n);
  for (int i = 0; i < n; ++i) {
    if (lam_moves) {
      fid[i] = in.g0[i] / (2.0 - 2.0 * in.tau);  // weight (1 - 2 tau) + 1
      pen[i] = in.g1[i];
    } else {
      fid[i] = -in.g1[i] / 2.0;
      eq[i] = in.g0[i] + in.g1[i];
    }
  }
  std::vector<int> row_of(n);
  for (int b = 0; b < 4; ++b) {
    for (int k = 0; k < n; ++k) {
      if (static_cast<int>(in.kinds[k]) != b) continue;
      std::vector<double> a = in.acols[k];
      if (in.kinds[k] == Kind::penalty)
        for (double &v : a) v /= in.lam;
      pb.rows.push_back(Row{in.kinds[k], a, 0.0, true});
      row_of[k] = static_cast<int>(pb.rows.size());
    }
    // Inactive rows with residual +1 (the weights above assume that side).
    if (b == 0) pb.rows.push_back(Row{Kind::fidelity, fid, 1.0});
    if (b == 1 && lam_moves) pb.rows.push_back(Row{Kind::penalty, pen, 1.0});
    if (b == 2 && !lam_moves) pb.rows.push_back(Row{Kind::equality, eq, 1.0});
    // An inequality row with positive residual, which must not count.
    if (b == 3) pb.rows.push_back(Row{Kind::inequality, fid, 0.5});
  }
  pb.active_order = row_of;
  return in;
}

// All parameter values at which u_k(t) meets an end of its interval.
std::vector<double> crossings(bool lam_moves, Kind kind, double u0, double u1, double tau,
                              double lamold) {
  if (kind == Kind::inequality) return {-u0 / u1};
  if (kind == Kind::equality) return {};  // a free multiplier
  if (lam_moves) {
    if (kind == Kind::fidelity) return {(2 * tau - u0) / u1, (2 * tau - 2 - u0) / u1};
    return {u0 / (1 / lamold - u1), -u0 / (u1 + 1 / lamold)};
  }
  if (kind == Kind::fidelity) return {u0 / (2 - u1), (u0 + 2) / (2 - u1)};
  return {(1 - u0) / u1, (-1 - u0) / u1};
}

TEST(NltRandom, BreakpointIsTheNearestIntervalEnd) {
  std::mt19937 gen(20261222);
  int continued = 0, ended = 0;
  for (int trial = 0; trial < 400; ++trial) {
    const bool lam_moves = trial % 2 == 0;
    const Instance in = make(lam_moves, gen);
    const std::string name = (lam_moves ? "lam trial " : "tau trial ") + std::to_string(trial);
    Step call;
    call.lamfix = lam_moves ? 0 : 1;
    call.lam = in.lam;
    call.tau = in.tau;
    call.taulo = in.tau;
    call.lamlo = 0.05;
    call.tauhi = 0.9;
    call.pexp = -3.0;
    const Result out = run(in.pb, call);
    const int n = in.pb.nvars;
    const std::vector<double> u0 = dense_solve(in.acols, in.g0);
    const std::vector<double> u1 = dense_solve(in.acols, in.g1);
    for (int k = 0; k < n; ++k) {
      ASSERT_NEAR(out.gcon[k], in.g0[k], 1e-12) << name;
      ASSERT_NEAR(out.gslo[k], in.g1[k], 1e-12) << name;
      ASSERT_NEAR(out.ucon[k], u0[k], 1e-10) << name;
      ASSERT_NEAR(out.uslo[k], u1[k], 1e-10) << name;
    }
    // The nearest crossing inside the window of the path direction.
    bool found = false;
    double best = 0.0, margin = 1.0;
    const double lo = lam_moves ? call.lamlo : in.tau;
    const double hi = lam_moves ? in.lam : 1.0;
    for (int k = 0; k < n; ++k)
      for (double c : crossings(lam_moves, in.kinds[k], u0[k], u1[k], in.tau, in.lam)) {
        if (!std::isfinite(c)) continue;
        margin = std::min({margin, std::fabs(c - lo), std::fabs(c - hi),
                           found ? std::fabs(c - best) : 1.0});
        if (c <= lo || c >= hi) continue;
        if (!found || (lam_moves ? c > best : c < best)) best = c;
        found = true;
      }
    if (margin < 1e-6) continue;  // too close to call
    int nfix = 0;
    for (Kind k : in.kinds) nfix += k != Kind::penalty;
    const bool goes_on = found && (lam_moves || best < call.tauhi);
    // (At the end of a tau path column 1 is relabelled as the tau = 0 end.)
    EXPECT_EQ(out.path_at(6, 1), !lam_moves && !goes_on ? 2.0 : nfix) << name;
    if (goes_on) {
      ++continued;
      EXPECT_EQ(out.ifl, 0) << name;
      if (lam_moves) {
        EXPECT_NEAR(out.path_at(2, 2), best, 1e-9 * best) << name;
        EXPECT_NEAR(out.lam, best * (1 - 1e-7), 1e-9 * best) << name;
      } else {
        EXPECT_NEAR(out.path_at(1, 2), best, 1e-9) << name;
        EXPECT_NEAR(out.taulo, best, 1e-9) << name;
      }
    } else {
      ++ended;
      EXPECT_EQ(out.ifl, 1) << name;
      if (lam_moves)
        EXPECT_EQ(out.path_at(2, 2), call.lamlo) << name;
      else
        EXPECT_EQ(out.path_at(1, 2), 1.0) << name;
    }
  }
  // Both outcomes occur often enough for the comparison to mean something.
  EXPECT_GT(continued, 100);
  EXPECT_GT(ended, 40);
}

}  // namespace
