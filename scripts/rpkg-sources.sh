#!/usr/bin/env sh
# Copies the C++ core (include/ and src/ of this repository) into an R package
# tree, as DIR/src/core/include and DIR/src/core/src, replacing any earlier
# copy.  The copy is the only way the core's sources reach the R package: the
# repository keeps one copy of every source, and the package's copy is
# git-ignored.
#   usage: scripts/rpkg-sources.sh PACKAGE_DIR
set -eu
if [ $# -ne 1 ] || [ ! -f "$1/DESCRIPTION" ]; then
  echo "usage: $0 PACKAGE_DIR   (a directory holding an R package)" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
core="$1/src/core"
rm -rf "$core"
mkdir -p "$core"
cp -R "$root/include" "$root/src" "$core/"
