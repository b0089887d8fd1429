#!/usr/bin/python3
"""End-to-end tests of the viewer's window in a real X server (Xvfb).

Each test starts its own Xvfb, writes the small test world, runs the real
viewer with an empty standard input and drives it the way a user does:
xdotool for keys and the mouse, ImageMagick's import for screenshots of the
X display, and an Xlib client for the window manager's close request.

Usage: window_test.py VIEWER MAKE-TEST-WORLD WORKDIR TEST
TEST is one of: session, controls, close, replay, shading, fullscreen,
pacing, turntable, no-display.
Needs Debian's xvfb, xdotool, imagemagick and python3-xlib.
"""
import os
import shutil
import subprocess
import sys
import time
import types
from pathlib import Path

FRAME_W, FRAME_H = 320, 200
FPS_ROWS = range(40, 48)  # the rate line differs from run to run
SCREEN = (1280, 1024)
NOTICE_SECONDS = 2.0  # how long a notice stays on the window


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def need_tools():
    missing = [pkg for tool, pkg in (("Xvfb", "xvfb"), ("xdotool", "xdotool"), ("import", "imagemagick"),
                                     ("convert", "imagemagick")) if shutil.which(tool) is None]
    try:
        import Xlib  # noqa: F401
    except ImportError:
        missing.append("python3-xlib (for " + sys.executable + ")")
    check(not missing, "missing Debian packages: " + ", ".join(missing))


class Xvfb:
    """A private X server on the first free display number."""

    def __init__(self):
        read_fd, write_fd = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "%dx%dx24" % SCREEN, "-nolisten", "tcp",
             "-noreset"], pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as pipe:
            number = pipe.readline().strip()
        check(number, "Xvfb did not start")
        self.display = ":" + number
        from Xlib import display
        self.x = display.Display(self.display)

    def stop(self):
        self.x.close()
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            # A loaded machine can keep Xvfb busy past the grace period; the
            # test's verdict is already made, so stop the server outright.
            self.process.kill()
            self.process.wait()


def wait_until(what, condition, timeout=15.0, step=0.05):
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure("timed out waiting for " + what)
        time.sleep(step)


class Viewer:
    def __init__(self, viewer, world, work, env, args, stdin=subprocess.DEVNULL):
        self.out = open(work / "stdout.txt", "w+")
        self.err = open(work / "stderr.txt", "w+")
        self.stdout_path = work / "stdout.txt"
        self.process = subprocess.Popen([viewer, "-C", str(world)] + args, stdin=stdin, stdout=self.out,
                                        stderr=self.err, env=env)

    def wait(self, timeout=20):
        try:
            status = self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise Failure("viewer did not end")
        self.out.seek(0)
        self.err.seek(0)
        return status, self.out.read(), self.err.read()

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


def title(xvfb, window):
    # One request for the whole title: read in pieces it can change between
    # two of them.
    prop = window.get_property(xvfb.x.intern_atom("_NET_WM_NAME"), 0, 0, 1024)
    return prop.value.decode("utf-8") if prop else ""


def mapped_window(xvfb):
    """The viewer's top-level window if it is mapped, else None."""
    from Xlib import X
    from Xlib.error import BadDrawable, BadWindow

    for w in xvfb.x.screen().root.query_tree().children:
        try:
            if title(xvfb, w).startswith("viewer") and w.get_attributes().map_state == X.IsViewable:
                return w
        except (BadWindow, BadDrawable):
            continue  # destroyed between the listing and the question (SDL's probe windows)
    return None


def find_window(xvfb, viewer):
    def shown():
        check(viewer.process.poll() is None, "viewer ended before its window was shown")
        return mapped_window(xvfb)

    return wait_until("the viewer window", shown)


def xdotool(xvfb, *args):
    subprocess.run(["xdotool"] + [str(a) for a in args], check=True, env=dict(os.environ, DISPLAY=xvfb.display))


