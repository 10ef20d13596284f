// B-spline bases and spline values at a list of points.
//
// For each point the search selects s (k <= s <= nk), the knot interval
// [kappa_{s-1}, kappa_s); the B-splines that can be nonzero there are numbers
// s-k .. s-1.  A value comes from the k coefficients of that window by de
// Boor's convex combinations; a derivative of order d first differences the
// coefficients d times (the derivative of a spline of order k is a spline of
// order k-1 whose coefficients are scaled divided differences).  The search
// index only moves forward within a call, so sorted points cost O(npts + nk)
// comparisons in all; a point left of the piece selected so far is evaluated
// with that piece extended.
#include <limits>

#include "arrays.h"
#include "host.h"
#include "zarn99.h"

namespace {

// Scratch of the current call, taken from S_alloc at its start: k-1 and the
// right and left differences (k-1 entries each).  Nothing here carries
// meaning from one call to the next; each thread has its own.
thread_local int ordm1 = 0;
thread_local double *deltar = nullptr;
thread_local double *deltal = nullptr;

// Knot kappa_i, counted from 0 as in the mathematics.
inline double kappa(const double *knots, int i) { return knots[i]; }

// Zero-filled doubles from the host; a count below 1 asks for an empty block.
inline double *scratch(int n) {
  return reinterpret_cast<double *>(S_alloc(n > 0 ? n : 0, sizeof(double)));
}

// Allocates the working coefficients (k) and the difference arrays (k-1),
// and records k-1 and their locations for the helpers below.
double *start_call(int k) {
  double *a = scratch(k);
  ordm1 = k - 1;
  deltar = scratch(ordm1);
  deltal = scratch(ordm1);
  return a;
}

// Moves s forward while x lies at or right of kappa_s, never past nk and
// never back.  With no piece to select (order below 1) s stays put.
inline int advance(const double *knots, int nk, double x, int s) {
  if (ordm1 < 0) return s;
  while (s < nk && x >= kappa(knots, s)) ++s;
  return s;
}

// Replaces a_0 .. a_{k-1} by the coefficients of the d-th derivative
// (a_0 .. a_{k-1-d}, order k-d); needs 0 <= d <= k-1.
void differentiate(const double *knots, int s, int d, double *a) {
  const int k = ordm1 + 1;
  for (int step = 1; step <= d; ++step) {
    const int j = k - step;
    for (int l = 0; l < j; ++l)
      a[l] = j * (a[l + 1] - a[l]) /
             (kappa(knots, s + l) - kappa(knots, s - j + l));
  }
}

// deltaR_l = kappa_{s+l} - x and deltaL_l = x - kappa_{s-1-l}, l < c <= k-1.
void differences(const double *knots, int s, double x, int c) {
  for (int l = 0; l < c; ++l) {
    deltar[l] = kappa(knots, s + l) - x;
    deltal[l] = x - kappa(knots, s - 1 - l);
  }
}

// De Boor: the value at x of the spline of order k-d whose coefficients on
// the selected interval are a_0 .. a_{k-1-d}; overwrites a.
double evaluate(const double *knots, int s, double x, int d, double *a) {
  const int c = ordm1 - d;
  differences(knots, s, x, c);
  for (int o = c - 1; o >= 0; --o)
    for (int l = 0; l <= o; ++l)
      a[l] = (a[l + 1] * deltal[o - l] + a[l] * deltar[l]) /
             (deltar[l] + deltal[o - l]);
  return a[0];
}

// Derivative orders outside 0 .. k-1 are answered without touching a or the
// differences: order k and above is the true derivative, identically 0; a
// negative order has no meaning and gives NaN.
inline bool order_in_range(int d) { return d >= 0 && d <= ordm1; }
inline double out_of_range_value(int d) {
  return d < 0 ? std::numeric_limits<double>::quiet_NaN() : 0.0;
}

// All k B-splines of the selected interval at x (derivative order 0), by the
// triangular recurrence that raises the order one step at a time.
void all_values(const double *knots, int s, double x, double *b) {
  differences(knots, s, x, ordm1);
  b[0] = 1.0;
  for (int j = 1; j <= ordm1; ++j) {
    double saved = 0.0;
    for (int r = 0; r < j; ++r) {
      const double term = b[r] / (deltar[r] + deltal[j - 1 - r]);
      b[r] = saved + deltar[r] * term;
      saved = deltal[j - 1 - r] * term;
    }
    b[j] = saved;
  }
}

}  // namespace

extern "C" {

void spline_basis(const double *knots, const int *nk, const int *order,
                  const double *pts, const int *nderivs, const int *npts,
                  double *basis, int *offset) {
  const int k = *order;
  double *a = start_call(k);
  int s = k;
  for (int i = 1; i <= *npts; ++i) {
    const double x = zarn::at(pts, i);
    s = advance(knots, *nk, x, s);
    double *b = zarn::column(basis, k, i);
    const int d = zarn::at(nderivs, i);
    if (!order_in_range(d)) {
      for (int j = 0; j < k; ++j) b[j] = out_of_range_value(d);
    } else if (d == 0) {
      all_values(knots, s, x, b);
    } else {
      for (int j = 0; j < k; ++j) {
        for (int l = 0; l < k; ++l) a[l] = 0.0;
        a[j] = 1.0;
        differentiate(knots, s, d, a);
        b[j] = evaluate(knots, s, x, d, a);
      }
    }
    zarn::at(offset, i) = s - k;
  }
}

void spline_value(const double *knots, const double *coef, const int *nk,
                  const int *order, const double *pts, const int *npts,
                  const int *nderiv, double *vals) {
  const int k = *order;
  const int d = *nderiv;
  double *a = start_call(k);
  int s = k;
  const double *window = coef;  // coef(s-k), the first of the k in use
  for (int i = 1; i <= *npts; ++i) {
    const double x = zarn::at(pts, i);
    const int moved = advance(knots, *nk, x, s);
    window += moved - s;
    s = moved;
    if (!order_in_range(d)) {
      zarn::at(vals, i) = out_of_range_value(d);
      continue;
    }
    for (int l = 0; l < k; ++l) a[l] = window[l];
    differentiate(knots, s, d, a);
    zarn::at(vals, i) = evaluate(knots, s, x, d, a);
  }
}

}  // extern "C"
