// An independent LP optimum for the solver's problem, computed by GLPK.
//
// Rows as in the solver: nrq fidelity rows, nl1 penalty rows, neqc equality
// rows, niqc inequality rows; row i is column i of e (lde x m, the first
// nvars entries used, penalty columns NOT scaled by lam).  The LP is
//
//   minimise  sum_fidelity 2(1-tau) p_i + 2 tau q_i + sum_penalty (p_i + q_i)
//   subject to  e_i.x - f_i = p_i - q_i        (fidelity rows)
//               lam e_i.x - f_i = p_i - q_i    (penalty rows)
//               e_i.x = f_i                    (equality rows)
//               e_i.x >= f_i                   (inequality rows)
//               p, q >= 0, x free,
//
// that is, the objective rqL1n of the solver (twice the quantile check loss
// of the fidelity rows plus the absolute residuals of the scaled penalty
// rows) under the constraints.  GLPK's simplex (tight tolerances) is
// followed by its exact simplex from that basis, which certifies the basis
// (on GLPK's rational approximations of the data, good to about 1e-11); the
// vertex of the final basis is then recomputed in extended precision from
// the conditions that are tight there, and the objective is evaluated in
// double precision from that x.
#ifndef ZARN_TEST_LP_ORACLE_H
#define ZARN_TEST_LP_ORACLE_H

#include <string>
#include <vector>

#include "support/problem.h"

namespace zarn_test {

enum class LpStatus { optimal, infeasible, unbounded, failed };

struct LpResult {
  LpStatus status = LpStatus::failed;
  double objective = 0.0;  // rqL1n at x (only when optimal)
  std::vector<double> x;   // nvars values (only when optimal)
};

struct LpProblem {
  int nrq = 0, nl1 = 0, neqc = 0, niqc = 0, nvars = 0, lde = 0;
  const double *e = nullptr;  // lde x m, penalty columns unscaled
  const double *f = nullptr;  // m
  double tau = 0.5;
  double lam = 1.0;
};

// The LP of a problem whose e holds the penalty columns unscaled, at
// (tau, lam); it points into pb.
inline LpProblem lp_of(const Problem &pb, double tau, double lam) {
  LpProblem lp;
  lp.nrq = pb.nrq;
  lp.nl1 = pb.nl1;
  lp.neqc = pb.neqc;
  lp.niqc = pb.niqc;
  lp.nvars = pb.nvars;
  lp.lde = pb.ld();
  lp.e = pb.e.data();
  lp.f = pb.f.data();
  lp.tau = tau;
  lp.lam = lam;
  return lp;
}

// Solves the LP above; exact = false skips the rational phase.
LpResult solve_lp(const LpProblem &pb, bool exact = true);

LpResult solve_lp(int nrq, int nl1, int neqc, int niqc, int nvars,
                  const double *e, int lde, const double *f, double tau,
                  double lam, bool exact = true);

// rqL1n of x for the problem (penalty columns unscaled, scaled by lam here):
// sum_fidelity (|r| + (1-2 tau) r) + sum_penalty |r|.
double objective_at(const LpProblem &pb, const double *x);

// Largest violation of the constraint rows at x: max over equality rows of
// |r_i| and over inequality rows of max(0, -r_i); 0 without such rows.
double constraint_violation(const LpProblem &pb, const double *x);

const char *to_string(LpStatus s);

}  // namespace zarn_test

#endif
