#!/usr/bin/env python3
"""Runs scripts/check-layers.py on small made-up trees: a tree that keeps the
layer plan passes, and each fault is reported at its file and line."""
import importlib.util
import os
import re
import subprocess
import sys
import tempfile
import textwrap
import unittest

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "check-layers.py")

# A tree that keeps the plan, with one of everything the check looks at:
# globbed and listed sources, public, private and internal headers, a test
# helper library, module tests using a lower module's helpers, a tool.
GOOD_TREE = {
    "platform/CMakeLists.txt": """
        add_library(olvo_platform SHARED src/cstring.cpp)
        target_include_directories(olvo_platform PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
        """,
    "platform/include/olvo/cstring.h": "#pragma once\n",
    "platform/src/cstring.cpp": '#include "olvo/cstring.h"\n',
    "tarnic/CMakeLists.txt": """
        file(GLOB tarnic_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
        add_library(Tarnic SHARED ${tarnic_sources})
        target_include_directories(Tarnic PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
        target_link_libraries(Tarnic
          PUBLIC olvo_platform  # the strings
          PRIVATE PkgConfig::CURL)
        olvo_module_tests(tarnic_tests LABEL tarnic LIBS Tarnic)
        target_include_directories(tarnic_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
        """,
    "tarnic/include/tarnic/SUtil.h": '#pragma once\n#include "olvo/cstring.h"\n',
    "tarnic/src/Md5.h": "#pragma once\n",
    "tarnic/src/SUtil.cpp": """
        #include "tarnic/SUtil.h"

        #include <string>

        #include "Md5.h"
        /* Not an include while it is commented out:
        #include "framework/SWindowBase.h"
        */
        """,
    "tarnic/tests/env_sandbox.h": "#pragma once\n",
    "tarnic/tests/md5_test.cpp": """
        #include <gtest/gtest.h>

        #include "Md5.h"
        #include "env_sandbox.h"
        """,
    "virelle/include/virelle/SLocale.h": '#pragma once\n#include "olvo/cstring.h"\n',
    "virelle/CMakeLists.txt": """
        add_library(Virelle SHARED src/SLocale.cpp)
        target_include_directories(Virelle PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
        target_link_libraries(Virelle PUBLIC olvo_platform)
        """,
    "virelle/src/SLocale.cpp": '#include "virelle/SLocale.h"\n',
    "DeviceController/CMakeLists.txt": """
        add_library(DeviceController SHARED src/CDeviceJob.cpp)
        target_include_directories(DeviceController PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
        target_link_libraries(DeviceController PUBLIC Tarnic)
        olvo_module_tests(devicecontroller_tests LABEL devicecontroller LIBS DeviceController EarbudSim)
        olvo_bench(devicecontroller_bench SOURCES bench/serial_bench.cpp LIBS DeviceController EarbudSim)
        """,
    "DeviceController/include/devicecontroller/CDeviceJob.h": """
        #pragma once
        #include "tarnic/SUtil.h"

        class ProgressRelay;
        """,
    "DeviceController/include/devicecontroller/internal/ProgressRelay.h": "#pragma once\n",
    "DeviceController/src/CDeviceJob.cpp": """
        #include "devicecontroller/CDeviceJob.h"

        #include "devicecontroller/internal/ProgressRelay.h"
        """,
    "DeviceController/tests/job_test.cpp": """
        #include "devicecontroller/CDeviceJob.h"
        #include "devicecontroller/internal/ProgressRelay.h"
        #include "earbudsim/SimulatedEarbud.h"
        """,
    "DeviceController/bench/serial_bench.cpp": '#include <earbudsim/SimulatedEarbud.h>\n',
    "framework/core/CMakeLists.txt": """
        add_library(FrameworkCore SHARED src/SWindowBase.cpp)
        target_include_directories(FrameworkCore PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
        target_link_libraries(FrameworkCore PUBLIC Tarnic)
        file(GLOB testing_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/testing/src/*.cpp)
        add_library(FrameworkTesting STATIC ${testing_sources})
        target_include_directories(FrameworkTesting PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/testing/include)
        target_link_libraries(FrameworkTesting PUBLIC FrameworkCore)
        olvo_module_tests(framework_core_tests LABEL framework LIBS FrameworkCore FrameworkTesting)
        """,
    "framework/core/include/framework/SWindowBase.h": '#pragma once\n#include "tarnic/SUtil.h"\n',
    "framework/core/src/SWindowBase.cpp": '#include "framework/SWindowBase.h"\n',
    "framework/core/testing/include/framework/testing/FakeHost.h":
        '#pragma once\n#include "framework/SWindowBase.h"\n',
    "framework/core/testing/src/FakeHost.cpp": '#include "framework/testing/FakeHost.h"\n',
    "framework/core/tests/widget_test.cpp": '#include "framework/testing/FakeHost.h"\n',
    "framework/core/gui/CMakeLists.txt": "olvo_module_tests(framework_gui_tests LABEL gui LIBS FrameworkTesting)\n",
    "framework/core/gui/tests/window_test.cpp": '#include "framework/testing/FakeHost.h"\n',
    "framework/gtk/CMakeLists.txt": """
        add_library(OlvoGtkHost SHARED src/SGtkHost.cpp)
        target_include_directories(OlvoGtkHost PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
        target_link_libraries(OlvoGtkHost PUBLIC FrameworkCore Virelle PRIVATE PkgConfig::GTK3)
        olvo_module_tests(gtk_host_tests LABEL gui LIBS OlvoGtkHost FrameworkTesting)
        """,
    "framework/gtk/include/framework/gtk/SGtkHost.h": """
        #pragma once
        #include <gtk/gtk.h>

        #include "framework/SWindowBase.h"
        #include "virelle/SLocale.h"
        """,
    "framework/gtk/src/SGtkHost.cpp": '#include "framework/gtk/SGtkHost.h"\n',
    "framework/gtk/tests/gtk_test.cpp": """
        #include "framework/gtk/SGtkHost.h"
        #include "framework/testing/FakeHost.h"
        """,
    "tools/earbud-sim/CMakeLists.txt": """
        add_library(EarbudSim STATIC SimulatedEarbud.cpp)
        target_include_directories(EarbudSim PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
        """,
    "tools/earbud-sim/include/earbudsim/SimulatedEarbud.h": "#pragma once\n",
    "tools/earbud-sim/SimulatedEarbud.cpp": '#include "earbudsim/SimulatedEarbud.h"\n',
}

