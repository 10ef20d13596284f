// The rows of the problem (columns of e) as every step of the solver sees
// them: their four blocks, the kind of a row, the weight it takes on a side
// of zero, its residual and the scale that residual is tested against, the
// lam scaling of the penalty rows and the rows that fix the fit.
//
// Rows are numbered 1..m in four consecutive blocks: fidelity 1..nrq,
// penalty nrq+1..nobj, equality nobj+1..neqend, inequality neqend+1..m.
#ifndef ZARN_MODEL_ROWS_H
#define ZARN_MODEL_ROWS_H

#include <climits>
#include <cmath>

#include "arrays.h"
#include "blas.h"
#include "model/runs.h"

namespace zarn {

enum class Kind { fidelity, penalty, equality, inequality };

class Rows {
 public:
  // The block ends are summed in 64 bits; a sum beyond the int range is
  // held at INT_MAX (and rejected by sizes_valid), so that counts a host
  // passes unchecked never overflow.
  Rows(int nrq, int nl1, int neqc, int niqc, int nskip = 0)
      : nrq_(nrq), nl1_(nl1), neqc_(neqc), niqc_(niqc), nskip_(nskip),
        nobj_wide_(static_cast<long long>(nrq) + nl1),
        neqend_wide_(nobj_wide_ + neqc),
        m_wide_(neqend_wide_ + niqc) {}

  // From the ends of the blocks, as the inner steps receive them.
  static Rows from_ends(int nrq, int nl1, int neqend, int m) {
    const long long nobj = static_cast<long long>(nrq) + nl1;
    return Rows(nrq, nl1, held(neqend - nobj), held(static_cast<long long>(m) - neqend));
  }

  int nrq() const { return nrq_; }
  int nl1() const { return nl1_; }
  int neqc() const { return neqc_; }
  int niqc() const { return niqc_; }
  // Last objective row (fidelity and penalty), last equality row, last row.
  int nobj() const { return held(nobj_wide_); }
  int neqend() const { return held(neqend_wide_); }
  int m() const { return held(m_wide_); }

  // The set-up's size test: at least one unknown, block counts that are not
  // negative (of nrq and nl1 only the sum is required to be), at least as
  // many rows as unknowns, every column long enough, and a row count that
  // fits an int.
  bool sizes_valid(int nvars, int lde) const {
    return nvars > 0 && neqc_ >= 0 && niqc_ >= 0 && nobj_wide_ >= 0 &&
           m_wide_ >= nvars && m_wide_ <= INT_MAX && lde >= nvars;
  }

  Kind kind(long long i) const {
    if (i <= nrq_) return Kind::fidelity;
    if (i <= nobj_wide_) return Kind::penalty;
    if (i <= neqend_wide_) return Kind::equality;
    return Kind::inequality;
  }
  bool objective(long long i) const { return i <= nobj_wide_; }
  bool constraint(long long i) const { return i > nobj_wide_; }

  // Whether a row whose residual lies on side sigma (-1, 0, +1) enters the
  // penalty function's slope there: a satisfied inequality row (sigma > 0)
  // costs nothing and is left out, not added with weight 0.
  static bool enters(Kind kind, double sigma) {
    return !(kind == Kind::inequality && sigma > 0.0);
  }

  // The slope of the row's term of the objective (fidelity, penalty) or of
  // the constraint violation (equality, inequality) on side sigma:
  // sigma + (1 - 2 tau) for a fidelity row (2(1 - tau) above zero, -2 tau
  // below, twice the quantile check loss), sigma for every other row.
  static double slope(Kind kind, double sigma, double tau) {
    return kind == Kind::fidelity ? sigma + (1.0 - 2.0 * tau) : sigma;
  }

  // The row's weight in the penalty function par rqL1n + violations: the
  // slope, times par for the objective rows.
  static double weight(Kind kind, double sigma, double par, double tau) {
    const double w = slope(kind, sigma, tau);
    return kind == Kind::fidelity || kind == Kind::penalty ? par * w : w;
  }

  // The kind of row i as 0..3 (the order of Kind) without a branch: a pass
  // over the rows in the order of ix meets the kinds in no order.
  int kind_index(long long i) const {
    return static_cast<int>(i > nrq_) + static_cast<int>(i > nobj_wide_) +
           static_cast<int>(i > neqend_wide_);
  }

  // Whether active row i fixes the fit: fidelity rows, equality rows and the
  // inequality rows after the first nskip do; penalty rows never do.
  bool fixes_fit(long long i) const {
    return i <= nrq_ || (i > nobj_wide_ && i <= neqend_wide_) ||
           i > neqend_wide_ + nskip_;
  }

  // The penalty columns nrq+1 .. nrq+nl1 that exist (a negative nrq may
  // pass the size test, and negative constraint counts may end e before
  // the penalty block does).
  int first_penalty_column() const {
    const long long first = static_cast<long long>(nrq_) + 1;
    return first > 1 ? held(first) : 1;
  }
  int last_penalty_column() const {
    return held(nobj_wide_ < m_wide_ ? nobj_wide_ : m_wide_);
  }

