#!/usr/bin/env python3
"""Fails when two source files of render/ use each other: one calls a
function or reads a global that the other defines, and the other does the
same back. Reads the symbols of the engine library's members with nm.

Usage: check_calls.py NM LIBRARY SOURCE_ROOT
"""
import collections
import pathlib
import subprocess
import sys


def main():
    nm, library, root = sys.argv[1], sys.argv[2], pathlib.Path(sys.argv[3])
    # Members are named by the sources' base names: keep render/'s.
    ours = {f"{p.name}.o": p.relative_to(root).as_posix() for p in (root / "render").rglob("*.cpp")}
    if len(ours) != len(list((root / "render").rglob("*.cpp"))):
        print("check_calls.py: two sources in render/ share a base name")
        return 1
    out = subprocess.run([nm, "-A", library], capture_output=True, text=True, check=True).stdout
    defined, used = collections.defaultdict(set), collections.defaultdict(set)
    for line in out.splitlines():
        parts = line.split()  # LIBRARY:MEMBER:[VALUE] KIND SYMBOL
        if len(parts) != 3 or parts[0].split(":")[1] not in ours:
            continue
        source, kind, symbol = ours[parts[0].split(":")[1]], parts[1], parts[2]
        if kind == "U":
            used[source].add(symbol)
        elif kind in "TDBR":  # strong definitions; inline copies (W, V) belong to no one file
            defined[symbol].add(source)
    uses = {f: {d for s in symbols for d in defined.get(s, ()) if d != f} for f, symbols in used.items()}
    problems = sorted({tuple(sorted((a, b))) for a in uses for b in uses[a] if a in uses.get(b, ())})
    for a, b in problems:
        print(f"{a} and {b} use each other")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
