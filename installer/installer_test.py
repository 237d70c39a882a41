#!/usr/bin/env python3
"""The Linux installer of a built tree, run with a home of the test's own:
a plain run installs for the user under ~/.local; a second run replaces that
tree whole; started for an installed tree (as the updater starts it) with
/z"liveupdate" it swaps that tree and starts the program; a tree the user
cannot write is left as it is; the settings are never touched; the file
carries a signature the signing tool verifies. An install ended at any of
its steps, by SIGTERM or SIGKILL, leaves one whole program at the install
path, old or new, that starts; the next run clears what it left.

  installer_test.py INSTALLER SIGNER PUBLIC_KEY_OR_EMPTY VERSION [TEST_CLASS]
"""
import os
import concurrent.futures
import pwd
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import unittest

INSTALLER, SIGNER, PUBLIC_KEY, VERSION = sys.argv[1:5]
LIVE = '/z"liveupdate"'
PROGRAM_FILES = ["Olvo Nuvik", "OlvoNuvikUpdateClient", "Faultpost", "libOlvoApp.so", "res/icon/olvo_nuvik_48.png"]
SHARE_FILES = ["share/applications/olvo-nuvik.desktop"] + [
    f"share/icons/hicolor/{s}x{s}/apps/olvo-nuvik.png" for s in (16, 32, 48, 128)]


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



# The trace prompt of a stepped installer, expanded by its shell before each
# command: a subshell made without a new program (a few milliseconds) that,
# for the commands of the installer's shell itself (not of its subshells and
# pipes, whose order is not fixed), counts them in a file, writes the number
# into the trace and at the chosen one sends the chosen signal.
STEP_PROMPT = ('$(read -r _ _ _ parent _ </proc/self/stat; if [ "$parent" = $$ ]; then '
               'read -r n <"$OLVO_STEP_COUNT"; n=$((n + 1)); echo $n >"$OLVO_STEP_COUNT"; printf @%s@ $n; '
               'if [ $n = "${OLVO_STEP_STOP:-}" ]; then kill -s "$OLVO_STEP_SIGNAL" $$; fi; fi)+ ')
# The commands that change files, and the assignment after which the payload
# is unpacked: the installer is ended before each. (A folder made adds no
# state of its own to the step before.)
CHANGING = ("rm", "mv", "cp", "ln", "sed", "find", "exit", "olvo-install-swap")
CHANGING_ASSIGNMENTS = ("skip=",)
NO_EXCHANGE = {"OLVO_NUVIK_INSTALLER_NO_EXCHANGE": "1"}


def tree_listing(root):
    """Every file, folder and link below root with its size and mode (files) or target (links); None if no root."""
    if not os.path.isdir(root):
        return None
    found = {}
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, root)
            if os.path.islink(path):
                found[rel] = "-> " + os.readlink(path)
            elif os.path.isdir(path):
                found[rel] = "folder"
            else:
                found[rel] = (os.path.getsize(path), stat.S_IMODE(os.stat(path).st_mode))
    return found


