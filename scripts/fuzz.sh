#!/usr/bin/env bash
# Builds the fuzz flavour (clang, libFuzzer, ASan + UBSan; build/fuzz) and
# runs every fuzz target for the given number of seconds, a few at a time.
#   scripts/fuzz.sh [seconds per target, default 60]
# FUZZ_PARALLEL sets how many targets run at once (default 3), FUZZ_TARGETS
# limits the run to some targets ("tar zip"), JOBS the build's parallelism.
#
# Each target starts from its seed corpus (fuzz/corpus/<target>) and grows a
# working corpus in build/fuzz/corpus/<target>; a crash, hang (-timeout) or
# broken invariant leaves its input in build/fuzz/findings/<target>/ and the
# target starts again for the time left, so one run reports every fault it
# finds. A target fails when it left any finding. New
# inputs worth keeping are merged into the seeds with:
#   build/fuzz/bin/<target>_fuzzer -merge=1 fuzz/corpus/<target> build/fuzz/corpus/<target>
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
parallel=${FUZZ_PARALLEL:-3}
build=$root/build/fuzz

if [ -n "${FUZZ_TARGETS:-}" ]; then
  read -r -a targets <<<"$FUZZ_TARGETS"
  # Only the chosen targets are built.
  build_targets=$(printf '%s_fuzzer ' "${targets[@]}")
else
  targets=()
  for seeds in "$root"/fuzz/corpus/*/; do targets+=("$(basename "$seeds")"); done
  build_targets=fuzz
fi

"$root/scripts/setup.sh" --fuzz
CC=${CC_FUZZ:-clang-14} CXX=${CXX_FUZZ:-clang++-14} TARGETS=$build_targets \
  "$root/scripts/build.sh" "$build" -DOLVO_FUZZ=ON -DOLVO_BUILD_TESTS=OFF -DOLVO_BUILD_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=${CC_FUZZ:-clang-14} -DCMAKE_CXX_COMPILER=${CXX_FUZZ:-clang++-14}

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LLVM_SYMBOLIZER_PATH=${LLVM_SYMBOLIZER_PATH:-$(command -v llvm-symbolizer-14 || command -v llvm-symbolizer || true)}

run_one() {
  local t=$1
  local work=$build/corpus/$t findings=$build/findings/$t log=$build/logs/$t.log
  mkdir -p "$work" "$findings"
  : >"$log"
  local end=$((SECONDS + seconds))
  while ((end - SECONDS > 2)); do
    # -timeout: one input running longer than this counts as a hang.
    # -rss_limit_mb: a target that grows without bound fails instead of
    # taking the machine's memory.
    "$build/bin/${t}_fuzzer" "$work" "$root/fuzz/corpus/$t" \
      -max_total_time=$((end - SECONDS)) -timeout=10 -rss_limit_mb=2048 -max_len=16384 \
      -artifact_prefix="$findings/" -print_final_stats=1 >>"$log" 2>&1 || true
  done
  [ -z "$(ls -A "$findings")" ]
}

mkdir -p "$build/logs"
# The targets' sandboxes: a run stopped by a crash or a hang cannot remove
# its own, so they all go in one folder that is removed at the end.
tmp=$(mktemp -d "$( [ -w /dev/shm ] && echo /dev/shm || echo "${TMPDIR:-/tmp}")/olvo-fuzz-run-XXXXXX")
trap 'rm -rf "$tmp"' EXIT
export OLVO_FUZZ_TMP=$tmp
declare -A status=()
running=()
for t in "${targets[@]}"; do
  [ -x "$build/bin/${t}_fuzzer" ] || { echo "no fuzz target $t" >&2; exit 2; }
  while ((${#running[@]} >= parallel)); do
    wait -n || true
    still=()
    for pid in "${running[@]}"; do kill -0 "$pid" 2>/dev/null && still+=("$pid"); done
    running=("${still[@]}")
  done
  echo "== fuzzing $t for ${seconds}s"
  ( run_one "$t" && echo ok >"$build/logs/$t.status" || echo failed >"$build/logs/$t.status" ) &
  running+=("$!")
done
wait

failed=0
printf '\n%-16s %12s %8s %8s %8s %9s  %s\n' target executions exec/s cov ft findings result
for t in "${targets[@]}"; do
  log=$build/logs/$t.log
  # Every start of the target printed its final statistics; the coverage is
  # that of the last progress line.
  execs=$(grep -oE 'stat::number_of_executed_units: *[0-9]+' "$log" | grep -oE '[0-9]+$' | awk '{s += $1} END {print s + 0}' || true)
  speed=$((${execs:-0} / seconds))
  cov=$(grep -oE 'cov: [0-9]+' "$log" | tail -1 | grep -oE '[0-9]+' || true)
  ft=$(grep -oE 'ft: [0-9]+' "$log" | tail -1 | grep -oE '[0-9]+' || true)
  found=$(ls "$build/findings/$t" | wc -l)
  result=$(cat "$build/logs/$t.status" 2>/dev/null || echo failed)
  [ "$result" = ok ] || failed=1
  printf '%-16s %12s %8s %8s %8s %9s  %s\n' "$t" "${execs:-?}" "${speed:-?}" "${cov:-?}" "${ft:-?}" "${found:-?}" "$result"
done
if ((failed)); then
  echo "Findings are in $build/findings/; the logs in $build/logs/." >&2
  exit 1
fi
