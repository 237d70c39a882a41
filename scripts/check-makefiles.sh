#!/usr/bin/env bash
# Checks that CMake's default generator (Unix Makefiles) builds each test
# binary that starts programs after those programs, in seconds and without
# compiling anything.
#   scripts/check-makefiles.sh [build-dir]   (default: build/makefiles)
#
# Configures the tree there as a fresh clone would (`cmake -S . -B dir`),
# then makes each such binary (those named to olvo_runs_programs) on its
# own with `make -t`, which marks each file made instead of making it. The
# folder of programs and libraries (bin/) is emptied before each one: a
# file of another target that the binary's rules need without that target
# being made first is then missing, and make stops at it ("No rule to make
# target"), as a real build does whenever that target has not happened to
# finish first. The rest of the tree orders its targets by their links,
# which every generator follows.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build/makefiles}
cmake -S "$root" -B "$dir" -G "Unix Makefiles" >/dev/null
# Build folders inside the tree hold copies of nothing we read here.
mapfile -t runners < <(find "$root" -path "$root/build*" -prune -o -name CMakeLists.txt -print0 |
                       xargs -0 grep -hoP 'olvo_runs_programs\(\K[A-Za-z0-9_-]+' | sort -u)
if ((${#runners[@]} == 0)); then
  echo "no test binary names the programs it starts (olvo_runs_programs)" >&2
  exit 1
fi
log=$(mktemp)
trap 'rm -f "$log"' EXIT
failed=0
for binary in "${runners[@]}"; do
  rm -rf "${dir:?}/bin"
  # make -t makes no folder: the pictures' stamp lies in one the painter
  # makes when it runs.
  mkdir -p "$dir/bin/res"
  if make -C "$dir" -s -t -j"${JOBS:-$(nproc)}" "$binary" >/dev/null 2>"$log"; then
    echo "$binary: its programs are made first"
  else
    echo "$binary: the Makefiles build cannot make it from a fresh folder:"
    grep -m 5 -e '\*\*\*' "$log" | grep -v 'Error [0-9]' || tail -n 5 "$log"
    failed=1
  fi
done
exit "$failed"
