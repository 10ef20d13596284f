// Independent optimum of the constrained L1 problem by GLPK's simplex: the
// residual of each objective row is split into its positive and negative
// parts, fidelity parts cost 2(1-tau) and 2 tau, penalty parts 1 each.
#ifndef ZARN_TESTS_DRIVER_LP_ORACLE_H
#define ZARN_TESTS_DRIVER_LP_ORACLE_H

#include <vector>

namespace driver_test {

struct LpResult {
  bool ok = false;
  double objective = 0.0;
  std::vector<double> x;
};

// e: lde x m (first nvars entries of each column used), penalty columns NOT
// yet multiplied by lam; the LP multiplies them.
LpResult lp_optimum(int nrq, int nl1, int neqc, int niqc, int nvars, int lde,
                    const std::vector<double> &e, const std::vector<double> &f,
                    double tau, double lam);

}  // namespace driver_test

#endif
