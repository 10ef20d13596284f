// Robustness: small random problems with degenerate and non-finite values,
// odd sizes and odd controls, every array sized exactly as documented (the
// sanitizer build reports any access past them).  Each call must return
// with a documented status.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "host/test_host.h"
#include "checks.h"
#include "support/call.h"

namespace {

using namespace solver_test;
using namespace zarn_test;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

struct Fuzzer {
  std::mt19937 gen;
  explicit Fuzzer(unsigned seed) : gen(seed) {}
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); }
  double unif() { return std::uniform_real_distribution<double>(0.0, 1.0)(gen); }
  template <class T>
  T one_of(const std::vector<T> &v) {
    return v[pick(0, static_cast<int>(v.size()) - 1)];
  }
  // Mostly ordinary values, sometimes integers (ties), zeros of both signs,
  // and now and then a huge, tiny or non-finite value.
  double value(bool wild) {
    const int k = pick(0, 99);
    if (k < 50) return std::normal_distribution<double>(0.0, 2.0)(gen);
    if (k < 75) return pick(-2, 2);
    if (k < 82) return 0.0;
    if (k < 86) return -0.0;
    if (!wild) return 1.0;
    return one_of<double>({nan, inf, -inf, 1e300, -1e300, 1e-300, 5e-324});
  }
};

struct FuzzInput {
  Problem pb;
  Settings o;
  std::string describe() const {
    std::ostringstream s;
    s << "nrq " << pb.nrq << " nl1 " << pb.nl1 << " neqc " << pb.neqc << " niqc " << pb.niqc
      << " nskip " << pb.nskip << " nvars " << pb.nvars << " lde " << pb.lde << " tau " << o.tau
      << " lam " << o.lam << " tau0 " << o.tau0 << " lam0 " << o.lam0 << " eps " << o.eps
      << " big " << o.big << " tol " << o.tol << " maxit " << o.maxit << " nptmx " << o.nptmx
      << " nfixmx " << o.nfixmx << " pexp " << o.pexp << " trace " << o.trace;
    return s.str();
  }
};

FuzzInput make_input(Fuzzer &fz) {
  FuzzInput in;
  Problem &pb = in.pb;
  // Mostly sizes the set-up accepts; now and then any small sizes at all.
  if (fz.pick(0, 4) > 0) {
    pb.nvars = fz.pick(1, 5);
    pb.nrq = fz.pick(0, 12);
    pb.nl1 = fz.pick(0, 3);
    pb.neqc = fz.pick(0, 2);
    pb.niqc = fz.pick(0, 3);
    pb.lde = pb.nvars + fz.pick(0, 1);
  } else {
    pb.nvars = fz.pick(-1, 4);
    pb.nrq = fz.pick(-1, 5);
    pb.nl1 = fz.pick(0, 2);
    pb.neqc = fz.pick(-1, 2);
    pb.niqc = fz.pick(-1, 2);
    pb.lde = pb.nvars + fz.pick(-1, 1);
  }
  pb.nskip = fz.pick(0, 2);
  pb.raw_lde = true;
  const int m = std::max(pb.m(), 0);
  const int lde = std::max(pb.lde, 0);
  const bool wild = fz.pick(0, 3) == 0;
  pb.e.assign(static_cast<size_t>(lde) * m, 0.0);
  pb.f.assign(m, 0.0);
  for (int i = 0; i < m; ++i) {
    const int kind = fz.pick(0, 29);
    const bool zero_row = kind == 0;
    const bool duplicate = kind <= 3 && i > 0 && !zero_row;
    for (int j = 0; j < lde; ++j) {
      double &v = pb.e[static_cast<size_t>(i) * lde + j];
      if (zero_row)
        v = fz.pick(0, 1) ? 0.0 : -0.0;
      else if (duplicate)
        v = pb.e[static_cast<size_t>(i - 1) * lde + j];
      else
        v = fz.value(wild);
    }
    pb.f[i] = duplicate ? pb.f[i - 1] : fz.value(wild);
  }
  pb.x.assign(std::max(pb.nvars, 0), 0.0);
  for (double &v : pb.x) v = fz.pick(0, 3) == 0 ? fz.value(wild) : 0.0;

  Settings &o = in.o;
  const double fixed_tau = fz.one_of<double>({0.0, 0.5, 1.0, 0.3, -0.0});
  const double fixed_lam = fz.one_of<double>({0.0, 1.0, 1e-3, 7.0, 1e300});
  const double moving_tau = fz.one_of<double>({-1.0, 1.5, nan, inf});
  const double moving_lam = fz.one_of<double>({-1.0, nan, -inf});
  const int mode = fz.pick(0, 9);  // 0-5 fixed, 6-7 tau moves, 8 lam moves, 9 both
  o.tau = mode >= 6 && mode != 8 ? moving_tau : fixed_tau;
  o.lam = mode >= 8 ? moving_lam : fixed_lam;
  o.tau0 = fz.one_of<double>({0.0, 0.2, 0.9, -0.5, 2.0, nan});
  o.lam0 = fz.one_of<double>({1.0, 10.0, 1e-3, 0.0, -2.0, nan, inf});
  o.eps = fz.one_of<double>({1e-6, 1e-3, 0.0, 0.2, -0.1});
  o.big = fz.one_of<double>({1e30, 1e30, 1.0, 1e-10});
  o.tol = fz.one_of<double>({1e-10, 1e-10, 0.0, 1e-4});
  o.maxit = fz.one_of<int>({-1, 0, 1, 3, 50, 50});
  o.nptmx = fz.pick(0, 6);
  o.nfixmx = fz.one_of<int>({0, 2, 1000});
  o.pexp = fz.one_of<double>({0.0, -3.0, 5.0, 4.0, nan});
  o.trace = fz.pick(0, 3);
  o.via_drqssbc = fz.pick(0, 1) == 1;
  return in;
}

