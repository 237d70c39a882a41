#!/usr/bin/env python3
"""The installed layout of a built tree: a staged install (DESTDIR) holds
exactly the programs, the shared libraries, the pictures, the licence page,
the link, the desktop entry, the icons and the udev rules; the Debian package
holds the same; the installed program finds its libraries and pictures
through the link; an install under the home folder leaves the system's
rules alone and records the version in the user's settings.

  install_test.py BUILD_DIR CMAKE CPACK VERSION
"""
import json
import os
import re
import subprocess
import sys
import tempfile
import unittest

BUILD, CMAKE, CPACK, VERSION = sys.argv[1:5]
BIN = os.path.join(BUILD, "bin")
LIB = "lib/olvo-nuvik"
PROGRAMS = ["Olvo Nuvik", "OlvoNuvikUpdateClient", "Faultpost"]
LICENCE = "OpenSourceAnnouncement_Olvo_Nuvik_1.0_Win.html"
RULES = "etc/udev/rules.d/70-olvo-nuvik.rules"


def files_under(root):
    """Every file and link below root, as paths relative to it."""
    found = set()
    for folder, dirs, files in os.walk(root):
        for name in files + [d for d in dirs if os.path.islink(os.path.join(folder, d))]:
            found.add(os.path.relpath(os.path.join(folder, name), root))
    return found


def expected_layout(prefix):
    """The installed files of the build, relative to / (prefix without its leading slash)."""
    libs = [n for n in os.listdir(BIN) if n.endswith(".so")]
    res = {os.path.join(LIB, "res", p) for p in files_under(os.path.join(BIN, "res")) if not p.endswith(".painted")}
    icons = {f"share/icons/hicolor/{s}x{s}/apps/olvo-nuvik.png" for s in (16, 32, 48, 128)}
    inside = {os.path.join(LIB, n) for n in PROGRAMS + libs + [LICENCE]} | res | icons | {
        "bin/olvo-nuvik", "share/applications/olvo-nuvik.desktop"}
    return {os.path.join(prefix, p) for p in inside}


def run(args, env=None, **kw):
    return subprocess.run(args, env=env, capture_output=True, text=True, timeout=240, **kw)


class InstallTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.temp = tempfile.TemporaryDirectory(prefix="olvo-install-test-")
        cls.home = os.path.join(cls.temp.name, "home")
        os.makedirs(cls.home)
        # The user of every install below: a home of the test's own.
        cls.env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_") and k != "DESTDIR"}
        cls.env["HOME"] = cls.home
        cls.stage = os.path.join(cls.temp.name, "stage")
        staged = run([CMAKE, "--install", BUILD, "--prefix", "/usr"], env=dict(cls.env, DESTDIR=cls.stage))
        assert staged.returncode == 0, staged.stdout + staged.stderr
        cls.settings_after_staging = os.path.exists(os.path.join(cls.home, ".config"))

    @classmethod
    def tearDownClass(cls):
        cls.temp.cleanup()

    def test_staged_tree_holds_exactly_the_layout(self):
        self.assertEqual(files_under(self.stage), expected_layout("usr") | {RULES})
        self.assertFalse(os.path.exists(os.path.join(self.stage, "usr", LIB, "res", ".painted")))
        link = os.path.join(self.stage, "usr/bin/olvo-nuvik")
        self.assertEqual(os.readlink(link), f"../{LIB}/Olvo Nuvik")

    def test_staged_install_leaves_the_settings_alone(self):
        self.assertFalse(self.settings_after_staging)

    def test_desktop_entry_is_valid_and_starts_the_link(self):
        entry = os.path.join(self.stage, "usr/share/applications/olvo-nuvik.desktop")
        checked = run(["desktop-file-validate", entry])
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
        self.assertEqual(checked.stdout + checked.stderr, "")
        with open(entry, encoding="utf-8") as f:
            lines = f.read().splitlines()
        self.assertIn('Exec="/usr/bin/olvo-nuvik"', lines)
        self.assertIn("Icon=olvo-nuvik", lines)

    def test_program_through_the_link_finds_its_libraries_and_pictures(self):
        link = os.path.join(self.stage, "usr/bin/olvo-nuvik")
        env = {k: v for k, v in self.env.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "LD_LIBRARY_PATH")}
        started = run([link], env=env)
        # Past the loader (a missing library stops it before main), it stops
        # at the display; nothing of the build folder was needed.
        self.assertNotIn("error while loading shared libraries", started.stderr)
        self.assertIn("Olvo Nuvik: cannot open the display", started.stderr)
        self.assertEqual(started.returncode, 1)
        # Each program's libraries come from the install folder, through $ORIGIN.
        folder = os.path.join(self.stage, "usr", LIB)
        for name in PROGRAMS:
            listed = run(["ldd", os.path.join(folder, name)], env=env)
            ours = [l for l in listed.stdout.splitlines() if "libOlvo" in l or "libTarnic" in l]
            self.assertTrue(ours, listed.stdout)
            for line in ours:
                self.assertIn(folder + "/", line, f"{name}: {line}")
        # The pictures the program loads are beside the executable the link leads to.
        target = os.path.realpath(link)
        for picture in ("res/icon/olvo_nuvik_48.png", "res/icon/olvo_nuvik_16.png"):
            self.assertTrue(os.path.isfile(os.path.join(os.path.dirname(target), picture)), picture)

    def test_library_paths_hold_the_program_folder_alone(self):
        # An empty entry (a trailing ":") makes the loader look in the
        # current folder: a library planted there would be loaded. Checked
        # in the build folder too, where the programs and tests run.
        installed = os.path.join(self.stage, "usr", LIB)
        libs = [n for n in os.listdir(BIN) if n.endswith(".so")]
        for folder in (installed, BIN):
            for name in PROGRAMS + libs:
                path = os.path.join(folder, name)
                dynamic = run(["readelf", "-d", path])
                self.assertEqual(dynamic.returncode, 0, dynamic.stderr)
                paths = re.findall(r"\((?:RUNPATH|RPATH)\)\s+Library r(?:un)?path: \[(.*)\]", dynamic.stdout)
                self.assertEqual(paths, ["$ORIGIN"], path)

    def test_debian_package_holds_the_same_files(self):
        out = os.path.join(self.temp.name, "package")
        # The dependency list (dpkg-shlibdeps) takes most of a minute and
        # does not change what the package holds.
        home = os.path.join(self.temp.name, "packager")
        os.makedirs(home)
        made = run([CPACK, "-G", "DEB", "-B", out, "-D", "CPACK_DEBIAN_PACKAGE_SHLIBDEPS=OFF"], cwd=BUILD,
                   env=dict(self.env, HOME=home))
        self.assertEqual(made.returncode, 0, made.stdout + made.stderr)
        debs = [n for n in os.listdir(out) if n.endswith(".deb")]
        self.assertEqual(len(debs), 1, debs)
        listed = run(["dpkg-deb", "-c", os.path.join(out, debs[0])])
        self.assertEqual(listed.returncode, 0, listed.stderr)
        held = set()
        for line in listed.stdout.splitlines():
            if line.startswith("d"):
                continue
            # "mode owner size date time ./path[ -> target]"
            path = line.split(None, 5)[5].split(" -> ")[0]
            held.add(path[2:] if path.startswith("./") else path)
        self.assertEqual(held, files_under(self.stage))
        fields = run(["dpkg-deb", "-f", os.path.join(out, debs[0]), "Package", "Version"]).stdout
        self.assertIn("Package: olvo-nuvik", fields)
        self.assertIn(f"Version: {VERSION}", fields)
        self.assertFalse(os.path.exists(os.path.join(home, ".config")), "packaging wrote the settings")

    def test_install_under_home_skips_the_rules_and_records_the_version(self):
        home = os.path.join(self.temp.name, "user")
        os.makedirs(home)
        prefix = os.path.join(home, ".local")
        done = run([CMAKE, "--install", BUILD, "--prefix", prefix], env=dict(self.env, HOME=home))
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertIn("Skipping the udev rules", done.stdout)
        self.assertEqual(files_under(prefix), {os.path.relpath(p, ".local")
                                               for p in expected_layout(".local")})
        with open(os.path.join(prefix, "share/applications/olvo-nuvik.desktop"), encoding="utf-8") as f:
            self.assertIn(f'Exec="{prefix}/bin/olvo-nuvik"', f.read().splitlines())
        with open(os.path.join(home, ".config/Pellarin/registry.json"), encoding="utf-8") as f:
            store = json.load(f)
        values = [v for hive in store.values() for key, vals in hive.items()
                  if key.lower() == "software\\pellarin\\olvo nuvik" for n, v in vals.items() if n.lower() == "version"]
        self.assertEqual(len(values), 1, store)
        self.assertEqual(values[0].get("data"), VERSION)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
