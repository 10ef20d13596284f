// Resolution of a degenerate vertex: more rows at zero than the active set
// can hold.  The iteration then picks which zero rows enter the
// factorization, and which side the others take in the gradient, at random;
// with many zero rows a release whose step has length zero is the likely
// outcome, and the random search can stall for thousands of iterations.
//
// At such a point the move is decided from the problem restricted to the
// rows at zero Z.  The penalty function's derivative along d is
//   D(d) = g'd + sum over i in Z of max(lo_i e_i'd, hi_i e_i'd),
// g the gradient over the rows off zero and [lo_i, hi_i] the weights of row
// i on its two sides.  Over the box |d_j| <= 1,
//   min D(d) = - min over lo <= u <= hi of |g + E_Z u|_1,
// a small linear program in |Z| bounded multipliers and nvars equations,
// solved here by a bounded primal simplex.  A minimum of zero certifies the
// point stationary with multipliers for every row at zero; otherwise the
// simplex multipliers of the equations give the steepest descent direction
// in the box, which leaves the vertex with a step of positive length.
#ifndef ZARN_ITERATION_VERTEX_H
#define ZARN_ITERATION_VERTEX_H

#include <algorithm>

#include "arrays.h"
#include "model/rows.h"
#include "model/status.h"

namespace zarn::iteration {

// Scratch of the resolution, taken once per solve from the host.
struct VertexScratch {
  double *doubles = nullptr;  // vertex_doubles(n, m) values
  int *ints = nullptr;        // vertex_ints(n, m) values
};
long long vertex_doubles(int n, int m);
long long vertex_ints(int n, int m);

// What the resolution decided.
enum class VertexMove {
  stationary,  // the minimum is zero: the verdict is in ifl
  descend,     // dir holds a descent direction; the active set is emptied
  unresolved,  // the program could not be solved; the iteration goes on as
               // it was
};

// At the point x with zero rows ix(1..nzero) (the active rows first) and
// the gradient g2 over the rows off zero, decides the move as above.  On
// `stationary` ifl receives the verdict (optimal, or violated when a
// constraint row does not hold).  On `descend` dir receives the direction,
// nact becomes 0 (every zero row is left to the step search, which takes
// them along with the side dir gives them) and idrop 0.
VertexMove resolve_vertex(const Rows &rows, int nvars, const double *e,
                          int lde, const double *x, const double *f,
                          const double *res, const int *ix, int nzero,
                          const double *g2, double par, double tau, double tol,
                          VertexScratch scratch, double *dir, int *nact,
                          int *idrop, int *ifl);

// Gathers the rows list[0..count) into classes of equal coefficients (ties
// in the data): row[0..count) receives them ordered by their coefficients,
// which brings equal ones together, and then row[j] the first row of class
// j.  visit(j, i, joins) is called for every row i in that order, joins
// telling whether i falls into the class j begun before it.  Returns the
// number of classes.
template <class Visit>
int group_equal_rows(int n, const double *e, int lde, const int *list,
                     int count, int *row, Visit visit) {
  for (int j = 0; j < count; ++j) row[j] = list[j];
  const auto coef = [&](int i) { return column(e, lde, i); };
  std::sort(row, row + count, [&](int a, int b) {
    const double *ea = coef(a), *eb = coef(b);
    for (int t = 0; t < n; ++t)
      if (ea[t] != eb[t]) return ea[t] < eb[t];
    return a < b;
  });
  int k = 0;
  for (int j = 0; j < count; ++j) {
    const int i = row[j];
    if (k > 0 && std::equal(coef(i), coef(i) + n, coef(row[k - 1]))) {
      visit(k - 1, i, true);
      continue;
    }
    row[k] = i;
    visit(k, i, false);
    ++k;
  }
  return k;
}

// g := the gradient over the rows off zero (res != 0) of ix(first..m), each
// with the weight of its side, as the update builds g2.
void gradient_off_zero(const Rows &rows, int nvars, const double *e, int lde,
                       const double *res, const int *ix, int first, double par,
                       double tau, double *g);

}  // namespace zarn::iteration

#endif
