#!/usr/bin/env python3
"""Runs scripts/thread-safety-check.py on small made-up sources that use the
lock types of olvo/mutex.h: code that keeps its locks passes, and each kind
of fault the CI stage exists for is reported at its line. A bare standard
mutex in shipped code is a finding of its own. A build whose flags turn the
analysis off, wherever in the command they stand, is refused."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import textwrap
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECKER = os.path.join(HERE, "..", "thread-safety-check.py")
INCLUDE = os.path.join(HERE, "..", "..", "platform", "include")
CLANG = shutil.which("clang++-14") or "clang++"

PRELUDE = """
    #include <condition_variable>
    #include <functional>
    #include <vector>
    #include "olvo/mutex.h"
    """

GOOD = """
    class Queue {
     public:
      void Push(int value) {
        olvo::MutexLock hold(m_lock);
        m_items.push_back(value);
        m_wake.notify_one();
      }
      int Pop() {
        olvo::MutexLock hold(m_lock);
        hold.Wait(m_wake, [&]() OLVO_REQUIRES(m_lock) { return !m_items.empty(); });
        const int value = m_items.back();
        m_items.pop_back();
        return value;
      }
      // Calls out only after letting the lock go.
      void Drain(const std::function<void(int)>& sink) OLVO_EXCLUDES(m_lock) {
        std::vector<int> taken;
        {
          olvo::MutexLock hold(m_lock);
          taken.swap(m_items);
        }
        for (int value : taken) sink(value);
      }
      void Trim() {
        olvo::MutexLock hold(m_lock);
        m_items.clear();
        hold.Unlock();
        Drain([](int) {});
      }
     private:
      olvo::Mutex m_lock;
      std::condition_variable m_wake;
      std::vector<int> m_items OLVO_GUARDED_BY(m_lock);
    };
    int Total(const olvo::Protected<std::vector<int>>& values) {
      return values.WithLocked([](const std::vector<int>& v) { return static_cast<int>(v.size()); });
    }
    """

# Each fault: the class body's methods, and the words the finding must hold.
FAULTS = {
    "unguarded read": ("int Peek() { return m_items.empty() ? 0 : m_items.back(); }",
                       "requires holding mutex 'm_lock'"),
    "call out under the lock": ("void Flush() { olvo::MutexLock hold(m_lock); Drain([](int) {}); }",
                                "cannot call function 'Drain' while mutex 'm_lock' is held"),
    "lock left held": ("void Leave() { m_lock.Lock(); }", "mutex 'm_lock' is still held"),
    "predicate without the lock": (
        "void Await() { olvo::MutexLock hold(m_lock);"
        " hold.Wait(m_wake, [&] { return !m_items.empty(); }); }",
        "requires holding mutex 'm_lock'"),
}

# Bare standard mutexes, each on the second line of a file.
BARE_MUTEXES = {
    "global": "#include <mutex>\nstd::mutex g_lock;\n",
    "member": "struct Store {\n  mutable std::recursive_mutex m_lock;\n};\n",
    "in a lock's type": "void F() {\n  std::lock_guard<std::shared_mutex> hold(Lock());\n}\n",
    "a POSIX one": "#include <pthread.h>\npthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;\n",
}

FAULTY_CLASS = """
    class Faulty {{
     public:
      void Drain(const std::function<void(int)>&) OLVO_EXCLUDES(m_lock) {{}}
      {method}
     private:
      olvo::Mutex m_lock;
      std::condition_variable m_wake;
      std::vector<int> m_items OLVO_GUARDED_BY(m_lock);
    }};
    """


def write_build(folder, files, compiler="/usr/bin/c++"):
    """A made-up build's compile commands: FILES maps each source's path to
    (CMake target, the compile's own flags)."""
    commands = [{"directory": folder, "file": path,
                 "command": f"{compiler} -I{INCLUDE} -std=c++20 -Wall -Werror {flags} "
                            f"-o CMakeFiles/{target}.dir/unit.o -c {path}"}
                for path, (target, flags) in files.items()]
    with open(os.path.join(folder, "compile_commands.json"), "w", encoding="utf-8") as f:
        json.dump(commands, f)


def run_checker(source, tree=None, prelude=True, clang_build=None, flags=""):
    """Writes SOURCE as the one file of a made-up build (compiled with
    FLAGS) and runs the check on it, with TREE (relative path: text) as the
    source tree searched for bare mutexes; returns (exit status, output).
    CLANG_BUILD (CMake target: the compile's flags) makes a second build,
    compiled by clang, named to the check as one whose compiles ran the
    analysis."""
    with tempfile.TemporaryDirectory() as build, tempfile.TemporaryDirectory() as sources, \
            tempfile.TemporaryDirectory() as other:
        for relative, text in (tree or {}).items():
            os.makedirs(os.path.dirname(os.path.join(sources, relative)), exist_ok=True)
            with open(os.path.join(sources, relative), "w", encoding="utf-8") as f:
                f.write(textwrap.dedent(text))
        path = os.path.join(build, "unit.cpp")
        with open(path, "w", encoding="utf-8") as f:
            f.write((textwrap.dedent(PRELUDE) if prelude else "") + textwrap.dedent(source))
        write_build(build, {path: ("unit", flags)})
        arguments = [sys.executable, CHECKER, build, "--jobs", "1", "--source-dir", sources]
        if clang_build is not None:
            write_build(other, {os.path.join(other, f"{target}.cpp"): (target, flags)
                                for target, flags in clang_build.items()}, CLANG)
            arguments += ["--except-targets-of", other]
        result = subprocess.run(arguments, capture_output=True, text=True, check=False)
        return result.returncode, result.stdout + result.stderr


class ThreadSafetyCheckTest(unittest.TestCase):
    def test_code_that_keeps_its_locks_passes(self):
        status, output = run_checker(GOOD)
        self.assertEqual(status, 0, output)
        self.assertIn("1 files, 0 with findings", output)

    def test_a_file_whose_includes_never_reach_the_annotations_is_left_out(self):
        # Without the prelude the file sees none of our lock types: an
        # include under a false #if still counts, and finds nothing.
        status, output = run_checker("#include <vector>\n#if 0\n#include <olvo/ignored.h>\n#endif\n"
                                     "int F() { return 1; }\n", prelude=False)
        self.assertEqual(status, 0, output)
        self.assertIn("0 files, 0 with findings", output)
        self.assertIn("1 files left out", output)

    def test_each_fault_is_found(self):
        for name, (method, finding) in FAULTS.items():
            with self.subTest(name):
                status, output = run_checker(FAULTY_CLASS.format(method=method))
                self.assertEqual(status, 1, output)
                self.assertIn(finding, output)

    def test_a_bare_standard_mutex_in_shipped_code_is_a_finding(self):
        for name, text in BARE_MUTEXES.items():
            with self.subTest(name):
                status, output = run_checker(GOOD, {"core/src/Store.cpp": text})
                self.assertEqual(status, 1, output)
                self.assertIn("core/src/Store.cpp:2:", output)
                self.assertIn("1 bare standard mutexes", output)

    def test_bare_mutexes_stay_allowed_where_nothing_is_shipped(self):
        tree = {path: BARE_MUTEXES["global"] for path in (
            "platform/include/olvo/mutex.h", "core/tests/Kit.h", "framework/gtk/testing/src/Harness.cpp",
            "core/bench/bench.cpp", "fuzz/replay.cpp", "build/release/generated.cpp")}
        tree["core/src/Store.cpp"] = """
            // Not a std::mutex: an olvo::Mutex (olvo/mutex.h).
            olvo::Mutex g_lock;
            """
        status, output = run_checker(GOOD, tree)
        self.assertEqual(status, 0, output)
        self.assertIn("0 bare standard mutexes", output)

    def test_a_target_another_build_analysed_as_it_compiled_is_left_to_it(self):
        faulty = FAULTY_CLASS.format(method=next(iter(FAULTS.values()))[0])
        analysing = "-Wthread-safety -Werror=thread-safety"
        status, output = run_checker(faulty, clang_build={"unit": analysing})
        self.assertEqual(status, 0, output)
        self.assertIn("0 files, 0 with findings", output)
        self.assertIn("1 left to", output)
        # Another target of that build leaves this one to the check.
        status, output = run_checker(faulty, clang_build={"other": analysing})
        self.assertEqual(status, 1, output)
        self.assertIn("1 files, 1 with findings", output)

    def test_a_build_whose_compiles_do_not_analyse_is_refused(self):
        # Each leaves the analysis's flags in the command's text, or some of
        # them; only a compile shows whether a fault still fails it.
        for name, flags in {
                "no analysis": "",
                "turned off after": "-Wthread-safety -Werror=thread-safety -Wno-thread-safety",
                "its checks turned off after": "-Wthread-safety -Werror=thread-safety -Wno-thread-safety-analysis",
                "not an error after": "-Wthread-safety -Werror=thread-safety -Wno-error=thread-safety",
                "every warning silenced": "-Wthread-safety -Werror=thread-safety -w",
        }.items():
            with self.subTest(name):
                status, output = run_checker(GOOD, clang_build={"unit": flags})
                self.assertNotEqual(status, 0, output)
                self.assertIn("without the analysis", output)
                self.assertNotIn("thread-safety analysis:", output)

    def test_one_target_without_the_analysis_is_named(self):
        analysing = "-Wthread-safety -Werror=thread-safety"
        status, output = run_checker(GOOD, clang_build={"unit": analysing,
                                                        "quiet": analysing + " -Wno-thread-safety"})
        self.assertNotEqual(status, 0, output)
        self.assertIn("quiet.cpp (and 0 other files with the same flags) without the analysis", output)
        self.assertNotIn("unit.cpp", output)

    def test_the_builds_flags_never_turn_the_checks_own_parse_off(self):
        faulty = FAULTY_CLASS.format(method=FAULTS["unguarded read"][0])
        for flags in ("-Wno-thread-safety", "-Wno-thread-safety-analysis", "-Wno-error=thread-safety", "-w"):
            with self.subTest(flags):
                status, output = run_checker(faulty, flags=flags)
                self.assertEqual(status, 1, output)
                self.assertIn(FAULTS["unguarded read"][1], output)

    def test_a_parse_that_cannot_see_the_annotations_is_refused(self):
        # Not taken for clang, the tree's header leaves the annotations out:
        # every parse would pass, whatever the code.
        faulty = FAULTY_CLASS.format(method=FAULTS["unguarded read"][0])
        status, output = run_checker(faulty, flags="-U__clang__")
        self.assertEqual(status, 2, output)
        self.assertIn("unit.cpp (and 0 other files with the same flags) does not run the analysis", output)

    def test_a_file_clang_cannot_parse_is_named(self):
        status, output = run_checker("int broken( {")
        self.assertEqual(status, 2, output)
        self.assertIn("could not parse", output)


if __name__ == "__main__":
    unittest.main()
