#!/usr/bin/env bash
# Installs the Debian packages that building and running the programs need
# (scripts/debian-packages.txt) and, with --tests, those that only the tests
# and benchmarks need (scripts/debian-packages-test.txt) and the locales the
# date tests write in, with --fuzz those of the fuzz build
# (scripts/debian-packages-fuzz.txt). Safe to run again: it installs and
# generates only what is missing.
#   scripts/setup.sh [--tests] [--fuzz]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
lists=("$here/debian-packages.txt")
tests=0
for arg in "$@"; do
  case $arg in
    --tests) lists+=("$here/debian-packages-test.txt") tests=1 ;;
    --fuzz) lists+=("$here/debian-packages-fuzz.txt") ;;
    *) echo "usage: $0 [--tests] [--fuzz]" >&2; exit 2 ;;
  esac
done
mapfile -t wanted < <(cat "${lists[@]}" | grep -v -E '^\s*(#|$)')
missing=()
for p in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if ((${#missing[@]})); then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
      echo "Missing packages: ${missing[*]}" >&2
      echo "Run this script as root, or install sudo, to install them." >&2
      exit 1
    fi
    sudo="sudo"
  fi
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The earbud's udev rules: the logged-in user may open its command port and
# ModemManager leaves it alone. Skipped (with a note) where udev's folder is
# missing or the rules cannot be installed without a password.
rules="$here/../DeviceController/udev/70-olvo-nuvik.rules"
target=/etc/udev/rules.d/70-olvo-nuvik.rules
if [ ! -d /etc/udev/rules.d ]; then
  echo "Note: /etc/udev/rules.d is missing (no udev here), so the earbuds' udev rules were not installed;" \
    "on a machine with udev run: sudo install -m 0644 DeviceController/udev/70-olvo-nuvik.rules $target" >&2
elif ! cmp -s "$rules" "$target"; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo -n"
  if $sudo install -m 0644 "$rules" "$target" 2>/dev/null; then
    echo "Installed $target"
    $sudo udevadm control --reload-rules 2>/dev/null && $sudo udevadm trigger --subsystem-match=tty 2>/dev/null || true
  else
    echo "Note: could not install $target; run: sudo install -m 0644 DeviceController/udev/70-olvo-nuvik.rules $target" >&2
  fi
fi

# The date tests write dates in these locales; where one is missing they
# can check only the "C" fallback. Generated through /etc/locale.gen, so
# that a later locale-gen keeps them.
if ((tests)); then
  missing_locales=()
  available=$(locale -a 2>/dev/null)
  for name in en_US de_DE ko_KR; do
    grep -qx "$name.utf8" <<<"$available" || missing_locales+=("$name")
  done
  if ((${#missing_locales[@]})); then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    echo "Generating the locales ${missing_locales[*]/%/.UTF-8}"
    for name in "${missing_locales[@]}"; do
      # Uncommented where listed, else added.
      $sudo sed -i "s/^# *\($name\.UTF-8 UTF-8\)\$/\1/" /etc/locale.gen
      grep -qx "$name.UTF-8 UTF-8" /etc/locale.gen || echo "$name.UTF-8 UTF-8" | $sudo tee -a /etc/locale.gen >/dev/null
    done
    $sudo locale-gen >/dev/null
  fi
fi
