#!/usr/bin/env bash
# Sets everything up and runs the main job on built-in data.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
echo "(the demonstration is not built yet)"
