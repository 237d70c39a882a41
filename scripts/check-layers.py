#!/usr/bin/env python3
"""Checks that the modules depend on each other only as the layer plan allows.

Every #include of our C++ files and every library of our targets' link lines
(target_link_libraries and the LIBS of olvo_module_tests / olvo_bench) is
checked against MODULES below. An include is traced to the header it names
through the include folders the CMake files declare, so it is judged by where
the header lives, not by how its path is spelt.

    scripts/check-layers.py [--root DIR]

Prints one "file:line: message" per violation and exits 1 when there is any.
"""
import argparse
import os
import re
import sys

# The layer plan: each module's folder and the modules it builds on directly.
# A module may use what those build on as well, so each row names only the
# nearest layers. Modules that do not exist yet are planned here already.
MODULES = {
    "platform": ("platform", []),
    "tarnic": ("tarnic", ["platform"]),
    "virelle": ("virelle", ["platform"]),
    "devicelink": ("DeviceController", ["tarnic"]),
    "framework/core": ("framework/core", ["tarnic"]),
    "framework/gtk": ("framework/gtk", ["framework/core", "virelle"]),
    "framework/controls": ("framework/controls", ["framework/core", "virelle"]),
    "core": ("core", ["devicelink", "framework/core"]),
    "app": ("app", ["core", "framework/controls", "framework/gtk"]),
    "updater": ("updater", ["framework/controls", "framework/gtk"]),
    "crashreport": ("crashreport", ["framework/controls", "framework/gtk"]),
    # The simulator, the picture painter and the web stand-in may use anything.
    "tools": ("tools", ["app", "updater", "crashreport"]),
    # The roads suite: the programs of a staged install, run together.
    "e2e": ("e2e", ["tools"]),
}

# Modules that only tests, benchmarks and the demo may use.
TEST_ONLY = {"tools"}

# Narrow exceptions to the plan: (module, part, module it may use, why).
EXCEPTIONS = [
    ("virelle", "tests", "tarnic",
     "the tests check that both libraries keep the same language rows and parse XML side by side"),
    ("framework/controls", "tests", "framework/gtk", "the real-window tests show the controls through the host"),
]

# What a file is, by the first of these folders on its path below its
# module's folder (framework/controls/gui/tests holds tests); anything else
# (include/, src/, a program's own folder) is the module's product code.
PART_FOLDERS = {"tests": "tests", "testing": "testing", "bench": "bench", "demo": "demo"}
PART_NAMES = {
    "src": "product code",
    "testing": "test helper library",
    "tests": "tests",
    "bench": "benchmarks",
    "demo": "demo",
}
# Which parts of a module (its own, or one it may use) each part may use.
# Test helpers of a lower module are open to the tests above it.
USABLE_PARTS = {
    "src": {"src"},
    "testing": {"src", "testing"},
    "tests": {"src", "testing", "tests"},
    "bench": {"src", "testing", "tests", "bench"},
    "demo": {"src", "demo"},
}
USES_TEST_ONLY = {"tests", "bench", "demo"}

SOURCE_EXTENSIONS = (".h", ".hh", ".hpp", ".inl", ".ipp", ".c", ".cc", ".cpp", ".cxx")
HEADER_EXTENSIONS = (".h", ".hh", ".hpp", ".inl", ".ipp")
INCLUDE_RE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')

# The project's CMake helpers that make a target: its part, and their keywords.
HELPERS = {
    "olvo_module_tests": ("tests", {"LABEL", "LIBS", "SOURCES", "EXTRA_LABELS"}),
    "olvo_bench": ("bench", {"SOURCES", "LIBS"}),
}
TARGET_KEYWORDS = {
    "STATIC", "SHARED", "MODULE", "OBJECT", "INTERFACE", "EXCLUDE_FROM_ALL", "WIN32", "MACOSX_BUNDLE",
}
LINK_KEYWORDS = {
    "PUBLIC", "PRIVATE", "INTERFACE", "LINK_PUBLIC", "LINK_PRIVATE", "LINK_INTERFACE_LIBRARIES",
    "debug", "optimized", "general",
}
INCLUDE_DIR_KEYWORDS = {"SYSTEM", "AFTER", "BEFORE", "PUBLIC", "PRIVATE", "INTERFACE"}