def double_click(xvfb, window):
    """Two clicks of the left button in the middle of the window."""
    geometry = window.get_geometry()
    xdotool(xvfb, "mousemove", "--window", window.id, geometry.width // 2, geometry.height // 2)
    xdotool(xvfb, "click", "--repeat", 2, "--delay", 60, 1)


def png_rgb(path, width, height):
    """Pixels of an image file as bytes of red, green, blue."""
    data = subprocess.run(["convert", str(path), "-depth", "8", "rgb:-"], check=True, capture_output=True).stdout
    check(len(data) == width * height * 3, "%s: not %dx%d" % (path, width, height))
    return data


def grab(xvfb, window, path):
    """Screenshot of the window's area of the X display: (width, height, rgb)."""
    geometry = window.get_geometry()
    subprocess.run(["import", "-silent", "-window", "root", "-crop",
                    "%dx%d+%d+%d" % (geometry.width, geometry.height, geometry.x, geometry.y), "+repage",
                    str(path)], check=True, env=dict(os.environ, DISPLAY=xvfb.display))
    return geometry.width, geometry.height, png_rgb(path, geometry.width, geometry.height)


def palette_rgb(world):
    levels = (world / "bitmap.pal").read_bytes()
    widen = [(v << 2) | (v >> 4) for v in range(64)]
    return [tuple(widen[levels[3 * i + c] & 63] for c in range(3)) for i in range(256)]


def frame_rect(width, height, square):
    """Where the 320x200 frame sits in the window: the centred 4:3 (or 8:5) box."""
    sw, sh = (8, 5) if square else (4, 3)
    if width * sh <= height * sw:
        w, h = width, width * sh // sw
    else:
        w, h = height * sw // sh, height
    return (width - w) // 2, (height - h) // 2, w, h


def sample_frame(shot, square):
    """The 320x200 frame seen in a window screenshot, one sample at the centre
    of each frame pixel's area."""
    width, height, rgb = shot
    x0, y0, w, h = frame_rect(width, height, square)
    frame = []
    for y in range(FRAME_H):
        sy = y0 + (2 * y + 1) * h // (2 * FRAME_H)
        for x in range(FRAME_W):
            sx = x0 + (2 * x + 1) * w // (2 * FRAME_W)
            i = 3 * (sy * width + sx)
            frame.append(tuple(rgb[i:i + 3]))
    return frame


def indexed_frame(path):
    """A 320x200 PNG written by the viewer, as red, green, blue tuples."""
    rgb = png_rgb(path, FRAME_W, FRAME_H)
    return [tuple(rgb[i:i + 3]) for i in range(0, len(rgb), 3)]


def rows(frame, row_range):
    return [frame[y * FRAME_W + x] for y in row_range for x in range(FRAME_W)]


def scene_rows():
    return [y for y in range(FRAME_H) if y not in FPS_ROWS]


def same_scene(a, b):
    return rows(a, scene_rows()) == rows(b, scene_rows())


def check_window_pixels(shot, palette, square, what):
    """Sharp pixels in the DAC's colours inside the frame, black bars outside."""
    width, height, rgb = shot
    x0, y0, w, h = frame_rect(width, height, square)
    colours = set(palette)
    for y in range(height):
        inside_y = y0 <= y < y0 + h
        for x in range(width):
            c = tuple(rgb[3 * (y * width + x):3 * (y * width + x) + 3])
            if inside_y and x0 <= x < x0 + w:
                if c not in colours:
                    raise Failure("%s: pixel (%d, %d) has %s, not a DAC colour (smoothed?)" % (what, x, y, c))
            elif c != (0, 0, 0):
                raise Failure("%s: pixel (%d, %d) outside the frame is %s, not black" % (what, x, y, c))


def check_status_text(frame, palette, what):
    cyan, white = palette[3], palette[15]
    check(cyan in rows(frame, range(0, 8)), what + ": no polygon count (colour 3) in rows 0-7")
    check(white in rows(frame, FPS_ROWS), what + ": no rate line (colour 15) in rows 40-47")
    check(white in rows(frame, range(182, 190)), what + ": no camera line (colour 15) in rows 182-189")
    check(white in rows(frame, range(190, 198)), what + ": no focus line (colour 15) in rows 190-197")


def settled_frame(xvfb, window, work, name, square):
    """Waits until the scene in the window stops changing (the rate line
    changes every frame) and the notices of the latest input are gone, and
    returns that screenshot and its frame."""
    time.sleep(NOTICE_SECONDS + 0.4)
    previous = None
    for attempt in range(40):
        shot = grab(xvfb, window, work / ("%s-%d.png" % (name, attempt)))
        frame = sample_frame(shot, square)
        if previous is not None and same_scene(frame, previous):
            return shot, frame
        previous = frame
        time.sleep(0.15)
    raise Failure(name + ": the window never settled")


def check_clean_end(status, out, err, what):
    lines = out.splitlines()
    check(status == 0, "%s: exit status %d, stderr: %s" % (what, status, err.strip()))
    check(lines and lines[-1].startswith("fps="), "%s: last console line is %r, not fps=..." %
          (what, lines[-1] if lines else ""))
    errors = [line for line in err.splitlines() if not line.startswith("viewer: saved ")]
    check(not any("viewer:" in line for line in errors), what + ": error on stderr: " + err.strip())


def read_record(path):
    entries = []
    for line in Path(path).read_text().splitlines():
        if line.strip() and not line.startswith("#"):
            entries.append(tuple(int(v) for v in line.split()))
    return entries


def send_close(xvfb, window):
    """The window manager's close request, as a window manager sends it."""
    from Xlib import X, protocol

    wm_protocols = xvfb.x.intern_atom("WM_PROTOCOLS")
    wm_delete = xvfb.x.intern_atom("WM_DELETE_WINDOW")
    check(wm_delete in (window.get_wm_protocols() or []), "the window does not take WM_DELETE_WINDOW")
    event = protocol.event.ClientMessage(window=window, client_type=wm_protocols,
                                         data=(32, [wm_delete, X.CurrentTime, 0, 0, 0]))
    window.send_event(event, event_mask=X.NoEventMask)
    xvfb.x.flush()


def cpu_seconds(pid):
    """User and system CPU time of a process so far."""
    fields = Path("/proc/%d/stat" % pid).read_text().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def cpu_share(pid, seconds):
    """The process's CPU time over the next seconds, as a share of one core."""
    c0, t0 = cpu_seconds(pid), time.monotonic()
    time.sleep(seconds)
    return (cpu_seconds(pid) - c0) / (time.monotonic() - t0)


def final_rate(out):
    line = out.splitlines()[-1]
    check(line.startswith("fps="), "last console line is %r" % line)
    return float(line[4:])


def run_headless(viewer, world, name, args):
    result = subprocess.run([viewer, "--headless", "-C", str(world)] + args, stdin=subprocess.DEVNULL,
                            capture_output=True, text=True, timeout=60)
    check_clean_end(result.returncode, result.stdout, result.stderr, name)
    return result.stdout


def test_session(viewer, world, work, xvfb, env):
    """Keys, mouse, screenshots, shape and colours, window keys, Escape."""
    palette = palette_rgb(world)
    record = work / "record.txt"
    run = Viewer(viewer, world, work, env, ["--record", str(record)])
    try:
        window = find_window(xvfb, run)
        geometry = window.get_geometry()
        # Default size on a 1280x1024 screen: three times 320x240.
        check((geometry.width, geometry.height) == (960, 720),
              "window is %dx%d, expected 960x720" % (geometry.width, geometry.height))
        xdotool(xvfb, "windowfocus", "--sync", window.id)
        check("captured" not in title(xvfb, window), "the mouse is captured before a double-click")
        double_click(xvfb, window)
        wait_until("the mouse capture", lambda: "captured" in title(xvfb, window))

        start_shot, start = settled_frame(xvfb, window, work, "start", False)
        check_window_pixels(start_shot, palette, False, "start")
        check_status_text(start, palette, "start")

        # A letter selects the head, the keypad's 8 moves the camera up, and
        # mouse motion (plain and with the left button) turns the head.
        xdotool(xvfb, "key", "--delay", "80", "b", "KP_8")
        xdotool(xvfb, "mousemove_relative", "--", 40, -30)
        time.sleep(0.2)
        xdotool(xvfb, "mousedown", 1)
        xdotool(xvfb, "mousemove_relative", "--", 0, 24)
        time.sleep(0.2)
        xdotool(xvfb, "mouseup", 1)
        shot, turned = settled_frame(xvfb, window, work, "turned", False)
        check_window_pixels(shot, palette, False, "turned")
        check_status_text(turned, palette, "turned")
        check(rows(turned, range(182, 190)) != rows(start, range(182, 190)),
              "the camera line did not change after the camera key")
        check(rows(turned, range(48, 182)) != rows(start, range(48, 182)), "the mouse turned nothing")

        # Ctrl+F5 writes the display to the current folder, silently.
        xdotool(xvfb, "key", "ctrl+F5")
        shot_file = world / "shot0001.png"
        wait_until("shot0001.png", shot_file.exists)
        check(same_scene(indexed_frame(shot_file), turned), "shot0001.png differs from the window")

        # Another window taking the focus lets the mouse go, and motion no
        # longer counts; the focus coming back leaves it free, a double-click
        # takes it again.
        screen = xvfb.x.screen()
        other = screen.root.create_window(0, 0, 64, 64, 0, screen.root_depth)
        other.map()
        xvfb.x.sync()
        xdotool(xvfb, "windowfocus", "--sync", other.id)
        wait_until("the mouse release on focus loss", lambda: "captured" not in title(xvfb, window))
        xdotool(xvfb, "mousemove_relative", "--", 33, 33)
        xdotool(xvfb, "windowfocus", "--sync", window.id)
        time.sleep(0.3)
        check("captured" not in title(xvfb, window), "the focus alone captured the mouse")
        double_click(xvfb, window)
        wait_until("the mouse capture after the focus came back", lambda: "captured" in title(xvfb, window))
        other.destroy()
        xvfb.x.sync()

        # Ctrl+F10 lets the mouse go: motion no longer counts. A double-click
        # in the window takes it again (those clicks are no button presses).
        # The key x, which does nothing, marks the place in the record.
        xdotool(xvfb, "key", "x")
        xdotool(xvfb, "key", "ctrl+F10")
        wait_until("the mouse release", lambda: "captured" not in title(xvfb, window))
        check("double-click captures" in title(xvfb, window),
              "the title does not say how to capture the mouse again: %r" % title(xvfb, window))
        xdotool(xvfb, "mousemove", "--window", window.id, 200, 200)
        xdotool(xvfb, "mousemove_relative", "--", 25, 25)
        double_click(xvfb, window)
        wait_until("the mouse capture after a double-click", lambda: "captured" in title(xvfb, window))

        # A wider window keeps the shape: black bars left and right.
        xdotool(xvfb, "windowmove", window.id, 40, 40)
        xdotool(xvfb, "windowsize", window.id, 1200, 720)
        wait_until("the resize", lambda: (window.get_geometry().x, window.get_geometry().width) == (40, 1200))
        wide_shot, wide = settled_frame(xvfb, window, work, "wide", False)
        check_window_pixels(wide_shot, palette, False, "wide")
        check(same_scene(wide, turned), "the resized window shows a different frame")

        xdotool(xvfb, "key", "Escape")
        status, out, err = run.wait()
    finally:
        run.kill()
    check_clean_end(status, out, err, "session")
    check("shot0001" not in out, "the screenshot was reported in the transcript")
    check("viewer: saved %s\n" % shot_file.resolve() in err, "standard error does not give the shot's path: " + err)

    # What the loop read: the keys in order, the mouse counts in full.
    entries = read_record(record)
    keys = [e[0] for e in entries if e[0] != -1]
    check(keys == [ord("b"), ord("8"), ord("x"), 27], "keys read by the loop: %s" % keys)
    check(sum(e[1] for e in entries) == 40 and sum(e[2] for e in entries) == -30 + 24,
          "mouse counts: %d, %d" % (sum(e[1] for e in entries), sum(e[2] for e in entries)))
    marker = [e[0] for e in entries].index(ord("x"))
    held = [i for i, e in enumerate(entries) if e[3] & 1]
    check(held and max(held) < marker, "left button held after the marker key (the capturing click?)")
    check(sum(entries[i][2] for i in held) == 24 and all(entries[i][1] == 0 for i in held),
          "motion with the left button: %s" % [entries[i] for i in held])

    # The same input replayed headless draws exactly what the window showed.
    replay_png = work / "replay.png"
    run_headless(viewer, world, "replay", ["--script", str(record), "--screenshot", str(replay_png)])
    check(same_scene(indexed_frame(replay_png), turned), "the window differs from the headless replay")


def rows_differ(a, b, row_range):
    return rows(a, row_range) != rows(b, row_range)


CAMERA_ROWS, FOCUS_ROWS = range(182, 190), range(190, 198)
NOTICE_ROWS = range(174, 182)  # the newest notice's line
HELP_ROWS = range(52, 172)


def test_controls(viewer, world, work, xvfb, env):
    """The free mouse orbits, zooms and pans; F1 shows the help, Enter puts
    the first view back, a selection shows a notice; the recording replays
    headless to the frames the window made."""
    palette = palette_rgb(world)
    record, dump = work / "record.txt", work / "dump"
    run = Viewer(viewer, world, work, env, ["--record", str(record), "--dump", str(dump)])
    try:
        window = find_window(xvfb, run)
        xdotool(xvfb, "windowfocus", "--sync", window.id)
        check("drag to orbit" in title(xvfb, window), "title: %r" % title(xvfb, window))
        _, start = settled_frame(xvfb, window, work, "start", False)
        geometry = window.get_geometry()
        xdotool(xvfb, "mousemove", "--window", window.id, geometry.width // 2, geometry.height // 2)

        def drag(button, dx, dy, modifier=None):
            if modifier:
                xdotool(xvfb, "keydown", modifier)
            xdotool(xvfb, "mousedown", button)
            for _ in range(4):
                xdotool(xvfb, "mousemove_relative", "--", dx // 4, dy // 4)
                time.sleep(0.05)
            xdotool(xvfb, "mouseup", button)
            if modifier:
                xdotool(xvfb, "keyup", modifier)

        # Left-drag orbits: the camera moves, the focus stays.
        drag(1, 120, 48)
        _, orbited = settled_frame(xvfb, window, work, "orbited", False)
        check(rows_differ(orbited, start, range(48, 174)), "the drag turned nothing")
        check(rows_differ(orbited, start, CAMERA_ROWS), "the drag did not move the camera")
        check(not rows_differ(orbited, start, FOCUS_ROWS), "the orbit moved the focus")
        # The wheel forward zooms in: the camera moves again, the focus stays.
        xdotool(xvfb, "click", "--repeat", 3, "--delay", 40, 4)
        _, zoomed = settled_frame(xvfb, window, work, "zoomed", False)
        check(rows_differ(zoomed, orbited, CAMERA_ROWS), "the wheel did not move the camera")
        check(not rows_differ(zoomed, start, FOCUS_ROWS), "the zoom moved the focus")
        # Shift+drag and middle-drag pan: the focus moves too.
        drag(1, 40, 0, "shift")
        _, panned = settled_frame(xvfb, window, work, "panned", False)
        check(rows_differ(panned, zoomed, FOCUS_ROWS), "Shift+drag did not move the focus")
        drag(2, 0, 40)
        _, panned2 = settled_frame(xvfb, window, work, "panned2", False)
        check(rows_differ(panned2, panned, FOCUS_ROWS), "the middle drag did not move the focus")

        # A selection shows its notice on the window, for a while.
        xdotool(xvfb, "key", "b")
        time.sleep(0.5)
        noticed = sample_frame(grab(xvfb, window, work / "notice.png"), False)
        check(palette[15] in rows(noticed, NOTICE_ROWS), "no notice of the selection")
        _, selected = settled_frame(xvfb, window, work, "selected", False)
        check(palette[15] not in rows(selected, NOTICE_ROWS), "the notice stayed")

        # F1 shows the help over the picture, F1 again hides it.
        xdotool(xvfb, "key", "F1")
        time.sleep(0.5)
        helped = sample_frame(grab(xvfb, window, work / "help.png"), False)
        black = rows(helped, HELP_ROWS).count(palette[0])
        check(black > len(HELP_ROWS) * FRAME_W // 2, "no help box (%d black pixels)" % black)
        check(palette[15] in rows(helped, HELP_ROWS), "no help text")
        xdotool(xvfb, "key", "F1")
        _, unhelped = settled_frame(xvfb, window, work, "unhelped", False)
        check(same_scene(unhelped, selected), "F1 twice does not give the picture back")

        # Enter: the first view again.
        xdotool(xvfb, "key", "Return")
        _, reset = settled_frame(xvfb, window, work, "reset", False)
        check(same_scene(reset, start), "Enter does not give the first frame back")
        xdotool(xvfb, "key", "Escape")
        status, out, err = run.wait()
    finally:
        run.kill()
    check_clean_end(status, out, err, "controls")

    # The record: the keys as codes, no mouse counts or buttons (the mouse
    # was free), the moves as items.
    lines = [line for line in record.read_text().splitlines() if line and not line.startswith("#")]
    keys = [int(line.split()[0]) for line in lines if not line.startswith("-1 ")]
    check(keys == [ord("b"), 0, 59, 0, 59, 13, 27], "keys read by the loop: %s" % keys)
    check(all(line.split()[1:4] == ["0", "0", "0"] for line in lines), "the free mouse reached the PC")
    for item in ("orbit", "zoom", "pan"):
        check(any(item in line.split() for line in lines), "no %s in the record" % item)
    check(palette_rgb(world) == palette, "the palette changed")

    # The same input replayed headless gives the same frames, one by one.
    replay = work / "replay"
    run_headless(viewer, world, "replay", ["--script", str(record), "--dump", str(replay)])
    window_frames, replay_frames = sorted(dump.iterdir()), sorted(replay.iterdir())
    check(len(window_frames) == len(lines) == len(replay_frames),
          "%d window frames, %d record lines, %d replayed" % (len(window_frames), len(lines), len(replay_frames)))
    for a, b in zip(window_frames, replay_frames):
        check(a.read_bytes() == b.read_bytes(), "%s differs from its headless replay" % a.name)


def test_close(viewer, world, work, xvfb, env):
    """The window manager's close request ends the run like Escape."""
    palette = palette_rgb(world)
    # Standard input stays open until the start-up prompt has been seen: up to
    # there, font capture included, no window may be shown. Closing it then
    # answers the prompt as an empty input does.
    run = Viewer(viewer, world, work, env, ["--square-pixels", "--scale", "2"], stdin=subprocess.PIPE)
    try:
        wait_until("the start-up prompt", lambda: "Press any key" in run.stdout_path.read_text())
        time.sleep(0.3)
        check(mapped_window(xvfb) is None, "the window is shown before the prompt was answered")
        run.process.stdin.close()
        window = find_window(xvfb, run)
        geometry = window.get_geometry()
        check((geometry.width, geometry.height) == (640, 400),
              "window is %dx%d, expected 640x400" % (geometry.width, geometry.height))
        shot, frame = settled_frame(xvfb, window, work, "square", True)
        check_window_pixels(shot, palette, True, "square")
        check_status_text(frame, palette, "square")
        # Square pixels: every frame pixel is exactly a 2x2 block.
        width, _, rgb = shot
        for y in (0, 100, 199):
            for x in range(FRAME_W):
                at = [3 * ((2 * y + dy) * width + 2 * x + dx) for dy in (0, 1) for dx in (0, 1)]
                block = {rgb[i:i + 3] for i in at}
                check(len(block) == 1, "frame pixel (%d, %d) is not a sharp 2x2 block" % (x, y))

        send_close(xvfb, window)
        status, out, err = run.wait()
    finally:
        run.kill()
    check_clean_end(status, out, err, "close")


def test_replay(viewer, world, work, xvfb, env):
    """--script, --frames, --dump, --screenshot and --benchmark behave with
    the window as they do headless."""
    script = work / "script.txt"
    lines = ["-1 0 0 0", "99 0 0 0", "-1 30 -20 0", "-1 -6 10 1", "50 0 0 0", "-1 12 12 0", "-1 0 0 0"]
    script.write_text("\n".join(lines) + "\n")
    outputs = {}
    for mode, extra in (("window", []), ("headless", ["--headless"])):
        dump = work / ("dump-" + mode)
        png = work / ("shot-" + mode + ".png")
        args = extra + ["--script", str(script), "--frames", "6", "--dump", str(dump), "--screenshot", str(png),
                        "--benchmark"]
        (work / mode).mkdir()
        run = Viewer(viewer, world, work / mode, env, args)
        status, out, err = run.wait(60)
        check(status == 0, "%s: exit status %d, stderr: %s" % (mode, status, err.strip()))
        lines_out = out.splitlines()
        check(len(lines_out) >= 2 and lines_out[-2].startswith("fps=") and lines_out[-1].startswith("benchmark: 6 "),
              "%s: console ends with %s" % (mode, lines_out[-2:]))
        frames = sorted(dump.iterdir())
        check(len(frames) == 6, "%s: %d dumped frames, expected 6" % (mode, len(frames)))
        outputs[mode] = ([f.read_bytes() for f in frames], indexed_frame(png))
    check(outputs["window"][0] == outputs["headless"][0], "dumped frames differ between window and headless")
    check(same_scene(outputs["window"][1], outputs["headless"][1]), "screenshots differ between window and headless")


def test_shading(viewer, world, work, xvfb, env):
    """Ctrl+F6 cycles the window through textured, flat and lit shading; the
    program never sees the key, and --shading gives the same frames headless."""
    reference = {}
    for shading in ("textured", "flat", "lit"):
        png = work / ("headless-%s.png" % shading)
        run_headless(viewer, world, shading, ["--shading", shading, "--screenshot", str(png)])
        reference[shading] = indexed_frame(png)
    check(not same_scene(reference["flat"], reference["textured"]), "flat and textured frames are the same")
    check(not same_scene(reference["lit"], reference["textured"]), "lit and textured frames are the same")

    record = work / "record.txt"
    run = Viewer(viewer, world, work, env, ["--scale", "2", "--record", str(record)])
    try:
        window = find_window(xvfb, run)
        xdotool(xvfb, "windowfocus", "--sync", window.id)
        for step, (shading, says) in enumerate((("textured", None), ("flat", "flat shading"), ("lit", "lit ("),
                                                ("textured", "textured"))):
            if says:
                xdotool(xvfb, "key", "ctrl+F6")
                wait_until("the title note " + says, lambda: says in title(xvfb, window))
            _, frame = settled_frame(xvfb, window, work, "%d-%s" % (step, shading), False)
            check(same_scene(frame, reference[shading]), "step %d: the window does not show the %s frame" %
                  (step, shading))
        xdotool(xvfb, "key", "Escape")
        status, out, err = run.wait()
    finally:
        run.kill()
    check_clean_end(status, out, err, "shading")
    keys = [e[0] for e in read_record(record) if e[0] != -1]
    check(keys == [27], "keys read by the loop: %s (Ctrl+F6 reached it?)" % keys)


def test_fullscreen(viewer, world, work, xvfb, env):
    """Without a window manager, --fullscreen and Alt+Enter cover the whole
    screen with the whole picture, letterboxed; Alt+Enter goes back, to a
    window that a --scale too large for the screen was clamped to."""
    palette = palette_rgb(world)
    png = work / "headless.png"
    run_headless(viewer, world, "headless", ["--screenshot", str(png)])
    reference = indexed_frame(png)
    run = Viewer(viewer, world, work, env, ["--scale", "9", "--fullscreen"])
    try:
        window = find_window(xvfb, run)
        xdotool(xvfb, "windowfocus", "--sync", window.id)
        for step, (full, size) in enumerate(((True, SCREEN), (False, (1280, 960)), (True, SCREEN))):
            if step:
                xdotool(xvfb, "key", "alt+Return")

            def placed():
                g = window.get_geometry()
                return (g.width, g.height) == size and (not full or (g.x, g.y) == (0, 0))

            wait_until("step %d: a %dx%d window" % (step, size[0], size[1]), placed)
            shot, frame = settled_frame(xvfb, window, work, "step%d" % step, False)
            check_window_pixels(shot, palette, False, "step %d" % step)
            check(same_scene(frame, reference), "step %d: the window shows another frame" % step)
        xdotool(xvfb, "key", "Escape")
        status, out, err = run.wait()
    finally:
        run.kill()
    check(status == 0 and "--scale 9 is larger than the screen (1280x1024); using --scale 4" in err,
          "fullscreen: status %d, no note of the clamped --scale on stderr: %r" % (status, err))
    lines = out.splitlines()
    check(lines and lines[-1].startswith("fps="), "fullscreen: last console line is %r" % lines[-1:])


def test_turntable(viewer, world, work, xvfb, env):
    """--turntable in the window makes its frames and ends by itself; its GIF
    is the headless run's byte for byte (the turn's own pace, not the
    window's clock)."""
    headless = work / "headless.gif"
    run_headless(viewer, world, "headless", ["--turntable", "24", "--gif", str(headless), "--scale", "1"])
    shown = work / "window.gif"
    run = Viewer(viewer, world, work, env, ["--turntable", "24", "--gif", str(shown), "--scale", "1"])
    try:
        find_window(xvfb, run)
        status, out, err = run.wait()
    finally:
        run.kill()
    check_clean_end(status, out, err, "turntable")
    check(shown.read_bytes() == headless.read_bytes(), "turntable: the window's GIF differs from the headless one")


def test_pacing(viewer, world, work, xvfb, env):
    """An idle window makes one frame per display refresh and a hidden one
    none; --uncapped runs flat out. A loose, timing-based check: the bounds
    are several times what an idle window needs."""
    run = Viewer(viewer, world, work, env, ["--scale", "2"])
    try:
        window = find_window(xvfb, run)
        time.sleep(1.0)
        shown = cpu_share(run.process.pid, 3.0)
        check(shown < 0.5, "an idle window takes %.0f%% of a core" % (100 * shown))
        xdotool(xvfb, "windowunmap", "--sync", window.id)
        time.sleep(0.5)
        hidden = cpu_share(run.process.pid, 2.0)
        check(hidden < 0.05, "a hidden window takes %.0f%% of a core" % (100 * hidden))
        send_close(xvfb, window)  # still heard while hidden
        status, out, err = run.wait()
    finally:
        run.kill()
    check_clean_end(status, out, err, "paced")
    paced = final_rate(out)
    check(paced < 120, "a paced window made %.1f frames a second" % paced)

    (work / "uncapped").mkdir()
    run = Viewer(viewer, world, work / "uncapped", env, ["--scale", "2", "--uncapped"])
    try:
        window = find_window(xvfb, run)
        time.sleep(3.0)
        send_close(xvfb, window)
        status, out, err = run.wait()
    finally:
        run.kill()
    check_clean_end(status, out, err, "uncapped")
    uncapped = final_rate(out)
    check(uncapped > 4 * paced, "uncapped: %.1f frames a second, paced %.1f" % (uncapped, paced))
    print("paced: %.1f fps, %.0f%% of a core shown, %.0f%% hidden; uncapped: %.1f fps" %
          (paced, 100 * shown, 100 * hidden, uncapped))


def test_model(viewer, world, work, xvfb, env):
    """A model whose picture lies outside its folder: the window says that a
    part was left untextured and why, as the report on standard error does."""
    folder = work / "model"
    folder.mkdir()
    (work / "outside.png").write_bytes(b"not read")
    (folder / "quad.mtl").write_text("newmtl m\nmap_Kd ../outside.png\n")
    (folder / "quad.obj").write_text("mtllib quad.mtl\nusemtl m\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
                                     "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nf 1/1 2/2 3/3 4/4\n")
    (work / "tmp").mkdir()
    out, err = open(work / "stdout.txt", "w+"), open(work / "stderr.txt", "w+")
    process = subprocess.Popen([viewer, str(folder / "quad.obj")], stdin=subprocess.DEVNULL, stdout=out,
                               stderr=err, env=dict(env, TMPDIR=str(work / "tmp")))
    try:
        window = find_window(xvfb, types.SimpleNamespace(process=process))
        says = "untextured: picture ../outside.png: lies outside the model's folder"
        wait_until("the title note " + says, lambda: says in title(xvfb, window))
        check("--allow-outside" in title(xvfb, window), "the title does not say why: " + title(xvfb, window))
        xdotool(xvfb, "key", "Escape")
        status = process.wait(20)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
    err.seek(0)
    report = err.read()
    check(status == 0, "exit status %d: %s" % (status, report))
    check("shaded as untextured" in report and "--allow-outside" in report,
          "the report does not say the part is untextured: " + report)


def test_no_display(viewer, world, work):
    """Without a display and without --headless: one line, status 1."""
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER")}
    env["XDG_RUNTIME_DIR"] = str(work)  # no Wayland socket there
    result = subprocess.run([viewer, "-C", str(world)], stdin=subprocess.DEVNULL, capture_output=True, text=True,
                            env=env, timeout=30)
    check(result.returncode == 1, "exit status %d" % result.returncode)
    check(result.stdout == "", "printed on stdout: %r" % result.stdout)
    err = result.stderr.splitlines()
    check(len(err) == 1 and "display" in err[0] and "--headless" in err[0], "stderr: %r" % result.stderr)


def main():
    viewer, world_maker, work, test = sys.argv[1:5]
    work = Path(work)
    if work.exists():
        shutil.rmtree(work)
    work.mkdir(parents=True)
    world = work / "world"
    subprocess.run([world_maker, str(world)], check=True)
    try:
        if test == "no-display":
            test_no_display(viewer, world, work)
        else:
            need_tools()
            xvfb = Xvfb()
            env = dict(os.environ, DISPLAY=xvfb.display)
            env.pop("WAYLAND_DISPLAY", None)
            try:
                {"session": test_session, "controls": test_controls, "close": test_close, "replay": test_replay,
                 "shading": test_shading, "fullscreen": test_fullscreen, "pacing": test_pacing,
                 "turntable": test_turntable, "model": test_model}[test](
                    viewer, world, work, xvfb, env)
            finally:
                xvfb.stop()
    except Failure as failure:
        print("FAIL: %s (files in %s)" % (failure, work))
        return 1
    print("PASS: " + test)
    return 0


if __name__ == "__main__":
    sys.exit(main())
