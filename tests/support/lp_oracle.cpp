#include "support/lp_oracle.h"

#include <glpk.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace zarn_test {

namespace {

int rows_of(const LpProblem &pb) { return pb.nrq + pb.nl1 + pb.neqc + pb.niqc; }

// Coefficient j (0-based) of row i (0-based) as the solver sees it: penalty
// rows scaled by lam.
double coef(const LpProblem &pb, int i, int j) {
  const double a = pb.e[static_cast<long>(i) * pb.lde + j];
  return (i >= pb.nrq && i < pb.nrq + pb.nl1) ? pb.lam * a : a;
}

double residual(const LpProblem &pb, int i, const double *x) {
  double s = 0.0;
  for (int j = 0; j < pb.nvars; ++j) s += coef(pb, i, j) * x[j];
  return s - pb.f[i];
}

// The vertex of the final basis, recomputed in extended precision from the
// conditions that hold with equality there: objective rows whose p and q
// are both nonbasic (zero residual), equality rows, inequality rows at their
// bound, and unknowns that are nonbasic (x_j = 0).  GLPK's double simplex
// meets these only to its tolerances, and its exact simplex works on
// rational approximations of the data, so either x alone can miss a zero
// residual by 1e-11 or so; the recomputed vertex meets them to rounding.
// The basis is kept when the conditions do not determine x.
void polish(const LpProblem &pb, glp_prob *lp, std::vector<double> &x) {
  const int n = pb.nvars, m = rows_of(pb), nobj = pb.nrq + pb.nl1;
  const int neqend = pb.nrq + pb.nl1 + pb.neqc;
  std::vector<std::vector<long double>> rows;
  std::vector<long double> rhs;
  for (int i = 0; i < m; ++i) {
    bool tight;
    if (i < nobj)
      tight = glp_get_col_stat(lp, n + 2 * i + 1) != GLP_BS &&
              glp_get_col_stat(lp, n + 2 * i + 2) != GLP_BS;
    else
      tight = i < neqend || glp_get_row_stat(lp, i + 1) != GLP_BS;
    if (!tight) continue;
    std::vector<long double> a(n);
    for (int j = 0; j < n; ++j) a[j] = coef(pb, i, j);
    rows.push_back(a);
    rhs.push_back(pb.f[i]);
  }
  for (int j = 0; j < n; ++j) {
    if (glp_get_col_stat(lp, j + 1) == GLP_BS) continue;
    std::vector<long double> a(n, 0.0L);
    a[j] = 1.0L;
    rows.push_back(a);
    rhs.push_back(0.0L);
  }
  // Gaussian elimination with row pivoting, one pivot per unknown.
  const int nt = static_cast<int>(rows.size());
  std::vector<int> piv_row(n, -1);
  long double big = 0.0L;
  for (const auto &r : rows)
    for (long double v : r) big = std::max(big, std::fabs(v));
  int next = 0;
  for (int c = 0; c < n; ++c) {
    int best = -1;
    for (int i = next; i < nt; ++i)
      if (best < 0 || std::fabs(rows[i][c]) > std::fabs(rows[best][c])) best = i;
    if (best < 0 || std::fabs(rows[best][c]) <= 1e-12L * big) return;
    std::swap(rows[best], rows[next]);
    std::swap(rhs[best], rhs[next]);
    for (int i = next + 1; i < nt; ++i) {
      const long double l = rows[i][c] / rows[next][c];
      if (l == 0.0L) continue;
      for (int k = c; k < n; ++k) rows[i][k] -= l * rows[next][k];
      rhs[i] -= l * rhs[next];
    }
    piv_row[c] = next++;
  }
  std::vector<long double> xs(n);
  for (int c = n - 1; c >= 0; --c) {
    const auto &r = rows[piv_row[c]];
    long double s = rhs[piv_row[c]];
    for (int k = c + 1; k < n; ++k) s -= r[k] * xs[k];
    xs[c] = s / r[c];
  }
  for (int j = 0; j < n; ++j) x[j] = static_cast<double>(xs[j]);
}

}  // namespace

const char *to_string(LpStatus s) {
  switch (s) {
    case LpStatus::optimal: return "optimal";
    case LpStatus::infeasible: return "infeasible";
    case LpStatus::unbounded: return "unbounded";
    case LpStatus::failed: return "failed";
  }
  return "?";
}

double objective_at(const LpProblem &pb, const double *x) {
  double obj = 0.0;
  for (int i = 0; i < pb.nrq + pb.nl1; ++i) {
    const double r = residual(pb, i, x);
    obj += i < pb.nrq ? std::fabs(r) + (1.0 - 2.0 * pb.tau) * r : std::fabs(r);
  }
  return obj;
}

