// Updates of the ZDR factorization: appending an active vector, and
// removing one (the first, the costliest position, and the last), with half
// of the unknowns active.
#include <benchmark/benchmark.h>

#include <vector>

#include "problems.h"
#include "zarn99.h"

namespace {

struct Factorization {
  int n = 0, nact = 0;
  std::vector<double> z, d, r, w;

  // k random active vectors appended one by one from the empty set.
  Factorization(int nvars, int k, zarn_bench::Rng &rng)
      : n(nvars),
        z(static_cast<std::size_t>(nvars) * nvars),
        d(nvars),
        r(static_cast<std::size_t>(nvars + 1) * (nvars + 2) / 2),
        w(nvars) {
    std::vector<double> v(n);
    for (int j = 0; j < k; ++j) {
      for (double &x : v) x = rng.normal();
      append(v.data());
    }
  }
  int append(const double *v) {
    int info = 0;
    dzdrcin_(&n, &nact, z.data(), &n, d.data(), r.data(), v, &info, w.data());
    return info;
  }
  int remove(int pos) {
    int info = 0;
    dzdrcou_(&n, &nact, z.data(), &n, d.data(), r.data(), &pos, &info);
    return info;
  }
};

// Each iteration appends a vector and drops it again as the last one, which
// only shortens the active count, so the set stays at n / 2 vectors.
void BM_ZdrAppend(benchmark::State &bs) {
  const int n = static_cast<int>(bs.range(0));
  zarn_bench::Rng rng(11);
  Factorization f(n, n / 2, rng);
  std::vector<double> v(n);
  for (double &x : v) x = rng.normal();
  for (auto _ : bs) {
    if (f.append(v.data()) != 0 || f.remove(f.nact) != 0)
      bs.SkipWithError("update failed");
    benchmark::DoNotOptimize(f.r.data());
  }
}
BENCHMARK(BM_ZdrAppend)->Arg(20)->Arg(50)->Arg(100);

// Each iteration removes the first active vector, the costliest position
// (every later column of R is rotated back to triangular form), and appends
// a fresh vector to keep the set at n / 2 vectors: this time minus that of
// BM_ZdrAppend is the removal.
void BM_ZdrRemoveFirst(benchmark::State &bs) {
  const int n = static_cast<int>(bs.range(0));
  zarn_bench::Rng rng(13);
  Factorization f(n, n / 2, rng);
  std::vector<std::vector<double>> vs(64, std::vector<double>(n));
  for (auto &v : vs)
    for (double &x : v) x = rng.normal();
  std::size_t k = 0;
  for (auto _ : bs) {
    if (f.remove(1) != 0 || f.append(vs[k].data()) != 0)
      bs.SkipWithError("update failed");
    k = (k + 1) % vs.size();
    benchmark::DoNotOptimize(f.r.data());
  }
}
BENCHMARK(BM_ZdrRemoveFirst)->Arg(20)->Arg(50)->Arg(100);

}  // namespace
