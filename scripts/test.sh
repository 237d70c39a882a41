#!/usr/bin/env bash
# Sets up the machine, checks the layer plan, builds, and runs the whole test
# suite twice: in a normal build and in an AddressSanitizer +
# UndefinedBehaviorSanitizer build.
# Then the thread-heavy suites run once more under ThreadSanitizer, built on
# their own (TARGETS) and selected by label (LABEL).
#
# JOBS (default: the number of cores) bounds both the compiles and the test
# processes running at once. Each stage prints how long it took.
#
# Time on a fresh clone with an empty compiler cache (CCACHE_DIR pointing at
# an empty folder), last measured before test code was compiled without
# optimisation: 14 min 45 s on 8 quiet cores, about 93 processor-minutes,
# and 46 min 33 s on 2 cores (taskset -c 0,1, JOBS=2). The compiles are most
# of it (each stage prints its wall and processor time; on 2 cores, about
# half the processor time); test code at -O0 takes an eighth less of it.
# The test runs are partly waiting (time-outs, the simulated earbuds, the
# programs under Xvfb), so they shrink less with more cores.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export JOBS=${JOBS:-$(nproc)}
started=$SECONDS
# Seconds of processor time used by the finished child processes so far.
# `times` must run in this shell: in a command substitution it would report
# the subshell's children, none.
times_file=$(mktemp)
trap 'rm -f "$times_file"' EXIT
read_cpu_seconds() {
  times > "$times_file"
  cpu_now=$(awk 'NR == 2 { t = 0; for (i = 1; i <= 2; ++i) { split($i, p, /[ms]/); t += p[1] * 60 + p[2] } print int(t) }' "$times_file")
}
stage_start=$SECONDS
read_cpu_seconds
stage_cpu=$cpu_now
stage_done() {
  read_cpu_seconds
  echo "== $1 took $((SECONDS - stage_start)) s ($((cpu_now - stage_cpu)) s of processor time)"
  stage_start=$SECONDS
  stage_cpu=$cpu_now
}

"$root/scripts/setup.sh" --tests
stage_done "set-up"

# The modules keep the layer plan (includes and link lines); checked before
# anything is built, since it takes a second.
echo "== checking the layers"
# The Debian interpreter, as the build uses (cmake/Olvo.cmake).
python=/usr/bin/python3
[ -x "$python" ] || python=python3
"$python" "$root/scripts/check-layers.py"
stage_done "layer check"

run_suite() {
  local dir=$1; shift
  echo "== building $dir"
  # Test builds trust the key pair generated into their build folder.
  "$root/scripts/build.sh" "$dir" -DOLVO_WERROR=ON -DOLVO_TEST_SIGNING_KEY=ON "$@"
  # Benchmarks are never run here, but they must keep compiling.
  if grep -q '^OLVO_BUILD_BENCH:BOOL=ON' "$dir/CMakeCache.txt"; then ninja -C "$dir" -j"$JOBS" bench; fi
  stage_done "building $dir"
  echo "== testing $dir"
  # Each test binary runs whole (or in a few shards), and one that needs a
  # display starts one Xvfb for all its cases; nothing here needs a display
  # from the caller.
  ctest --test-dir "$dir" -j"$JOBS" --output-on-failure --timeout 300 ${LABEL:+-L "$LABEL"}
  # ctest counts a binary whose cases skipped themselves (a missing locale,
  # a sanitizer's own fault handlers) as passed: name those cases.
  local skipped
  skipped=$(grep -h '^\[  SKIPPED \] [A-Za-z_]' "$dir/Testing/Temporary/LastTest.log" 2>/dev/null |
            sed 's/ ([0-9]* ms)$//' | sort -u || true)
  if [ -n "$skipped" ]; then echo "== cases that skipped themselves in $dir:"; echo "$skipped"; fi
  stage_done "testing $dir"
}

# Every build here keeps line tables only: crash reports, sanitizer reports
# and failed tests still name each frame's file and line, and the compiles
# take a good third less processor time than with full debug information.
release_flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
               "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG")
sanitizer_debug_info=(-DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1)
run_suite "$root/build/release" "${release_flags[@]}"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite "$root/build/asan" -DCMAKE_BUILD_TYPE=Debug -DOLVO_SANITIZE=address,undefined -DOLVO_BUILD_BENCH=OFF "${sanitizer_debug_info[@]}"
# The music road of the roads suite (label e2e_music) runs here too, once
# it is written.
tsan_road_targets="" tsan_road_labels=""
if [ -f "$root/e2e/tests/music_road_test.cpp" ]; then
  tsan_road_targets=" e2e_roads" tsan_road_labels="|e2e_music"
fi
# Optimised a little: ThreadSanitizer's checks make the threaded suites
# several times slower at -O0, and -O1 compiles in about the same time.
tsan_flags=(-DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1")
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 TARGETS="devicecontroller_tests framework_core_tests framework_controls_tests core_tests virelle_tests app_tests updater_tests crashreport_tests$tsan_road_targets" LABEL="devicecontroller|framework|core|virelle|app|updater|crashreport$tsan_road_labels" \
  run_suite "$root/build/tsan" -DCMAKE_BUILD_TYPE=Debug -DOLVO_SANITIZE=thread -DOLVO_BUILD_BENCH=OFF "${tsan_flags[@]}"
echo "All test suites passed in $((SECONDS - started)) s."
