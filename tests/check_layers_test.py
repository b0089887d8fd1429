#!/usr/bin/env python3
"""The layer check on small trees: each case is one include that it must
accept or refuse."""
import pathlib
import subprocess
import sys
import tempfile

CHECK = pathlib.Path(__file__).resolve().parent / "check_layers.py"

# (file, header it includes, accepted)
CASES = [
    ("files/output.cpp", "formats/byte_sink.h", True),
    ("formats/world_file.cpp", "files/input.h", False),
    ("scene/loader.cpp", "files/input.h", True),
    ("scene/loader.cpp", "files/output.h", False),
    ("tools/makeworld.cpp", "files/output.h", True),
    ("tools/makeworld.cpp", "app/platform/signals.h", False),
    ("app/platform/signals.cpp", "files/temporaries.h", True),
    ("files/temporaries.cpp", "app/platform/signals.h", False),
    ("render/frame.cpp", "files/output.h", False),
    ("engine/api.cpp", "render/render.h", True),
    ("engine/api.cpp", "app/platform/keyboard.h", False),
    ("render/frame.cpp", "engine/setup.h", False),
    ("include/viewer/engine.h", "render/render.h", False),
    ("tools/thumbnail.cpp", "include/viewer/engine.h", True),
    ("tools/thumbnail.cpp", "engine/setup.h", False),
    ("web/glue.cpp", "app/startup.h", False),
    ("bench/bench_fill.cpp", "app/startup.h", False),
    ("bench/bench_fill.cpp", "app/harness.h", True),
    ("bench/bench_fill.cpp", "engine/setup.h", True),
]


def main():
    failures = 0
    for source, header, accepted in CASES:
        with tempfile.TemporaryDirectory() as root:
            root = pathlib.Path(root)
            for path in (source, header):
                (root / path).parent.mkdir(parents=True, exist_ok=True)
            (root / header).write_text("#pragma once\n")
            (root / source).write_text(f'#include "{header}"\n')
            result = subprocess.run([sys.executable, str(CHECK), str(root)], capture_output=True, text=True)
            if (result.returncode == 0) != accepted:
                failures += 1
                verdict = "refused" if accepted else "accepted"
                print(f"{source} including {header}: {verdict}\n{result.stdout}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