def closure(table):
    """Every module each module may use, and a list of faults of the table itself."""
    faults = []
    for name, (_, uses) in table.items():
        for used in uses:
            if used not in table:
                faults.append(f"module {name} builds on {used}, which the table does not list")
    reach = {}

    def visit(name, path):
        if name in reach:
            return reach[name]
        if name in path:
            faults.append("the table has a cycle: " + " -> ".join(path + [name]))
            return set()
        result = set()
        for used in table.get(name, ("", []))[1]:
            if used in table:
                result |= {used} | visit(used, path + [name])
        reach[name] = result
        return result

    for name in table:
        visit(name, [])
    return reach, faults


class Tree:
    """Where each file of the checked tree belongs."""

    def __init__(self, root, table):
        self.root = root
        # Longest folder first, so framework/gtk wins over a module at framework/.
        self.folders = sorted(((folder, name) for name, (folder, _) in table.items()),
                              key=lambda entry: -len(entry[0]))

    def rel(self, path):
        return os.path.relpath(path, self.root).replace(os.sep, "/")

    def locate(self, path):
        """(module, part, path below the module folder) of a file, or None outside every module."""
        rel = self.rel(path)
        for folder, name in self.folders:
            if rel.startswith(folder + "/"):
                below = rel[len(folder) + 1:]
                part = next((PART_FOLDERS[d] for d in below.split("/")[:-1] if d in PART_FOLDERS), "src")
                return name, part, below
        return None

    def is_private_header(self, path):
        """Headers of src/ and of internal/ folders are the module's own business."""
        where = self.locate(path)
        if not where:
            return False
        parts = where[2].split("/")
        return "internal" in parts[:-1] or (where[1] == "src" and parts[0] == "src")

    def is_public_header(self, path):
        where = self.locate(path)
        if not where or not path.endswith(HEADER_EXTENSIONS) or self.is_private_header(path):
            return False
        return "include" in where[2].split("/")[:-1]


# --- CMake -----------------------------------------------------------------

def cmake_commands(text):
    """Yields (command name, line, [(argument, line)]) for each command call of a CMake file."""
    i, n, line = 0, len(text), 1
    command_re = re.compile(r"([A-Za-z_][A-Za-z0-9_]*)[ \t]*\(")
    while i < n:
        c = text[i]
        if c == "\n":
            line += 1
            i += 1
        elif c == "#":
            i = skip_comment(text, i)
        elif c.isalpha() or c == "_":
            match = command_re.match(text, i)
            if not match:
                while i < n and text[i] not in "\n#":
                    i += 1
                continue
            name, start = match.group(1).lower(), line
            i = match.end()
            args, depth, current, current_line = [], 1, None, line
            while i < n and depth:
                c = text[i]
                if c == '"':
                    j = i + 1
                    value = []
                    while j < n and text[j] != '"':
                        if text[j] == "\\" and j + 1 < n:
                            value.append(text[j:j + 2])
                            j += 2
                            continue
                        value.append(text[j])
                        j += 1
                    token = "".join(value)
                    args.append((token, line))
                    line += token.count("\n")
                    i = j + 1
                    continue
                if c in " \t\r\n()#":
                    if current is not None:
                        args.append((current, current_line))
                        current = None
                    if c == "\n":
                        line += 1
                    elif c == "(":
                        depth += 1
                    elif c == ")":
                        depth -= 1
                    elif c == "#":
                        i = skip_comment(text, i)
                        continue
                    i += 1
                    continue
                if current is None:
                    current, current_line = "", line
                current += c
                i += 1
            yield name, start, args
        else:
            i += 1


def skip_comment(text, i):
    """Index just past a comment starting at text[i] == '#' (line or bracket comment)."""
    bracket = re.match(r"#\[(=*)\[", text[i:i + 64])
    if bracket:
        end = text.find("]" + bracket.group(1) + "]", i)
        return len(text) if end < 0 else end + len(bracket.group(1)) + 2
    end = text.find("\n", i)
    return len(text) if end < 0 else end


