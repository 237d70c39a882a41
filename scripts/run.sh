#!/usr/bin/env bash
# Sets up the machine, builds, and starts Olvo Nuvik.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$root/build/release" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOLVO_BUILD_TESTS=OFF -DOLVO_BUILD_BENCH=OFF
exe="$root/build/release/bin/Olvo Nuvik"
if [ -x "$exe" ]; then
  exec "$exe" "$@"
fi
echo "Built the libraries (Tarnic, Virelle, the device link, the widget framework and its GTK host);"
echo "the Olvo Nuvik program itself is not built yet. The widget gallery shows the framework at work:"
echo "  \"$root/build/release/bin/olvo-gallery\""