# Each fault: the files it adds to or changes in the good tree, and the
# reports expected as (file, text on the reported line, part of the message).
FAULTS = [
    ("test include reaching up a layer",
     {"tarnic/tests/window_test.cpp": """
        #include "env_sandbox.h"
        #include "framework/SWindowBase.h"  // reaches up
        """},
     [("tarnic/tests/window_test.cpp", "reaches up", "tarnic tests includes \"framework/SWindowBase.h\" "
       "(framework/core): tarnic may not use framework/core")]),
    ("link line reaching up",
     {"DeviceController/CMakeLists.txt": GOOD_TREE["DeviceController/CMakeLists.txt"] + """
        target_link_libraries(DeviceController
          PRIVATE
            Tarnic
            FrameworkCore  # reaches up
        )
        """},
     [("DeviceController/CMakeLists.txt", "reaches up",
       "DeviceController (devicelink) links FrameworkCore (framework/core): devicelink may not use framework/core")]),
    ("public header including an internal header",
     {"DeviceController/include/devicecontroller/CDeviceJob.h": """
        #pragma once
        #include "devicecontroller/internal/ProgressRelay.h"  // private
        """},
     [("DeviceController/include/devicecontroller/CDeviceJob.h", "private",
       "public header includes the private header \"devicecontroller/internal/ProgressRelay.h\"")]),
    ("public header including a header of src/",
     {"tarnic/include/tarnic/SUtil.h": '#pragma once\n#include "../../src/Md5.h"  // private\n'},
     [("tarnic/include/tarnic/SUtil.h", "private", "public header includes the private header")]),
    ("another module's internal header",
     {"framework/core/src/Jobs.cpp": '#include "devicecontroller/internal/ProgressRelay.h"  // private\n'},
     [("framework/core/src/Jobs.cpp", "private", "a private header of devicelink")]),
    ("Tarnic and Virelle using each other, spelt with angle brackets",
     {"virelle/src/Texts.cpp": "#include <tarnic/SUtil.h>  // sideways\n"},
     [("virelle/src/Texts.cpp", "sideways", "virelle may not use tarnic")]),
    ("product code using a tool",
     {"DeviceController/src/Sim.cpp": '#include "earbudsim/SimulatedEarbud.h"  // tool\n'},
     [("DeviceController/src/Sim.cpp", "tool", "only tests, benchmarks and the demo may use tools")]),
    ("product code linking its own module's test helpers",
     {"framework/core/CMakeLists.txt": GOOD_TREE["framework/core/CMakeLists.txt"] +
      "target_link_libraries(FrameworkCore PRIVATE FrameworkTesting)  # helper\n"},
     [("framework/core/CMakeLists.txt", "helper", "product code may not use the test helper library")]),
    ("product code including a test header",
     {"tarnic/src/Env.cpp": '#include "env_sandbox.h"  // helper\n'},
     [("tarnic/src/Env.cpp", "helper", "product code may not use the tests of tarnic")]),
    ("a program on top linking the device link",
     {"updater/CMakeLists.txt": """
        add_executable(olvo-updater src/main.cpp)
        target_link_libraries(olvo-updater PRIVATE OlvoGtkHost Tarnic DeviceController)  # down
        """,
      "updater/src/main.cpp": '#include "framework/gtk/SGtkHost.h"\n#include "tarnic/SUtil.h"\n'},
     [("updater/CMakeLists.txt", "down", "olvo-updater (updater) links DeviceController (devicelink): "
       "updater may not use devicelink")]),
]


