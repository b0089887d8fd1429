#!/usr/bin/env bash
# End-to-end runs of the viewer binary: start-up transcript, failure paths,
# command line, replay, frame dumps, golden frames and timing output.
# Needs VIEWER (the binary) and MAKE_TEST_WORLD (the test world writer); run
# by CTest.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
: "${VIEWER:?}" "${MAKE_TEST_WORLD:?}"
source "$here/support/checks.sh"

world="$work/world"
"$MAKE_TEST_WORLD" "$world"

# The start-up transcript, byte for byte, and a clean end.
expected="$work/expected.txt"
{
  printf '\nInit3DEngine...done\n'
  printf 'world.wdb world database file opened\n'
  printf 'camera = 120.000000 40.000000 -420.000000 0.000000 0.000000 0.000000 7.000000\n'
  printf 'Number of objects = 14\n'
  while read -r name eq x y z ax ay az; do
    printf '%s = %f %f %f %f %f %f\n' "$name" "$x" "$y" "$z" "$ax" "$ay" "$az"
    printf 'Object %s has 8 verties and 12 polygons\n' "$name"
  done < <(tail -n +3 "$world/world.wdb")
  printf '\nLoadWorldDatabase...done\n'
  printf '\n\nPress any key to continue.\n'
  printf 'fps=inf\n'
} > "$expected"
(cd "$world" && "$VIEWER" --headless < /dev/null > "$work/out.txt" 2> "$work/err.txt")
check "transcript exit status" $?
cmp -s "$expected" "$work/out.txt"
check "transcript text" $?
[ ! -s "$work/err.txt" ]
check "transcript stderr empty" $?

# Missing texture or palette: the message without a line end on standard
# output, the file and the reason on standard error, status 1.
for missing in bitmap.raw bitmap.pal; do
  dir="$work/missing-$missing"
  cp -r "$world" "$dir"
  rm "$dir/$missing"
  (cd "$dir" && "$VIEWER" --headless < /dev/null > "$work/out.txt" 2> "$work/err.txt")
  check "missing $missing exit status" $(($? == 1 ? 0 : 1))
  tail -c 61 "$work/out.txt" | cmp -s - <(printf 'Press any key to continue.\nError loading bitmap for texturing')
  check "missing $missing message" $?
  cmp -s "$work/err.txt" <(printf 'viewer: %s: cannot open: No such file or directory\n' "$missing")
  check "missing $missing reason" $?
done

# A world that cannot be loaded: one line on stderr naming the file.
(cd "$work" && "$VIEWER" --headless < /dev/null > /dev/null 2> "$work/err.txt")
check "missing world exit status" $(($? == 1 ? 0 : 1))
grep -qx 'viewer: world.wdb: cannot open: No such file or directory; use viewer DIR, or makeworld MODEL -o DIR to make one' \
  "$work/err.txt"
check "missing world message" $?

# The world folder as the one positional argument, the same as -C.
"$VIEWER" --headless "$world" < /dev/null > "$work/out.txt" 2> "$work/err.txt"
check "positional folder status" $?
cmp -s "$expected" "$work/out.txt" && [ ! -s "$work/err.txt" ]
check "positional folder runs the world" $?

# Hosts by name: --host headless is --headless, and the window host is the
# default (without a display, both say so the same way).
"$VIEWER" --host headless "$world" < /dev/null > "$work/out.txt" 2> "$work/err.txt"
check "--host headless status" $?
cmp -s "$expected" "$work/out.txt" && [ ! -s "$work/err.txt" ]
check "--host headless runs as --headless" $?
for args in "" "--host sdl"; do
  # shellcheck disable=SC2086  # a word list
  timeout 20 env -u DISPLAY -u WAYLAND_DISPLAY "$VIEWER" $args -C "$world" < /dev/null > "$work/out.txt" 2> "$work/err-host.txt"
  check "no display with '$args': status" $(($? == 1 ? 0 : 1))
  grep -qx 'viewer: no display available (is DISPLAY set?); run with --headless to render without a window' \
    "$work/err-host.txt" && [ ! -s "$work/out.txt" ]
  check "no display with '$args': message" $?
done

# Command line: a usage error is one line "viewer: ..." on stderr and status
# 2, before anything is opened; each case names what its line must say.
printf 'v 1\n' > "$work/model.obj"
while IFS='|' read -r args says; do
  # shellcheck disable=SC2086  # the cases are word lists
  (cd "$work" && "$VIEWER" --headless $args < /dev/null > "$work/out.txt" 2> "$work/err.txt")
  status=$?
  [ "$status" -eq 2 ] && [ ! -s "$work/out.txt" ] && [ "$(wc -l < "$work/err.txt")" -eq 1 ] &&
    grep -q "^viewer: .*$says" "$work/err.txt"
  check "usage error: $args (status $status: $(head -c 200 "$work/err.txt"))" $?