Call run_fuzz(const FuzzInput &in) {
  Call out;
  zarn_test::host_call([&] { out = solve(in.pb, in.o); });
  zarn_test::take_output();
  return out;
}

TEST(SolverFuzz, EveryCallReturnsADocumentedStatus) {
  Fuzzer fz(424242);
  int by_status[8] = {0};
  for (int trial = 0; trial < 20000; ++trial) {
    const FuzzInput in = make_input(fz);
    const Call out = run_fuzz(in);
    ASSERT_TRUE(out.ifl >= 1 && out.ifl <= 7) << "trial " << trial << ": ifl " << out.ifl << "; "
                                              << in.describe();
    ++by_status[out.ifl];
    const bool fixed = in.o.tau >= 0 && in.o.tau <= 1 && in.o.lam >= 0;
    if (fixed) {
      EXPECT_EQ(out.npt, 1) << "trial " << trial << "; " << in.describe();
    } else {
      EXPECT_GE(out.npt, 1) << "trial " << trial << "; " << in.describe();
      EXPECT_LE(out.npt, std::max(in.o.nptmx, 1)) << "trial " << trial << "; " << in.describe();
    }
    if (out.ifl == 5 || out.ifl == 7) continue;
    // A solve ran: ix is a permutation of the rows, the active rows at most
    // nvars, the count among them.
    const std::string where = "trial " + std::to_string(trial) + "; " + in.describe();
    const int m = in.pb.m();
    std::vector<int> seen(m + 1, 0);
    for (int i : out.ix) {
      ASSERT_TRUE(i >= 1 && i <= m) << where;
      ++seen[i];
    }
    for (int i = 1; i <= m; ++i) ASSERT_EQ(seen[i], 1) << where;
    EXPECT_GE(out.nact, 0) << where;
    EXPECT_LE(out.nact, std::min(m, in.pb.nvars)) << where;
    EXPECT_GE(out.nfix, 0) << where;
    EXPECT_LE(out.nfix, out.nact) << where;
    // Status 1 in fixed mode: the constraint rows pass the optimality test.
    // Checked where the blocks are proper and data and start of moderate
    // size: the test allows sqrt(tol scale), which falls below the rounding
    // of a residual once the scale passes about 1e21 and underflows for
    // subnormal scales.  Points reached by huge steps along zero-cost rays
    // are checked too: the optimality test recomputes the active rows.
    auto moderate = [](const std::vector<double> &v) {
      return std::all_of(v.begin(), v.end(), [](double a) {
        return a == 0.0 || (std::fabs(a) <= 1e6 && std::fabs(a) >= 1e-100);
      });
    };
    const bool tame = in.pb.nrq >= 0 && moderate(in.pb.e) && moderate(in.pb.f) &&
                      moderate(in.pb.x);
    if (fixed && out.ifl == 1 && tame && in.o.tol > 0) {
      EXPECT_LE(constraint_ratio(in.pb, out.x, in.o.tol), 1.0 + 1e-6) << where;
    }
  }
  // The inputs reach the solver's ordinary ends, not only its rejections.
  for (int status = 1; status <= 7; ++status) EXPECT_GT(by_status[status], 100) << status;
}

}  // namespace
