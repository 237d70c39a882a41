#!/usr/bin/env bash
# Sets up the machine, checks the layer plan, builds, and runs the whole test
# suite twice: in a normal build and in an AddressSanitizer +
# UndefinedBehaviorSanitizer build.
# Then the thread-heavy suites run once more under ThreadSanitizer, built on
# their own (TARGETS) and selected by label (LABEL).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" --tests
jobs=$(nproc)

# The modules keep the layer plan (includes and link lines); checked before
# anything is built, since it takes a second.
echo "== checking the layers"
python3 "$root/scripts/check-layers.py"

run_suite() {
  local dir=$1; shift
  echo "== building $dir"
  "$root/scripts/build.sh" "$dir" -DOLVO_WERROR=ON "$@"
  # Benchmarks are never run here, but they must keep compiling.
  if grep -q '^OLVO_BUILD_BENCH:BOOL=ON' "$dir/CMakeCache.txt"; then ninja -C "$dir" -j"$jobs" bench; fi
  echo "== testing $dir"
  # Tests that need a display run under their own Xvfb through the test
  # binaries; nothing here needs one from the caller.
  ctest --test-dir "$dir" -j"$jobs" --output-on-failure --timeout 300 ${LABEL:+-L "$LABEL"}
}

run_suite "$root/build/release" -DCMAKE_BUILD_TYPE=RelWithDebInfo
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite "$root/build/asan" -DCMAKE_BUILD_TYPE=Debug -DOLVO_SANITIZE=address,undefined -DOLVO_BUILD_BENCH=OFF
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 TARGETS="devicecontroller_tests framework_core_tests framework_controls_tests" LABEL="devicecontroller|framework" \
  run_suite "$root/build/tsan" -DCMAKE_BUILD_TYPE=Debug -DOLVO_SANITIZE=thread -DOLVO_BUILD_BENCH=OFF
echo "All test suites passed."
