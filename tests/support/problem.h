// A constrained L1 problem in the solver's layout: m = nrq + nl1 + neqc +
// niqc rows in four consecutive blocks (fidelity, penalty, equality,
// inequality); row i is column i of e (ld() x m, the first nvars entries
// used), its residual e(.,i)'x - f(i).  Shared by every test that builds a
// problem, and by the micro-benchmarks.
#ifndef ZARN_TEST_PROBLEM_H
#define ZARN_TEST_PROBLEM_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

namespace zarn_test {

struct Problem {
  std::string name{};
  int nrq = 0, nl1 = 0, neqc = 0, niqc = 0, nskip = 0, nvars = 0;
  int lde = 0;            // leading dimension of e; 0: nvars (unless raw_lde)
  bool raw_lde = false;   // lde is passed as it is, whatever its value
  std::vector<double> e{};  // ld() x m
  std::vector<double> f{};  // m
  std::vector<double> x{};  // the start (empty: zero); a solve leaves x here

  int m() const { return nrq + nl1 + neqc + niqc; }
  int neqend() const { return nrq + nl1 + neqc; }
  int ld() const { return raw_lde || lde > 0 ? lde : nvars; }
  // Row i (1-based) is a penalty row.
  bool penalty_row(int i) const { return i > nrq && i <= nrq + nl1; }

  // Column of row i, and its element j (both 1-based).
  const double *col(int i) const {
    return e.data() + static_cast<std::size_t>(i - 1) * ld();
  }
  double &at(int j, int i) {
    return e[static_cast<std::size_t>(i - 1) * ld() + j - 1];
  }

  // Appends a row (padded with zeros to ld()); the caller counts it in its
  // block.
  void add_row(const std::vector<double> &a, double rhs) {
    e.insert(e.end(), a.begin(), a.end());
    for (int j = static_cast<int>(a.size()); j < ld(); ++j) e.push_back(0.0);
    f.push_back(rhs);
  }
  // Overwrites the leading coefficients and the right-hand side of row i.
  void set_row(int i, std::initializer_list<double> coef, double rhs) {
    int j = 1;
    for (double c : coef) at(j++, i) = c;
    f[i - 1] = rhs;
  }

  // e(.,i)'x - f(i) for row i (1-based) in plain summation order, the
  // penalty rows scaled by lam (lam = 1: e as it is stored).
  double residual(int i, const double *at_x, double lam = 1.0) const {
    const double s = penalty_row(i) ? lam : 1.0;
    double sum = 0.0;
    for (int j = 0; j < nvars; ++j) sum += s * col(i)[j] * at_x[j];
    return sum - f[i - 1];
  }
  double residual(int i, const std::vector<double> &at_x,
                  double lam = 1.0) const {
    return residual(i, at_x.data(), lam);
  }
  // The scale of row i at x: max(|f(i)|, max_j |e(j,i) x_j|), penalty rows
  // scaled by lam.
  double row_scale(int i, const std::vector<double> &at_x,
                   double lam = 1.0) const {
    const double s = penalty_row(i) ? lam : 1.0;
    double scale = std::fabs(f[i - 1]);
    for (int j = 0; j < nvars; ++j)
      scale = std::max(scale, std::fabs(s * col(i)[j] * at_x[j]));
    return scale;
  }
};

// Penalty rows: the second differences x_j - 2 x_{j+1} + x_{j+2}, the usual
// roughness penalty of spline coefficients.
inline void add_second_differences(Problem &pb) {
  for (int j = 0; j + 2 < pb.nvars; ++j) {
    std::vector<double> a(pb.nvars, 0.0);
    a[j] = 1.0;
    a[j + 1] = -2.0;
    a[j + 2] = 1.0;
    pb.add_row(a, 0.0);
    ++pb.nl1;
  }
}

// Inequality rows x_{j+1} - x_j >= 0: nondecreasing coefficients (a
// B-spline with nondecreasing coefficients is nondecreasing).
inline void add_increasing(Problem &pb) {
  for (int j = 0; j + 1 < pb.nvars; ++j) {
    std::vector<double> a(pb.nvars, 0.0);
    a[j] = -1.0;
    a[j + 1] = 1.0;
    pb.add_row(a, 0.0);
    ++pb.niqc;
  }
}

}  // namespace zarn_test

#endif
