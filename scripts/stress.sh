#!/usr/bin/env bash
# Runs the tests of a built tree many times, optionally kept to a few cores
# with a busy process on each, and counts how often each case passed: a
# rare failure shows as 19/20 instead of hiding in one red CI run.
#
#   scripts/stress.sh [options] BUILD_DIR [ctest selection...]
#   scripts/stress.sh [options] -b BINARY [-b BINARY...] BUILD_DIR
#
# Without -b each run is one ctest over BUILD_DIR with the selection given
# (-L label, -R regex, -E regex: ctest's own arguments), as scripts/test.sh
# runs it (--timeout 300). With -b each run starts the named test binaries
# (a path, or a name in BUILD_DIR/bin) once each, up to -j side by side.
#
#   -n RUNS      how many runs (10)
#   -c CORES     keep the runs to these cores (taskset list, e.g. 6,7), with a
#                busy process on each of them beside the tests
#   --no-busy    with -c: no busy processes
#   -j JOBS      tests side by side (ctest -j; the number of cores given to
#                -c, else of the machine)
#   -f FILTER    a GoogleTest filter for every binary (GTEST_FILTER)
#   -t SECONDS   a process's time limit (300)
#   -l LINES     lines shown of each failure (20)
#   -o DIR       where the runs' output is kept (BUILD_DIR/stress/<time>)
#   --all        print every case's count, not only those that failed
#   --count DIR  run nothing: count the runs kept in DIR (an -o folder)
#
# The environment goes to the tests as it is: set ASAN_OPTIONS, TSAN_OPTIONS
# and the like as scripts/test.sh does for that flavour. At the end it
# prints each ctest test's and each failing GoogleTest case's pass count
# ("17/20 Suite.Case": passed in 17 of the 20 runs it ran in; every case's
# count is in DIR/counts.txt), then the first lines of every failure.
set -euo pipefail

runs=10 cores="" busy=1 jobs="" filter="" limit=300 lines=20 out="" all=0 count_only=""
binaries=()
usage() { sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2; exit 2; }
while (($#)); do
  case $1 in
    -n) runs=$2; shift 2 ;;
    -c) cores=$2; shift 2 ;;
    --no-busy) busy=0; shift ;;
    -j) jobs=$2; shift 2 ;;
    -f) filter=$2; shift 2 ;;
    -t) limit=$2; shift 2 ;;
    -l) lines=$2; shift 2 ;;
    -o) out=$2; shift 2 ;;
    -b) binaries+=("$2"); shift 2 ;;
    --all) all=1; shift ;;
    --count) count_only=$2; shift 2 ;;
    -h|--help) usage ;;
    -*) echo "stress: unknown option $1" >&2; usage ;;
    *) break ;;
  esac
done
if [ -n "$count_only" ]; then
  out=$count_only runs=0 build=$count_only
  set -- "$count_only"
