// The ZDR factorization under appends and removals.  Oracles: the defining
// invariants checked numerically against the list of active vectors the test
// keeps itself (z diag(d) z' = I, z'a_j = column j of R over rows 1..j and 0
// below, weights in range), an independent modified Gram-Schmidt basis of the
// active span for the projections, and the identities A+ (A c) = c and
// a_j' (A+)'c = c_j.  Packed positions of R are computed here by walking the
// rows, not by the library's closed form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "zarn99.h"

namespace {

using Vec = std::vector<double>;

constexpr double lo = 5.9604644775390625e-8;  // 2^-24
constexpr double hi = 16777216.0;             // 2^24
const double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double sentinel = -777.5;

// 0-based index of R(i,j) (j = i-1: scratch slot of row i) in r for n
// unknowns: rows of n+2-i slots follow each other from position 1.
long rindex(int n, int i, int j) {
  long start = 1;
  for (int row = 1; row < i; ++row) start += n + 2 - row;
  return start + (j - i + 1) - 1;
}

double dot(const Vec &a, const Vec &b) {
  double s = 0;
  for (size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
  return s;
}
double norm(const Vec &a) { return std::sqrt(dot(a, a)); }

bool same_bits(const Vec &a, const Vec &b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!(a[i] == b[i] || (std::isnan(a[i]) && std::isnan(b[i])))) return false;
  return true;
}

// A factorization in caller arrays plus the active vectors in their order.
// z has ldz >= n rows; the rows below n and the last slot of r (never used)
// hold a sentinel that the routines must not touch.
struct Zdr {
  int n, ldz, k = 0;
  Vec z, d, r, w;
  std::vector<Vec> active;