class Project:
    """Targets, include folders and link lines declared by the CMake files of the modules."""

    def __init__(self, tree):
        self.tree = tree
        self.targets = {}        # name -> (module, part)
        self.aliases = {}        # alias -> name
        self.include_roots = []  # absolute folders
        self.links = []          # (cmake file, line, user target, used target)

    def read(self, path):
        folder = os.path.dirname(path)
        variables = {"CMAKE_CURRENT_SOURCE_DIR": folder, "CMAKE_CURRENT_LIST_DIR": folder,
                     "CMAKE_SOURCE_DIR": self.tree.root, "PROJECT_SOURCE_DIR": self.tree.root}

        def expand(value):
            for _ in range(8):
                new = re.sub(r"\$\{([A-Za-z0-9_]+)\}", lambda m: variables.get(m.group(1), m.group(0)), value)
                if new == value:
                    break
                value = new
            return value

        def words(args):
            return [(piece, line) for arg, line in args for piece in expand(arg).split(";") if piece]

        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        for name, line, raw in cmake_commands(text):
            args = words(raw)
            if not args:
                continue
            first = args[0][0]
            if name == "set":
                variables[first] = ";".join(a for a, _ in args[1:] if a != "PARENT_SCOPE")
            elif name == "file" and first in ("GLOB", "GLOB_RECURSE") and len(args) > 1:
                patterns = [a for a, _ in args[2:] if a not in ("CONFIGURE_DEPENDS", "LIST_DIRECTORIES")]
                variables[args[1][0]] = ";".join(patterns)
            elif name in ("add_library", "add_executable"):
                rest = [a for a, _ in args[1:]]
                if "IMPORTED" in rest:
                    continue
                if "ALIAS" in rest and rest.index("ALIAS") + 1 < len(rest):
                    self.aliases[first] = rest[rest.index("ALIAS") + 1]
                    continue
                sources = [a for a in rest if a not in TARGET_KEYWORDS]
                self.define(first, path, self.part_of(folder, sources))
            elif name in HELPERS:
                part, keywords = HELPERS[name]
                self.define(first, path, part)
                self.include_roots.append(os.path.join(folder, "tests"))
                section = None
                for arg, arg_line in args[1:]:
                    if arg in keywords:
                        section = arg
                    elif section == "LIBS":
                        self.links.append((path, arg_line, first, arg))
            elif name == "target_link_libraries":
                for arg, arg_line in args[1:]:
                    if arg not in LINK_KEYWORDS:
                        self.links.append((path, arg_line, first, arg))
            elif name == "target_include_directories":
                for arg, _ in args[1:]:
                    if arg not in INCLUDE_DIR_KEYWORDS and not arg.startswith("$<"):
                        self.include_roots.append(os.path.normpath(os.path.join(folder, arg)))

    def define(self, target, cmake_file, part):
        where = self.tree.locate(cmake_file)
        if where:
            self.targets[target] = (where[0], part)

    def part_of(self, folder, sources):
        """The part a target belongs to: that of its first source inside a module."""
        for source in sources:
            if source.startswith("$<"):
                continue
            where = self.tree.locate(os.path.normpath(os.path.join(folder, source)))
            if where:
                return where[1]
        # A target without sources of its own (an interface library) is product code.
        return "src"

    def lookup(self, target):
        return self.targets.get(self.aliases.get(target, target))


# --- The check -------------------------------------------------------------

