#!/usr/bin/env python3
"""The structure checks of our sources, run by scripts/lint.sh.

A module is a header and its .cc (the path without its extension); a module
uses another when either of its files includes the other's header. Checked:
  - no source file is over 500 lines;
  - no circle of modules;
  - every include runs down the layers: a folder of the programs uses only
    itself and the folders its README.md names.
--graph prints the folders and which folders each one uses, instead.
Usage: scripts/check_modules.py [--graph]
"""
import collections
import os
import re
import subprocess
import sys

MAX_LINES = 500
OURS = re.compile(r"^(bench|common|daytag|host|setup|tests)/")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')

# A folder of the programs names the folders it may use in its README.md,
# on a paragraph that starts "May use:" (backquoted folder names, or
# "nothing of ours"). A folder without one (tests/, bench/) may use any.
PROGRAM_FOLDERS = re.compile(r"^(common|host|daytag|setup)(/|$)")


def Layers(folders):
    layers, problems = {}, []
    for folder in sorted(f for f in folders if PROGRAM_FOLDERS.match(f)):
        try:
            text = open(os.path.join(folder, "README.md"), encoding="utf-8").read()
        except OSError:
            problems.append(f"{folder}/README.md is missing")
            continue
        m = re.search(r"^May use:(.*?)(?:\n\n|\Z)", text, re.M | re.S)
        if not m:
            problems.append(f"{folder}/README.md has no 'May use:' paragraph")
            continue
        layers[folder] = re.findall(r"`([^`]+)`", m.group(1))
    return layers, problems


def Sources():
    out = subprocess.run(["git", "ls-files", "*.cc", "*.h", "*.c"],
                         capture_output=True, text=True, check=True).stdout
    return [p for p in out.split() if OURS.match(p)]


def Module(path):
    return os.path.splitext(path)[0]


def Folder(path):
    return os.path.dirname(path)


def Uses(sources):
    """The modules each module includes, without itself."""
    known = set(sources)
    uses = collections.defaultdict(set)
    for path in sources:
        with open(path, encoding="utf-8") as f:
            for line in f:
                m = INCLUDE.match(line)
                if m and m.group(1) in known and Module(m.group(1)) != Module(path):
                    uses[Module(path)].add(Module(m.group(1)))
    return uses


def Circles(uses):
    """Every set of two or more modules that reach each other (Tarjan)."""
    index, low, stack, on_stack, found = {}, {}, [], set(), []
    counter = [0]

    def Visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on_stack.add(v)
        for w in sorted(uses.get(v, ())):
            if w not in index:
                Visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            part = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                part.append(w)
                if w == v:
                    break
            if len(part) > 1:
                found.append(sorted(part))

    sys.setrecursionlimit(10000)
    for v in sorted(uses):
        if v not in index:
            Visit(v)
    return found


def FolderUses(uses):
    graph = collections.defaultdict(set)
    for module, used in uses.items():
        for other in used:
            if Folder(other) != Folder(module):
                graph[Folder(module)].add(Folder(other))
    return graph


def main():
    os.chdir(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    sources = Sources()
    uses = Uses(sources)
    if sys.argv[1:] == ["--graph"]:
        graph = FolderUses(uses)
        for folder in sorted({Folder(p) for p in sources}):
            print(f"{folder} -> {', '.join(sorted(graph[folder])) or '-'}")
        return 0
    layers, problems = Layers({Folder(p) for p in sources})
    for path in sources:
        with open(path, encoding="utf-8") as f:
            lines = sum(1 for _ in f)
        if lines > MAX_LINES:
            problems.append(f"{path}: {lines} lines, over {MAX_LINES}")
    for part in Circles(uses):
        problems.append("modules in a circle: " + " -> ".join(part))
    for module, used in sorted(uses.items()):
        allowed = layers.get(Folder(module))
        if allowed is None:
            continue
        for other in sorted(used):
            if Folder(other) != Folder(module) and Folder(other) not in allowed:
                problems.append(f"{module} uses {other}: {Folder(module)}/ "
                                f"may not use {Folder(other)}/")
    for problem in problems:
        print(problem, file=sys.stderr)
    if problems:
        print(f"check_modules: {len(problems)} problems", file=sys.stderr)
        return 1
    print(f"check_modules: {len(sources)} files, no problems")
    return 0


if __name__ == "__main__":
    sys.exit(main())