def read_bytes(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


def changing_steps(trace):
    """(number, command, kind) of the first command of each kind that changes files, from a numbered trace."""
    steps, kinds = [], set()
    for line in trace.splitlines():
        number, marked, command = line[1:].partition("@+ ")
        words = command.split()
        if not line.startswith("@") or not marked or not words:
            continue
        if words[0].startswith(CHANGING_ASSIGNMENTS):
            kind = words[0].split("=")[0]
        elif os.path.basename(words[0]) in CHANGING:
            # The same command on the same file in a folder of the same name
            # (an icon of any size) is the same step; each run's work folder
            # has a name of its own.
            target = re.sub(r"\.olvo-nuvik-install\.\w+", "work", "/".join(words[-1].split("/")[-2:]))
            kind = (os.path.basename(words[0]), re.sub(r"\d+", "N", target))
        else:
            continue
        if kind not in kinds:
            kinds.add(kind)
            steps.append((int(number), command, kind))
    return steps


class CutInstallTest(unittest.TestCase):
    """An update of the user's install (tree, link, desktop entry, icons)
    ended before each command that changes a file, by SIGTERM (a logout) and
    by SIGKILL (for the files, a power cut): the install path holds the old
    tree or the new one, whole, and its program starts through the link; the
    desktop entry and each icon are the old file or the new one; a SIGTERM
    leaves nothing else behind; after a SIGKILL the next run, even one that
    then stops at its damaged payload, clears every leftover and keeps a
    whole program. On a file system that cannot exchange two names, a
    SIGKILL between its two renames leaves the old tree whole beside the
    install path, and the next run puts it back."""

    @classmethod
    def setUpClass(cls):
        # On a memory file system where there is one: each run flushes the
        # new tree to the disk, seconds on a busy machine.
        shm = "/dev/shm"
        base = shm if os.access(shm, os.W_OK) and shutil.disk_usage(shm).free > 4 << 30 else None
        cls.temp = tempfile.TemporaryDirectory(prefix="olvo-installer-cut-", dir=base)
        # The same installer with its payload cut short.
        cls.damaged = os.path.join(cls.temp.name, "damaged.run")
        with open(INSTALLER, "rb") as f:
            whole = f.read()
        marker = b"\n__OLVO_NUVIK_PAYLOAD_BELOW__\n"
        with open(cls.damaged, "wb") as f:
            f.write(whole[:whole.index(marker) + len(marker) + 4096])
        # The new version: a whole install, then an update over it in each
        # way of swapping, traced to number the steps.
        cls.reference = os.path.join(cls.temp.name, "reference")
        os.makedirs(cls.reference)
        done = cls.run_installer(cls.reference)
        assert done.returncode == 0, done.stderr
        cls.steps = {}
        for mode, extra in (("exchange", {}), ("two renames", NO_EXCHANGE)):
            traced = cls.run_installer(cls.reference, extra=extra, stop=(None, None))
            assert traced.returncode == 0, traced.stderr
            cls.steps[mode] = changing_steps(traced.stderr)
        cls.new_tree = tree_listing(cls.tree_of(cls.reference))
        cls.old_tree = dict(cls.new_tree, **{"old-version.txt": (3, 0o644)})
        cls.new_files = {name: read_bytes(os.path.join(cls.reference, ".local", name)) for name in SHARE_FILES}

    @classmethod
    def tearDownClass(cls):
        cls.temp.cleanup()

    @staticmethod
    def tree_of(home):
        return os.path.join(home, ".local/lib/olvo-nuvik")

    @staticmethod
    def environment(home):
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "OLVO_NUVIK_INSTALL_DIR") and not k.startswith("XDG_")}
        env["HOME"] = home
        return env

    @classmethod
    def run_installer(cls, home, installer=INSTALLER, extra=None, stop=None):
        """A plain run; with stop ((step, signal), or (None, None) to number the steps only) a traced one."""
        env = dict(cls.environment(home), **(extra or {}))
        args = ["sh", installer]
        if stop is not None:
            count = os.path.join(home, ".step-count")
            with open(count, "w", encoding="utf-8") as f:
                f.write("0\n")
            env.update(PS4=STEP_PROMPT, OLVO_STEP_COUNT=count)
            if stop[0] is not None:
                env.update(OLVO_STEP_STOP=str(stop[0]), OLVO_STEP_SIGNAL=stop[1].name[3:])
            args = ["sh", "-x", installer]
        return subprocess.run(args, env=env, capture_output=True, text=True, timeout=120, cwd=home)

    def cases(self):
        """(mode, step number, command, signal) of every run to end."""
        exchange, renames = self.steps["exchange"], self.steps["two renames"]
        # Of two renames, the steps an exchange has not, and the one after them.
        kinds = {kind for _, _, kind in exchange}
        own = [i for i, (_, _, kind) in enumerate(renames) if kind not in kinds]
        chosen = {"exchange": exchange, "two renames": renames[own[0]:own[-1] + 2] if own else []}
        return [(mode, number, command, sig)
                for mode, steps in chosen.items() for number, command, _ in steps
                for sig in (signal.SIGTERM, signal.SIGKILL)]

    def old_install(self, home):
        """The user's install of the old version: the same tree with a file of its own, other icons and entry."""
        local = os.path.join(home, ".local")
        os.makedirs(os.path.join(local, "lib"))
        subprocess.run(["cp", "-al", self.tree_of(self.reference), self.tree_of(home)], check=True)
        with open(os.path.join(self.tree_of(home), "old-version.txt"), "w", encoding="utf-8") as f:
            f.write("old")
        os.chmod(os.path.join(self.tree_of(home), "old-version.txt"), 0o644)
        os.makedirs(os.path.join(local, "bin"))
        os.symlink("../lib/olvo-nuvik/Olvo Nuvik", os.path.join(local, "bin/olvo-nuvik"))
        old = {}
        for name in SHARE_FILES:
            old[name] = self.new_files[name].replace(self.reference.encode(), home.encode()) + b"\n# old\n"
            os.makedirs(os.path.dirname(os.path.join(local, name)), exist_ok=True)
            with open(os.path.join(local, name), "wb") as f:
                f.write(old[name])
        return old

    def observe(self, home, start=True):
        """What the user has: the tree, what starts through the link, the files under share, the leftovers."""
        local = os.path.join(home, ".local")
        link = os.path.join(local, "bin/olvo-nuvik")
        seen = {"home": home, "tree": tree_listing(self.tree_of(home)), "started": "",
                "link": os.readlink(link) if os.path.islink(link) else None,
                "files": {name: read_bytes(os.path.join(local, name)) for name in SHARE_FILES},
                "left": sorted(os.path.relpath(os.path.join(folder, n), local)
                               for folder, dirs, files in os.walk(local) for n in dirs + files if n.startswith(".")),
                "old aside": [tree_listing(os.path.join(local, "lib", n, "old")) for n in os.listdir(
                    os.path.join(local, "lib")) if os.path.isdir(os.path.join(local, "lib", n, "old"))]}
        if start and seen["tree"] is not None:
            started = subprocess.run([os.path.join(local, "bin/olvo-nuvik")], env=self.environment(home),
                                     capture_output=True, text=True, timeout=60)
            seen["started"] = started.stderr
        return seen

    def cut_run(self, case):
        """The update ended at the case's step, then for a SIGKILL the next run (with a damaged payload)."""
        mode, number, _, sig = case
        home = os.path.join(self.temp.name, f"{mode.replace(' ', '-')}-{number}-{sig.name}")
        os.makedirs(home)
        try:
            old_files = self.old_install(home)
            cut = self.run_installer(home, extra=NO_EXCHANGE if mode == "two renames" else {}, stop=(number, sig))
            with open(os.path.join(home, ".step-count"), encoding="utf-8") as f:
                reached = int(f.read())
            os.remove(os.path.join(home, ".step-count"))
            seen = {"old files": old_files, "cut": cut, "reached": reached, "after cut": self.observe(home)}
            if sig == signal.SIGKILL:
                seen["next"] = self.run_installer(home, installer=self.damaged)
                # The tree is compared whole; the program started from it already.
                seen["after next"] = self.observe(home, start=False)
            return seen
        finally:
            shutil.rmtree(home, ignore_errors=True)

    def assert_whole_program(self, seen, old_files, started=True):
        """The old install or the new one at the install path, whole and starting; each file under share either."""
        self.assertIsNotNone(seen["tree"], "nothing at the install path")
        self.assertIn(seen["tree"], [self.new_tree, self.old_tree], "the tree at the install path is not whole")
        if started:
            self.assertIn("Olvo Nuvik: cannot open the display", seen["started"], "the program does not start")
        for name, content in seen["files"].items():
            new = self.new_files[name].replace(self.reference.encode(), seen["home"].encode())
            self.assertIn(content, [new, old_files[name]], name)

    def test_an_install_ended_at_any_step_leaves_one_whole_program(self):
        cases = self.cases()
        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            results = list(pool.map(self.cut_run, cases))
        for (mode, number, command, sig), seen in zip(cases, results):
            with self.subTest(mode=mode, step=number, command=command, signal=sig.name):
                cut, after = seen["cut"], seen["after cut"]
                self.assertGreaterEqual(seen["reached"], number, cut.stderr[-3000:])
                if sig == signal.SIGKILL:
                    self.assertEqual(cut.returncode, -signal.SIGKILL)
                if mode == "two renames" and sig == signal.SIGKILL and after["tree"] is None:
                    # Between the two renames: the old tree waits whole beside the install path.
                    self.assertEqual(after["old aside"], [self.old_tree])
                else:
                    self.assert_whole_program(after, seen["old files"])
                if sig == signal.SIGTERM:
                    self.assertEqual(after["left"], [], "the trap leaves only the install")
                    continue
                # The next run stops at its damaged payload, with what was installed kept or put back.
                self.assertEqual(seen["next"].returncode, 1, seen["next"].stderr)
                self.assertIn("the installer is damaged; nothing was changed", seen["next"].stderr)
                following = seen["after next"]
                self.assert_whole_program(following, seen["old files"], started=False)
                self.assertEqual(following["tree"], after["tree"] or self.old_tree)
                self.assertEqual(following["link"], "../lib/olvo-nuvik/Olvo Nuvik")
                self.assertEqual(following["left"], [], "the next run clears what the cut one left")
        modes = {mode for mode, _, _, _ in cases}
        self.assertIn("olvo-install-swap", [kind[0] for _, _, kind in self.steps["exchange"]],
                      "the tree is swapped in one step")
        self.assertIn("two renames", modes, "a file system that cannot exchange names has steps of its own")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[5:6], verbosity=2)
