#!/usr/bin/env python3
"""Checks that the include graph of the tree stays one way, between its folders and inside them.

    CheckIncludeGraph.py SOURCE_DIR
    CheckIncludeGraph.py --figures SOURCE_DIR [FOLDER ...]

Every #include is read as the compiler finds it (the top of the tree is the one include folder): a
quoted include written relative to its own file ("./...", "../...", or naming a file next to it,
as "ui/AboutBox.h" in a component's folder) is the file it reaches there; an include that leaves the
tree is an offence. Each path from the top ("folder/...") is checked against these rules.
  Never, by top folder:
    platform    knows nothing of the system (interfaces and everything above them);
    interfaces  nothing above it;
    framework   nothing of components, targintf, tools, zan or host;
    components  nothing of targintf, tools or host;
    targintf    nothing of tools or host;
    zan         nothing of interfaces or above (it rests on platform only);
    tools       nothing of components, targintf, zan or host;
    host        nothing of components, targintf or tools;
    sim         nothing of the system at all (test equipment, an independent peer).
  Inside a folder:
    framework   the krvlib floors base < seclist < commands < targdata < expr, controls < charts
                < header: a folder includes only the folders below it;
    framework/base  the floors comext < system < storage < profile < wrappers < config, likewise;
    components  a component never includes another one; its engine/ includes nothing of the
                component outside engine/ but the resource ids of its res/;
    targintf    a family includes only targintf/common (and zircel the second generation
                zircel2); targintf/common includes no family;
    tools       a tool never includes another one;
    zan         a program's folder includes only include/, common/, probe/ and serverlib/.
  Anywhere: a component's ui/ is included only by its own Module.cpp (and by ui/ itself); the one
  declared exception is the job dialog that host/show/JobWindow.cpp compiles in.
  Declared exceptions: host/show -> components/korvan/KorvanWrapper.h (the one header of the flash
  module it needs; its ui/ only as said above), tools/register -> tools/admin, zan/tools ->
  zan/boxserver, zan/mcd <-> zan/zdb.
Every source kind is read: C and C++ sources and headers (.ipp, .inl and .tcc included), the
grammar (.y) and the resource scripts (.rc). A rule on a folder that does not exist yet names nothing. Test programs, benchmarks and fuzzers
(a tests/, bench/ or fuzz/ folder) answer only to the never-rules of platform, zan and sim.

Prints each offending line as file:line and exits 1 when there is one.

--figures prints, for each FOLDER (by default the top of the tree and the rooms the relayout
changes), its rooms (a subfolder, or a file with its header), the floors they stand on, the
includes between them and the circles among them, read from the sources outside tests.
"""
import os
import posixpath
import re
import sys

SYSTEM = ["platform", "interfaces", "framework", "components", "targintf", "tools", "zan", "host"]
NEVER = {
    "platform": SYSTEM[1:],
    "interfaces": SYSTEM[2:],
    "framework": ["components", "targintf", "tools", "zan", "host"],
    "components": ["targintf", "tools", "host"],
    "targintf": ["tools", "host"],
    "zan": ["interfaces", "framework", "components", "targintf", "tools", "host"],
    "tools": ["components", "targintf", "zan", "host"],
    "host": ["components", "targintf", "tools"],
    "sim": SYSTEM,
}
# The folders whose never-rules hold for their tests too.
GUARDED = ("platform", "zan", "sim")
KRVLIB_FLOORS = {"base": 0, "seclist": 1, "commands": 2, "targdata": 3, "expr": 4, "controls": 4,
                 "charts": 5, "header": 6}
BASE_FLOORS = {"comext": 0, "system": 1, "storage": 2, "profile": 3, "wrappers": 4, "config": 5}
FAMILY_KIT = "common"
FAMILY_GENERATIONS = {("zircel", "zircel2")}
ZAN_SHARED = {"include", "common", "probe", "serverlib"}
# (source folder, included folder or the one file included) a folder rule lets pass.
EXCEPTIONS = [("host/show/", "components/korvan/KorvanWrapper.h"), ("tools/register/", "tools/admin/"),
              ("zan/tools/", "zan/boxserver/"), ("zan/mcd/", "zan/zdb/"), ("zan/zdb/", "zan/mcd/")]
