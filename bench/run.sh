#!/usr/bin/env bash
# Benchmarks the solver against the quantile-regression solvers R users pick
# today (quantreg's rq.fit.br, rq.fit.fnb, rq.fit.fnc and GLPK's simplex
# through Rglpk), then runs the C++ micro-benchmarks.
#
#   bash bench/run.sh            full suite, writes bench/results.md
#   bash bench/run.sh --smoke    tiny sizes, 2 runs, writes build/bench-smoke.md
#
# Further arguments go to bench/bench.R (--runs N, --out FILE, --only FAMILY,
# --cap SECONDS).  Sets up what it needs: the project's packages and build
# (scripts/setup.sh, with Rglpk and Google Benchmark), the R package in build/Rlib.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh r-cran-rglpk libbenchmark-dev

smoke=0
out=bench/results.md
prev=""
for a in "$@"; do
  [ "$a" = "--smoke" ] && smoke=1
  [ "$prev" = "--out" ] && out=$a
  prev=$a
done
[ "$smoke" -eq 1 ] && [ "$out" = bench/results.md ] && out=build/bench-smoke.md

echo "== installing the R package into build/Rlib"
bash scripts/rpkg.sh >/dev/null

echo "== building the C++ micro-benchmarks"
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZARN_BENCH=ON \
  -DZARN_TESTS=OFF >/dev/null
cmake --build build-bench -j 4 --target zarn_bench >/dev/null

echo "== R benchmark"
R_LIBS="$(pwd)/build/Rlib${R_LIBS:+:$R_LIBS}" Rscript bench/bench.R --out "$out" "$@"

echo "== C++ micro-benchmarks"
micro_args=(--benchmark_min_time=0.5)
# the smoke run skips the large sizes (a whole solve of 50000 x 50 alone
# takes seconds)
[ "$smoke" -eq 1 ] && micro_args=(--benchmark_min_time=0.001
  "--benchmark_filter=InnerIteration/2000/|Spline|Zdr")
micro=$(./build-bench/zarn_bench "${micro_args[@]}" 2>/dev/null)
echo "$micro"
{
  echo
  echo "## C++ micro-benchmarks (Google Benchmark, build-bench/zarn_bench)"
  echo
  echo '```'
  echo "$micro"
  echo '```'
} >>"$out"
echo "wrote $out"
if grep -q "ERROR OCCURRED" <<<"$micro"; then
  echo "a C++ micro-benchmark failed"
  exit 1
fi
