// Modified (square-root-free) Givens rotations in the layout of the level-1
// BLAS: dparam = (flag, h11, h21, h12, h22), where the flag says which
// elements of H are explicit:
//   -2  H = I                      (nothing stored)
//   -1  H = (h11 h12; h21 h22)      (all four stored)
//    0  H = (1 h12; h21 1)          (h21, h12 stored)
//    1  H = (h11 1; -1 h22)         (h11, h22 stored)
// Elements a flag does not name are neither written nor read.
#include <cmath>

#include "zarn99.h"

namespace {

// Rescaling: weights are kept in (2^-24, 2^24) by exact powers of two.
constexpr double gam = 4096.0;                    // 2^12
constexpr double rgam = 0.000244140625;           // 2^-12
constexpr double gamsq = 16777216.0;              // 2^24
constexpr double rgamsq = 5.9604644775390625e-8;  // 2^-24

// The four elements of H with the flag that says which of them are implicit.
struct Rotation {
  double flag = -1.0;
  double h11 = 0.0, h21 = 0.0, h12 = 0.0, h22 = 0.0;

  // Makes the implicit elements explicit before a rescaling multiplies them.
  void fix() {
    if (flag == 0.0) {
      h11 = 1.0;
      h22 = 1.0;
      flag = -1.0;
    } else if (flag == 1.0) {
      h21 = -1.0;
      h12 = 1.0;
      flag = -1.0;
    }
  }

  // Stores the elements the flag names, then the flag.
  void store(double *dparam) const {
    if (flag < 0.0) {
      dparam[1] = h11;
      dparam[2] = h21;
      dparam[3] = h12;
      dparam[4] = h22;
    } else if (flag == 0.0) {
      dparam[2] = h21;
      dparam[3] = h12;
    } else {
      dparam[1] = h11;
      dparam[4] = h22;
    }
    dparam[0] = flag;
  }
};

// Degenerate input: H = 0 annihilates both components.
void zero_case(double *dd1, double *dd2, double *dx1, double *dparam) {
  *dd1 = 0.0;
  *dd2 = 0.0;
  *dx1 = 0.0;
  Rotation().store(dparam);
}

// A finite weight that a rescaling loop may still multiply; a weight that is
// infinite or NaN would never reach the range and is left as it is.
bool tiny(double d) { return std::isfinite(d) && std::fabs(d) <= rgamsq; }
bool huge(double d) { return std::isfinite(d) && std::fabs(d) >= gamsq; }

}  // namespace

