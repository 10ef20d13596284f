// The workspace wk that the host provides, carved by the set-up into eight
// blocks.  With n unknowns and m rows, in order:
//   g1, g2, dir      n each   search gradient, gradient over the rows off
//                             zero, search direction
//   rate             m        rate of each residual along dir
//   d                n        diagonal of the factorization
//   r                (n+1)(n+2)/2   its packed triangle
//   z                n*n      its square factor, leading dimension n
//   work             max(2n, m) scratch: multipliers, breakpoint keys
#ifndef ZARN_MODEL_WORKSPACE_H
#define ZARN_MODEL_WORKSPACE_H

#include <climits>

namespace zarn {

// 1-based start of each block in wk.
struct Layout {
  int g1 = 0, g2 = 0, dir = 0, rate = 0, d = 0, r = 0, z = 0, work = 0;
};

// Starts of the blocks, formed in 64 bits.
struct WideLayout {
  long long g1, g2, dir, rate, d, r, z, work, length;
};

inline WideLayout wide_layout(long long n, long long m) {
  WideLayout w{};
  w.g1 = 1;
  w.g2 = n + 1;
  w.dir = 2 * n + 1;
  w.rate = 3 * n + 1;
  w.d = 3 * n + m + 1;
  w.r = 4 * n + m + 1;
  w.z = w.r + (n + 1) * (n + 2) / 2;
  w.work = w.z + n * n;
  w.length = w.work - 1 + (2 * n > m ? 2 * n : m);
  return w;
}

// The length of wk that a problem of n unknowns and m rows needs.
inline long long workspace_length(long long n, long long m) {
  return wide_layout(n, m).length;
}

// Whether every position of wk fits an int (the starts are returned in
// ints).  Call only with sizes the set-up accepted (0 < n <= m <= INT_MAX).
inline bool layout_fits(int n, int m) {
  return workspace_length(n, m) <= INT_MAX;
}

inline Layout layout(int n, int m) {
  const WideLayout w = wide_layout(n, m);
  Layout l;
  l.g1 = static_cast<int>(w.g1);
  l.g2 = static_cast<int>(w.g2);
  l.dir = static_cast<int>(w.dir);
  l.rate = static_cast<int>(w.rate);
  l.d = static_cast<int>(w.d);
  l.r = static_cast<int>(w.r);
  l.z = static_cast<int>(w.z);
  l.work = static_cast<int>(w.work);
  return l;
}

// The blocks as pointers into wk.  A block that the set-up did not lay out
// (start 0: it rejected the sizes) is never read, so it may alias wk.
struct Workspace {
  double *g1, *g2, *dir, *rate, *d, *r, *z, *work;

  Workspace(double *wk, const Layout &l)
      : g1(block(wk, l.g1)), g2(block(wk, l.g2)), dir(block(wk, l.dir)),
        rate(block(wk, l.rate)), d(block(wk, l.d)), r(block(wk, l.r)),
        z(block(wk, l.z)), work(block(wk, l.work)) {}

 private:
  static double *block(double *wk, int start) {
    return start > 0 ? wk + (start - 1) : wk;
  }
};

}  // namespace zarn

#endif
