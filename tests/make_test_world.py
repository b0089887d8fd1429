#!/usr/bin/env python3
"""Writes the small test world used by the end-to-end and golden tests.

A 14-object figure of boxes (body, head, four three-segment limbs), a
gradient texture and a palette. Deterministic: the same bytes every run.
Usage: make_test_world.py DIR
"""
import struct
import sys
from pathlib import Path


def box(sx, sy, sz, color):
    """A closed box centred on the origin, in the object file's axes.

    File words are (-x, -z, y) of the model; in those axes every triangle runs
    counter-clockwise seen from outside (right-handed outward normals).
    """
    # Corners in model axes, then mapped to file axes.
    corners = []
    for i in range(8):
        x = sx if i & 1 else -sx
        y = sy if i & 2 else -sy
        z = sz if i & 4 else -sz
        corners.append((-x, -z, y))
    # Faces by corner indices, each ordered counter-clockwise from outside in
    # file axes (computed below so the order never depends on hand-work).
    faces = [(0, 1, 3, 2), (4, 6, 7, 5), (0, 4, 5, 1), (2, 3, 7, 6), (0, 2, 6, 4), (1, 5, 7, 3)]
    tris = []
    for f in faces:
        a, b, c, d = f
        for t in ((a, b, c), (a, c, d)):
            p = [corners[k] for k in t]
            e1 = [p[1][j] - p[0][j] for j in range(3)]
            e2 = [p[2][j] - p[0][j] for j in range(3)]
            n = (e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0])
            centre = [sum(q[j] for q in p) / 3 for j in range(3)]
            if sum(n[j] * centre[j] for j in range(3)) < 0:
                t = (t[0], t[2], t[1])
            tris.append(t)
    data = b"ZAF\x02\x00" + struct.pack("<i", len(corners))
    for c in corners:
        data += struct.pack("<iii", *(int(v * 65536) for v in c))
    data += struct.pack("<i", len(tris))
    for t in tris:
        data += struct.pack("<iiiB", *t, color)
    return data


def main():
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    # name, half sizes, position relative to the parent, angles
    parts = [
        ("body.zaf", (30, 45, 18), (0, 0, 0), (0, 20, 0)),
        ("head.zaf", (16, 16, 16), (0, 70, 0), (0, 0, 0)),
    ]
    limbs = [((-42, 35, 0), 64), ((42, 35, 0), 64), ((-18, -50, 0), 0), ((18, -50, 0), 0)]
    for k, (pos, angle) in enumerate(limbs):
        for s in range(3):
            name = f"limb{k}{s}.zaf"
            p = pos if s == 0 else (0, -32, 0)
            parts.append((name, (9, 14, 9), p, (angle if s == 0 else 16, 0, 0)))
    lines = ["camera = 120.0 40 -420 0 0 0 7", f"objects = {len(parts)}"]
    for i, (name, size, pos, ang) in enumerate(parts):
        (out / name).write_bytes(box(*size, color=16 + i))
        lines.append(f"{name} = {pos[0]} {pos[1]} {pos[2]} {ang[0]} {ang[1]} {ang[2]}")
    (out / "world.wdb").write_text("\n".join(lines) + "\n")
    tex = bytearray(64000)
    for y in range(200):
        for x in range(320):
            tex[y * 320 + x] = 16 + ((x // 8 + y // 8) % 2) * 64 + (x * 63 // 320)
    (out / "bitmap.raw").write_bytes(bytes(tex))
    pal = bytearray(768)
    for i in range(256):
        pal[3 * i:3 * i + 3] = bytes(((i * 5) % 64, (i * 3) % 64, (63 - i // 4) % 64))
    pal[0:3] = b"\x00\x00\x00"
    pal[9:12] = b"\x00\x3f\x3f"
    pal[45:48] = b"\x3f\x3f\x3f"
    (out / "bitmap.pal").write_bytes(bytes(pal))


if __name__ == "__main__":
    main()
