#!/usr/bin/env python3
"""Fails when a source file includes a project header its layer may not.

Layers, lowest first; a file may include the headers of its own folder and
the ones listed for its layer (a folder ending in "/" stands for every
header under it). Folders not listed here (tests/, bench/, fuzz/, web/)
may include anything except where INTERNAL says otherwise.

Usage: check_layers.py [ROOT]   (ROOT defaults to the parent of tests/)
"""
import pathlib
import re
import sys

# The first matching prefix is the file's layer.
LAYERS = [
    ("config/", []),
    ("formats/", ["config/switches.h", "formats/"]),
    ("files/", ["config/switches.h", "formats/", "files/"]),
    ("app/platform/", ["config/switches.h", "formats/", "files/", "app/platform/"]),
    ("math/", ["config/switches.h", "formats/", "math/", "app/platform/console.h"]),
    ("scene/", ["config/switches.h", "formats/", "files/input.h", "math/", "scene/", "app/platform/console.h"]),
    ("video/", ["config/switches.h", "formats/", "math/", "video/",
                "app/platform/console.h", "app/platform/display.h", "app/platform/vga.h"]),
    ("render/", ["config/switches.h", "formats/", "math/", "scene/", "video/", "render/"]),
    # The public C header: the engine as programs outside the project use it.
    ("include/", []),
    # Its implementation and the set-up that every caller shares.
    ("engine/", ["config/switches.h", "formats/", "files/", "math/", "scene/", "video/", "render/", "engine/",
                 "include/viewer/engine.h", "app/platform/console.h", "app/platform/cpus.h"]),
    ("app/", ["config/switches.h", "formats/", "files/", "math/", "scene/", "video/", "render/", "engine/",
              "include/viewer/engine.h", "app/"]),
    # The conversion the page builds too: pure codecs and the shade maths only.
    ("tools/convert/", ["formats/object_file.h", "formats/bitmap_format.h", "formats/screen.h",
                        "tools/convert/", "tools/shade.h", "tools/framing.h"]),
    ("tools/", ["config/switches.h", "formats/", "files/", "render/view.h", "include/viewer/engine.h", "tools/"]),
    # The thumbnailer: the tools' importer, and the engine through its front door.
    ("thumbnailer/", ["config/switches.h", "formats/", "files/", "include/viewer/engine.h", "tools/"]),
]

# Headers for the internals of a module (a header, or a folder ending in "/"
# for every header under it): only these folders may include them.
INTERNAL = {
    "render/stages.h": ["render/", "tests/", "bench/"],
    "render/frame_state.h": ["render/", "tests/", "bench/"],
    "render/fast/": ["render/", "tests/", "bench/"],
    "files/output_internal.h": ["files/"],
}

# Folders outside the layers that still keep out of some headers (a
# header, or a folder ending in "/"), with the exceptions they may use: the
# web page and the examples reach the engine through its front door or the
# engine's own headers, never through the viewer application; the
# benchmarks set the engine up through engine/ and read scripts through the
# harness.
KEEP_OUT = {
    "web/": ("app/", []),
    "examples/": ("app/", []),
    "bench/": ("app/", ["app/harness.h"]),
}

# Includes of today's tree that break the rules above, pending the moves
# that remove them. To be removed: delete each entry once its include is
# gone; an entry that no longer matches anything fails the check.
ALLOWED_FOR_NOW = [
]

# The compiler's own build macros are tested only in the switches header;
# every other file uses the names it defines.
COMPILER_SWITCH = re.compile(r"__(SSE\w*|AVX\w*|EMSCRIPTEN|ARM_NEON\w*|aarch64|x86_64|i386)__")
SWITCHES_HEADER = "config/switches.h"

SOURCES = ("*.h", "*.cpp")
SCANNED = ["config", "include", "engine", "formats", "files", "app", "math", "scene", "video", "render", "tools",
           "thumbnailer", "tests", "bench", "fuzz", "web", "examples"]
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def covers(rule, header):
    return header.startswith(rule) if rule.endswith("/") else header == rule


def layer_of(path):
    for prefix, allowed in LAYERS:
        if path.startswith(prefix):
            return prefix, allowed
    return None, None


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
    problems, used = [], set()
    for top in SCANNED:
        for pattern in SOURCES:
            for file in sorted((root / top).rglob(pattern)):
                path = file.relative_to(root).as_posix()
                prefix, allowed = layer_of(path)
                for number, line in enumerate(file.read_text(errors="replace").splitlines(), 1):
                    if path != SWITCHES_HEADER and line.lstrip().startswith("#") and COMPILER_SWITCH.search(line):
                        problems.append(f"{path}:{number}: tests a compiler macro; use the names of {SWITCHES_HEADER}")
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    header = match.group(1)
                    if "/" not in header:  # beside the including file
                        header = (pathlib.PurePosixPath(path).parent / header).as_posix()
                    if not (root / header).exists():
                        continue  # not a project header
                    where = f"{path}:{number}: includes {header}"
                    owners = next((o for rule, o in INTERNAL.items() if covers(rule, header)), None)
                    if owners and not any(path.startswith(o) for o in owners):
                        problems.append(f"{where}, internal to {', '.join(owners)}")
                        continue
                    keep_out = next((k for folder, k in KEEP_OUT.items() if path.startswith(folder)), None)
                    if keep_out and covers(keep_out[0], header) and not any(covers(e, header) for e in keep_out[1]):
                        problems.append(f"{where}, which {path.split('/')[0]}/ may not: use the engine's front door")
                        continue
                    if prefix is None or header.startswith(prefix):
                        continue
                    if any(covers(rule, header) for rule in allowed):
                        continue
                    waiver = next((w for w in ALLOWED_FOR_NOW if path.startswith(w[0]) and header == w[1]), None)
                    if waiver:
                        used.add(waiver)
                        continue
                    problems.append(f"{where}, which the {prefix} layer may not")
    for waiver in ALLOWED_FOR_NOW:
        if waiver not in used:
            problems.append(f"check_layers.py: allow-list entry {waiver} matches nothing now; delete it")
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