# The files of a component's ui/ that a file outside the component may include, by that file.
UI_EXCEPTIONS = {("host/show/JobWindow.cpp", "components/korvan/ui/ExecCmdDlg.h"),
                 ("host/show/JobWindow.cpp", "components/korvan/ui/TestEmptyDlg.h")}
NOT_SHIPPED = {"tests", "bench", "fuzz"}
FIGURE_FOLDERS = [".", "framework", "framework/base", "components/korvan", "components/targintf",
                  "host", "targintf"]
SOURCE_SUFFIXES = (".h", ".hh", ".hpp", ".hxx", ".c", ".cc", ".cpp", ".cxx", ".inc", ".inl", ".ipp", ".tcc",
                   ".y", ".rc")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')
OUTSIDE = "leaves the tree"


def floors_text(floors):
    return " < ".join(", ".join(n for n in floors if floors[n] == f) for f in sorted(set(floors.values())))


def below(floors, source, target, what, included):
    """An offence when room `target` is not on a floor below room `source` (both of table `floors`)."""
    if source in floors and target in floors and source != target and floors[target] >= floors[source]:
        return f"{what}/{source} must not include {included} (floors {floors_text(floors)})"
    return None


def sub(parts, depth):
    """The folder at `depth` of a path, or None when the path has no folder there."""
    return parts[depth] if len(parts) > depth + 1 else None


def offence(source, included, shipped):
    """What is wrong with `source` (a path from the top) including `included`, or None."""
    if included.startswith("../"):
        return OUTSIDE
    src, inc = source.split("/"), included.split("/")
    if len(inc) < 2:
        return None
    top = src[0]
    if top not in GUARDED and not shipped or (source, included) in UI_EXCEPTIONS:
        return None
    # A component's ui/ is checked before the declared exceptions between folders: an exception
    # lets a folder reach a component, never every window of it.
    owner = f"components/{sub(inc, 1)}"
    if shipped and inc[0] == "components" and sub(inc, 2) == "ui" and not source.startswith(owner + "/ui/") and \
            source != owner + "/Module.cpp":
        return f"only {owner}/Module.cpp may include its ui/: {included}"
    if any(source.startswith(a) and included.startswith(b) for a, b in EXCEPTIONS):
        return None
    if inc[0] in NEVER.get(top, ()):
        return f"{top} must not include {included}"
    if not shipped:
        return None
    a, b = sub(src, 1), sub(inc, 1)
    if inc[0] != top or a is None or b is None:
        return None
    if top == "framework":
        if a == b == "base":
            return below(BASE_FLOORS, sub(src, 2), sub(inc, 2), "framework/base", included)
        return below(KRVLIB_FLOORS, a, b, "framework", included)
    if top == "components":
        if a != b:
            return f"components/{a} must not include {included} (a component never includes another)"
        if sub(src, 2) == "engine" and sub(inc, 2) not in ("engine", "res"):
            return f"components/{a}/engine must not include {included} (an engine includes only itself and res/)"
        return None
    if top == "targintf" and a != b and b != FAMILY_KIT and (a, b) not in FAMILY_GENERATIONS:
        if a == FAMILY_KIT:
            return f"targintf/{FAMILY_KIT} must not include a family: {included}"
        return f"targintf/{a} must not include {included} (a family includes only targintf/{FAMILY_KIT})"
    if top == "tools" and a != b:
        return f"tools/{a} must not include {included} (a tool never includes another)"
    if top == "zan" and a != b and b not in ZAN_SHARED:
        return f"zan/{a} must not include {included} (zan's folders share only {', '.join(sorted(ZAN_SHARED))})"
    return None


def sources(root, folder):
    """(path from the top, shipped) of every source file under `folder`, in a stable order."""
    for here, dirs, files in os.walk(os.path.join(root, folder)):
        dirs.sort()
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                rel = os.path.relpath(os.path.join(here, name), root).replace(os.sep, "/")
                yield rel, NOT_SHIPPED.isdisjoint(rel.split("/")[:-1])


def resolve(root, rel, quoted, written):
    """The path from the top of the file an include of `rel` names, as the compiler finds it: a
    quoted include first next to its own file (always so when written "./" or "../"), then from
    the top. A path that leaves the tree starts with "../"."""
    if quoted:
        local = posixpath.normpath(posixpath.join(posixpath.dirname(rel), written))
        if written.startswith(("./", "../")) or os.path.isfile(os.path.join(root, local)):
            return local
    return posixpath.normpath(written)