double constraint_violation(const LpProblem &pb, const double *x) {
  double v = 0.0;
  const int neqend = pb.nrq + pb.nl1 + pb.neqc;
  for (int i = pb.nrq + pb.nl1; i < rows_of(pb); ++i) {
    const double r = residual(pb, i, x);
    v = std::fmax(v, i < neqend ? std::fabs(r) : std::fmax(0.0, -r));
  }
  return v;
}

LpResult solve_lp(const LpProblem &pb, bool exact) {
  LpResult out;
  const int m = rows_of(pb);
  const int n = pb.nvars;
  const int nobj = pb.nrq + pb.nl1;
  if (n <= 0 || m < 0 || pb.lde < n || !std::isfinite(pb.tau) || !std::isfinite(pb.lam))
    return out;
  for (int i = 0; i < m; ++i) {
    if (!std::isfinite(pb.f[i])) return out;
    for (int j = 0; j < n; ++j)
      if (!std::isfinite(coef(pb, i, j))) return out;
  }

  glp_term_out(GLP_OFF);
  glp_prob *lp = glp_create_prob();
  glp_set_obj_dir(lp, GLP_MIN);
  // Columns: x_1..x_n free, then p_i, q_i for each objective row.
  glp_add_cols(lp, n + 2 * nobj);
  for (int j = 1; j <= n; ++j) glp_set_col_bnds(lp, j, GLP_FR, 0.0, 0.0);
  for (int i = 0; i < nobj; ++i) {
    const int p = n + 2 * i + 1, q = p + 1;
    glp_set_col_bnds(lp, p, GLP_LO, 0.0, 0.0);
    glp_set_col_bnds(lp, q, GLP_LO, 0.0, 0.0);
    const bool fid = i < pb.nrq;
    glp_set_obj_coef(lp, p, fid ? 2.0 * (1.0 - pb.tau) : 1.0);
    glp_set_obj_coef(lp, q, fid ? 2.0 * pb.tau : 1.0);
  }
  if (m > 0) glp_add_rows(lp, m);
  std::vector<int> ia(1), ja(1);
  std::vector<double> ar(1);
  for (int i = 0; i < m; ++i) {
    const int row = i + 1;
    const bool ineq = i >= pb.nrq + pb.nl1 + pb.neqc;
    glp_set_row_bnds(lp, row, ineq ? GLP_LO : GLP_FX, pb.f[i], pb.f[i]);
    for (int j = 0; j < n; ++j) {
      const double a = coef(pb, i, j);
      if (a == 0.0) continue;
      ia.push_back(row);
      ja.push_back(j + 1);
      ar.push_back(a);
    }
    if (i < nobj) {
      const int p = n + 2 * i + 1;
      ia.push_back(row), ja.push_back(p), ar.push_back(-1.0);
      ia.push_back(row), ja.push_back(p + 1), ar.push_back(1.0);
    }
  }
  glp_load_matrix(lp, static_cast<int>(ar.size()) - 1, ia.data(), ja.data(), ar.data());

  glp_smcp parm;
  glp_init_smcp(&parm);
  parm.msg_lev = GLP_MSG_OFF;
  parm.presolve = GLP_OFF;
  parm.tol_bnd = 1e-10;
  parm.tol_dj = 1e-11;
  glp_scale_prob(lp, GLP_SF_AUTO);
  int ret = glp_simplex(lp, &parm);
  if (ret == 0 && exact) {
    glp_unscale_prob(lp);
    ret = glp_exact(lp, &parm);
  }
  if (ret == 0) {
    const int st = glp_get_status(lp);
    if (st == GLP_OPT) {
      out.status = LpStatus::optimal;
      out.x.resize(n);
      for (int j = 0; j < n; ++j) out.x[j] = glp_get_col_prim(lp, j + 1);
      polish(pb, lp, out.x);
      out.objective = objective_at(pb, out.x.data());
    } else if (st == GLP_NOFEAS) {
      out.status = LpStatus::infeasible;
    } else if (st == GLP_UNBND) {
      out.status = LpStatus::unbounded;
    }
  }
  glp_delete_prob(lp);
  return out;
}

LpResult solve_lp(int nrq, int nl1, int neqc, int niqc, int nvars, const double *e, int lde,
                  const double *f, double tau, double lam, bool exact) {
  LpProblem pb;
  pb.nrq = nrq;
  pb.nl1 = nl1;
  pb.neqc = neqc;
  pb.niqc = niqc;
  pb.nvars = nvars;
  pb.lde = lde;
  pb.e = e;
  pb.f = f;
  pb.tau = tau;
  pb.lam = lam;
  return solve_lp(pb, exact);
}

}  // namespace zarn_test