class Checker:
    def __init__(self, root, table=MODULES, test_only=TEST_ONLY, exceptions=EXCEPTIONS):
        self.root = os.path.abspath(root)
        self.tree = Tree(self.root, table)
        self.reach, self.faults = closure(table)
        self.test_only = test_only
        self.exceptions = {(module, part, used) for module, part, used, _ in exceptions}
        self.folders = [os.path.join(self.root, folder) for folder, _ in table.values()]
        self.violations = []

    def report(self, path, line, message):
        self.violations.append(f"{self.tree.rel(path)}:{line}: {message}")

    def files(self):
        for folder in self.folders:
            for current, dirs, names in os.walk(folder):
                dirs[:] = sorted(d for d in dirs if not d.startswith("."))
                # A module folder nested in another (framework/gtk in a module at
                # framework/) is walked as its own module.
                dirs[:] = [d for d in dirs if os.path.join(current, d) not in self.folders]
                for name in sorted(names):
                    yield os.path.join(current, name)

    def run(self):
        for fault in self.faults:
            self.violations.append(f"{os.path.relpath(__file__, self.root)}: {fault}")
        project = Project(self.tree)
        all_files = list(self.files())
        for path in all_files:
            if os.path.basename(path) == "CMakeLists.txt" or path.endswith(".cmake"):
                project.read(path)
        self.project = project
        self.roots = []
        for root in dict.fromkeys(project.include_roots):
            where = self.tree.locate(os.path.join(root, "x"))
            self.roots.append((root, where[0] if where else None))
        for cmake_file, line, user, used in project.links:
            self.check_link(cmake_file, line, user, used)
        for path in all_files:
            if path.endswith(SOURCE_EXTENSIONS):
                self.check_includes(path)
        return self.violations

    def describe(self, module, part):
        return module if part == "src" else f"{module} {PART_NAMES[part]}"

    def rule_broken(self, user, part, used, used_part):
        """Why `part` of module `user` may not use `used_part` of module `used`, or None."""
        if used != user:
            if used in self.test_only:
                if part not in USES_TEST_ONLY and user not in self.test_only:
                    return f"only tests, benchmarks and the demo may use {used}"
            elif used not in self.reach.get(user, set()) and (user, part, used) not in self.exceptions:
                return f"{user} may not use {used}"
        if used_part not in USABLE_PARTS[part]:
            return f"{PART_NAMES[part]} may not use the {PART_NAMES[used_part]} of {used}"
        return None

    def check_link(self, cmake_file, line, user, used):
        user_where = self.project.lookup(user)
        used_where = self.project.lookup(used)
        if not user_where or not used_where:
            return  # a package's target, or one outside the modules
        why = self.rule_broken(user_where[0], user_where[1], used_where[0], used_where[1])
        if why:
            self.report(cmake_file, line, f"{user} ({self.describe(*user_where)}) links {used} "
                        f"({self.describe(*used_where)}): {why}")

    def resolve(self, path, quoted, name, module):
        if quoted:
            candidate = os.path.normpath(os.path.join(os.path.dirname(path), name))
            if os.path.isfile(candidate):
                return candidate
        # The module's own include folders first: several test folders may
        # hold a header of the same name.
        own = [root for root, owner in self.roots if owner == module]
        for root in own + [root for root, owner in self.roots if owner != module]:
            candidate = os.path.normpath(os.path.join(root, name))
            if os.path.isfile(candidate):
                return candidate
        return None  # a system or package header

    def check_includes(self, path):
        module, part, _ = self.tree.locate(path)
        public = self.tree.is_public_header(path)
        for number, text in enumerate(code_lines(path), 1):
            match = INCLUDE_RE.match(text)
            if not match:
                continue
            quoted, name = match.group(1) == '"', match.group(2)
            header = self.resolve(path, quoted, name, module)
            where = header and self.tree.locate(header)
            if not where:
                continue
            used, used_part, _ = where
            shown = f'"{name}"' if quoted else f"<{name}>"
            if public and self.tree.is_private_header(header):
                self.report(path, number, f"public header includes the private header {shown} "
                            f"({self.tree.rel(header)}); declare what it needs instead")
                continue
            if used != module and self.tree.is_private_header(header):
                self.report(path, number, f"{self.describe(module, part)} includes {shown}, "
                            f"a private header of {used} ({self.tree.rel(header)})")
                continue
            why = self.rule_broken(module, part, used, used_part)
            if why:
                self.report(path, number, f"{self.describe(module, part)} includes {shown} "
                            f"({self.describe(used, used_part)}): {why}")


def code_lines(path):
    """The lines of a C++ file with block comments blanked, so that a commented-out include is not seen."""
    with open(path, encoding="utf-8", errors="replace") as f:
        text = f.read()
    text = re.sub(r"/\*.*?\*/", lambda m: "\n" * m.group(0).count("\n"), text, flags=re.S)
    return text.split("\n")


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."),
                        help="the tree to check (default: this checkout)")
    args = parser.parse_args(argv)
    violations = Checker(args.root).run()
    for violation in violations:
        print(violation)
    if violations:
        print(f"check-layers: {len(violations)} dependencies break the layer plan "
              f"(the table is at the top of {os.path.relpath(os.path.abspath(__file__))})", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
