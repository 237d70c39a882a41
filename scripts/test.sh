#!/usr/bin/env bash
# Sets up the machine, checks the layer plan, builds, and runs the whole test
# suite twice: in a normal build and in an AddressSanitizer +
# UndefinedBehaviorSanitizer build.
# Then the thread-heavy suites run once more under ThreadSanitizer, built on
# their own (TARGETS) and selected by label (LABEL).
#
# JOBS (default: the number of cores) bounds both the compiles and the test
# processes running at once. Each stage prints how long it took, in wall and
# processor time.
#
# A flavour's tests run while the next flavour builds: much of a test run is
# waiting (time-outs, the simulated earbuds, the programs under Xvfb), and
# the compiles fill those waits. The build beside a test run is niced, so the
# tests get most of the processors while they need them. A test run's
# output is shown once it ends; a failure fails the whole run.
#
# Time on a fresh clone with an empty compiler cache (CCACHE_DIR pointing at
# an empty folder), last measured on 8 cores of a quiet machine: 20 min 8 s
# (release build 183 s, benchmarks 147 s, ASan build 227 s, release tests
# 263 s, TSan build 453 s beside the ASan tests' 489 s, TSan tests 148 s;
# the lock check 308 s beside the builds, 479 s of processor time), some
# 5,900 s of processor time in all: the ASan tests alone 2,168 s, with the
# real-program roads of the ways out of a delete, the update during a
# delete, the drops and the two screen suites. Before that, pinned to 6 cores (taskset -c 2-7, JOBS=6)
# while another engineer built and tested on the same cores: 18 min 6 s
# (release build 250 s, benchmarks 132 s, ASan build 219 s, release tests
# 216 s, TSan build 350 s beside the ASan tests' 294 s, TSan tests 119 s;
# the lock check 366 s beside the builds); with a warm cache, 14 min 26 s.
# Before that: 13 min 12 s on 8 cores of a quiet
# machine of the slower kind below (release build 135 s, benchmarks 85 s,
# ASan build 169 s, release tests 161 s, TSan build 299 s beside the ASan
# tests' 270 s, TSan tests 93 s; the lock check 212 s beside the builds);
# pinned to 6 cores (taskset -c 2-7,
# JOBS=6) while a benchmark ran on the other two: 15 min 29 s (release
# build 185 s, benchmarks 131 s, ASan build 206 s, release tests 208 s, TSan
# build 296 s beside the ASan tests' 264 s, TSan tests 95 s; the lock check
# 321 s beside the builds). Before that, with the lock check parsing the
# tests too: 13 min 47 s on 8 cores of a quiet machine of the slower kind below
# (release build 146 s, benchmarks 118 s, ASan build 162 s, TSan build
# 304 s beside the ASan tests' 285 s, TSan tests 86 s; the lock check 266 s
# beside the builds, off the critical path); 33 min 7 s pinned to 2 cores
# (taskset, JOBS=2; the lock check 852 s beside the release tests and the
# ASan build). Before that: 5 min 10 s and
# 6 min 54 s on 8 cores of
# an otherwise quiet machine (the lock check 31-51 s beside the release
# build's 55-82 s), and 21 min 15 s to 22 min 49 s in three runs pinned to 2
# cores (taskset, JOBS=2) while the other six were busy with three test
# runs (load 25-31). Earlier, on a slower machine of
# the same kind: 12 min 59 s and 13 min 5 s on 8 cores with the lock check
# (the release build 143-153 s instead of 128 beside it; the tree before it
# 12 min 39 s). Running both
# sanitizer test runs side by side, with the ThreadSanitizer build moved
# beside the normal tests, was tried and gained nothing (13 min 49 s on a
# slower run): every stage is processor-bound. Earlier: 11 min 5 s to
# 11 min 41 s on 8 cores, 25 min 41 s on 2 (taskset -c 0,1, JOBS=2).
# Processor seconds on 8 cores: the compiles
# release 740-850, benchmarks 190-210, ASan+UBSan 970-1090, TSan 790-850;
# the test runs 490-510, 1010-1110 and 465-485. On 2 cores the same work
# takes far less processor time (release 528, ASan tests 438): this
# machine's cores share the hardware beneath them, so with all of them busy
# each is slower (and the same commit varies by up to 15 % from run to run);
# a 2-core run while the other six cores were busy took 44 min 23 s.
# The lock check with the tests (121 files instead of the shipped 45) takes
# about 600 s of processor time instead of 173: 602 s (1,073 s wall) with
# --jobs 3 and 614 s (1,409 s wall) pinned to 2 cores (taskset), the shipped
# files alone 173 s (218 s wall, --jobs 3), all on a machine shared with
# others at load 20-41. Beside the builds, which keep every core busy, the
# 430 s more come to about 55 s more on 8 cores and 3.5 min more on 2 (by
# processor time; a whole run with it was not timed).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export JOBS=${JOBS:-$(nproc)}
started=$SECONDS
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# stage NAME COMMAND...: runs the command in a subshell of its own and prints
# NAME with the wall and processor time the command took (its processes
# and all they waited for), also when it fails; returns its status. A
# subshell's `times` counts only its own children, so stages running side
# by side are told apart. `times` writes to a file: in a command
# substitution it would report that substitution's children, none.
stage() {
  local name=$1; shift
  (
    set +e
    begun=$SECONDS
    ( set -e; "$@" )
    status=$?
    times_file=$work/times.$BASHPID
    times > "$times_file"
    cpu=$(awk 'NR == 2 { t = 0; for (i = 1; i <= 2; ++i) { split($i, p, /[ms]/); t += p[1] * 60 + p[2] } print int(t) }' \
          "$times_file")
    if ((status == 0)); then
      echo "== $name took $((SECONDS - begun)) s ($cpu s of processor time)"
    else
      echo "== $name FAILED (status $status) after $((SECONDS - begun)) s ($cpu s of processor time)"
    fi
    exit "$status"
  )
}

