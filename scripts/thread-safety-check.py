#!/usr/bin/env python3
"""Runs clang's thread-safety analysis over every C++ file of a built tree.

    scripts/thread-safety-check.py BUILD_DIR [--jobs N] [--compiler clang++-14] [--with-tests]
                                   [--source-dir DIR] [--except-targets-of CLANG_BUILD_DIR]

Takes the compile commands CMake wrote for the build (its
compile_commands.json), swaps the compiler for clang, parses each file
without generating code (-fsyntax-only) and fails on any finding of
-Wthread-safety: a guarded member touched without its lock, a lock held
where a function says it must not be, a lock left held at a scope's end.
Every other warning is silenced: the build's own compiler judges those.

The libraries and programs are checked; test binaries, benchmarks and fuzz
replays only with --with-tests (they take our locks rarely, and parsing
them more than doubles the time).

The analysis sees only the lock types of olvo/mutex.h: a member guarded by
one of the standard library's mutexes is never checked. So the sources of
the tree (--source-dir, by default the one holding this script) are also
searched for a bare standard mutex, each a finding; only the lock header
itself and the folders of tests, test support, benchmarks and fuzz replays
may use them.

A build made by clang runs the same analysis as it compiles (the tree
adds -Wthread-safety there). --except-targets-of names such a build: the
targets it compiles too are left out here, so that only the rest (the
benchmarks, in a sanitizer build without them) is parsed again.

Neither trusts a flag's text: a later -Wno-thread-safety, a -w or a
-Wno-error=thread-safety would leave -Wthread-safety in every command and
let every fault through. So a small file with a known lock fault (a member
read without its lock, annotated as the tree annotates) is compiled with
each set of flags the check relies on: every distinct compile of the clang
build, by its own compiler, and every distinct parse of the check's own.
Each must fail on that fault, or the check refuses the build.

A file whose includes never reach the annotations' header (worked out from
the tree's own headers, without running the preprocessor) cannot hold a
finding and is not parsed: the fuzz replays, the small tools, the string
tables.

Prints the findings and one line with the number of files checked; exits 1
when there is any finding, 2 when clang cannot parse a file or a parse lets
the known fault through.
"""
import argparse
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

# GCC options clang does not know, or that change nothing for a parse.
DROPPED_PREFIXES = ("-Werror", "-fno-semantic-interposition", "-Winvalid-pch", "-fprofile-update",
                    "-fconcepts-diagnostics-depth")
# A parse silences every other warning and makes the analysis's findings
# errors, after the build's own flags, so that none of those turns it off.
# -w would silence it whatever came after.
PARSE_FLAGS = ["-Wno-everything", "-Wthread-safety", "-Werror=thread-safety"]
DROPPED_WORDS = {"-w"}

# A lock fault the analysis finds wherever it runs: compiled with a build's
# flags, it must fail there with this finding as an error. Otherwise clean
# under -Wall -Wextra, so that only the analysis can fail it. Its lock is a
# capability of its own, declared with the tree's annotations: olvo/mutex.h
# brings in <chrono> and <condition_variable>, which tripled each probe's
# time.
PROBE = """#include "olvo/thread_annotations.h"

class OLVO_CAPABILITY("mutex") OlvoProbeLock {
 public:
  void Lock() OLVO_ACQUIRE();
  void Unlock() OLVO_RELEASE();
};

class OlvoLockProbe {
 public:
  int Read() const { return m_value; }

 private:
  mutable OlvoProbeLock m_lock;
  int m_value OLVO_GUARDED_BY(m_lock) = 0;
};
"""
PROBE_FINDING = "reading variable 'm_value' requires holding mutex 'm_lock' [-Werror,-Wthread-safety"
# The probe asks what a compile's flags make of the analysis. Where headers
# are found, and which a compile includes before its source (the test
# prelude: gtest, gmock), tell nothing of that: the probe takes the lock
# header from this tree and leaves those flags out. With them the probes
# cost more than the rest of the check (each file with the prelude parsed
# anew, and twice as many distinct commands).
LOCK_HEADERS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "platform", "include")
INCLUDE_FLAGS = ("-I", "-isystem", "-iquote", "-idirafter", "-include")


