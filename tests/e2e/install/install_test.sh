#!/usr/bin/env bash
# Installs the build into a throwaway prefix, stripped, and runs the installed binary.
# Usage: install_test.sh CMAKE_COMMAND BUILD_DIR VERSION
set -euo pipefail
cmake_command=$1 build_dir=$2 version=$3
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

"$cmake_command" --install "$build_dir" --prefix "$prefix" --strip >/dev/null
binary=$prefix/bin/vellumark
[ -x "$binary" ] || { echo "no executable at $binary" >&2; exit 1; }
if readelf --section-headers "$binary" | grep -q '\.symtab'; then
  echo "the installed binary still has its symbol table" >&2
  exit 1
fi
# Run from elsewhere with a bare environment: nothing may depend on the build tree.
answer=$(cd / && env -i PATH=/usr/bin:/bin "$binary" --version)
expected="Vellumark CLI Version: $version"
[ "$answer" = "$expected" ] || { echo "got '$answer', expected '$expected'" >&2; exit 1; }
