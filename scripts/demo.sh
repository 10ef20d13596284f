#!/usr/bin/env bash
# Sets everything up and runs the main job on built-in data: increasing
# quantile curves (tau 0.1, 0.5, 0.9, lambda chosen by cross-validation, with
# bootstrap bands) for R's `cars`
# data, printed as a summary and drawn to a PNG whose path is printed.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/rpkg.sh --no-vignettes >/dev/null
R_LIBS="$(pwd)/build/Rlib${R_LIBS:+:$R_LIBS}" Rscript scripts/demo.R "$@"