# A standard mutex named in code (not in a comment).
BARE_MUTEX = re.compile(r"\bstd::(recursive_|timed_|recursive_timed_|shared_|shared_timed_)?mutex\b|\bpthread_mutex_t\b")
SOURCE_SUFFIXES = (".h", ".hpp", ".hxx", ".inl", ".cpp", ".cc", ".cxx")
# Where a bare standard mutex may stay: the lock types are made of them,
# and tests, their support, benchmarks and fuzz replays are not shipped.
MUTEX_HEADER = os.path.join("platform", "include", "olvo", "mutex.h")
UNSHIPPED_FOLDERS = {"tests", "testing", "bench", "fuzz"}


def bare_mutexes(source_dir):
    """Each line of the tree's shipped sources that names a standard mutex,
    as "path:line: text"."""
    found = []
    for folder, subfolders, files in os.walk(source_dir):
        # Build trees and hidden folders (.git) hold no sources of ours.
        subfolders[:] = sorted(d for d in subfolders
                               if not d.startswith((".", "build")) and d not in UNSHIPPED_FOLDERS)
        for name in sorted(files):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.join(folder, name)
            relative = os.path.relpath(path, source_dir)
            if relative == MUTEX_HEADER:
                continue
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    if BARE_MUTEX.search(line.split("//", 1)[0]):
                        found.append(f"{relative}:{number}: {line.strip()}")
    return found