fi
(($# >= 1)) || usage
build=$(cd "$1" && pwd); shift
selection=("$@")
if ((${#binaries[@]})) && ((${#selection[@]})); then
  echo "stress: a ctest selection and -b do not go together" >&2; exit 2
fi
[ -n "$count_only" ] || [[ $runs =~ ^[1-9][0-9]*$ ]] || { echo "stress: -n takes a count" >&2; exit 2; }

# The cores of a taskset list (6,7 or 0-3,6), one per line.
core_list() {
  local part
  for part in ${1//,/ }; do
    if [[ $part =~ ^([0-9]+)-([0-9]+)$ ]]; then seq "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}"
    elif [[ $part =~ ^[0-9]+$ ]]; then echo "$part"
    else echo "stress: bad core list $1" >&2; exit 2
    fi
  done
}
pin=()
if [ -n "$cores" ]; then
  mapfile -t core_numbers < <(core_list "$cores")
  pin=(taskset -c "$cores")
  jobs=${jobs:-${#core_numbers[@]}}
fi
jobs=${jobs:-$(nproc)}

for i in "${!binaries[@]}"; do
  b=${binaries[$i]}
  [[ $b == */* ]] || b=$build/bin/$b
  [ -x "$b" ] || { echo "stress: no test binary $b" >&2; exit 2; }
  binaries[i]=$b
done
[ -n "$filter" ] && export GTEST_FILTER=$filter
out=${out:-$build/stress/$(date +%Y%m%d-%H%M%S)}
mkdir -p "$out"

# Everything started here runs in a process group of its own (setsid), so
# that an interrupt or the end of the script ends it with all it started.
groups=()
cleanup() {
  local pid
  for pid in "${groups[@]}"; do kill -TERM -- "-$pid" 2>/dev/null || true; done
  for pid in "${groups[@]}"; do wait "$pid" 2>/dev/null || true; done
  groups=()
}
trap cleanup EXIT
# An interrupt ends the run under way; the runs before it are still counted.
interrupted=0
trap 'interrupted=1; cleanup' INT TERM HUP

if [ -n "$cores" ] && ((busy)); then
  for core in "${core_numbers[@]}"; do
    # Busy until this script ends, even by a kill that runs no trap.
    # shellcheck disable=SC2016 # the loop expands its own argument
    setsid taskset -c "$core" bash -c 'while kill -0 "$1" 2>/dev/null; do for ((i = 0; i < 100000; ++i)); do :; done; done' \
      busy $$ &
    groups+=($!)
  done
fi

# A run of binaries writes the same log as a run of ctest (tests.log), so
# that one reader counts both.
run_binaries() {
  local dir=$1 log=$1/tests.log b i status finished
  local -A index=() running=()
  for i in "${!binaries[@]}"; do
    while ((${#running[@]} >= jobs)) && ((!interrupted)); do
      status=0 finished=""; wait -n -p finished "${!running[@]}" || status=$?
      [ -n "${finished:-}" ] || continue
      echo "$status" > "$dir/${index[$finished]}.status"; unset "running[$finished]"
    done
    ((!interrupted)) || break
    # Through sh, so that a binary killed by a signal is an exit status here
    # and not the shell's job notice; timeout in the foreground, so that it
    # stays in the group that an interrupt ends.
    setsid "${pin[@]}" sh -c '"$@"; exit $?' sh timeout --foreground -k 10 "$limit" "${binaries[$i]}" > "$dir/$i.out" 2>&1 &
    groups+=($!); index[$!]=$i running[$!]=1
  done
  while ((${#running[@]})) && ((!interrupted)); do
    status=0 finished=""; wait -n -p finished "${!running[@]}" || status=$?
    [ -n "${finished:-}" ] || continue
    echo "$status" > "$dir/${index[$finished]}.status"; unset "running[$finished]"
  done
  ((!interrupted)) || return 1
  groups=("${groups[@]:0:${#groups[@]}-${#index[@]}}")
  for i in "${!binaries[@]}"; do
    b=$(basename "${binaries[$i]}") status=$(cat "$dir/$i.status")
    {
      echo "$((i + 1))/${#binaries[@]} Test: $b"
      echo "Output:"
      echo "----------------------------------------------------------"
      cat "$dir/$i.out"
      echo "<end of output>"
      echo "----------------------------------------------------------"
      if ((status == 0)); then echo "Test Passed."; else echo "Test Failed."; fi
      if ((status == 124)); then echo "stress status: $b timed out after $limit s"
      elif ((status != 0)); then echo "stress status: $b exit status $status"
      fi
    } >> "$log"
    rm -f "$dir/$i.out" "$dir/$i.status"
  done
  ! grep -q '^Test Failed\.' "$log"
}
run_ctest() {
  local dir=$1 status=0
  # Two ctest runs on one tree would share its fixtures (the roads' stage).
  if [ -z "${lock_held:-}" ]; then
    mkdir -p "$build/Testing"
    exec {lock}> "$build/Testing/stress.lock"
    flock -n "$lock" || { echo "stress: another stress run uses $build" >&2; exit 2; }
    lock_held=1
  fi
  # Verbose, ctest shows every test's output as it comes, each line headed
  # by the test's number; its own log in the tree would be overwritten by
  # any other ctest there, even a listing.
  setsid "${pin[@]}" ctest --test-dir "$build" -V -j"$jobs" --timeout "$limit" "${selection[@]}" \
    > "$dir/console.txt" 2>&1 &
  groups+=($!)
  wait $! || status=$?
  ((${#groups[@]} == 0)) || unset 'groups[-1]'
  # Each test's lines, once it has ended, in the form run_binaries writes.
  awk -v dir="$dir" '
    /^ *Start +[0-9]+: / { n = $2; sub(/:$/, "", n); started[n] = 1; next }
    match($0, /^[0-9]+: /) {
      n = substr($0, 1, RLENGTH - 2); line = substr($0, RLENGTH + 1)
      if (!(n in started) || line ~ /^(Test command|Working Directory|Test timeout computed to be): /) next
      print line > (dir "/" n ".out"); next
    }
    /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / {
      n = $0; sub(/^[^#]*#/, "", n); sub(/:.*/, "", n)
      name = $4; reason = $0; sub(/^[^#]*#[0-9]+: [^ ]+ \.*/, "", reason); sub(/^\**/, "", reason)
      sub(/ +[0-9.]+ sec$/, "", reason); sub(/^ +/, "", reason)
      print ++count "/" count " Test: " name; print "Output:"; print "----------------------------------------------------------"
      file = dir "/" n ".out"; close(file)
      while ((getline line < file) > 0) print line
      close(file); system("rm -f \"" file "\"")
      print "<end of output>"; print "----------------------------------------------------------"
      if (reason == "Passed") print "Test Passed."
      else { print "Test Failed."; print "stress status: " name " " reason }
    }
  ' "$dir/console.txt" > "$dir/tests.log"
  return "$status"
}

where=""
if [ -n "$cores" ]; then
  where="cores $cores, "
  ((busy)) && where="cores $cores with a busy process on each, "
fi
[ -n "$count_only" ] || echo "stress: $runs runs of ${binaries[*]:-ctest ${selection[*]:-(all)}} in $build, ${where}$jobs side by side;" \
  "output in $out"
for ((run = 1; run <= runs; ++run)); do
  dir=$out/run-$(printf %03d "$run")
  mkdir -p "$dir"
  begun=$SECONDS result=passed
  if ((${#binaries[@]})); then run_binaries "$dir" || result=FAILED
  else run_ctest "$dir" || result=FAILED
  fi
  if ((interrupted)); then
    mv "$dir" "$dir.interrupted"
    echo "stress: interrupted in run $run; counting the runs before it" >&2
    break
  fi
  echo "run $run/$runs $result in $((SECONDS - begun)) s; load average $(cut -d' ' -f1-3 /proc/loadavg)"
done
cleanup
compgen -G "$out/run-[0-9][0-9][0-9]/tests.log" > /dev/null || exit 130

# The counts and the failures, from every run's log.
awk -v lines="$lines" -v all="$all" -v counts="$out/counts.txt" '
  function run_of(file) { sub(/\/tests\.log$/, "", file); sub(/.*\/run-0*/, "", file); return file }
  # Where a failure shows best: its first line that reads like one.
  function show(what, first, last,   i, from) {
    from = first
    for (i = first; i <= last; ++i)
      if (text[i] ~ /: Failure$|^Failure|Sanitizer|runtime error:|terminate called|Segmentation fault|^Expected|[Aa]ssertion .*failed|Check failed/) { from = i; break }
    if (from == first && last - first >= lines) from = last - lines + 1
    failures[++nfailures] = what
    for (i = from; i <= last && i < from + lines; ++i) failures[nfailures] = failures[nfailures] "\n    " text[i]
  }
  function end_test(   i, c, failed_cases) {
    if (test == "") return
    ran[test]++; if (passed) pass[test]++
    failed_cases = 0
    for (i = 1; i <= n; ++i) {
      if (text[i] ~ /^\[ RUN      \] /) { c = substr(text[i], 14); sub(/ .*/, "", c); current = c; start = i; continue }
      if (current == "") continue
      if (text[i] ~ /^\[       OK \] / || text[i] ~ /^\[  SKIPPED \] / || text[i] ~ /^\[  FAILED  \] /) {
        c = substr(text[i], 14); sub(/,? .*/, "", c); if (c != current) continue
        cases[c] = 1; case_ran[c]++
        if (text[i] ~ /OK \]/) case_pass[c]++
        else if (text[i] ~ /SKIPPED/) case_skip[c]++
        else { failed_cases++; show("run " run " " c " (" test ")", start, i) }
        current = ""
      }
    }
    if (current != "") {  # the process ended inside this case
      cases[current] = 1; case_ran[current]++; failed_cases++
      show("run " run " " current " (" test ": " (reason[run, test] ? reason[run, test] : "ended in the case") ")", start, n)
    } else if (!passed && failed_cases == 0) {
      show("run " run " " test " (" (reason[run, test] ? reason[run, test] : "failed") ", no case failed)", 1, n)
    }
    test = ""; current = ""
  }
  FNR == 1 { run = run_of(FILENAME) }
  # ctest names a failed test last, after all the outputs; read it first.
  FNR == 1 && FILENAME != pre {
    pre = FILENAME
    while ((getline l < FILENAME) > 0)
      if (l ~ /^stress status: /) { split(substr(l, 16), p, " "); reason[run, p[1]] = substr(l, 16 + length(p[1]) + 1) }
    close(FILENAME)
  }
  /^[0-9]+\/[0-9]+ Test: / { end_test(); test = $3; n = 0; inside = 0; passed = 0; next }
  /^Output:$/ && test != "" && !inside { inside = 1; getline; next }
  /^<end of output>$/ { inside = 0; next }
  inside { text[++n] = $0; next }
  /^Test Passed\.$/ { passed = 1; end_test(); next }
  /^Test Failed\.$/ { passed = 0; end_test(); next }
  END {
    end_test()
    for (t in ran) printf "%d/%d %s\n", pass[t], ran[t], t | "sort -k2"
    close("sort -k2")
    for (c in cases) {
      line = sprintf("%d/%d %s%s", case_pass[c], case_ran[c], c, case_skip[c] ? " (" case_skip[c] " skipped)" : "")
      print line > counts
      if (all || case_pass[c] + case_skip[c] < case_ran[c]) print line | "sort -k2"
      else ++steady
    }
    close("sort -k2")
    printf "%d cases passed every run they ran in\n", steady
    for (i = 1; i <= nfailures; ++i) print "--- " failures[i]
    exit (nfailures > 0)
  }
' "$out"/run-[0-9][0-9][0-9]/tests.log || status=$?
((interrupted)) && exit 130
exit "${status:-0}"
