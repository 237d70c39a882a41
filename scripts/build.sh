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
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache "$@" >/dev/null
[ "${CONFIGURE_ONLY:-0}" = 1 ] && exit 0
# shellcheck disable=SC2086
ninja -C "$dir" -j"${JOBS:-$(nproc)}" ${TARGETS:-}
