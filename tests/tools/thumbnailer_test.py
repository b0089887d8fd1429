#!/usr/bin/env python3
"""The thumbnailer as a file manager runs it: installed into a scratch
prefix, its .thumbnailer file parsed, and its Exec line run with %s, %i or
%u and %o filled in, with an empty environment (no display, no HOME, no
PATH, no TMPDIR), on fixture models written here. A good model gives a PNG
of the asked size on its longer side, 4:3, its background transparent; a
broken one leaves no file.

Usage: thumbnailer_test.py BUILD_DIR
"""
import os
import pathlib
import re
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import urllib.parse
import zlib

failures = 0


def check(what, ok, detail=""):
    global failures
    if not ok:
        failures += 1
    print(("ok   " if ok else "FAIL ") + what + ("" if ok else f": {detail}"))


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def write_png(path, width, height, rgb):
    """An RGB PNG of rows of (r, g, b) tuples."""
    raw = b"".join(b"\0" + bytes(c for pixel in row for c in pixel) for row in rgb)
    path.write_bytes(b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                     + png_chunk(b"IDAT", zlib.compress(raw)) + png_chunk(b"IEND", b""))


def read_png(path):
    """(width, height, colour type, rows of RGBA bytes) of an 8-bit RGBA PNG."""
    data = path.read_bytes()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    at, idat, header = 8, b"", None
    while at < len(data):
        (length,) = struct.unpack(">I", data[at:at + 4])
        kind, body = data[at + 4:at + 8], data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    width, height, depth, colour = header[0], header[1], header[2], header[3]
    if depth != 8 or colour != 6:
        return width, height, colour, []
    raw, stride, rows, previous = zlib.decompress(idat), width * 4, [], bytearray(width * 4)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            a = line[x - 4] if x >= 4 else 0
            b = previous[x]
            c = previous[x - 4] if x >= 4 else 0
            if kind == 1:
                line[x] = (line[x] + a) & 255
            elif kind == 2:
                line[x] = (line[x] + b) & 255
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        previous = line
    return width, height, colour, rows


def cube_obj(material_lines):
    corners = [(x, y, z) for x in (-1, 1) for y in (-1, 1) for z in (-1, 1)]
    faces = [(1, 2, 4, 3), (5, 7, 8, 6), (1, 5, 6, 2), (3, 4, 8, 7), (1, 3, 7, 5), (2, 6, 8, 4)]
    text = "".join(material_lines)
    text += "".join(f"v {x} {y} {z}\n" for x, y, z in corners)
    text += "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
    text += "".join("f " + " ".join(f"{v}/{t + 1}" for t, v in enumerate(face)) + "\n" for face in faces)
    return text


