#!/usr/bin/env python3
"""Checks that every CMake variable the documentation and the resource scripts name is set.

    CheckCMakeNames.py SOURCE_DIR

A README (any .md file) or a resource script (.rc) names a variable as `${NAME}` (what a
CMakeLists.txt passes on) or as `-DNAME=...` (an option given to cmake). Each such name must be set
by a CMakeLists.txt or a cmake/*.cmake file: `set(NAME ...)`, `option(NAME ...)` or
`cmake_dependent_option(NAME ...)`. Names CMake itself defines (CMAKE_*, PROJECT_*) are not
checked. Folders whose name begins with "build" or "." (build trees, tool state) and "broken-"
(input broken on purpose for the checks' own tests) are not read.

Prints each name set nowhere as file:line and exits 1 when there is one.
"""
import os
import re
import sys

NAMED = re.compile(r"\$\{([A-Za-z_][A-Za-z0-9_]*)\}|(?<![A-Za-z0-9_])-D([A-Za-z_][A-Za-z0-9_]*)=")
SET = re.compile(r"\b(?:set|option|cmake_dependent_option)\(\s*([A-Za-z_][A-Za-z0-9_]*)\b")
BUILTIN = ("CMAKE_", "PROJECT_")


def files(root):
    for here, dirs, names in os.walk(root):
        dirs[:] = sorted(d for d in dirs if not d.startswith((".", "build", "broken-")))
        for name in sorted(names):
            yield os.path.join(here, name), name


def main(args):
    if len(args) != 1 or not os.path.isdir(args[0]):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    root = args[0]
    set_names, named = set(), []
    for path, name in files(root):
        if name == "CMakeLists.txt" or name.endswith(".cmake"):
            with open(path, encoding="utf-8", errors="replace") as f:
                set_names.update(SET.findall(f.read()))
        elif name.endswith((".md", ".rc")):
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    for match in NAMED.finditer(line):
                        named.append((os.path.relpath(path, root), number, match.group(1) or match.group(2)))
    found = [f"{path}:{number}: {variable} is set by no CMake file"
             for path, number, variable in named if not variable.startswith(BUILTIN) and variable not in set_names]
    for line in found:
        print(line)
    if found:
        sys.stdout.flush()
        print(f"{len(found)} CMake name(s) set nowhere", file=sys.stderr)
        return 1
    print(f"the {len(named)} CMake names of the documentation and resource scripts are set")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
