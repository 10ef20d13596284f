#!/usr/bin/env bash
# Sets everything up and runs every test: the C++ tests in the normal build
# and in an AddressSanitizer + UndefinedBehaviorSanitizer build.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc 2>/dev/null || echo 2)

echo "== C++ tests (normal build)"
(cd build && ctest --output-on-failure -j "$jobs")

echo "== C++ tests (sanitizer build)"
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DZARN_SANITIZE=ON >/dev/null
cmake --build build-sanitize -j "$jobs"
(cd build-sanitize &&
  ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --output-on-failure -j "$jobs")