  Zdr(int n_, int ldz_)
      : n(n_),
        ldz(ldz_),
        z(size_t(ldz_) * n_, nan),
        d(n_, nan),
        r(size_t(n_ + 1) * (n_ + 2) / 2, nan),
        w(n_, nan) {
    for (int j = 0; j < n; ++j)
      for (int i = n; i < ldz; ++i) z[size_t(j) * ldz + i] = sentinel;
    r.front() = sentinel;
    r.back() = sentinel;
  }
  double R(int i, int j) const { return r[rindex(n, i, j)]; }
  double &Rref(int i, int j) { return r[rindex(n, i, j)]; }
  double Z(int i, int j) const { return z[size_t(j - 1) * ldz + (i - 1)]; }
  Vec zcol(int j) const {
    return Vec(z.begin() + long(j - 1) * ldz,
               z.begin() + long(j - 1) * ldz + n);
  }
  int append(const Vec &v) {
    int info = -1;
    dzdrcin_(&n, &k, z.data(), &ldz, d.data(), r.data(), v.data(), &info,
             w.data());
    if (info == 0) active.push_back(v);
    return info;
  }
  int remove(int pos) {
    int info = -1;
    const int before = k;
    dzdrcou_(&n, &k, z.data(), &ldz, d.data(), r.data(), &pos, &info);
    if (info == 0) active.erase(active.begin() + (std::min(pos, before) - 1));
    return info;
  }
  Vec project(const Vec &v) const {
    Vec out(n, nan);
    int info = -1;
    dzdrpoc_(&n, &k, z.data(), &ldz, d.data(), v.data(), out.data(), &info);
    EXPECT_EQ(info, 0);
    return out;
  }
  bool untouched_guards() const {
    for (int j = 0; j < n; ++j)
      for (int i = n; i < ldz; ++i)
        if (z[size_t(j) * ldz + i] != sentinel) return false;
    return r.front() == sentinel && r.back() == sentinel;
  }
};

// Orthonormal basis of the active span by modified Gram-Schmidt, twice.
std::vector<Vec> orthonormal_basis(const std::vector<Vec> &a) {
  std::vector<Vec> q;
  for (Vec v : a) {
    for (int pass = 0; pass < 2; ++pass)
      for (const Vec &e : q) {
        const double c = dot(e, v);
        for (size_t i = 0; i < v.size(); ++i) v[i] -= c * e[i];
      }
    const double len = norm(v);
    for (double &x : v) x /= len;
    q.push_back(v);
  }
  return q;
}

Vec remove_span(Vec v, const std::vector<Vec> &q) {
  for (int pass = 0; pass < 2; ++pass)
    for (const Vec &e : q) {
      const double c = dot(e, v);
      for (size_t i = 0; i < v.size(); ++i) v[i] -= c * e[i];
    }
  return v;
}

// Largest errors seen, each relative to the natural scale of its quantity.
struct Errors {
  double orth = 0, repr = 0, proj_active = 0, proj_orth = 0, gnv = 0, git = 0,
         git_span = 0;
};

// Measures every invariant of f; weights out of range fail at once.
Errors measure(const Zdr &f, std::mt19937_64 &gen, const std::string &where) {
  Errors e;
  const int n = f.n, k = f.k;
  std::normal_distribution<double> normal;
  EXPECT_EQ(int(f.active.size()), k) << where;
  if (k == 0) return e;  // z and d are leftovers then
  for (int j = 1; j <= n; ++j) {
    EXPECT_GE(f.d[j - 1], lo) << where << " weight " << j;
    EXPECT_LE(f.d[j - 1], hi) << where << " weight " << j;
  }
  // z diag(d) z' = I; each term d_j z_aj z_bj is at most 1 in size.
  for (int a = 1; a <= n; ++a)
    for (int b = a; b <= n; ++b) {
      double s = 0;
      for (int j = 1; j <= n; ++j) s += f.d[j - 1] * f.Z(a, j) * f.Z(b, j);
      e.orth = std::max(e.orth, std::fabs(s - (a == b ? 1.0 : 0.0)));
    }
  // z'a_j = (R(1..j,j), 0...); component i measured as sqrt(d_i) z_i'a_j, the
  // coordinate along the orthonormal column, relative to |a_j|.
  for (int j = 1; j <= k; ++j) {
    const Vec &a = f.active[j - 1];
    for (int i = 1; i <= n; ++i) {
      const double c = dot(f.zcol(i), a);
      const double expect = i <= j ? f.R(i, j) : 0.0;
      e.repr = std::max(
          e.repr, std::sqrt(f.d[i - 1]) * std::fabs(c - expect) / norm(a));
    }
  }
  // Projections.
  const auto q = orthonormal_basis(f.active);
  for (const Vec &a : f.active)
    e.proj_active = std::max(e.proj_active, norm(f.project(a)) / norm(a));
  if (k < n) {
    Vec u(n);
    for (double &x : u) x = normal(gen);
    const Vec perp = remove_span(u, q);
    const Vec p = f.project(perp);
    Vec diff(n);
    for (int i = 0; i < n; ++i) diff[i] = p[i] - perp[i];
    e.proj_orth = norm(diff) / norm(perp);
  }
  // Least-squares coefficients of A c.
  const double big = 1e10;
  Vec c(k), v(n, 0.0);
  for (double &x : c) x = normal(gen);
  for (int j = 0; j < k; ++j)
    for (int i = 0; i < n; ++i) v[i] += f.active[j][i] * c[j];
  Vec coef(k, nan);
  int info = -1;
  dzdrgnv_(&n, &k, f.z.data(), &f.ldz, f.r.data(), v.data(), coef.data(), &info,
           &big);
  EXPECT_EQ(info, 0) << where;
  for (int j = 0; j < k; ++j) coef[j] -= c[j];
  e.gnv = norm(coef) / norm(c);
  // (A+)'c: a_j'w = c_j, and w lies in the active span.
  Vec w(n, nan), t(k, nan);
  const double unused = nan;
  dzdrgit_(&n, &k, f.z.data(), &f.ldz, f.r.data(), c.data(), w.data(), &info,
           t.data(), &big, &unused);
  EXPECT_EQ(info, 0) << where;
  for (int j = 0; j < k; ++j)
    e.git = std::max(e.git, std::fabs(dot(f.active[j], w) - c[j]) /
                                (norm(f.active[j]) * norm(w)));
  e.git_span = norm(remove_span(w, q)) / norm(w);
  return e;
}

// A well-conditioned vector: scale (e_p + 0.2 g / sqrt(n)) for a coordinate p
// no active vector uses.  With distinct p the active matrix is a column
// selection of I plus a perturbation of spectral norm about 0.4, scaled per
// column by [0.5, 2], so its condition number stays below about 10.
Vec fresh_vector(const Zdr &f, std::vector<int> &used, std::mt19937_64 &gen) {
  std::normal_distribution<double> normal;
  std::uniform_real_distribution<double> scale(0.5, 2.0);
  std::vector<int> free;
  for (int p = 0; p < f.n; ++p)
    if (std::find(used.begin(), used.end(), p) == used.end()) free.push_back(p);
  const int p =
      free[std::uniform_int_distribution<size_t>(0, free.size() - 1)(gen)];
  used.push_back(p);
  Vec v(f.n);
  for (double &x : v) x = 0.2 * normal(gen) / std::sqrt(double(f.n));
  v[p] += 1.0;
  const double s = scale(gen);
  for (double &x : v) x *= s;
  return v;
}

// Random sequences of thousands of appends and removals (first, middle, last,
// random and beyond-last positions, and the caller emptying the set), with the
// invariants measured along the way.
//
// Tolerance.  Every rotation is orthogonal in the metric of the weights and
// is computed with a relative error of a few units of roundoff (eps = 1.1e-16)
// in the columns it touches; a column of z is touched a small number of times
// per update, so after U updates the departure from the invariants grows at
// most like U eps, and like sqrt(U) eps when the roundoff is random.  With
// U = 3000 and n up to 40 (dot products of length n add n eps) that is about
// 1e-13 to 3e-13 in the worst case; 1e-12 leaves room without hiding a
// wrong formula, which shows as an error of order 1 (observed: at most
// about 1.3e-14).  The solves add the condition number of the active set
// (below about 10 here).  Only every third sequence lets the caller empty the
// set, so in the others one factorization lives through most of the 3000
// updates (small n still empties it often by removals).
TEST(ZdrProperty, RandomUpdateSequencesKeepTheInvariants) {
  const double tol = 1e-12;
  std::mt19937_64 gen(424242);
  std::vector<int> sizes = {1, 2, 3, 40};
  for (int s = 0; s < 6; ++s)
    sizes.push_back(std::uniform_int_distribution<int>(1, 40)(gen));
  int kinds[5] = {0, 0, 0, 0, 0};
  for (size_t seq = 0; seq < sizes.size(); ++seq) {
    const int n = sizes[seq];
    Zdr f(n, seq % 2 ? n + 2 : n);
    std::vector<int> used;  // coordinate of each active vector, in order
    const int updates = 3000;
    const int every = n <= 10 ? 1 : 5;
    for (int step = 0; step < updates; ++step) {
      const std::string where =
          "n " + std::to_string(n) + " step " + std::to_string(step);
      const double u = std::uniform_real_distribution<double>(0, 1)(gen);
      if (f.k > 0 && seq % 3 == 2 && u < 0.005) {
        f.k = 0;  // the caller empties the factorization
        f.active.clear();
        used.clear();
      } else if (f.k == 0 || (f.k < n && u < 0.55)) {
        ASSERT_EQ(f.append(fresh_vector(f, used, gen)), 0) << where;
      } else {
        const int kind = std::uniform_int_distribution<int>(0, 4)(gen);
        const int pos = kind == 0   ? 1
                        : kind == 1 ? (f.k + 1) / 2
                        : kind == 2 ? f.k
                        : kind == 3
                            ? std::uniform_int_distribution<int>(1, f.k)(gen)
                            : f.k + 3;
        ++kinds[kind];
        used.erase(used.begin() + (std::min(pos, f.k) - 1));
        ASSERT_EQ(f.remove(pos), 0) << where;
      }
      ASSERT_TRUE(f.untouched_guards()) << where;
      if (step % every == 0 || step == updates - 1) {
        const Errors e = measure(f, gen, where);
        ASSERT_LE(e.orth, tol) << where;
        ASSERT_LE(e.repr, tol) << where;
        ASSERT_LE(e.proj_active, tol) << where;
        ASSERT_LE(e.proj_orth, tol) << where;
        ASSERT_LE(e.gnv, tol) << where;
        ASSERT_LE(e.git, tol) << where;
        ASSERT_LE(e.git_span, tol) << where;
      }
    }
  }
  for (int kind = 0; kind < 5; ++kind)
    EXPECT_GT(kinds[kind], 100) << "removal kind " << kind;
}

// Plain Gaussian vectors: the active sets are less well conditioned, which
// the solves feel but the factorization itself does not: z diag(d) z' = I,
// the representation z'a_j and the projection of the active vectors are
// backward stable and keep the same tolerance as above.
TEST(ZdrProperty, GaussianVectorsKeepTheFactorizationInvariants) {
  const double tol = 1e-12;
  std::mt19937_64 gen(777);
  std::normal_distribution<double> normal;
  for (int n : {4, 17, 40}) {
    Zdr f(n, n);
    for (int step = 0; step < 2000; ++step) {
      const std::string where =
          "n " + std::to_string(n) + " step " + std::to_string(step);
      const double u = std::uniform_real_distribution<double>(0, 1)(gen);
      if (f.k == 0 || (f.k < n && u < 0.6)) {
        Vec v(n);
        for (double &x : v) x = normal(gen);
        ASSERT_EQ(f.append(v), 0) << where;
      } else {
        ASSERT_EQ(f.remove(std::uniform_int_distribution<int>(1, f.k)(gen)), 0)
            << where;
      }
      if (step % 10 == 0 || step == 1999) {
        const Errors e = measure(f, gen, where);
        ASSERT_LE(e.orth, tol) << where;
        ASSERT_LE(e.repr, tol) << where;
        ASSERT_LE(e.proj_active, tol) << where;
      }
    }
  }
}

}  // namespace

