#!/usr/bin/env bash
# The default fit at scale: cqss()'s default (cross-validation), SIC and the
# whole-path CV against quantreg's rqss, each fit in a process of its own,
# time and peak memory (bench/scale.R).
#
#   bash bench/scale.sh                      full run (about 40 minutes), writes build/bench-scale.md
#   bash bench/scale.sh OUT --n 1e3,5e3,2e4  a subset (see bench/scale.R for the options)
#
# Sets up what it needs first: the project's packages and build with GNU time
# (scripts/setup.sh), the R package from this tree in build/Rlib.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh time
echo "== installing the R package into build/Rlib"
bash scripts/rpkg.sh >/dev/null
R_LIBS="$(pwd)/build/Rlib${R_LIBS:+:$R_LIBS}" Rscript bench/scale.R "$@"