done <<'CASES'
--frames zero|--frames: expected a whole number of 1 or more, not "zero"
--frames 0|--frames: expected a whole number of 1 or more, not "0"
--scale 0|--scale: expected a whole number from 1 to 1000
--shading smooth|--shading: expected textured or flat, not "smooth"
--frames|--frames needs a number (
--shading|--shading needs textured or flat (
-C|-C needs a folder (
--frames 1 --frames 2|--frames is given more than once (
-C model.obj|model.obj is a file, not a world folder; to view a model, give it alone: viewer model.obj
world/world.wdb|world/world.wdb is the world file; give its folder: viewer world/
world -C world|give the world folder once
world world|not expected: world
--sample world|--sample runs the installed sample world; give it no world folder
--sample -C world|--sample runs the installed sample world
--no-such-option|the following argument was not expected: --no-such-option
--host window|--host: expected sdl or headless, not "window"
--host|--host needs a host name (
--host sdl|--headless and --host sdl name two hosts; give one
--split world|--split is for a model file: viewer MODEL --split (
--save-world kept -C world|--save-world is for a model file: viewer MODEL --save-world DIR (
model.obj --up sideways|--up: expected x, y, z, -x, -y or -z, not "sideways"
model.obj --image|--image needs a file name (
model.obj --azimuth|--azimuth needs a number (
-C world model.obj|give a model or a world folder: viewer MODEL or viewer -C DIR
--sample model.obj|--sample runs the installed sample world; give it no model
--force|--force removes the frames of an earlier --dump, or replaces the files of --save-world; give it with --dump DIR or --save-world DIR
--radius 300 world|--radius is for a model file: viewer MODEL --radius R (
--keep-size -C world|--keep-size is for a model file: viewer MODEL --keep-size (
--screenshot x.jpg|--screenshot: "x.jpg" names a .jpg file, but the screenshot is a PNG: name it x.png
--screenshot shots/X.WebP|--screenshot: "shots/X.WebP" names a .webp file, but the screenshot is a PNG: name it shots/X.png
--gif run.PNG|--gif: "run.PNG" names a .png file, but the animation is a GIF: name it run.gif
--screenshot /dev/stdout|--screenshot /dev/stdout is standard output, which carries the console transcript
--gif /dev/fd/1|--gif /dev/fd/1 is standard output
--screenshot out.txt|--screenshot out.txt is standard output
CASES
# An empty path names no file: each output and input option refuses it.
for option in --screenshot --gif --record --dump --script --save-world --image -C DIR; do
  target=(-C "$world")
  [ "$option" = --save-world ] || [ "$option" = --image ] && target=(model.obj)
  [ "$option" = -C ] && target=()
  [ "$option" = DIR ] && target=() && option=
  name=${option:-DIR}
  (cd "$work" && "$VIEWER" --headless "${target[@]}" $option "" < /dev/null > "$work/out.txt" 2> "$work/err.txt")
  status=$?
  [ "$status" -eq 2 ] && [ ! -s "$work/out.txt" ] && grep -qx "viewer: $name: expected a \(file name\|folder\), not \"\" .*" "$work/err.txt"
  check "usage error: $name \"\" (status $status: $(head -c 200 "$work/err.txt"))" $?
done
"$VIEWER" --help > "$work/help.txt"
check "help status" $?
for word in --headless --shading --uncapped --save-world Ctrl+F5 Ctrl+F6 Ctrl+F10 Alt+Enter world.wdb bitmap.raw bitmap.pal makeworld; do
  grep -qF -- "$word" "$work/help.txt"
  check "help mentions $word" $?
done
"$VIEWER" --version | grep -q '^viewer '
check "version" $?

# No display without --headless: one clear line, status 1, nothing printed.
timeout 20 env -u DISPLAY -u WAYLAND_DISPLAY "$VIEWER" -C "$world" < /dev/null > "$work/out.txt" 2> "$work/err.txt"
check "no display status" $(($? == 1 ? 0 : 1))
grep -q -- '--headless' "$work/err.txt" && [ ! -s "$work/out.txt" ]
check "no display message" $?

# A malformed script line is reported with file and line before the run.
printf '# ok\n-1 0 0 0\n\n12 x 0 0\n' > "$work/bad-script.txt"
(cd "$work" && "$VIEWER" --headless -C "$world" --script bad-script.txt < /dev/null > "$work/out.txt" 2> "$work/err.txt")
check "bad script status" $(($? == 1 ? 0 : 1))
grep -q "bad-script.txt:4:" "$work/err.txt" && [ ! -s "$work/out.txt" ]
check "bad script message" $?

# Replay with frame dumps: one frame per script line, identical twice, and
# equal to the committed golden frames. Paths are relative to the start folder.
script="$here/golden/script.txt"
lines=$(grep -cv '^\s*\(#.*\)\?$' "$script")
for run in a b; do
  (cd "$work" && "$VIEWER" --headless -C "$world" --script "$script" --dump "frames-$run" \
     --record "record-$run.txt" < /dev/null > /dev/null)
  check "replay $run status" $?
done
[ "$(ls "$work/frames-a" | wc -l)" -eq "$lines" ]
check "one frame per script line" $?
diff -r "$work/frames-a" "$work/frames-b" > /dev/null
check "replay is deterministic" $?
golden_ok=0
for g in "$here"/golden/frame-*.raw.gz; do
  f="$work/frames-a/$(basename "$g" .gz)"
  gzip -dc "$g" | cmp -s - "$f" || { echo "golden mismatch: $(basename "$g" .gz)"; golden_ok=1; }
done
[ "$(ls "$here"/golden/frame-*.raw.gz | wc -l)" -eq "$lines" ] || golden_ok=1
check "golden frames" $golden_ok
grep -v '^#' "$work/record-a.txt" | diff -q - <(grep -v '^\s*\(#.*\)\?$' "$script") > /dev/null
check "record repeats the script" $?

# A recorded run replays to the same frames.
(cd "$work" && "$VIEWER" --headless -C "$world" --script record-a.txt --dump frames-c < /dev/null > /dev/null)
diff -r "$work/frames-a" "$work/frames-c" > /dev/null
check "recording replays" $?

# Shading: textured is the default, frame for frame; flat draws the same run
# in each polygon's colour byte (its frames pinned by their hash).
(cd "$work" && "$VIEWER" --headless -C "$world" --script "$script" --shading textured --dump frames-t \
   < /dev/null > /dev/null)
diff -r "$work/frames-a" "$work/frames-t" > /dev/null
check "textured shading is the default" $?
(cd "$work" && "$VIEWER" --headless -C "$world" --script "$script" --shading flat --dump frames-f \
   < /dev/null > /dev/null)
check "flat shading status" $?
flat_hash=$(cat "$work"/frames-f/frame-*.raw | sha256sum | cut -d' ' -f1)
[ "$(ls "$work/frames-f" | wc -l)" -eq "$lines" ] &&
  [ "$flat_hash" = a07e8440602f2c2612d5a6d39057f7905438c9ea702faa8b7b5a022449b35a16 ]
check "flat shading frames (sha256 $flat_hash)" $?

# Every thread count gives the same frames, transcript and screenshot as the
# automatic choice, but for the rate figures: the fps= lines, and in the
# screenshot the rate line drawn on rows 40..47 (its value depends on the run's
# duration in whole seconds).
same_but_rate_line() {  # same_but_rate_line A.png B.png
  python3 - "$1" "$2" <<'PY'
import struct, sys, zlib
def pixels(path):
    data = open(path, "rb").read()
    pos, width, height, idat, palette = 8, 0, 0, b"", b""
    while pos < len(data):
        size, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + size]
        if kind == b"IHDR": width, height = struct.unpack(">II", body[:8])
        if kind == b"PLTE": palette = body
        if kind == b"IDAT": idat += body
        pos += 12 + size
    raw, rows, prev = zlib.decompress(idat), [], bytearray(width)
    for y in range(height):
        line = raw[y * (width + 1):(y + 1) * (width + 1)]
        kind, row = line[0], bytearray(line[1:])
        for x in range(width):
            a, b = row[x - 1] if x else 0, prev[x]
            c = prev[x - 1] if x else 0
            if kind == 1: row[x] = (row[x] + a) & 255
            elif kind == 2: row[x] = (row[x] + b) & 255
            elif kind == 3: row[x] = (row[x] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                row[x] = (row[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(row)); prev = row
    return palette, [r for y, r in enumerate(rows) if not 40 <= y < 48]
sys.exit(0 if pixels(sys.argv[1]) == pixels(sys.argv[2]) else 1)
PY
}
(cd "$work" && "$VIEWER" --headless -C "$world" --script "$script" --screenshot shot-auto.png < /dev/null |
   grep -v '^fps=' > transcript-auto.txt)
# The counts stay as given on a machine with fewer CPUs.
export VIEWER_THREADS_UNCAPPED=1
threads_ok=0
for n in 1 2 4 7; do
  (cd "$work" && "$VIEWER" --headless -C "$world" --script "$script" --threads $n --dump "frames-t$n" \
     --screenshot "shot-t$n.png" < /dev/null | grep -v '^fps=' > "transcript-t$n.txt") || threads_ok=1
  diff -r "$work/frames-a" "$work/frames-t$n" > /dev/null || { echo "frames differ with --threads $n"; threads_ok=1; }
  cmp -s "$work/transcript-auto.txt" "$work/transcript-t$n.txt" || { echo "transcript differs with --threads $n"; threads_ok=1; }
  same_but_rate_line "$work/shot-auto.png" "$work/shot-t$n.png" || { echo "screenshot differs with --threads $n"; threads_ok=1; }
done
(cd "$work" && "$VIEWER" --headless -C "$world" --script "$script" --shading flat --threads 3 --dump frames-f3 \
   < /dev/null > /dev/null) || threads_ok=1
diff -r "$work/frames-f" "$work/frames-f3" > /dev/null || { echo "flat frames differ with --threads 3"; threads_ok=1; }
check "same frames for every thread count" $threads_ok
(cd "$work" && "$VIEWER" --headless -C "$world" --frames 1 --threads 0 < /dev/null > /dev/null 2> "$work/err.txt")
check "--threads 0 is a usage error" $(($? == 2 ? 0 : 1))

# Timing output and the screenshot.
(cd "$work" && "$VIEWER" --headless -C "$world" --frames 1000 --benchmark --screenshot shot.png \
   < /dev/null > "$work/out.txt")
check "benchmark status" $?
tail -n 2 "$work/out.txt" | head -n 1 | grep -Eq '^fps=([0-9]+\.[0-9]{6}|inf)$'
check "fps line" $?
tail -n 1 "$work/out.txt" | grep -Eq '^benchmark: 1000 frames in [0-9]+\.[0-9]{3} s, [0-9]+\.[0-9] fps$'
check "benchmark line" $?
tail -n 3 "$work/out.txt" | head -n 1 | grep -Eq '^frame threads: [1-9][0-9]*$'
check "frame threads line" $?
(cd "$work" && "$VIEWER" --headless -C "$world" --frames 3 --benchmark --threads 5 < /dev/null |
   grep -qx 'frame threads: 5')
check "frame threads line shows --threads" $?
unset VIEWER_THREADS_UNCAPPED

# --threads beyond the CPUs the process may use runs as many as it may, and
# says so; the switch lifts the cap. Each case: CPUs|options|switch|threads
# that run|what stderr says ("" for nothing).
while IFS='|' read -r cpus args uncapped threads says; do
  # shellcheck disable=SC2086  # a word list
  (cd "$work" && env ${uncapped:+VIEWER_THREADS_UNCAPPED=$uncapped} taskset -c "$cpus" \
     "$VIEWER" --headless -C "$world" --frames 2 --benchmark $args < /dev/null > "$work/out.txt" 2> "$work/err.txt")
  status=$?
  [ "$status" -eq 0 ] && grep -qx "frame threads: $threads" "$work/out.txt" &&
    if [ -z "$says" ]; then [ ! -s "$work/err.txt" ]; else [ "$(cat "$work/err.txt")" = "$says" ]; fi
  check "CPUs $cpus, '$args', switch '$uncapped': $threads threads (status $status: $(head -c 200 "$work/err.txt"))" $?
done <<'CASES'
0|--threads 4||1|viewer: --threads 4: this process may use 1 CPU, so 1 frame thread run (VIEWER_THREADS_UNCAPPED=1 runs all 4)
0,1|--threads 64||2|viewer: --threads 64: this process may use 2 CPUs, so 2 frame threads run (VIEWER_THREADS_UNCAPPED=1 runs all 64)
0,1|--threads 2||2|
0|--threads 4|1|4|
0|--threads 4|0|1|viewer: --threads 4: this process may use 1 CPU, so 1 frame thread run (VIEWER_THREADS_UNCAPPED=1 runs all 4)
0|||1|
CASES
head -c 8 "$work/shot.png" | cmp -s - <(printf '\x89PNG\r\n\x1a\n')
check "screenshot is a PNG" $?

finish