 private:
  static int held(long long v) {
    return v > INT_MAX ? INT_MAX : (v < INT_MIN ? INT_MIN : static_cast<int>(v));
  }
  int nrq_, nl1_, neqc_, niqc_, nskip_;
  long long nobj_wide_, neqend_wide_, m_wide_;
};

// Rows::weight, Rows::slope and Rows::enters of every kind on both sides of
// zero (sgn = +1, -1), formed once for a pass over the rows: the same
// values, looked up by kind_index and the sign bit of the residual.
class SideTable {
 public:
  SideTable(double par, double tau) {
    for (int k = 0; k < 4; ++k)
      for (int s = 0; s < 2; ++s) {
        const Kind kind = static_cast<Kind>(k);
        const double sigma = s == 0 ? 1.0 : -1.0;
        weight_[k][s] = Rows::weight(kind, sigma, par, tau);
        slope_[k][s] = Rows::slope(kind, sigma, tau);
        enters_[k][s] = Rows::enters(kind, sigma);
      }
  }
  // kind k = Rows::kind_index(i), side s = std::signbit(residual).
  double weight(int k, bool s) const { return weight_[k][s]; }
  double slope(int k, bool s) const { return slope_[k][s]; }
  bool enters(int k, bool s) const { return enters_[k][s]; }

 private:
  double weight_[4][2];
  double slope_[4][2];
  bool enters_[4][2];
};

// The fidelity factor of the check loss stored with a path point:
// (sigma + 1) - 2 tau, that is 2(1 - tau) above zero and -2 tau below, each
// rounded once.  The iteration's objective forms the same factor as
// sigma + (1 - 2 tau) (Rows::slope); the two roundings differ in the last
// bit for some tau, and both are kept so that no stored result moves.
inline double check_loss_factor(double sigma, double tau) {
  return (sigma + 1.0) - (tau + tau);
}

// The residual e(.,i)'x - f(i) of the row with column ei, summed over its
// run r (runs.h: the whole row's sum, bit for bit, when x is finite).
inline double residual(const double *ei, const double *x, double fi, Run r) {
  return run_dot(ei, x, r) - fi;
}
inline double residual(int nvars, const double *ei, const double *x,
                       double fi) {
  return residual(ei, x, fi, whole(nvars));
}

// scale(i) = max(|f(i)|, max_j |e(j,i) x(j)|): the size of the terms that
// make up the residual, against which it is tested for zero.  Outside the
// run |0 x(j)| is 0 or a NaN, and neither exceeds the running maximum, so
// the run gives the whole row's scale whatever x holds.
inline double row_scale(const double *ei, const double *x, double fi, Run r) {
  double s = std::fabs(fi);
  for (int j = r.first; j <= r.last; ++j) {
    const double t = std::fabs(at(ei, j) * at(x, j));
    if (t > s) s = t;
  }
  return s;
}
inline double row_scale(int nvars, const double *ei, const double *x,
                        double fi) {
  return row_scale(ei, x, fi, whole(nvars));
}

// The residual and the scale of a row in one pass over its run: the same
// products, the same running sum and the same running maximum as residual()
// and row_scale() form them one after the other.
struct Measured {
  double rho;
  double scale;
};
inline Measured residual_and_scale(const double *ei, const double *x,
                                   double fi, Run r) {
  double s = 0.0;
  double big = std::fabs(fi);
  for (int j = r.first; j <= r.last; ++j) {
    const double t = at(ei, j) * at(x, j);
    s += t;
    const double a = std::fabs(t);
    if (a > big) big = a;
  }
  return Measured{s - fi, big};
}

// The same for two rows at once (a pass in storage order), the chains of
// the two interleaved when their runs have the same length.
inline void residual_and_scale_pair(const double *e1, double f1, Run r1,
                                    const double *e2, double f2, Run r2,
                                    const double *x, Measured &m1,
                                    Measured &m2) {
  const RunPair pr(e1, r1, e2, r2, x);
  if (pr.len == 0) {
    m1 = residual_and_scale(e1, x, f1, r1);
    m2 = residual_and_scale(e2, x, f2, r2);
    return;
  }
  double s1 = 0.0;
  double s2 = 0.0;
  double b1 = std::fabs(f1);
  double b2 = std::fabs(f2);
  for (int k = 0; k < pr.len; ++k) {
    const double t1 = pr.a1[k] * pr.b1[k];
    const double t2 = pr.a2[k] * pr.b2[k];
    s1 += t1;
    s2 += t2;
    const double a1 = std::fabs(t1);
    const double a2 = std::fabs(t2);
    if (a1 > b1) b1 = a1;
    if (a2 > b2) b2 = a2;
  }
  m1 = Measured{s1 - f1, b1};
  m2 = Measured{s2 - f2, b2};
}

// The penalty columns of e, all lde entries, multiplied by lam
// (scale_penalty) or divided by it again (unscale_penalty).
inline void scale_penalty(double *e, int lde, const Rows &rows, double lam) {
  for (int j = rows.first_penalty_column(); j <= rows.last_penalty_column(); ++j) {
    double *col = column(e, lde, j);
    for (int i = 1; i <= lde; ++i) at(col, i) *= lam;
  }
}

inline void unscale_penalty(double *e, int lde, const Rows &rows, double lam) {
  for (int j = rows.first_penalty_column(); j <= rows.last_penalty_column(); ++j) {
    double *col = column(e, lde, j);
    for (int i = 1; i <= lde; ++i) at(col, i) /= lam;
  }
}

// The number of active rows ix(1..nact) that fix the fit.  ix is read only
// when nact is a count of rows (0..m); otherwise the count is 0.
inline int count_fixing(const Rows &rows, int nact, const int *ix) {
  if (nact < 0 || nact > rows.m()) return 0;
  int nfix = 0;
  for (int p = 1; p <= nact; ++p)
    if (rows.fixes_fit(at(ix, p))) ++nfix;
  return nfix;
}

}  // namespace zarn

#endif