# A stage in the background, its output kept until `finish` shows it.
background_pid="" background_log=""
start_in_background() {
  background_log=$work/$(echo "$1" | tr -c 'a-zA-Z0-9\n' '_').log
  stage "$@" > "$background_log" 2>&1 &
  background_pid=$!
}
# await_stage PID LOG: waits for a stage run in the background, shows its
# output, and ends the run if it failed.
await_stage() {
  local status=0
  wait "$1" || status=$?
  cat "$2"
  if ((status != 0)); then
    echo "A stage failed: its output is above."
    exit "$status"
  fi
}
finish() {
  [ -n "$background_pid" ] || return 0
  local pid=$background_pid
  background_pid=""
  await_stage "$pid" "$background_log"
}
# On a failure in the foreground, the background stage still ends and shows
# its output.
lock_check_pid=""
trap 'status=$?; if [ -n "$background_pid" ]; then finish || true; fi
      if [ -n "$lock_check_pid" ]; then finish_lock_check || true; fi; rm -rf "$work"; exit $status' EXIT

stage "set-up" "$root/scripts/setup.sh" --tests

# The modules keep the layer plan (includes and link lines); checked before
# anything is built, since it takes a second.
# The Debian interpreter, as the build uses (cmake/Olvo.cmake).
python=/usr/bin/python3
[ -x "$python" ] || python=python3
stage "layer check" "$python" "$root/scripts/check-layers.py"

# build DIR [cmake args]: configures and builds one flavour.
build() {
  local dir=$1; shift
  echo "== building $dir"
  # Test builds trust the key pair generated into their build folder.
  "$root/scripts/build.sh" "$dir" -DOLVO_WERROR=ON -DOLVO_TEST_SIGNING_KEY=ON -DOLVO_LINKER=lld \
    -DOLVO_TEST_DEBUG_INFO=OFF "$@"
}
# Benchmarks are never run here, but they must keep compiling and linking.
# They build on what the default build made and change none of it, so they
# can build while that build's tests run. Their own files are compiled
# without optimisation or debug information (OLVO_BENCH_UNOPTIMISED, set
# with the release flags): nothing here times them.
build_benchmarks() { ninja -C "$1" -j"$JOBS" bench; }
# test_suite DIR: runs a built flavour's tests (those of LABEL when set).
test_suite() {
  local dir=$1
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
}
# A build beside a test run: niced, so that the tests keep most of their
# share while they need it. Not to the lowest priority: the build goes on
# after the tests end, and on a shared machine it would then starve behind
# everyone else's work.
beside_tests() {
  renice -n 10 -p "$BASHPID" >/dev/null
  "$@"
}

