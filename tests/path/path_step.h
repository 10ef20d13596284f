// One path step as the driver makes it after a solve: a problem given row
// by row with the residual each row should have, built into the shared
// problem type with the penalty columns scaled by the lam of the solve as
// the set-up leaves them, the factorization of the active rows built with
// the real column-in update, and every argument of drql1nlt_ held in one
// place.
#ifndef ZARN_TEST_PATH_STEP_H
#define ZARN_TEST_PATH_STEP_H

#include <cmath>
#include <cstddef>
#include <vector>

#include "support/problem.h"
#include "zarn99.h"

namespace nlt_test {

enum class Kind { fidelity, penalty, equality, inequality };

struct Row {
  Kind kind;
  std::vector<double> a;  // unscaled coefficients (nvars entries)
  double res;             // residual the row has at x (penalty rows: scaled)
  bool active = false;
  double extra = 3.0;  // entry nvars+1 of the column, carried but never used
};

// The rows of a point reached by a solve, with x and the active set.
struct Point {
  int nvars = 1;
  int nskip = 0;
  std::vector<double> x;  // defaults to zero
  std::vector<Row> rows;  // in block order
  // Active rows in factorization order (row numbers, 1-based); empty: the
  // rows flagged active, in row order.
  std::vector<int> active_order;
};

// Path state and scalars passed to drql1nlt_.
struct Step {
  int ifl = 1;
  int npt = 1;
  int nptmx = 6;
  int lamfix = 0;  // 0: lam moves
  int nfixmx = 1000;
  double tau = 0.5;   // working tau on entry
  double lam = 1.0;   // working lam on entry: the scale of the penalty columns
  double lamlo = 0.01;
  double tauhi = 1.0;
  double taulo = 0.5;
  double amag = 4.0;
  double cgmag = 64.0;
  double tol = 1e-10;
  double big = 1e30;
  double pexp = 0.0;
  int nact = -1;           // >= 0: passed instead of the number of active rows
  std::vector<int> ix;     // non-empty: passed instead of the built order
  std::vector<double> path_init;  // non-empty: initial store (else sentinels)
};

constexpr double sentinel = -777.0;

// The problem as given (e: penalty columns unscaled, lde = nvars + 1), and
// what the step left.
struct Result : zarn_test::Problem {
  int ifl = 0, npt = 0, idrop = 0, nzero = 0, icyc = 0, nact = 0, nfix = 0;
  double alpha = 0, tau = 0, lam = 0, lamlo = 0, taulo = 0;
  std::vector<double> path, e_scaled, e_after, res;
  std::vector<double> gcon, ucon, gslo, uslo;
  std::vector<int> ix;
  int path_rows() const { return nvars + 6; }
  double path_at(int row, int col) const {
    return path[(col - 1) * path_rows() + (row - 1)];
  }
};

inline int count_kind(const Point &pb, Kind k) {
  int c = 0;
  for (const Row &r : pb.rows) c += r.kind == k;
  return c;
}

inline Result run(const Point &pb, const Step &call) {
  Result out;
  const int n = pb.nvars;
  out.nvars = n;
  out.nskip = pb.nskip;
  out.nrq = count_kind(pb, Kind::fidelity);
  out.nl1 = count_kind(pb, Kind::penalty);
  out.neqc = count_kind(pb, Kind::equality);
  out.niqc = count_kind(pb, Kind::inequality);
  const int m = out.m();
  const int lde = n + 1;
  out.lde = lde;
  out.x = pb.x.empty() ? std::vector<double>(n, 0.0) : pb.x;

  for (const Row &row : pb.rows) {
    std::vector<double> a(row.a.begin(), row.a.begin() + n);
    a.push_back(row.extra);
    out.add_row(a, 0.0);
  }
  // The set-up's scaling of the penalty columns by the lam of the solve.
  out.e_scaled = out.e;
  for (int i = 0; i < m; ++i)
    if (pb.rows[i].kind == Kind::penalty)
      for (int j = 0; j < lde; ++j) out.e_scaled[i * lde + j] *= call.lam;
  out.res.assign(m, 0.0);
  for (int i = 0; i < m; ++i) {
    double ax = 0.0;
    for (int j = 0; j < n; ++j) ax += out.e_scaled[i * lde + j] * out.x[j];
    out.f[i] = ax - pb.rows[i].res;
    out.res[i] = pb.rows[i].res;
  }

  // Row order: active rows first (factorization order), then the others.
  std::vector<int> order = pb.active_order;
  if (order.empty())
    for (int i = 0; i < m; ++i)
      if (pb.rows[i].active) order.push_back(i + 1);
  int nact_built = 0;
  std::vector<double> z(static_cast<size_t>(n) * n, 0.0), d(n, 0.0),
      r(static_cast<size_t>(n + 1) * (n + 2) / 2, 0.0), w(n, 0.0);
  for (int row : order) {
    int info = 0;
    dzdrcin_(&n, &nact_built, z.data(), &n, d.data(), r.data(),
             &out.e_scaled[(row - 1) * lde], &info, w.data());
  }
  out.ix = order;
  for (int i = 1; i <= m; ++i) {
    bool in = false;
    for (int a : order) in = in || a == i;
    if (!in) out.ix.push_back(i);
  }
  if (!call.ix.empty()) out.ix = call.ix;
  out.nact = call.nact >= 0 ? call.nact : nact_built;

  const int ld = n + 6;
  out.path = call.path_init;
  if (out.path.empty()) {
    out.path.assign(static_cast<size_t>(ld) * call.nptmx, sentinel);
    out.path[0] = call.tau;
    out.path[1] = call.lam;
  }
  out.gcon.assign(n, sentinel);
  out.ucon.assign(n, sentinel);
  std::vector<double> work(2 * n + 1, sentinel);
  out.ifl = call.ifl;
  out.npt = call.npt;
  out.idrop = 7;
  out.nzero = -3;
  out.icyc = 9;
  out.alpha = 0.3;
  out.tau = call.tau;
  out.lam = call.lam;
  out.lamlo = call.lamlo;
  out.taulo = call.taulo;
  out.e_after = out.e_scaled;
  const double tau0 = 0.123, unused = 0.0, eps = 0.0, rqL1n = 0.0, par = 1.0;
  const int trace = 0;
  drql1nlt_(&out.npt, &tau0, &call.tauhi, out.res.data(), out.e_after.data(),
            out.f.data(), &lde, out.ix.data(), &out.nact, &n, &out.nrq,
            &out.nl1, &out.neqc, &out.niqc, &out.nskip, z.data(), &n, r.data(),
            out.gcon.data(), out.ucon.data(), work.data(), work.data() + n,
            &out.ifl, &out.idrop, &out.nzero, &out.icyc, &out.alpha,
            &call.amag, &call.cgmag, &trace, &par, &call.nptmx,
            out.path.data(), out.x.data(), &call.lamfix, &out.lamlo, &unused,
            &out.tau, &out.lam, &eps, &rqL1n, &call.tol, &call.big,
            &out.taulo, &call.nfixmx, &call.pexp);
  out.gslo.assign(work.begin(), work.begin() + n);
  out.uslo.assign(work.begin() + n, work.begin() + 2 * n);
  return out;
}

// Unit vector k (1-based) of length n, times s.
inline std::vector<double> unit(int n, int k, double s = 1.0) {
  std::vector<double> v(n, 0.0);
  v[k - 1] = s;
  return v;
}

}  // namespace nlt_test

#endif