extern "C" {

// Constructs H and new weights with H (x1, y1)' = (x1', 0)' for the pair
// (sqrt(dd1) x1, sqrt(dd2) y1); d1' x1'^2 = d1 x1^2 + d2 y1^2.
//
// Non-finite weights: a weight that comes out of the rotation step infinite or
// NaN (an infinite or NaN input, or a negative second weight whose quotient
// overflows) is returned as it is, unscaled, and the elements of H that go
// with it (h11, h12 for the first weight, h21, h22 for the second) are not
// rescaled for it; the other weight is rescaled as usual, which may make H
// explicit (flag -1).  Such a result is not a usable rotation, but the
// routine always returns: multiplying an infinite weight by 2^-24 leaves it
// infinite, so it is never rescaled.  A first weight that ends up negative
// (possible only from a negative dd2 whose product with dy1^2 underflows to
// -0, so that the q2 < 0 test misses it) is rescaled by its magnitude,
// keeping its sign, like the second weight; it would never leave the range
// otherwise.
void srotmg1_(double *dd1, double *dd2, double *dx1, const double *dy1,
              double *dparam) {
  // A negative first weight is degenerate.
  if (*dd1 < 0.0) {
    zero_case(dd1, dd2, dx1, dparam);
    return;
  }
  // The represented second component is already zero.
  const double p2 = *dd2 * *dy1;
  if (p2 == 0.0) {
    dparam[0] = -2.0;
    return;
  }
  // Squared sizes of the two represented components.
  const double p1 = *dd1 * *dx1;
  const double q2 = p2 * *dy1;
  const double q1 = p1 * *dx1;

  Rotation h;
  if (std::fabs(q1) > std::fabs(q2)) {
    // x dominates: H = (1 h12; h21 1).
    h.h21 = -*dy1 / *dx1;
    h.h12 = p2 / p1;
    const double u = 1.0 - h.h12 * h.h21;
    if (u <= 0.0) {
      zero_case(dd1, dd2, dx1, dparam);
      return;
    }
    h.flag = 0.0;
    *dd1 /= u;
    *dd2 /= u;
    *dx1 *= u;
  } else {
    // y dominates: H = (h11 1; -1 h22), the weights swap.
    if (q2 < 0.0) {
      zero_case(dd1, dd2, dx1, dparam);
      return;
    }
    h.flag = 1.0;
    h.h11 = p1 / p2;
    h.h22 = *dx1 / *dy1;
    const double u = 1.0 + h.h11 * h.h22;
    const double old_d1 = *dd1;
    *dd1 = *dd2 / u;
    *dd2 = old_d1 / u;
    *dx1 = *dy1 * u;
  }

  // Rescale the first weight (and with it x1', h11, h12).
  if (*dd1 != 0.0) {
    while (tiny(*dd1)) {
      h.fix();
      *dd1 *= gamsq;
      *dx1 *= rgam;
      h.h11 *= rgam;
      h.h12 *= rgam;
    }
    while (huge(*dd1)) {
      h.fix();
      *dd1 *= rgamsq;
      *dx1 *= gam;
      h.h11 *= gam;
      h.h12 *= gam;
    }
  }
  // Rescale the second weight (and with it h21, h22) by its magnitude.
  if (*dd2 != 0.0) {
    while (tiny(*dd2)) {
      h.fix();
      *dd2 *= gamsq;
      h.h21 *= rgam;
      h.h22 *= rgam;
    }
    while (huge(*dd2)) {
      h.fix();
      *dd2 *= rgamsq;
      h.h21 *= gam;
      h.h22 *= gam;
    }
  }
  // Store the result.
  h.store(dparam);
}

// Applies H from dparam to the n pairs (dx(i), dy(i)) — DROTM: equal positive
// strides walk both arrays from element 1; otherwise each array is walked with
// its own stride, from element 1 + (1-n) inc when its stride is negative.
void srotm1_(const int *n, double *dx, const int *incx, double *dy,
             const int *incy, const double *dparam) {
  const double flag = dparam[0];
  // Nothing to do.
  if (*n <= 0 || flag + 2.0 == 0.0) return;
  const long count = *n;
  const long ix = *incx;
  const long iy = *incy;

  // Index the pairs and replace each by H (x, y)'.
  auto walk = [&](auto pair) {
    if (ix == iy && ix > 0) {
      for (long i = 0; i < count * ix; i += ix) pair(dx[i], dy[i]);
      return;
    }
    long kx = ix < 0 ? (1 - count) * ix : 0;
    long ky = iy < 0 ? (1 - count) * iy : 0;
    for (long i = 0; i < count; ++i) {
      pair(dx[kx], dy[ky]);
      kx += ix;
      ky += iy;
    }
  };

  // Only the elements the flag names are loaded, once.
  if (flag < 0.0) {
    const double h11 = dparam[1], h21 = dparam[2], h12 = dparam[3],
                 h22 = dparam[4];
    walk([=](double &xr, double &yr) {
      const double x = xr, y = yr;
      xr = x * h11 + y * h12;
      yr = x * h21 + y * h22;
    });
  } else if (flag == 0.0) {
    const double h21 = dparam[2], h12 = dparam[3];
    walk([=](double &xr, double &yr) {
      const double x = xr, y = yr;
      xr = x + y * h12;
      yr = x * h21 + y;
    });
  } else {
    const double h11 = dparam[1], h22 = dparam[4];
    walk([=](double &xr, double &yr) {
      const double x = xr, y = yr;
      xr = x * h11 + y;
      yr = -x + y * h22;
    });
  }
}

}  // extern "C"