# Every build here keeps line tables only: crash reports, sanitizer reports
# and failed tests still name each frame's file and line, and the compiles
# take a good third less processor time than with full debug information.
# Test code has none (OLVO_TEST_DEBUG_INFO): its frames keep their function
# names, and its assertions their own file and line.
release_flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
               "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" -DOLVO_BENCH_UNOPTIMISED=ON)
sanitizer_debug_info=(-DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1)
# The sanitizer builds are made by clang, the normal one by GCC (as
# scripts/run.sh builds the programs): each compiler's warnings are errors
# in its own build. Clang compiles the tests in half GCC's processor time,
# its instrumented suites run in less, and its compiles run the
# thread-safety analysis as they go (the tree adds -Wthread-safety there).
clang=(-DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14)
# shellcheck disable=SC2054 # the sanitizers' list takes commas
asan_flags=(-DCMAKE_BUILD_TYPE=Debug -DOLVO_SANITIZE=address,undefined -DOLVO_BUILD_BENCH=OFF
            "${sanitizer_debug_info[@]}" "${clang[@]}")
# The music road of the roads suite (label e2e_music) runs here too, once
# it is written.
tsan_road_targets="" tsan_road_labels=""
if [ -f "$root/e2e/tests/music_road_test.cpp" ]; then
  tsan_road_targets=" e2e_roads" tsan_road_labels="|e2e_music"
fi
# Optimised a little: ThreadSanitizer's checks make the threaded suites
# several times slower at -O0, and -O1 compiles in about the same time.
tsan_flags=(-DCMAKE_BUILD_TYPE=Debug -DOLVO_SANITIZE=thread -DOLVO_BUILD_BENCH=OFF
            -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" "${clang[@]}")
tsan_targets="devicecontroller_tests framework_core_tests framework_controls_tests core_tests virelle_tests app_tests updater_tests crashreport_tests$tsan_road_targets"
tsan_labels="devicecontroller|framework|core|virelle|app|updater|crashreport$tsan_road_labels"

release=$root/build/release asan=$root/build/asan tsan=$root/build/tsan
# Clang's thread-safety analysis covers the shipped code, the tests,
# benchmarks and fuzz replays: a guarded member touched without its lock, a
# call out under a lock a function excludes, or a bare standard mutex in
# shipped code fails the run. The ASan build's compiles run it over all
# they compile; the lock check parses the rest of the release build's
# compile commands (the benchmarks: written by the configurations, with the
# generated sources they parse), and refuses an ASan build whose compiles
# do not run it. It runs niced beside the release build; its output is
# shown once the ASan build ends.
CONFIGURE_ONLY=1 build "$release" "${release_flags[@]}"
CONFIGURE_ONLY=1 build "$asan" "${asan_flags[@]}"
lock_check_log=$work/lock_check.log
stage "lock check" beside_tests "$python" "$root/scripts/thread-safety-check.py" "$release" --jobs "$JOBS" \
  --with-tests --except-targets-of "$asan" > "$lock_check_log" 2>&1 &
lock_check_pid=$!
finish_lock_check() {
  [ -n "$lock_check_pid" ] || return 0
  local pid=$lock_check_pid
  lock_check_pid=""
  await_stage "$pid" "$lock_check_log"
}
stage "building $release" build "$release" "${release_flags[@]}"
start_in_background "testing $release" test_suite "$release"
stage "building the benchmarks in $release" beside_tests build_benchmarks "$release"
stage "building $asan" beside_tests build "$asan" "${asan_flags[@]}"
finish
finish_lock_check
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  start_in_background "testing $asan" test_suite "$asan"
TARGETS=$tsan_targets stage "building $tsan" beside_tests build "$tsan" "${tsan_flags[@]}"
finish
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 LABEL=$tsan_labels stage "testing $tsan" test_suite "$tsan"
echo "All test suites passed in $((SECONDS - started)) s."
