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
# an empty folder), with the sanitizer builds made by clang, on 8 cores of a
# quiet machine, with the held-key, placement, ledger and installer-cut
# tests and the Makefiles check: 14 min 13 s (release build 126 s, 802 s of
# processor time; benchmarks 37 s; ASan build 210 s beside the release
# tests' 254 s; TSan build 257 s and TSan tests 166 s beside the ASan tests'
# 458 s, 2,101 s of processor time; lock check 82 s and Makefiles check 84 s
# beside the builds). Before those tests and checks: 14 min 36 s (release build 147 s, 966 s of processor time;
# benchmarks 60 s; ASan build 200 s beside the release tests' 239 s; TSan
# build 315 s and TSan tests 133 s beside the ASan tests' 427 s, 2,029 s of
# processor time; the lock check, over the benchmarks only, 76 s beside the
# builds), some 6,350 s of processor time in all. Pinned to 2 cores
# (taskset, JOBS=2) while the other six stayed idle: 35 min 3 s (release
# build 365 s, benchmarks 256 s, ASan build 382 s, release tests 755 s, TSan
# build 544 s beside the ASan tests' 795 s, TSan tests 168 s after them, as
# they ran before they moved beside the ASan tests),
# some 3,500 s of processor time: these cores share the hardware beneath
# them, so with all eight busy each does less. The same tree with GCC's
# sanitizer builds and the lock check over all the release build compiled
# took 20 min 8 s on 8 cores and some 8,000 s. Alone on 8 cores, clang's
# ASan build took 535 s of processor time against GCC's 920, its TSan build
# 489 against 677, its ASan tests 1,974 against 2,204 and its TSan tests
# 456 against 698; the whole lock check had taken 479. Every stage is bound
# by processor time: the builds beside the test runs fill the processors
# the tests leave idle. Two checks added since, both beside the release
# build, took on the shared 8-core machine (load 15-29, JOBS=8): the lock
# check's probes (a known lock fault compiled with each of 52 distinct sets
# of flags) 20 s of processor time and 6-10 s of wall time; the Makefiles
# check (a configure and a `make -t` of 7 binaries, no compile) 37 s and
# 46 s. Together about a minute of processor time in some 6,350: a few
# seconds of the run's wall time.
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
# await_stage PID LOG [PID LOG...]: waits for stages run in the background,
# shows each one's output, and ends the run if any failed.
await_stage() {
  local status=0
  while (($#)); do
    wait "$1" || status=$?
    cat "$2"
    shift 2
  done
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
# Checks beside the builds (niced), each shown once `finish_side_checks`
# awaits them.
side_pids=() side_logs=()
start_side_check() {
  local log=$work/side${#side_pids[@]}.log
  stage "$@" > "$log" 2>&1 &
  side_pids+=("$!") side_logs+=("$log")
}
finish_side_checks() {
  local pairs=() index
  for index in "${!side_pids[@]}"; do pairs+=("${side_pids[$index]}" "${side_logs[$index]}"); done
  side_pids=() side_logs=()
  await_stage "${pairs[@]}"
}
# On a failure in the foreground, the background stages still end and show
# their output.
trap 'status=$?; if [ -n "$background_pid" ]; then finish || true; fi
      if ((${#side_pids[@]})); then finish_side_checks || true; fi; rm -rf "$work"; exit $status' EXIT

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
# do not run it (a known lock fault compiled with each of their sets of
# flags must fail). It runs niced beside the release build; its output is
# shown once the ASan build ends.
CONFIGURE_ONLY=1 build "$release" "${release_flags[@]}"
CONFIGURE_ONLY=1 build "$asan" "${asan_flags[@]}"
start_side_check "lock check" beside_tests "$python" "$root/scripts/thread-safety-check.py" "$release" \
  --jobs "$JOBS" --with-tests --except-targets-of "$asan"
# CMake's default generator (Unix Makefiles) must build the tree too: the
# test binaries that start programs order their links after them in their
# own way there. Checked without compiling (make -t), beside the builds.
start_side_check "Makefiles check" beside_tests "$root/scripts/check-makefiles.sh" "$root/build/makefiles"
stage "building $release" build "$release" "${release_flags[@]}"
start_in_background "testing $release" test_suite "$release"
stage "building the benchmarks in $release" beside_tests build_benchmarks "$release"
stage "building $asan" beside_tests build "$asan" "${asan_flags[@]}"
finish
finish_side_checks
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  start_in_background "testing $asan" test_suite "$asan"
TARGETS=$tsan_targets stage "building $tsan" beside_tests build "$tsan" "${tsan_flags[@]}"
# As soon as they are built: the ASan run's last, longest tests leave most
# processors idle.
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 LABEL=$tsan_labels stage "testing $tsan" test_suite "$tsan"
finish
echo "All test suites passed in $((SECONDS - started)) s."
