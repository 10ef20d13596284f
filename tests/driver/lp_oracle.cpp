/*
 * Builds the constrained L1 problem as a linear program, solves it with GLPK's simplex and copies
 * the optimum out before the problem object is deleted. Columns 1..nvars are the free unknowns x;
 * behind them each objective row has a nonnegative pair u, v. The row's equation e'x - u + v = f
 * makes u the excess of e'x over f and v the shortfall, and the costs on the pair form the
 * objective.
 */
#include "lp_oracle.h"

#include <glpk.h>

namespace driver_test {

LpResult lp_optimum(int nrq, int nl1, int neqc, int niqc, int nvars, int lde,
                    const std::vector<double> &e, const std::vector<double> &f,
                    double tau, double lam) {
  const int nobj = nrq + nl1, m = nobj + neqc + niqc;
  glp_prob *lp = glp_create_prob();
  glp_set_obj_dir(lp, GLP_MIN);
  glp_add_rows(lp, m);
  glp_add_cols(lp, nvars + 2 * nobj);
  for (int j = 1; j <= nvars; ++j) glp_set_col_bnds(lp, j, GLP_FR, 0, 0);
  for (int i = 1; i <= nobj; ++i) {
    // With nvars = 2, row 1 owns columns 3 and 4, row 2 columns 5 and 6.
    const int u = nvars + 2 * i - 1, v = u + 1;
    glp_set_col_bnds(lp, u, GLP_LO, 0, 0);
    glp_set_col_bnds(lp, v, GLP_LO, 0, 0);
    const bool fid = i <= nrq;
    glp_set_obj_coef(lp, u, fid ? 2.0 * (1.0 - tau) : 1.0);
    glp_set_obj_coef(lp, v, fid ? 2.0 * tau : 1.0);
  }
  // GLPK reads the triplet arrays from index 1, so element 0 is a filler and the count passed
  // later is size - 1.
  std::vector<int> ia(1), ja(1);
  std::vector<double> ar(1);
  for (int i = 1; i <= m; ++i) {
    const double scale = (i > nrq && i <= nobj) ? lam : 1.0;
    for (int j = 1; j <= nvars; ++j) {
      ia.push_back(i);
      ja.push_back(j);
      ar.push_back(scale * e[static_cast<size_t>(i - 1) * lde + j - 1]);
    }
    if (i <= nobj) {
      const int u = nvars + 2 * i - 1;
      ia.push_back(i);
      ja.push_back(u);
      ar.push_back(-1.0);
      ia.push_back(i);
      ja.push_back(u + 1);
      ar.push_back(1.0);
    }
    // Inequality rows mean e'x >= f; GLPK ignores the upper bound of a GLP_LO row.
    const int type = i <= nobj + neqc ? GLP_FX : GLP_LO;
    glp_set_row_bnds(lp, i, type, f[i - 1], f[i - 1]);
  }
  glp_load_matrix(lp, static_cast<int>(ia.size()) - 1, ia.data(), ja.data(),
                  ar.data());
  glp_smcp parm;
  glp_init_smcp(&parm);
  parm.msg_lev = GLP_MSG_OFF;
  LpResult out;
  // A zero return only says that the search ended normally, so optimality is tested separately;
  // otherwise ok stays false and x empty.
  if (glp_simplex(lp, &parm) == 0 && glp_get_status(lp) == GLP_OPT) {
    out.ok = true;
    out.objective = glp_get_obj_val(lp);
    for (int j = 1; j <= nvars; ++j) out.x.push_back(glp_get_col_prim(lp, j));
  }
  glp_delete_prob(lp);
  return out;
}

}  // namespace driver_test
