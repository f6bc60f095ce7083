#!/usr/bin/env python3
"""Fails when files of the launcher library use each other in a circle.

Two graphs are checked. Includes: a file under src/launcher that includes another. Uses: a
source file whose object needs a symbol another source file's object defines (read with nm
from the built archive, so calls through headers declared elsewhere count too). Inline and
template code (weak symbols) belongs to no file and is left out.

Usage: launcher_cycles.py <source root> <libhalvern_launcher.a>
"""

# Circles of use still to be broken, each exactly as found. A circle that grows or a new one
# fails; one that is gone fails too until it is struck from this list.
KNOWN = [
    # The disc swap starts the disc job; the job's end reverts a failed swap.
    ['launcher_model_bios.cpp.o', 'launcher_model_job.cpp.o'],
    # The settings page composes its panels from the registry, which lists the settings panels.
    ['launcher_panels.cpp.o', 'launcher_settings_pages.cpp.o'],
]
import os
import re
import subprocess
import sys
from collections import defaultdict


def circles(nodes, edges):
    """Strongly connected groups of more than one node (Tarjan, iterative)."""
    index, low, on, stack, out, counter = {}, {}, set(), [], [], [0]
    for start in nodes:
        if start in index:
            continue
        work = [(start, iter(sorted(edges[start])))]
        index[start] = low[start] = counter[0]; counter[0] += 1
        stack.append(start); on.add(start)
        while work:
            v, it = work[-1]
            w = next(it, None)
            if w is not None:
                if w not in index:
                    index[w] = low[w] = counter[0]; counter[0] += 1
                    stack.append(w); on.add(w)
                    work.append((w, iter(sorted(edges[w]))))
                elif w in on:
                    low[v] = min(low[v], index[w])
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[v])
            if low[v] == index[v]:
                group = []
                while True:
                    w = stack.pop(); on.discard(w); group.append(w)
                    if w == v:
                        break
                if len(group) > 1:
                    out.append(sorted(group))
    return out


def include_graph(src):
    base = os.path.join(src, 'launcher')
    edges = defaultdict(set)
    inc = re.compile(r'^\s*#\s*include\s*"(launcher/[^"]+)"', re.M)
    for dp, _, fn in os.walk(base):
        for f in fn:
            if not f.endswith(('.h', '.cpp')):
                continue
            p = os.path.join(dp, f)
            name = os.path.relpath(p, src)
            edges[name]
            with open(p, encoding='utf-8', errors='replace') as fh:
                for target in inc.findall(fh.read()):
                    edges[name].add(target)
                    edges[target]
    return edges


def use_graph(archive):
    text = subprocess.run(['nm', '-A', '--defined-only', archive], capture_output=True, text=True, check=True).stdout
    owner = {}
    for line in text.splitlines():
        head, _, rest = line.rpartition(':')
        parts = rest.split()
        if len(parts) == 3 and parts[1] in 'TDBR':
            owner[parts[2]] = head.rpartition(':')[2]
    text = subprocess.run(['nm', '-A', '--undefined-only', archive], capture_output=True, text=True, check=True).stdout
    edges, why = defaultdict(set), {}
    for line in text.splitlines():
        head, _, rest = line.rpartition(':')
        member = head.rpartition(':')[2]
        edges[member]
        sym = rest.split()[-1] if rest.split() else ''
        target = owner.get(sym)
        if target and target != member:
            edges[member].add(target)
            why.setdefault((member, target), sym)
    for t in set(owner.values()):
        edges[t]
    return edges, why


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    src, archive = os.path.join(sys.argv[1], 'src'), sys.argv[2]
    failed = False
    inc = include_graph(src)
    for group in circles(sorted(inc), inc):
        failed = True
        print('include circle: ' + ' '.join(group))
    uses, why = use_graph(archive)
    found = circles(sorted(uses), uses)
    for group in KNOWN:
        if group not in found:
            failed = True
            print('known circle gone (strike it from KNOWN): ' + ' '.join(group))
    for group in found:
        if group in KNOWN:
            print('known circle: ' + ' '.join(group))
            continue
        failed = True
        print('files use each other: ' + ' '.join(group))
        for a in group:
            for b in sorted(uses[a]):
                if b in group:
                    demangled = subprocess.run(['c++filt', why[(a, b)]], capture_output=True, text=True).stdout.strip()
                    print(f'  {a} -> {b} ({demangled})')
    if not failed:
        print(f'no new circles: {len(inc)} files by include, {len(uses)} objects by use')
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