def write_tree(root, files):
    for rel, text in files.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(textwrap.dedent(text).lstrip("\n"))


def line_of(root, rel, marker):
    with open(os.path.join(root, rel), encoding="utf-8") as f:
        for number, text in enumerate(f, 1):
            if marker in text:
                return number
    raise AssertionError(f"{marker!r} is not in {rel}")


def load_checker():
    spec = importlib.util.spec_from_file_location("check_layers", CHECKER)
    checker = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(checker)
    return checker


class CheckLayersTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.checker = load_checker()

    def test_command_passes_a_good_tree_and_fails_a_bad_one(self):
        with tempfile.TemporaryDirectory() as root:
            write_tree(root, GOOD_TREE)
            result = subprocess.run([sys.executable, CHECKER, "--root", root], capture_output=True, text=True)
            self.assertEqual((result.returncode, result.stdout), (0, ""), result.stderr)
            name, changes, expected = FAULTS[0]
            write_tree(root, changes)
            result = subprocess.run([sys.executable, CHECKER, "--root", root], capture_output=True, text=True)
            self.assertEqual(result.returncode, 1)
            rel, marker, _ = expected[0]
            self.assertRegex(result.stdout, f"^{re.escape(rel)}:{line_of(root, rel, marker)}: ")

    def test_each_fault_is_reported_at_its_line(self):
        for name, changes, expected in FAULTS:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                write_tree(root, {**GOOD_TREE, **changes})
                lines = self.checker.Checker(root).run()
                self.assertEqual(len(lines), len(expected), lines)
                for (rel, marker, message), line in zip(expected, lines):
                    self.assertTrue(line.startswith(f"{rel}:{line_of(root, rel, marker)}: "), line)
                    self.assertIn(message, line)

    def test_faults_of_the_table_itself(self):
        _, faults = self.checker.closure({"a": ("a", ["b"]), "b": ("b", ["a"]), "c": ("c", ["nowhere"])})
        self.assertTrue(any("cycle" in fault for fault in faults), faults)
        self.assertTrue(any("nowhere" in fault for fault in faults), faults)

if __name__ == "__main__":
    unittest.main()
