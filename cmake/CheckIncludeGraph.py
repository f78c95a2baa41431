#!/usr/bin/env python3
"""Checks that the folder include graph stays one way.

    CheckIncludeGraph.py SOURCE_DIR

Every #include of a path from the top of the tree ("folder/...") in the sources of a guarded
folder is checked against the folders that folder must not know:
  platform   knows nothing of framework, components, targintf, tools, zan or host;
  zan        nothing of framework, components, targintf, tools or host;
  sim        nothing of the system at all (test equipment, an independent peer).
Prints each offending line as file:line and exits 1 when there is one.
"""
import os
import re
import sys

SYSTEM = ["platform", "interfaces", "framework", "components", "targintf", "tools", "zan", "host"]
FORBIDDEN = {
    "platform": ["framework", "components", "targintf", "tools", "zan", "host"],
    "zan": ["framework", "components", "targintf", "tools", "host"],
    "sim": SYSTEM,
}
SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp", ".inc")
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^">]+)[">]')


def offences(root):
    for area, forbidden in sorted(FORBIDDEN.items()):
        for folder, _, files in os.walk(os.path.join(root, area)):
            for name in sorted(files):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(folder, name)
                with open(path, encoding="utf-8", errors="replace") as source:
                    for number, line in enumerate(source, 1):
                        match = INCLUDE.match(line)
                        if not match:
                            continue
                        top = match.group(1).split("/", 1)[0]
                        if "/" in match.group(1) and top in forbidden:
                            rel = os.path.relpath(path, root)
                            yield f"{rel}:{number}: {area} must not include {match.group(1)}"


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    found = list(offences(sys.argv[1]))
    for line in found:
        print(line)
    if found:
        print(f"{len(found)} include(s) against the folder layering", file=sys.stderr)
        return 1
    print("the folder include graph is one way")
    return 0


if __name__ == "__main__":
    sys.exit(main())
