// Rows of the problem (columns of e) as the iteration and the path step both
// see them: the scale a residual is tested against.
#ifndef ZARN_PROBLEM_H
#define ZARN_PROBLEM_H

#include <cmath>

#include "arrays.h"

namespace zarn {

// scale(i) = max(|f(i)|, max_j |e(j,i) x(j)|): the size of the terms that
// make up the residual, against which it is tested for zero.
inline double row_scale(int nvars, const double *ei, const double *x,
                        double fi) {
  double s = std::fabs(fi);
  for (int j = 1; j <= nvars; ++j) {
    const double t = std::fabs(at(ei, j) * at(x, j));
    if (t > s) s = t;
  }
  return s;
}

}  // namespace zarn

#endif
