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

A file whose includes never reach the annotations' header (worked out from
the tree's own headers, without running the preprocessor) cannot hold a
finding and is not parsed: the fuzz replays, the small tools, the string
tables.

Prints the findings and one line with the number of files checked; exits 1
when there is any finding, 2 when clang cannot parse a file.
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


def targets_analysed_by(build_dir):
    """The targets whose compiles in BUILD_DIR already ran the analysis as
    errors; exits if that build does not run it."""
    with open(os.path.join(build_dir, "compile_commands.json"), encoding="utf-8") as f:
        entries = json.load(f)
    targets = set()
    for entry in entries:
        if "-Werror=thread-safety" not in entry["command"]:
            sys.exit(f"{build_dir} compiles {entry['file']} without the analysis (-Werror=thread-safety): "
                     "only a build made by clang with OLVO_WERROR runs it")
        targets.add(target_of(entry["command"]))
    return targets - {None}


def clang_arguments(command, pch_copies, scratch):
    """The compile command's arguments for a parse by clang, without the
    compiler, the output and the precompiled header (GCC's .gch beside a
    header would be taken by clang and refused: the header itself is
    included from a copy instead)."""
    words = shlex.split(command)[1:]
    kept = []
    skip_next = False
    for index, word in enumerate(words):
        if skip_next:
            skip_next = False
            continue
        if word == "-o":
            skip_next = True
            continue
        if word == "-c" or word.startswith(DROPPED_PREFIXES):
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
    # C++ only; the embedded resources are byte arrays with nothing to check.
    entries = [e for e in entries
               if not e["file"].endswith((".c", "cmake_pch.hxx.cxx")) and "/embedded/olvo_res_" not in e["file"]]
    if not options.with_tests:
        entries = [e for e in entries if not NOT_SHIPPED.search(e["command"])]
    analysed = 0
    if options.except_targets_of:
        done = targets_analysed_by(options.except_targets_of)
        kept = [e for e in entries if target_of(e["command"]) not in done]
        analysed = len(entries) - len(kept)
        entries = kept

    with tempfile.TemporaryDirectory() as scratch:
        pch_copies = {}
        commands = [(e["directory"], e["file"], clang_arguments(e["command"], pch_copies, scratch)) for e in entries]
        reach = AnnotationReach(ANNOTATIONS_HEADER)

        def may_hold_findings(entry):
            directory, name, arguments = entry
            folders, forced = include_folders_and_forced(arguments, directory)
            return any(reach(path, folders) for path in forced + [os.path.join(directory, name)])

        unseen = [entry for entry in commands if not may_hold_findings(entry)]
        commands = [entry for entry in commands if entry not in unseen]

        def parse(entry):
            directory, name, arguments = entry
            command = [options.compiler, "-fsyntax-only", "-Wno-everything", "-Wthread-safety",
                       "-Werror=thread-safety"] + arguments
            result = subprocess.run(command, cwd=directory, capture_output=True, text=True, check=False)
            return name, result.returncode, result.stderr

        with ThreadPoolExecutor(max(1, options.jobs)) as pool:
            results = list(pool.map(parse, commands))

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
    if unparsed:
        return 2
    return 1 if findings or bare else 0


if __name__ == "__main__":
    sys.exit(main())
