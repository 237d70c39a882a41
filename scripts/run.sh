#!/usr/bin/env bash
# Sets up the machine, builds, and starts Olvo Nuvik as a demo (simulated
# earbuds unless a real one is attached, the local web service unless the
# build names a real one): see scripts/demo.sh. Arguments go to the program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$root/build/release" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOLVO_BUILD_TESTS=OFF -DOLVO_BUILD_BENCH=OFF
exec "$root/scripts/demo.sh" "$root/build/release" "$@"