def main():
    build = pathlib.Path(sys.argv[1])
    work = pathlib.Path(tempfile.mkdtemp(prefix="thumbnailer-test-"))
    prefix = work / "prefix"
    install = subprocess.run(["cmake", "--install", str(build), "--prefix", str(prefix)], capture_output=True, text=True)
    check("install", install.returncode == 0, install.stderr)

    entry_file = prefix / "share/thumbnailers/viewer.thumbnailer"
    check("share/thumbnailers/viewer.thumbnailer installed", entry_file.is_file())
    entry, section = {}, None
    for line in entry_file.read_text().splitlines():
        if line.startswith("["):
            section = line.strip()
        elif "=" in line and section == "[Thumbnailer Entry]":
            key, value = line.split("=", 1)
            entry[key.strip()] = value.strip()
    try_exec = entry.get("TryExec", "")
    check("TryExec is the installed thumbnailer", try_exec == str(prefix / "bin/viewer-thumbnailer")
          and os.access(try_exec, os.X_OK), try_exec)
    words = shlex.split(entry.get("Exec", ""))
    check("Exec runs it with %s, an input and %o", bool(words) and words[0] == try_exec and "%s" in words
          and "%o" in words and ("%i" in words or "%u" in words), entry.get("Exec"))
    types = entry.get("MimeType", "").rstrip(";").split(";")
    for wanted in ["model/gltf-binary", "model/gltf+json", "model/obj", "model/stl", "model/vnd.collada+xml"]:
        check(f"MimeType lists {wanted}", wanted in types, entry.get("MimeType"))

    man = prefix / "share/man/man1/viewer-thumbnailer.1"
    helped = subprocess.run([try_exec, "--help"], capture_output=True, text=True).stdout
    options = sorted(set(re.findall(r"--[a-z][a-z-]*", helped)))
    text = man.read_text() if man.is_file() else ""
    missing = [o for o in options if o.replace("-", "\\-") not in text]
    check("the man page is installed and lists every option", man.is_file() and options and not missing,
          f"{man}: {missing}")

    # The types older MIME databases lack, so that .dae files are recognised.
    mime = prefix / "share/mime"
    check("share/mime/packages/viewer-models.xml installed", (mime / "packages/viewer-models.xml").is_file())
    if shutil.which("update-mime-database"):
        subprocess.run(["update-mime-database", str(mime)], capture_output=True)
        globs = (mime / "globs2").read_text() if (mime / "globs2").is_file() else ""
        check("the database maps *.dae to model/vnd.collada+xml", "model/vnd.collada+xml:*.dae" in globs, globs)
    else:
        print("skip the MIME database: no update-mime-database (shared-mime-info)")

    def run(model, out, size):
        """The Exec line as a file manager runs it: no environment at all."""
        fields = {"%s": str(size), "%i": str(model), "%u": pathlib.Path(model).as_uri(), "%o": str(out), "%%": "%"}
        argv = [fields.get(w, w) for w in words]
        return subprocess.run(argv, env={}, cwd="/", stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              timeout=120)

    # A cube in a material's colour, and one with a picture of red and blue
    # squares (the palette step runs img2bitmap, in the empty environment).
    models = work / "models with spaces"
    models.mkdir()
    (models / "plain.mtl").write_text("newmtl green\nKd 0.1 0.8 0.1\n")
    (models / "plain.obj").write_text(cube_obj(["mtllib plain.mtl\n", "usemtl green\n"]))
    checker = [[(255, 0, 0) if (x // 8 + y // 8) % 2 else (0, 0, 255) for x in range(32)] for y in range(32)]
    write_png(models / "checker.png", 32, 32, checker)
    (models / "textured.mtl").write_text("newmtl checker\nKd 1 1 1\nmap_Kd checker.png\n")
    (models / "textured.obj").write_text(cube_obj(["mtllib textured.mtl\n", "usemtl checker\n"]))

    outputs = work / "out"
    outputs.mkdir()
    for name, size in [("plain.obj", 128), ("plain.obj", 256), ("plain.obj", 100), ("textured.obj", 512)]:
        out = outputs / f"{name}-{size}.png"
        result = run(models / name, out, size)
        what = f"{name} at {size}"
        check(f"{what}: status 0", result.returncode == 0, result.stderr)
        if not out.is_file():
            check(f"{what}: PNG written", False, "no file")
            continue
        width, height, colour, rows = read_png(out)
        check(f"{what}: {size} wide, 4:3", (width, height) == (size, round(size * 3 / 4)), f"{width}x{height}")
        check(f"{what}: RGBA", colour == 6 and len(rows) == height, f"colour type {colour}")
        if not rows:
            continue
        alpha = lambda x, y: rows[y][4 * x + 3]
        check(f"{what}: corners transparent", all(alpha(x, y) == 0 for x in (0, width - 1) for y in (0, height - 1)))
        check(f"{what}: the model opaque in the middle", alpha(width // 2, height // 2) == 255)
        pixels = [tuple(row[i:i + 4]) for row in rows for i in range(0, len(row), 4) if row[i + 3] == 255]
        if name == "plain.obj":
            greens = sum(1 for r, g, b, _ in pixels if g > r and g > b)
            check(f"{what}: the material's green", pixels and greens >= 0.95 * len(pixels), f"{greens}/{len(pixels)}")
        else:
            reds = sum(1 for r, g, b, _ in pixels if r > 2 * b and r > 2 * g)
            blues = sum(1 for r, g, b, _ in pixels if b > 2 * r and b > 2 * g)
            check(f"{what}: the picture's red and blue squares", reds > 100 and blues > 100, f"{reds} {blues}")
    check("no other files beside the thumbnails", sorted(p.name for p in outputs.iterdir()) == sorted(
        ["plain.obj-128.png", "plain.obj-256.png", "plain.obj-100.png", "textured.obj-512.png"]),
        sorted(p.name for p in outputs.iterdir()))

    # A sandbox without a writable temporary folder: no palette step, so the
    # model is shown in its shades without its picture, and still no stray file.
    out = outputs / "sandboxed.png"
    argv = [{"%s": "128", "%i": str(models / "textured.obj"), "%o": str(out)}.get(w, w) for w in words]
    result = subprocess.run(argv, env={"TMPDIR": str(work / "missing")}, cwd="/", stdin=subprocess.DEVNULL,
                            capture_output=True, text=True)
    check("without a scratch folder the model still shows", result.returncode == 0 and out.is_file()
          and "shown without its pictures" in result.stderr, result.stderr)
    out.unlink(missing_ok=True)

    # The input as a file: URI (%u), its space escaped.
    out = outputs / "uri.png"
    uri_words = ["%u" if w == "%i" else w for w in words]
    argv = [{"%s": "64", "%u": (models / "plain.obj").as_uri(), "%o": str(out)}.get(w, w) for w in uri_words]
    result = subprocess.run(argv, env={}, cwd="/", stdin=subprocess.DEVNULL, capture_output=True, text=True)
    check("a file: URI names the model", result.returncode == 0 and out.is_file(), result.stderr)

    # Broken models: a non-zero status, one line, and no output at all.
    broken = work / "broken"
    broken.mkdir()
    (broken / "empty.stl").write_bytes(b"")
    (broken / "garbage.glb").write_bytes(b"glTF" + bytes(range(256)) * 4)
    (broken / "nothing.obj").write_text("# no vertices, no faces\n")
    (broken / "folder.obj").mkdir()
    for name in ["empty.stl", "garbage.glb", "nothing.obj", "folder.obj", "missing.dae"]:
        out = outputs / "broken.png"
        result = run(broken / name, out, 128)
        check(f"{name}: non-zero status", result.returncode != 0, str(result.returncode))
        check(f"{name}: one line naming the thumbnailer", result.stderr.startswith("viewer-thumbnailer: ")
              and result.stderr.count("\n") == 1, result.stderr)
        check(f"{name}: no output", sorted(p.name for p in outputs.iterdir()).count("broken.png") == 0
              and not any(p.name.startswith(".broken") for p in outputs.iterdir()))

    # The time bound: assimp's model that allocates without end (assimp-testmodels)
    # is stopped after the second given (or, on a machine with little memory,
    # by the memory bound even sooner).
    endless = pathlib.Path("/usr/share/assimp/models/invalid/OutOfMemory.off")
    if endless.is_file():
        out = outputs / "endless.png"
        start = time.monotonic()
        result = subprocess.run([try_exec, "--timeout", "1", str(endless), str(out)], env={}, cwd="/",
                                stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=120)
        took = time.monotonic() - start
        check("the time bound ends the run", result.returncode != 0 and took < 3.5
              and ("took longer than 1 s" in result.stderr or "too large or malformed" in result.stderr),
              f"status {result.returncode} after {took:.1f} s: {result.stderr}")
        check("the time bound leaves no output", sorted(p.name for p in outputs.iterdir()).count("endless.png") == 0
              and not any(p.name.startswith(".endless") for p in outputs.iterdir()))
    else:
        print("skip the time bound: no assimp-testmodels")

    subprocess.run(["rm", "-rf", str(work)])
    print(f"{failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