namespace {

// ---- Packed layout
// -------------------------------------------------------------

TEST(ZdrLayout, ThreeUnknownsUseTheDocumentedPositions) {
  // 1 scratch, 2 R11, 3 R12, 4 R13, 5 scratch R21, 6 R22, 7 R23, 8 scratch
  // R32, 9 R33, 10 never used: appending e1, e2, e3 writes the diagonal at 2,
  // 6, 9 and zeros at 3, 4, 7 (z stays I: every rotation is the identity).
  Zdr f(3, 3);
  for (int j = 0; j < 3; ++j) {
    Vec v(3, 0.0);
    v[j] = 2.0 + j;
    ASSERT_EQ(f.append(v), 0);
  }
  const Vec expect = {sentinel, 2, 0, 0, nan, 3, 0, nan, 4, sentinel};
  EXPECT_TRUE(same_bits(f.r, expect));
  EXPECT_EQ(rindex(3, 3, 2), 7);  // the test's own walk agrees: position 8
}

// ---- Appending
// -------------------------------------------------------------------

TEST(ZdrAppend, FullSetIsRefusedAndNothingChanges) {
  Zdr f(2, 2);
  ASSERT_EQ(f.append({1, 2}), 0);
  ASSERT_EQ(f.append({-1, 3}), 0);
  const Zdr before = f;
  EXPECT_EQ(f.append({5, 5}), 1);
  EXPECT_EQ(f.k, 2);
  EXPECT_TRUE(same_bits(f.z, before.z));
  EXPECT_TRUE(same_bits(f.d, before.d));
  EXPECT_TRUE(same_bits(f.r, before.r));
  EXPECT_TRUE(same_bits(f.w, before.w));
}

TEST(ZdrAppend, FreshStartIgnoresLeftoversInZAndD) {
  Zdr f(1, 1);  // z and d hold NaN
  ASSERT_EQ(f.append({3.5}), 0);
  EXPECT_EQ(f.k, 1);
  EXPECT_EQ(f.R(1, 1), 3.5);
  EXPECT_EQ(f.d[0], 1.0);
  EXPECT_EQ(f.z[0], 1.0);
}

struct TwoCase {
  const char *name;
  Vec v;
  double r11;
  Vec d, z;
};

TEST(ZdrAppend, FirstVectorOfTwoUnknowns) {
  const TwoCase cases[] = {
      {"e1: identity rotation", {1, 0}, 1, {1, 1}, {1, 0, 0, 1}},
      {"(1,1): flag 1 rotation", {1, 1}, 2, {0.5, 0.5}, {1, 1, -1, 1}},
  };
  for (const auto &c : cases) {
    Zdr f(2, 2);
    ASSERT_EQ(f.append(c.v), 0) << c.name;
    EXPECT_EQ(f.R(1, 1), c.r11) << c.name;
    EXPECT_EQ(f.d, c.d) << c.name;
    EXPECT_EQ(f.z, c.z) << c.name;
    const Vec p = f.project(c.v);
    EXPECT_EQ(p, Vec({0, 0})) << c.name;
    std::mt19937_64 gen(1);
    const Errors e = measure(f, gen, c.name);
    EXPECT_LE(e.orth, 1e-15) << c.name;
  }
}

TEST(ZdrAppend, LastVectorNeedsNoRotation) {
  Zdr f(3, 3);
  ASSERT_EQ(f.append({1, 2, 3}), 0);
  ASSERT_EQ(f.append({0, 1, -1}), 0);
  const Vec z = f.z, d = f.d;
  const Vec v = {2, -1, 0.5};
  ASSERT_EQ(f.append(v), 0);
  EXPECT_TRUE(same_bits(f.z, z));
  EXPECT_TRUE(same_bits(f.d, d));
  EXPECT_DOUBLE_EQ(f.R(3, 3), dot(f.zcol(3), v));
  EXPECT_DOUBLE_EQ(f.R(1, 3), dot(f.zcol(1), v));
}

// ---- Removing
// --------------------------------------------------------------------

TEST(ZdrRemove, CasesThatOnlyShortenTheSet) {
  struct Case {
    const char *name;
    int k, pos, info, k_after;
  } cases[] = {
      {"only vector", 1, 1, 0, 0},        {"last position", 3, 3, 0, 2},
      {"beyond last", 3, 7, 0, 2},        {"position 0", 3, 0, 1, 3},
      {"negative position", 3, -4, 1, 3}, {"position 0 of one", 1, 0, 1, 1},
  };
  for (const auto &c : cases) {
    Zdr f(4, 4);
    for (int j = 0; j < c.k; ++j)
      ASSERT_EQ(f.append({1.0 + j, -2.0, 0.5 * j, 3.0 - j * j}), 0);
    const Zdr before = f;
    int k = c.k, info = -1;
    dzdrcou_(&f.n, &k, f.z.data(), &f.ldz, f.d.data(), f.r.data(), &c.pos,
             &info);
    EXPECT_EQ(info, c.info) << c.name;
    EXPECT_EQ(k, c.k_after) << c.name;
    EXPECT_TRUE(same_bits(f.z, before.z)) << c.name;
    EXPECT_TRUE(same_bits(f.d, before.d)) << c.name;
    EXPECT_TRUE(same_bits(f.r, before.r)) << c.name;
  }
}

TEST(ZdrRemove, FirstOfThreeLeavesTheFactorOfTheOtherTwo) {
  Zdr f(4, 4);
  const Vec a1 = {1, 2, 0, 1}, a2 = {0, 1, 3, -1}, a3 = {2, 0, 1, 1};
  ASSERT_EQ(f.append(a1), 0);
  ASSERT_EQ(f.append(a2), 0);
  ASSERT_EQ(f.append(a3), 0);
  ASSERT_EQ(f.remove(1), 0);
  EXPECT_EQ(f.k, 2);
  std::mt19937_64 gen(3);
  const Errors e = measure(f, gen, "after removal");  // active = (a2, a3)
  EXPECT_LE(e.orth, 1e-14);
  EXPECT_LE(e.repr, 1e-14);
  Vec w(2, nan);
  int info = -1;
  const double big = 1e10;
  dzdrgnv_(&f.n, &f.k, f.z.data(), &f.ldz, f.r.data(), a3.data(), w.data(),
           &info, &big);
  EXPECT_EQ(info, 0);
  EXPECT_NEAR(w[0], 0.0, 1e-14);
  EXPECT_NEAR(w[1], 1.0, 1e-14);
}

// ---- Projection
// ------------------------------------------------------------------

TEST(ZdrProject, EmptyAndFullSetsReadNeitherFactorNorVector) {
  Zdr f(3, 3);  // z and d hold NaN
  const Vec v = {1, -2, 3};
  EXPECT_EQ(f.project(v), v);
  f.k = 3;
  Vec w(3, 5.0);
  const Vec vnan(3, nan);
  int info = -1;
  dzdrpoc_(&f.n, &f.k, f.z.data(), &f.ldz, f.d.data(), vnan.data(), w.data(),
           &info);
  EXPECT_EQ(info, 0);
  EXPECT_EQ(w, Vec({0, 0, 0}));
}

// ---- Solves and the big guard
// -------------------------------------------------

// A hand-made factorization: z = I, d = 1, R given (upper triangle by rows).
Zdr triangle(int n, const std::vector<std::vector<double>> &rows) {
  Zdr f(n, n);
  std::fill(f.z.begin(), f.z.end(), 0.0);
  for (int i = 0; i < n; ++i) f.z[size_t(i) * n + i] = 1.0;
  std::fill(f.d.begin(), f.d.end(), 1.0);
  f.k = int(rows.size());
  for (int i = 1; i <= f.k; ++i)
    for (int j = i; j <= f.k; ++j) f.Rref(i, j) = rows[i - 1][j - i];
  return f;
}

struct GuardCase {
  const char *name;
  double rho, numerator, big;
  int info;
};

TEST(ZdrSolve, BigGuardOfBothSolves) {
  const GuardCase cases[] = {
      {"quotient 9.8 below big 10", 0.5, 4.9, 10, 0},
      {"quotient 10 reaches big", 0.5, 5.0, 10, 1},
      {"negative divisor, quotient -10", -0.5, 5.0, 10, 1},
      {"negative numerator, quotient -9.8", 0.5, -4.9, 10, 0},
      {"zero divisor", 0.0, 0.0, 10, 1},
      {"divisor 1 is never refused", 1.0, 1e300, 1e-300, 0},
      {"divisor -3 is never refused", -3.0, 1e300, 1e-300, 0},
  };
  for (const auto &c : cases) {
    Zdr f = triangle(2, {{c.rho}});
    const Vec v = {c.numerator, 7.0};
    Vec w(2, sentinel);
    int info = -1;
    dzdrgnv_(&f.n, &f.k, f.z.data(), &f.ldz, f.r.data(), v.data(), w.data(),
             &info, &c.big);
    EXPECT_EQ(info, c.info) << c.name << " (back)";
    if (c.info == 0)
      EXPECT_DOUBLE_EQ(w[0], c.numerator / c.rho) << c.name;
    else
      EXPECT_EQ(w[0], c.numerator) << c.name << ": unsolved dot product";
    EXPECT_EQ(w[1], sentinel) << c.name;

    Vec t(1, sentinel), x(2, sentinel);
    info = -1;
    dzdrgit_(&f.n, &f.k, f.z.data(), &f.ldz, f.r.data(), v.data(), x.data(),
             &info, t.data(), &c.big, nullptr);
    EXPECT_EQ(info, c.info) << c.name << " (forward)";
    if (c.info == 0) {
      EXPECT_DOUBLE_EQ(x[0], c.numerator / c.rho) << c.name;
      EXPECT_EQ(x[1], 0.0) << c.name;
    } else {
      EXPECT_EQ(x, Vec({sentinel, sentinel})) << c.name << ": w not written";
    }
  }
}

TEST(ZdrSolve, RefusalInALaterRowKeepsTheRowsSolvedSoFar) {
  // R = (0.5 1; 0 0.25), z = I.  Back: w2 = 1/0.25 = 4, then x1 = 10 - 4 = 6
  // and 6 >= 0.5 * 10 is refused: w = (10, 4).  Forward with v = (1, 3):
  // t1 = 2 (1 < 0.5 * 3), t2 = 3 - 2 = 1 and 1 >= 0.25 * 3 is refused
  // (big = 3).
  Zdr f = triangle(2, {{0.5, 1.0}, {0.25}});
  const double big = 10;
  Vec w(2, sentinel);
  int info = -1;
  const Vec v = {10, 1};
  dzdrgnv_(&f.n, &f.k, f.z.data(), &f.ldz, f.r.data(), v.data(), w.data(),
           &info, &big);
  EXPECT_EQ(info, 1);
  EXPECT_EQ(w, Vec({10, 4}));

  const double big2 = 3;
  const Vec c = {1, 3};
  Vec t(2, sentinel), x(2, sentinel);
  info = -1;
  dzdrgit_(&f.n, &f.k, f.z.data(), &f.ldz, f.r.data(), c.data(), x.data(),
           &info, t.data(), &big2, nullptr);
  EXPECT_EQ(info, 1);
  EXPECT_EQ(t, Vec({2, 1}));
  EXPECT_EQ(x, Vec({sentinel, sentinel}));
}

// ---- Invalid sizes
// -----------------------------------------------------------------

TEST(ZdrSizes, InvalidSizesGiveInfoOneAndWriteNothing) {
  struct Case {
    const char *name;
    int n, k, ldz;
    bool poc, gnv, git, cin, cou;  // whether each routine must refuse
  } cases[] = {
      {"ldz below n", 3, 1, 2, true, true, true, true, true},
      {"k above n", 3, 4, 3, true, true, true, true, true},
      {"k negative", 3, -1, 3, true, true, true, true, true},
      {"k zero", 3, 0, 3, false, true, true, false, true},
      {"k equal n", 3, 3, 3, false, false, false, true, false},
      {"n zero", 0, 0, 0, true, true, true, true, true},
  };
  for (const auto &c : cases) {
    const int nn = std::max(c.n, 1) + 2;  // room for every array
    Vec z(size_t(nn) * nn, 1.5), d(nn, 1.5),
        r(size_t(nn + 1) * (nn + 2) / 2, 1.5);
    const Vec v(nn, 1.0);
    const Vec z0 = z, d0 = d, r0 = r;
    const double big = 10;
    const int pos = 1;
    auto check = [&](const char *routine, bool refuse, auto call) {
      Vec w(nn, sentinel), t(nn, sentinel);
      z = z0;
      d = d0;
      r = r0;
      int k = c.k, info = -1;
      call(k, info, w, t);
      if (!refuse) return;
      EXPECT_EQ(info, 1) << c.name << " " << routine;
      EXPECT_EQ(k, c.k) << c.name << " " << routine;
      EXPECT_TRUE(same_bits(w, Vec(nn, sentinel))) << c.name << " " << routine;
      EXPECT_TRUE(same_bits(t, Vec(nn, sentinel))) << c.name << " " << routine;
      EXPECT_TRUE(same_bits(z, z0) && same_bits(d, d0) && same_bits(r, r0))
          << c.name << " " << routine;
    };
    check("dzdrpoc_", c.poc, [&](int &k, int &info, Vec &w, Vec &) {
      dzdrpoc_(&c.n, &k, z.data(), &c.ldz, d.data(), v.data(), w.data(), &info);
    });
    check("dzdrgnv_", c.gnv, [&](int &k, int &info, Vec &w, Vec &) {
      dzdrgnv_(&c.n, &k, z.data(), &c.ldz, r.data(), v.data(), w.data(), &info,
               &big);
    });
    check("dzdrgit_", c.git, [&](int &k, int &info, Vec &w, Vec &t) {
      dzdrgit_(&c.n, &k, z.data(), &c.ldz, r.data(), v.data(), w.data(), &info,
               t.data(), &big, nullptr);
    });
    check("dzdrcin_", c.cin, [&](int &k, int &info, Vec &w, Vec &) {
      dzdrcin_(&c.n, &k, z.data(), &c.ldz, d.data(), r.data(), v.data(), &info,
               w.data());
    });
    check("dzdrcou_", c.cou, [&](int &k, int &info, Vec &, Vec &) {
      dzdrcou_(&c.n, &k, z.data(), &c.ldz, d.data(), r.data(), &pos, &info);
    });
  }
}

}  // namespace
