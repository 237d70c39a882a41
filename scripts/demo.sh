#!/usr/bin/env bash
# Runs Olvo Nuvik from a built tree as a demo:
#   scripts/demo.sh BUILD_DIR [arguments for Olvo Nuvik...]
# - earbuds: two simulated earbuds (olvo-earbud-sim, a few tracks on each
#   volume, firmware 1.2.0), unless a real earbud is attached (a USB device
#   with the ids of the udev rules file);
# - web services: the local web service on a free port (a firmware list
#   newer than the earbuds', with a package of a few generated files; a
#   program list naming this version; the crash collection), unless the build
#   names a real service host (OLVO_UPDATE_SERVICE_HOST);
# - folders: the program's settings and cache under BUILD_DIR/demo/, seeded
#   with the service addresses and the version; the user's own settings are
#   never touched. The runtime folder stays the user's, so an installed Olvo
#   Nuvik that already runs keeps this one from starting a second instance.
# Everything it starts is stopped when the program ends or on Ctrl+C. One
# demo runs at a time per build folder.
#
# Until the program starts, the script runs as few other programs as it can,
# and none that could run beside another: on a busy machine each start
# waits for a processor, and the user waits for all of them.
set -euo pipefail
here=${0%/*}
[ "$here" != "$0" ] || here=.
root=$(cd "$here/.." && pwd)
if [ $# -lt 1 ] || [ ! -d "$1" ]; then
  echo "usage: $0 BUILD_DIR [arguments for Olvo Nuvik...]" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
shift
bin="$build/bin"
program="$bin/Olvo Nuvik"
if [ ! -x "$program" ]; then
  echo "demo: $program is not built" >&2
  exit 1
fi

# The build's version and service host, in one pass over its cache.
version="" service_host=""
while read -r name value; do
  case $name in
    version) [ -n "$version" ] || version=$value ;;
    host) [ -n "$service_host" ] || service_host=$value ;;
  esac
done < <(sed -n -e 's/^CMAKE_PROJECT_VERSION:[A-Z]*=/version /p' \
                -e 's/^OLVO_UPDATE_SERVICE_HOST:[A-Z]*=/host /p' "$build/CMakeCache.txt" 2>/dev/null)
service_wanted=""
if [ "${service_host%.invalid}" != "$service_host" ] || [ -z "$service_host" ]; then
  service_wanted=1
fi

# OLVO_DEMO_DIR moves the demo's folders elsewhere (the demo's own test).
# Its folders are made before the lock (making them again changes nothing);
# what a running demo uses is only cleared after it.
demo=${OLVO_DEMO_DIR:-$build/demo}
folders=("$demo/config" "$demo/cache")
[ -z "$service_wanted" ] || folders+=("$demo/firmware" "$demo/service-files")
mkdir -p "$demo" "${folders[@]}"
demo=$(cd "$demo" && pwd)

# One demo at a time: the lock is held by this script (never by what it starts).
exec 9>"$demo/.lock"
if ! flock -n 9; then
  echo "demo: a demo of this build already runs (process $(cat "$demo/.pid" 2>/dev/null || echo "?")):" \
       "close its window or press Ctrl+C in its terminal first." >&2
  exit 1
fi
echo $$ >"$demo/.pid"

sim_pid=""
service_pid=""
seed_pid=""
program_pid=""
stop_all() {
  set +e
  trap - EXIT INT TERM HUP
  # The program first, then what it talked to.
  if [ -n "$seed_pid" ]; then
    kill -TERM "$seed_pid" 2>/dev/null
    wait "$seed_pid" 2>/dev/null
  fi
  if [ -n "$program_pid" ]; then
    kill -TERM "$program_pid" 2>/dev/null
    wait "$program_pid" 2>/dev/null
  fi
  if [ -n "$sim_pid" ]; then
    kill -TERM "$sim_pid" 2>/dev/null
    wait "$sim_pid" 2>/dev/null
  fi
  if [ -n "$service_pid" ]; then
    exec {service_in}>&-  # the service stops at the end of its input
    kill -TERM "$service_pid" 2>/dev/null
    wait "$service_pid" 2>/dev/null
  fi
  # Earbuds moved out of the announce folder by hand are unplugged for good.
  rm -f "$demo"/unplugged/*.earbud
  rm -f "$demo/.pid"
}
trap 'stop_all' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

# The Debian interpreter the set-up installs rather than the first python3
# in PATH: a version manager's shim there spends seconds on each start.
python=/usr/bin/python3
[ -x "$python" ] || python=python3

export XDG_CONFIG_HOME="$demo/config" XDG_CACHE_HOME="$demo/cache"

# The demo's own settings store, values set and the rest kept. With a port
# to wait for (argument 2), the first line of standard input is the local
# service's port: the service's addresses are set too, and the port is
# written to "service.port".
read -r -d '' seed_settings <<'PY' || true
import json, os, select, sys
path, port_file, pairs = sys.argv[1], sys.argv[2], sys.argv[3:]
if port_file:
    ready, _, _ = select.select([sys.stdin], [], [], 60)
    port = sys.stdin.readline().strip() if ready else ""
    if not port.isdigit():
        sys.exit(3)  # the service ended or said nothing
    base = "http://127.0.0.1:" + port
    pairs += ["UpdateServerURL=" + base + "/update/hoplinepc", "VersionListServerURL=" + base,
              "VersionListTestServerURL=" + base, "WhiteListServerURL=" + base, "CrashUploadURL=" + base]
try:
    with open(path, encoding="utf-8") as f:
        store = json.load(f)
except (OSError, ValueError):
    store = {}
key = store.setdefault("HKEY_CURRENT_USER", {}).setdefault("Software\\Pellarin\\Olvo Nuvik", {})
for pair in pairs:
    name, value = pair.split("=", 1)
    for existing in [n for n in key if n.lower() == name.lower()]:
        del key[existing]
    key[name] = {"type": "sz", "data": value}
os.makedirs(os.path.dirname(path), exist_ok=True)
with open(path + ".demo-tmp", "w", encoding="utf-8") as f:
    json.dump(store, f, indent=1)
os.replace(path + ".demo-tmp", path)
if port_file:
    with open(port_file + ".demo-tmp", "w", encoding="utf-8") as f:
        f.write(port + "\n")
    os.replace(port_file + ".demo-tmp", port_file)
PY

# What takes time starts first and side by side: the service, the settings
# (their writer starts beside the service and takes its port as the service
# tells it), the earbuds, then the program once the settings are written
# (the program follows the earbuds' announce folder, so they may come up
# after it).
registry="$XDG_CONFIG_HOME/Pellarin/registry.json"
announce="$demo/announce"
# What the last demo left: its port and its earbuds' announcements.
rm -rf "$demo/service.port" "$announce"
if [ -n "$service_wanted" ]; then
  # The firmware package: a few generated files, made once.
  for name in T700_main.bin T700_dsp.bin T700_voice.bin; do
    [ -f "$demo/firmware/$name" ] || head -c 65536 /dev/urandom >"$demo/firmware/$name"
  done
  # Its input is this script's pipe, so it ends with the script however
  # the script ends; its first output line is its port.
  coproc SERVICE {
    exec "$python" "$root/tools/web-service/olvo_web_service.py" --files "$demo/service-files" \
      --firmware-version 1.3.0 --package "$demo/firmware" --program-version "$version" 2>"$demo/service.log" 9>&-
  }
  # shellcheck disable=SC2153 # set by coproc
  service_pid=$SERVICE_PID
  service_out=${SERVICE[0]} service_in=${SERVICE[1]}
  # A coprocess's own descriptors stay out of background commands: a copy
  # goes to the settings writer.
  exec {port_in}<&"$service_out"
  "$python" -c "$seed_settings" "$registry" "$demo/service.port" "Version=$version" <&"$port_in" 9>&- &
  exec {port_in}<&-
else
  "$python" -c "$seed_settings" "$registry" "" "Version=$version" </dev/null 9>&- &
fi
seed_pid=$!

# A real earbud: a USB device with the vendor and product ids of the rules.
vid="" pid=""
while IFS= read -r rule; do
  if [ -z "$vid" ] && [[ $rule =~ ATTR\{idVendor\}==\"([0-9a-fA-F]*)\" ]]; then vid=${BASH_REMATCH[1]}; fi
  if [ -z "$pid" ] && [[ $rule =~ ATTR\{idProduct\}==\"([0-9a-fA-F]*)\" ]]; then pid=${BASH_REMATCH[1]}; fi
done <"$root/DeviceController/udev/70-olvo-nuvik.rules"
real_earbud=""
for device in /sys/bus/usb/devices/*; do
  # Without USB devices the pattern stays as it is, naming no file.
  [ -e "$device/idVendor" ] || continue
  device_vid="" device_pid=""
  read -r device_vid <"$device/idVendor" 2>/dev/null || true
  read -r device_pid <"$device/idProduct" 2>/dev/null || true
  if [ "$device_vid" = "$vid" ] && [ "$device_pid" = "$pid" ]; then
    real_earbud=$device
  fi
done

if [ -z "$real_earbud" ]; then
  mkdir -p "$announce" "$demo/unplugged" "$demo/volumes"
  "$bin/olvo-earbud-sim" --announce "$announce" --volumes "$demo/volumes" --tracks 6 \
    >"$demo/earbuds.txt" 2>"$demo/earbuds.log" 9>&- </dev/null &
  sim_pid=$!
  export OLVO_SIMULATED_EARBUDS="$announce"
else
  echo "demo: a real earbud is attached ($real_earbud); the program uses it"
fi

seeded=0
wait "$seed_pid" || seeded=$?
seed_pid=""
if [ -n "$service_wanted" ]; then
  port=""
  [ "$seeded" -ne 0 ] || read -r port <"$demo/service.port" || true
  if [ -z "$port" ]; then
    if [ "$seeded" -eq 0 ] || [ "$seeded" -eq 3 ]; then
      cat "$demo/service.log" >&2
      echo "demo: the web service did not start" >&2
    fi
    exit 1
  fi
  echo "demo: the local web service answers on http://127.0.0.1:$port"
elif [ "$seeded" -ne 0 ]; then
  exit 1
fi

echo "demo: settings and cache under $demo; close the window or press Ctrl+C to end"
"$program" "$@" 9>&- &
program_pid=$!

# The earbuds' instructions once both are announced (the program starts
# meanwhile).
earbuds_announced() {
  local files=("$announce"/*.earbud)
  [ -e "${files[0]}" ] && [ "${#files[@]}" -ge 2 ]
}
if [ -n "$sim_pid" ]; then
  for _ in $(seq 300); do
    earbuds_announced && break
    kill -0 "$sim_pid" 2>/dev/null || break
    sleep 0.1
  done
  if ! earbuds_announced; then
    cat "$demo/earbuds.log" >&2
    echo "demo: the simulated earbuds did not start" >&2
    exit 1
  fi
  echo "demo: two simulated earbuds (firmware 1.2.0), volumes under $demo/volumes:"
  sed 's/^/  /' "$demo/earbuds.txt"
  for serial in SIM0001 SIM0002; do
    echo "  unplug $serial: mv '$announce/$serial.earbud' '$demo/unplugged/'"
    echo "  plug $serial:   mv '$demo/unplugged/$serial.earbud' '$announce/'"
  done
fi

status=0
wait "$program_pid" || status=$?
program_pid=""
exit "$status"