def includes(root, rel):
    """(line number, path from the top, path as written) of each include of `rel`."""
    with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as source:
        for number, line in enumerate(source, 1):
            match = INCLUDE.match(line)
            if match:
                yield number, resolve(root, rel, match.group(1) == '"', match.group(2)), match.group(2)


def offences(root):
    for top in sorted(SYSTEM + ["sim"]):
        for rel, shipped in sources(root, top):
            for number, included, written in includes(root, rel):
                found = offence(rel, included, shipped)
                if found == OUTSIDE:
                    yield f"{rel}:{number}: an include {OUTSIDE}: {written}"
                elif found:
                    yield f"{rel}:{number}: {found}"


def room(folder, path):
    """The room of `path` in `folder`: its subfolder there, or its file name without the suffix."""
    rest = path if folder == "." else path[len(folder) + 1:] if path.startswith(folder + "/") else None
    if not rest:
        return None
    first = rest.split("/", 1)[0]
    if folder == ".":
        return first if first in SYSTEM + ["sim"] and "/" in rest else None
    return first if "/" in rest else os.path.splitext(first)[0]


def circles(graph):
    """The strongly connected groups of `graph` (Tarjan's algorithm, without recursion)."""
    index, low, stack, on_stack, groups = {}, {}, [], set(), []
    for start in sorted(graph):
        if start in index:
            continue
        work = [(start, iter(sorted(graph[start])))]
        index[start] = low[start] = len(index)
        stack.append(start)
        on_stack.add(start)
        while work:
            node, children = work[-1]
            child = next(children, None)
            if child is None:
                work.pop()
                if work:
                    low[work[-1][0]] = min(low[work[-1][0]], low[node])
                if low[node] == index[node]:
                    group = set()
                    while True:
                        member = stack.pop()
                        on_stack.discard(member)
                        group.add(member)
                        if member == node:
                            break
                    groups.append(group)
            elif child not in index:
                index[child] = low[child] = len(index)
                stack.append(child)
                on_stack.add(child)
                work.append((child, iter(sorted(graph[child]))))
            elif child in on_stack:
                low[node] = min(low[node], index[child])
    return groups


def figures(root, folder):
    graph = {}
    walk = SYSTEM + ["sim"] if folder == "." else [folder]
    for top in walk:
        for rel, shipped in sources(root, top):
            here = room(folder, rel)
            if not shipped or here is None:
                continue
            graph.setdefault(here, set())
            for _, included, _ in includes(root, rel):
                there = room(folder, included)
                if there is not None and there != here:
                    graph.setdefault(there, set())
                    graph[here].add(there)
    groups = circles(graph)
    group_of = {member: i for i, group in enumerate(groups) for member in group}
    floor = {}
    for i, group in enumerate(groups):  # Tarjan emits a group after every group it includes
        floor[i] = 1 + max((floor[group_of[t]] for m in group for t in graph[m] if group_of[t] != i), default=0)
    loops = sorted((sorted(g) for g in groups if len(g) > 1), key=lambda g: (-len(g), g))
    edges = sum(len(targets) for targets in graph.values())
    text = f"{folder}: {len(graph)} rooms on {max(floor.values(), default=0)} floors, {edges} includes between them"
    text += f", {len(loops)} circle(s)" + "".join(
        f"\n  circle of {len(g)}: {' '.join(g[:8])}{' ...' if len(g) > 8 else ''}" for g in loops)
    return text


def main(args):
    show_figures = "--figures" in args
    args = [a for a in args if a != "--figures"]
    if not args or (len(args) != 1 and not show_figures) or any(a.startswith("--") for a in args):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    if not any(os.path.isdir(os.path.join(args[0], top)) for top in SYSTEM + ["sim"]):
        print(f"{args[0]}: no folder of the tree there ({', '.join(SYSTEM)}, sim)", file=sys.stderr)
        return 2
    if show_figures:
        for folder in args[1:] or FIGURE_FOLDERS:
            print(figures(args[0], folder.strip("/") or "."))
        return 0
    found = list(offences(args[0]))
    for line in found:
        print(line)
    if found:
        sys.stdout.flush()  # the count comes after the lines it counts, also in one merged stream
        print(f"{len(found)} include(s) against the folder layering", file=sys.stderr)
        return 1
    print("the folder include graph is one way")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
