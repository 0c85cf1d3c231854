#!/usr/bin/env python3
"""Checks two things about the shape of the source tree that no compiler reports.

folders ROOT LIMIT
    Fails when a folder below ROOT holds more than LIMIT files directly: past that a reader no longer finds
    a thing by folder names alone, and the folder wants sub-folders of one concern each.

cycles ROOT FOLDER...
    Fails when the files of FOLDER... (each a path below ROOT, the folder includes are written against)
    include each other in a circle. A header and the .cpp of the same name are one unit: a unit uses
    another when either of its files includes the other's header. A circle of units means neither side can
    be read, changed or tested without the other, which is what a component boundary is meant to prevent.

Exit status 1 names each folder over its limit, or each circle as the units it goes through; 2 is a
call that names a folder that is not there.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def check_folders(root, limit):
    crowded = []
    for folder, _, files in os.walk(root):
        if len(files) > limit:
            crowded.append((os.path.relpath(folder, root), len(files)))
    for folder, count in sorted(crowded):
        print(f"{folder} holds {count} files directly (at most {limit})")
    return 1 if crowded else 0


def units_of(root, folders):
    """Each unit (path below ROOT without its extension) with the units of FOLDERS it includes."""
    files = []
    for folder in folders:
        for here, _, names in os.walk(os.path.join(root, folder)):
            files += [os.path.join(here, n) for n in names if n.endswith((".h", ".cpp"))]
    unit = lambda path: os.path.splitext(os.path.relpath(path, root))[0]
    known = {unit(f) for f in files}
    uses = {u: set() for u in known}
    for path in files:
        with open(path, encoding="utf-8", errors="replace") as f:
            for included in INCLUDE.findall(f.read()):
                target = os.path.splitext(included)[0]
                if target in known and target != unit(path):
                    uses[unit(path)].add(target)
    return uses


def strongly_connected(uses):
    """Tarjan's components of the use graph, iteratively so deep chains need no deep recursion."""
    index, low, on_stack, stack, found = {}, {}, set(), [], []
    counter = 0
    for start in sorted(uses):
        if start in index:
            continue
        work = [(start, iter(sorted(uses[start])))]
        index[start] = low[start] = counter
        counter += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, edges = work[-1]
            advanced = False
            for nxt in edges:
                if nxt not in index:
                    index[nxt] = low[nxt] = counter
                    counter += 1
                    stack.append(nxt)
                    on_stack.add(nxt)
                    work.append((nxt, iter(sorted(uses[nxt]))))
                    advanced = True
                    break
                if nxt in on_stack:
                    low[node] = min(low[node], index[nxt])
            if advanced:
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.append(member)
                    if member == node:
                        break
                if len(component) > 1:
                    found.append(sorted(component))
    return found


def check_cycles(root, folders):
    # A folder that is not there reads no files and would pass whatever the tree holds.
    missing = [f for f in folders if not os.path.isdir(os.path.join(root, f))]
    for folder in missing:
        print(f"{folder} is not a folder below {root}", file=sys.stderr)
    if missing:
        return 2
    circles = strongly_connected(units_of(root, folders))
    for circle in circles:
        print("these include each other in a circle: " + ", ".join(circle))
    return 1 if circles else 0


def main(argv):
    if len(argv) == 4 and argv[1] == "folders":
        return check_folders(argv[2], int(argv[3]))
    if len(argv) >= 4 and argv[1] == "cycles":
        return check_cycles(argv[2], argv[3:])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
