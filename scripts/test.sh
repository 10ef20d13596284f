#!/usr/bin/env bash
# Sets everything up and runs every test: the C++ tests in the normal build
# and in an AddressSanitizer + UndefinedBehaviorSanitizer build, the R
# package's testthat tests and R CMD check --as-cran on its tarball, and the
# benchmark smoke run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc 2>/dev/null || echo 2)

echo "== C++ tests (normal build)"
cmake --build build -j "$jobs"
(cd build && ctest --output-on-failure -j "$jobs")

echo "== C++ tests (sanitizer build)"
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DZARN_SANITIZE=ON >/dev/null
cmake --build build-sanitize -j "$jobs"
(cd build-sanitize &&
  ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:detect_stack_use_after_return=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --output-on-failure -j "$jobs")

echo "== R package: build and install (scripts/rpkg.sh)"
tarball=$(bash scripts/rpkg.sh | tail -n 1)
rlib="$(pwd)/build/Rlib"

echo "== R package: testthat against the installed package"
(cd rpkg/tests/testthat &&
  R_LIBS="$rlib${R_LIBS:+:$R_LIBS}" Rscript -e '
    library(testthat); library(zarn99)
    res <- as.data.frame(test_dir(".", reporter = "summary",
                                  stop_on_failure = FALSE))
    bad <- res$failed > 0 | res$error
    skipped <- !bad & res$skipped
    cat(sprintf("testthat: %d passed, %d failed, %d skipped\n",
                sum(!bad & !skipped), sum(bad), sum(skipped)))
    if (any(bad)) quit(status = 1)')

echo "== R package: R CMD check --as-cran on the tarball, outside the repository"
checkdir=$(mktemp -d)
trap 'rm -rf "$checkdir"' EXIT
cp "$tarball" "$checkdir/"
(cd "$checkdir" &&
  _R_CHECK_CRAN_INCOMING_REMOTE_=false R CMD check --as-cran --no-manual "$(basename "$tarball")" >check.log 2>&1) || {
  cat "$checkdir/check.log"; echo "R CMD check failed"; exit 1; }
cat "$checkdir/check.log"
if grep -Eq '^\* .*\.\.\. (ERROR|WARNING)' "$checkdir/check.log" ||
   grep -Eq '^Status: .*(ERROR|WARNING)' "$checkdir/check.log"; then
  echo "R CMD check reported an ERROR or WARNING"; exit 1
fi

echo "== benchmark smoke"
# tiny problems, every solver's optimum checked against ours; fails on a
# disagreement or a failed micro-benchmark
bash bench/run.sh --smoke

echo "== simulation of the lambda criteria, smoke size"
R_LIBS="$rlib${R_LIBS:+:$R_LIBS}" Rscript bench/criterion.R --smoke

echo "== simulation of the band coverage, smoke size"
R_LIBS="$rlib${R_LIBS:+:$R_LIBS}" Rscript bench/coverage.R --smoke
