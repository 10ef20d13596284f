#!/usr/bin/env bash
# Builds the R package zarn99 from this checkout in one step:
#   1. stages rpkg/ (tracked and new files, nothing git-ignored) with a copy
#      of the C++ core in build/rpkg-stage/zarn99,
#   2. runs R CMD build there (tarball in build/rpkg-stage/),
#   3. installs the tarball into the library build/Rlib.
# Prints the path of the tarball as its last line.  --no-vignettes builds
# the tarball without its vignette (what the demo needs: the package only).
set -euo pipefail
build_opts=(--no-manual)
if [ "${1:-}" = "--no-vignettes" ]; then build_opts+=(--no-build-vignettes); fi
cd "$(dirname "$0")/.."
root=$(pwd)
stage="$root/build/rpkg-stage"
lib="$root/build/Rlib"

rm -rf "$stage"
mkdir -p "$stage/zarn99" "$lib"
if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  (cd rpkg && git ls-files -z --cached --others --exclude-standard . |
     xargs -0 -I{} sh -c 'test ! -e "{}" || cp --parents "{}" "$0"' "$stage/zarn99")
else
  cp -R rpkg/. "$stage/zarn99/"
  rm -rf "$stage/zarn99/src/core"
  find "$stage/zarn99/src" \( -name '*.o' -o -name '*.so' \) -delete
fi
bash scripts/rpkg-sources.sh "$stage/zarn99" >/dev/null

(cd "$stage" && R CMD build "${build_opts[@]}" zarn99 >build.log 2>&1) || {
  cat "$stage/build.log" >&2; exit 1; }
tarball=$(ls "$stage"/zarn99_*.tar.gz)
R CMD INSTALL --library="$lib" "$tarball" >"$stage/install.log" 2>&1 || {
  cat "$stage/install.log" >&2; exit 1; }
echo "$tarball"