# Every capability attribute the analysis reads comes from this header,
# wherever the compile's include folders find it.
ANNOTATIONS_HEADER = os.path.join("olvo", "thread_annotations.h")
INCLUDE_LINE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*([<"])([^>"]+)[>"]', re.M)


class AnnotationReach:
    """Tells whether a file's includes reach the annotations' header,
    following only headers found in the compile's own include folders
    (-I, -iquote and the file's folder for quoted names): the system's
    headers (-isystem and the compiler's) never include ours. Every include
    counts, whatever #if it sits under, so the answer errs towards a parse."""

    def __init__(self, target):
        self.target = os.sep + target
        self.reaches = {}

    def __call__(self, path, folders):
        path = os.path.realpath(path)
        key = (path, folders)
        if key in self.reaches:
            return self.reaches[key]
        self.reaches[key] = False  # a cycle of includes adds nothing
        found = path.endswith(self.target)
        if not found:
            try:
                with open(path, encoding="utf-8", errors="replace") as f:
                    text = f.read()
            except OSError:
                text = ""
            for kind, name in INCLUDE_LINE.findall(text):
                places = ((os.path.dirname(path),) if kind == '"' else ()) + folders
                header = next((os.path.join(place, name) for place in places
                               if os.path.isfile(os.path.join(place, name))), None)
                if header is not None and self(header, folders):
                    found = True
                    break
        self.reaches[key] = found
        return found


def include_folders_and_forced(arguments, directory):
    """The include folders of a parse's arguments (-I and -iquote, in order)
    and the files it includes before its source (-include)."""
    folders, forced = [], []
    words = iter(arguments)
    for word in words:
        for flag, into in (("-I", folders), ("-iquote", folders), ("-include", forced)):
            if word == flag:
                into.append(os.path.join(directory, next(words, "")))
            elif word.startswith(flag) and flag != "-include":
                into.append(os.path.join(directory, word[len(flag):]))
    return tuple(folders), forced


# Targets that are not part of what we ship: tests, benchmarks, fuzz replays.
NOT_SHIPPED = re.compile(r"CMakeFiles/[^/ ]*(_tests|_bench|Testing|TestDriver|_replay|fuzz_support|e2e_roads|"
                         r"screens_walk|gtk_floor_window)\.dir/")


TARGET_FOLDER = re.compile(r"CMakeFiles/([^/ ]+)\.dir/")


def target_of(command):
    """The CMake target a compile command belongs to, or None."""
    found = TARGET_FOLDER.search(command)
    return found.group(1) if found else None


def probe_fails(command, directory, probe):
    """Compiles PROBE (a file) with COMMAND (the compiler and its flags,
    without a source) in DIRECTORY; returns None when the analysis failed
    it, else what the compiler said."""
    result = subprocess.run(command + ["-I", LOCK_HEADERS, probe], cwd=directory, capture_output=True, text=True,
                            check=False)
    if result.returncode != 0 and PROBE_FINDING in result.stderr:
        return None
    return (result.stderr.strip() or f"exit status {result.returncode}, no diagnostic") + "\n"


def probes_let_through(probes, scratch, pool):
    """Compiles the probe once per distinct command of PROBES (name: (the
    command without a source, its folder)); returns, for each command that
    let the fault through, (the names using it, what the compiler said)."""
    by_command = {}
    for name, (command, directory) in probes.items():
        by_command.setdefault((tuple(without_includes(command)), directory), []).append(name)
    probe = os.path.join(scratch, "olvo_lock_probe.cpp")
    with open(probe, "w", encoding="utf-8") as f:
        f.write(PROBE)
    keys = list(by_command)
    results = pool.map(lambda key: probe_fails(list(key[0]), key[1], probe), keys)
    return [(sorted(by_command[key]), said) for key, said in zip(keys, results) if said is not None]


def without_includes(command):
    """COMMAND without its include folders and forced includes."""
    kept = []
    index = 0
    while index < len(command):
        word = command[index]
        if word in INCLUDE_FLAGS:
            index += 2
        elif word == "-Xclang" and command[index + 1:index + 2] == ["-include"]:
            index += 4
        elif word.startswith(("-I", "-iquote", "-isystem")):
            index += 1
        else:
            kept.append(word)
            index += 1
    return kept


def targets_analysed_by(build_dir, scratch, pool):
    """The targets whose compiles in BUILD_DIR run the analysis as errors;
    exits unless the probe fails in every distinct C++ compile of that build,
    with its own compiler and all its flags."""
    with open(os.path.join(build_dir, "compile_commands.json"), encoding="utf-8") as f:
        entries = json.load(f)
    targets = set()
    probes = {}
    for entry in entries:
        targets.add(target_of(entry["command"]))
        if is_checked_source(entry["file"]):
            words = shlex.split(entry["command"])
            probes[entry["file"]] = (words[:1] + compile_flags(words[1:]) + ["-fsyntax-only"],
                                     entry["directory"])
    if not probes:
        sys.exit(f"{build_dir} compiles no C++ file")
    failed = probes_let_through(probes, scratch, pool)
    for names, said in failed:
        sys.stdout.write(f"{build_dir} compiles {names[0]} (and {len(names) - 1} other files with the same flags)"
                         f" without the analysis: a known lock fault compiled with those flags passed:\n{said}")
    if failed:
        sys.exit(f"{build_dir} compiles {len(failed)} sets of flags without the analysis: only a build made by clang"
                 " with OLVO_WERROR, whose flags leave the analysis on, runs it")
    return targets - {None}


def is_checked_source(name):
    """C++ sources; the embedded resources are byte arrays with nothing to
    check, and a precompiled header's own compile includes nothing new."""
    return not name.endswith((".c", "cmake_pch.hxx.cxx")) and "/embedded/olvo_res_" not in name


def compile_flags(words):
    """A compile's flags without the output and the source. A precompiled
    header made by the build (clang's -include-pch) is left out: the header
    it was made from is included as text in its place."""
    kept = []
    index = 0
    while index < len(words):
        word = words[index]
        if word in ("-o", "-c"):
            index += 2
            continue
        if words[index:index + 4:2] == ["-Xclang", "-Xclang"] and words[index + 1] == "-include-pch":
            index += 4
            continue
        kept.append(word)
        index += 1
    return kept


def clang_arguments(command, pch_copies, scratch):
    """The compile command's arguments for a parse by clang, without the
    compiler, the output, the source and the precompiled header (GCC's .gch
    beside a header would be taken by clang and refused: the header itself
    is included from a copy instead)."""
    words = compile_flags(shlex.split(command)[1:])
    kept = []
    skip_next = False
    for index, word in enumerate(words):
        if skip_next:
            skip_next = False
            continue
        if word in DROPPED_WORDS or word.startswith(DROPPED_PREFIXES):
            continue
        if word == "-include" and index + 1 < len(words) and words[index + 1].endswith("cmake_pch.hxx"):
            header = words[index + 1]
            if header not in pch_copies:
                copy = os.path.join(scratch, f"pch{len(pch_copies)}.hxx")
                shutil.copyfile(header, copy)
                pch_copies[header] = copy
            kept += ["-include", pch_copies[header]]
            skip_next = True
            continue
        kept.append(word)
    return kept


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build_dir")
    parser.add_argument("--jobs", type=int, default=os.cpu_count())
    parser.add_argument("--compiler", default=shutil.which("clang++-14") or "clang++")
    parser.add_argument("--with-tests", action="store_true", help="also the tests, benchmarks and fuzz replays")
    parser.add_argument("--source-dir", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."),
                        help="the tree searched for bare standard mutexes")
    parser.add_argument("--except-targets-of", metavar="CLANG_BUILD_DIR",
                        help="leave out the targets this clang build (which runs the analysis) compiles")
    options = parser.parse_args()

    bare = bare_mutexes(options.source_dir)
    for line in bare:
        print(f"{line}\n    a bare standard mutex: the analysis cannot see it; use olvo::Mutex (olvo/mutex.h)"
              " and annotate what it guards")

    with open(os.path.join(options.build_dir, "compile_commands.json"), encoding="utf-8") as f:
        entries = json.load(f)
    entries = [e for e in entries if is_checked_source(e["file"])]
    if not options.with_tests:
        entries = [e for e in entries if not NOT_SHIPPED.search(e["command"])]

    with tempfile.TemporaryDirectory() as scratch, ThreadPoolExecutor(max(1, options.jobs)) as pool:
        analysed = 0
        if options.except_targets_of:
            done = targets_analysed_by(options.except_targets_of, scratch, pool)
            kept = [e for e in entries if target_of(e["command"]) not in done]
            analysed = len(entries) - len(kept)
            entries = kept

        pch_copies = {}
        commands = [(e["directory"], e["file"], clang_arguments(e["command"], pch_copies, scratch)) for e in entries]
        reach = AnnotationReach(ANNOTATIONS_HEADER)

        def may_hold_findings(entry):
            directory, name, arguments = entry
            folders, forced = include_folders_and_forced(arguments, directory)
            return any(reach(path, folders) for path in forced + [os.path.join(directory, name)])

        unseen = [entry for entry in commands if not may_hold_findings(entry)]
        commands = [entry for entry in commands if entry not in unseen]

        def parse_command(arguments):
            return [options.compiler, "-fsyntax-only"] + arguments + PARSE_FLAGS

        # Each distinct parse first proves that it runs the analysis.
        let_through = probes_let_through({name: (parse_command(arguments), directory)
                                          for directory, name, arguments in commands}, scratch, pool)
        for names, said in let_through:
            sys.stdout.write(f"the parse of {names[0]} (and {len(names) - 1} other files with the same flags)"
                             f" does not run the analysis: a known lock fault parsed with those flags passed:\n{said}")

        def parse(entry):
            directory, name, arguments = entry
            result = subprocess.run(parse_command(arguments) + [name], cwd=directory, capture_output=True, text=True,
                                    check=False)
            return name, result.returncode, result.stderr

        results = [] if let_through else list(pool.map(parse, commands))

    failed = [(name, err) for name, code, err in results if code != 0]
    findings = [err for _, err in failed if "[-Werror,-Wthread-safety" in err]
    unparsed = [(name, err) for name, err in failed if "[-Werror,-Wthread-safety" not in err]
    for text in findings:
        sys.stdout.write(text)
    for name, text in unparsed:
        sys.stdout.write(f"{name}: clang could not parse it:\n{text}")
    print(f"thread-safety analysis: {len(results)} files, {len(findings)} with findings, "
          f"{len(unparsed)} not parsed; {len(bare)} bare standard mutexes; "
          f"{len(unseen)} files left out, whose includes never reach the annotations"
          + (f"; {analysed} left to {options.except_targets_of}, whose compiles ran the analysis"
             if options.except_targets_of else ""))
    if unparsed or let_through:
        return 2
    return 1 if findings or bare else 0


if __name__ == "__main__":
    sys.exit(main())
