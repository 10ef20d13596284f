#!/usr/bin/env bash
# Installs the Debian packages the project needs (when missing) and builds
# the C++ library (build/libzarn99.so, not the tests) into build/.  Safe to
# run again.  Further Debian package
# names given as arguments are installed too (the benchmarks need a few).
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(g++ cmake make libblas-dev libgtest-dev libglpk-dev
          r-base-core r-base-dev r-cran-testthat r-cran-quantreg qpdf
          r-cran-knitr r-cran-rmarkdown r-cran-generics r-cran-broom r-cran-rglpk pandoc
          r-cran-future r-cran-future.apply r-cran-future.batchtools r-cran-progressr r-cran-mass "$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" ||
    missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y \
    --no-install-recommends "${missing[@]}"
fi

# the library only: the C++ test programs are built by scripts/test.sh
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target zarn99 -j "$jobs"
