#!/usr/bin/env bash
# Configures and builds one flavour of the tree.
#   scripts/build.sh [build-dir] [extra cmake arguments...]
# TARGETS (space-separated) limits the build to those targets;
# CONFIGURE_ONLY=1 stops after the configuration (the compile commands and
# the generated sources are written then).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build}
shift || true
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}
# Paths relative to the checkout, so that other clones and worktrees share
# the cache.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
# The test binaries are built on a precompiled header; ccache caches such
# compiles only with these allowances (the header is made during the build).
export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}
# A folder configured by another compiler than the one asked for is
# configured afresh: CMake would drop its cache itself, and with it every
# option given here.
wanted=""
for arg in "$@"; do
  case $arg in -DCMAKE_CXX_COMPILER=*) wanted=${arg#*=} ;; esac
done
# The file a compiler's name or path stands for.
resolved() { readlink -f "$(command -v "$1" || echo "$1")"; }
if [ -n "$wanted" ] && [ -f "$dir/CMakeCache.txt" ]; then
  have=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$dir/CMakeCache.txt")
  if [ "$(resolved "$wanted")" != "$(resolved "$have")" ]; then
    echo "$dir was configured with $have: configuring it afresh with $wanted"
    rm -rf "$dir/CMakeCache.txt" "$dir/CMakeFiles"
  fi
fi
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache "$@" >/dev/null
[ "${CONFIGURE_ONLY:-0}" = 1 ] && exit 0
# shellcheck disable=SC2086
ninja -C "$dir" -j"${JOBS:-$(nproc)}" ${TARGETS:-}
