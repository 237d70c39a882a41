#!/usr/bin/env python3
"""The Linux installer of a built tree, run with a home of the test's own:
a plain run installs for the user under ~/.local; a second run replaces that
tree whole; started for an installed tree (as the updater starts it) with
/z"liveupdate" it swaps that tree and starts the program; a tree the user
cannot write is left as it is; the settings are never touched; the file
carries a signature the signing tool verifies.

  installer_test.py INSTALLER SIGNER PUBLIC_KEY_OR_EMPTY VERSION
"""
import os
import pwd
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

INSTALLER, SIGNER, PUBLIC_KEY, VERSION = sys.argv[1:5]
LIVE = '/z"liveupdate"'
PROGRAM_FILES = ["Olvo Nuvik", "OlvoNuvikUpdateClient", "Faultpost", "libOlvoApp.so", "res/icon/olvo_nuvik_48.png"]


def leftovers(folder):
    """Working folders the installer leaves beside a tree."""
    return [n for n in os.listdir(folder) if n.startswith(".olvo-nuvik")]


class InstallerTest(unittest.TestCase):
    def setUp(self):
        self.temp = tempfile.TemporaryDirectory(prefix="olvo-installer-test-")
        self.addCleanup(self.temp.cleanup)
        self.home = os.path.join(self.temp.name, "home")
        os.makedirs(os.path.join(self.home, ".config/Pellarin"))
        # Settings the install must leave byte for byte.
        self.store = os.path.join(self.home, ".config/Pellarin/registry.json")
        with open(self.store, "w", encoding="utf-8") as f:
            f.write('{"HKEY_CURRENT_USER": {"Software\\\\Pellarin\\\\Olvo Nuvik": '
                    '{"Version": {"type": "sz", "data": "3.0.0"}}}}\n')
        self.env = {k: v for k, v in os.environ.items()
                    if k not in ("DISPLAY", "WAYLAND_DISPLAY", "OLVO_NUVIK_INSTALL_DIR") and not k.startswith("XDG_")}
        self.env["HOME"] = self.home

    def run_installer(self, *args, env=None, **kw):
        return subprocess.run(["sh", INSTALLER, *args], env=env or self.env, capture_output=True, text=True,
                              timeout=120, **kw)

    def assert_settings_untouched(self):
        with open(self.store, encoding="utf-8") as f:
            self.assertIn('"data": "3.0.0"', f.read())

    def assert_program_tree(self, tree):
        for name in PROGRAM_FILES:
            self.assertTrue(os.path.isfile(os.path.join(tree, name)), name)
        self.assertFalse(os.path.exists(os.path.join(tree, "res/.painted")))
        self.assertTrue(os.access(os.path.join(tree, "Olvo Nuvik"), os.X_OK))

    def test_signature_is_verified(self):
        if not PUBLIC_KEY:
            self.skipTest("no signing key in this build")
        checked = subprocess.run([SIGNER, "verify", "--key", PUBLIC_KEY, INSTALLER], capture_output=True, text=True)
        self.assertEqual(checked.returncode, 0, checked.stderr)

    def test_plain_run_installs_for_the_user_and_a_second_replaces_it(self):
        done = self.run_installer()
        self.assertEqual(done.returncode, 0, done.stderr)
        local = os.path.join(self.home, ".local")
        tree = os.path.join(local, "lib/olvo-nuvik")
        self.assert_program_tree(tree)
        self.assertIn(f"installed Olvo Nuvik {VERSION} in {tree}", done.stderr)
        self.assertEqual(os.readlink(os.path.join(local, "bin/olvo-nuvik")), "../lib/olvo-nuvik/Olvo Nuvik")
        with open(os.path.join(local, "share/applications/olvo-nuvik.desktop"), encoding="utf-8") as f:
            self.assertIn(f'Exec="{local}/bin/olvo-nuvik"', f.read().splitlines())
        for size in (16, 32, 48, 128):
            self.assertTrue(os.path.isfile(os.path.join(local, f"share/icons/hicolor/{size}x{size}/apps/olvo-nuvik.png")))
        # Through the link, the installed program loads (and stops at the display).
        started = subprocess.run([os.path.join(local, "bin/olvo-nuvik")], env=self.env, capture_output=True, text=True,
                                 timeout=60)
        self.assertIn("Olvo Nuvik: cannot open the display", started.stderr)
        # A second run replaces the tree whole: a file of the old tree goes.
        with open(os.path.join(tree, "stale.txt"), "w", encoding="utf-8") as f:
            f.write("old")
        again = self.run_installer()
        self.assertEqual(again.returncode, 0, again.stderr)
        self.assert_program_tree(tree)
        self.assertFalse(os.path.exists(os.path.join(tree, "stale.txt")))
        self.assertEqual(leftovers(os.path.dirname(tree)), [])
        self.assert_settings_untouched()

    def installed_tree(self, name):
        """A copy of an installed tree, as the updater would run from it."""
        tree = os.path.join(self.temp.name, name, "lib/olvo-nuvik")
        os.makedirs(tree)
        with open(os.path.join(tree, "Olvo Nuvik"), "w", encoding="utf-8") as f:
            f.write("#!/bin/sh\necho old program\n")
        os.chmod(os.path.join(tree, "Olvo Nuvik"), 0o755)
        return tree

    def test_live_update_swaps_the_tree_it_was_started_for_and_starts_the_program(self):
        tree = self.installed_tree("opt")
        env = dict(self.env, OLVO_NUVIK_INSTALL_DIR=tree)
        done = self.run_installer(LIVE, env=env, cwd=self.temp.name)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assert_program_tree(tree)
        self.assertEqual(leftovers(os.path.dirname(tree)), [])
        self.assertFalse(os.path.exists(os.path.join(self.home, ".local")), "the user's tree is not made")
        # The new program was started (it stops at the display); nothing asked.
        self.assertIn("Olvo Nuvik: cannot open the display", done.stderr)
        self.assertNotIn("installed Olvo Nuvik", done.stderr)
        self.assert_settings_untouched()

    def test_a_build_folder_is_never_replaced(self):
        folder = os.path.join(self.temp.name, "build/bin")
        os.makedirs(folder)
        shutil.copy(os.path.join(os.path.dirname(INSTALLER), "bin", "Olvo Nuvik"), folder)
        done = self.run_installer(env=dict(self.env, OLVO_NUVIK_INSTALL_DIR=folder))
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(os.listdir(folder), ["Olvo Nuvik"])
        self.assert_program_tree(os.path.join(self.home, ".local/lib/olvo-nuvik"))

    def test_a_tree_the_user_cannot_write_is_left_as_it_is(self):
        tree = self.installed_tree("system")
        parent = os.path.dirname(tree)
        env = dict(self.env, OLVO_NUVIK_INSTALL_DIR=tree)
        preexec = None
        if os.geteuid() == 0:
            # Root writes anything: run as an unprivileged user, with a home it owns.
            nobody = pwd.getpwnam("nobody")
            for folder, dirs, files in os.walk(self.temp.name):
                for name in [folder] + [os.path.join(folder, n) for n in dirs + files]:
                    os.lchown(name, nobody.pw_uid, nobody.pw_gid)
            os.chown(self.temp.name, nobody.pw_uid, nobody.pw_gid)
            os.chown(tree, 0, 0)
            os.chown(parent, 0, 0)
            os.chmod(self.temp.name, 0o755)

            def preexec():
                os.setgroups([])
                os.setgid(nobody.pw_gid)
                os.setuid(nobody.pw_uid)
        else:
            os.chmod(tree, 0o555)
            os.chmod(parent, 0o555)
            self.addCleanup(os.chmod, parent, 0o755)
            self.addCleanup(os.chmod, tree, 0o755)
        done = self.run_installer(LIVE, env=env, preexec_fn=preexec, cwd="/")
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertIn(f"Olvo Nuvik in {tree} cannot be changed by you", done.stderr)
        self.assertEqual(sorted(os.listdir(tree)), ["Olvo Nuvik"])
        self.assertEqual(leftovers(parent), [])
        self.assertIn("old program", done.stdout, "the program the user had is started again")
        self.assert_settings_untouched()

    def test_unknown_argument_changes_nothing(self):
        done = self.run_installer("/silent")
        self.assertEqual(done.returncode, 2)
        self.assertIn("usage:", done.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.home, ".local")))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
