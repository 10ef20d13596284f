// B-spline basis evaluation, reported per point: cubic splines on equally
// spaced knots over [0, 1], sorted points, values and first derivatives.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "problems.h"
#include "host/test_host.h"
#include "zarn99.h"

namespace {

// Arguments: number of B-splines, derivative order.
void BM_SplineBasis(benchmark::State &bs) {
  const int nb = static_cast<int>(bs.range(0));
  const int deriv = static_cast<int>(bs.range(1));
  const int order = 4;
  const int npts = 10000;
  // order-fold end knots, nb - order + 2 distinct ones
  std::vector<double> knots;
  const int inner = nb - order + 2;
  for (int k = 0; k < order - 1; ++k) knots.push_back(0.0);
  for (int k = 0; k < inner; ++k) knots.push_back(k / double(inner - 1));
  for (int k = 0; k < order - 1; ++k) knots.push_back(1.0);
  zarn_bench::Rng rng(5);
  std::vector<double> pts(npts);
  for (double &x : pts) x = rng.uniform();
  std::sort(pts.begin(), pts.end());
  std::vector<int> nderivs(npts, deriv), offset(npts);
  std::vector<double> basis(static_cast<std::size_t>(order) * npts);
  for (auto _ : bs) {
    spline_basis(knots.data(), &nb, &order, pts.data(), nderivs.data(), &npts,
                 basis.data(), offset.data());
    zarn_test::reclaim_scratch();
    benchmark::DoNotOptimize(basis.data());
  }
  bs.SetItemsProcessed(bs.iterations() * npts);
}
BENCHMARK(BM_SplineBasis)->Args({20, 0})->Args({20, 1})->Args({50, 0});

}  // namespace
