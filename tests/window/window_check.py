#!/usr/bin/env python3
"""The plug-in's editor in a real window, driven by real X input.

usage: window_check.py --tool PATH --bundle PATH --screens DIR [--locale NAME] [--repeat N] CASE
       (--focus-race PATH for the focus-race case, which runs 10 x N cycles)
       (--clock-shim PATH with --clock-offset-ms N or --clock-wrap-in-ms N: see --help)

Each case runs `tramlo-host show` on the built bundle with a fresh temporary
HOME, moves the pointer, clicks and types with xdotool, reads the plug-in back
through the tool's control channel and its size settings file, and looks at
screenshots (ImageMagick's import) through pixel probes at design
coordinates. It needs an X display with a window manager (the test command
provides one: scripts/with-display.sh). Exit status: 0 passed, 1 failed,
77 skipped (the reason is printed).
"""
import argparse
import contextlib
import math
import os
import queue
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import xml.etree.ElementTree as ElementTree

SKIPPED = 77
DESIGN_W, DESIGN_H = 992, 640
STEPS = [75, 100, 150, 200]
SIZE_BUTTON = (DESIGN_W - 36, DESIGN_H - 34, 28, 28)   # design coordinates
MENU_FILL = (0x38, 0x38, 0x38)
MENU_HOVER = (0x4C, 0x4C, 0x4C)
ACCENT = (0xD3, 0x66, 0xAC)
SETTINGS = os.path.join("Kestrix", "Rescale-tramlo.settings")

failures = []
extra_environment = {}   # for the tool: a locale, when one is asked for


class Skip(Exception):
    pass


class Failed(Exception):
    pass


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAILED: " + message, flush=True)
    return condition


def require(condition, message):
    if not condition:
        raise Failed(message)


def step_size(percent):
    return DESIGN_W * percent // 100, DESIGN_H * percent // 100


SLACK = 3   # the limits below are what an idle machine needs; a loaded one gets this many times as long


def wait_for(condition, timeout, interval=0.05):
    """Polls until condition() returns something true; returns it, or None."""
    end = time.monotonic() + timeout * SLACK
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() >= end:
            return None
        time.sleep(interval)


# The bypass dim and the top-bar buttons' click flashes count the message
# thread's ticks, each as 1/60 s, rather than time: on a busy machine the
# ticks come late (each one repaints what the animation covers, the whole
# editor for the dim), and the animation lasts as long as its ticks take (a
# 250 ms dim took 3 to 17 s beside other work on every core). What such an
# animation ends on is waited for without a limit that load can reach: this
# one only ends a case whose animation never ends, well inside the case's
# own time-out.
TICKED_LIMIT = 240


def wait_ticked(condition, interval=0.1):
    """wait_for for what an animation counted in ticks leads to."""
    return wait_for(condition, TICKED_LIMIT / SLACK, interval)


def run(*command):
    return subprocess.run(command, capture_output=True, text=True, timeout=60)


# -- The display ---------------------------------------------------------------

def check_display():
    if not os.environ.get("DISPLAY"):
        raise Skip("no X display; the test command runs these cases under scripts/with-display.sh")
    for tool in ("xdotool", "import", "convert", "xprop", "xdpyinfo"):
        if shutil.which(tool) is None:
            raise Failed(tool + " is missing (scripts/setup.sh installs it)")
    wm = run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK")
    require("window id" in wm.stdout, "no window manager runs on " + os.environ["DISPLAY"]
            + " (scripts/with-display.sh starts one)")


def use_locale(name, folder):
    """Runs the tool under this locale, compiled into a private folder (no
    change to the machine's locales); skips when it cannot be made."""
    language, _, charmap = name.partition(".")
    if shutil.which("localedef") is None or not os.path.exists(os.path.join("/usr/share/i18n/locales", language)):
        raise Skip("the locale %s cannot be generated here (no localedef or no %s source)" % (name, language))
    done = subprocess.run(["localedef", "-i", language, "-f", charmap or "UTF-8", os.path.join(folder, name)],
                          capture_output=True, text=True, timeout=120)
    if not os.path.isdir(os.path.join(folder, name)):
        raise Skip("localedef could not make %s: %s" % (name, done.stderr.strip()))
    extra_environment.update(LOCPATH=folder, LC_ALL=name, LANG=name)
    print("locale: %s (LOCPATH=%s)" % (name, folder), flush=True)


def use_clock(shim, offset_ms, wrap_in_ms):
    """Runs the tool with its monotonic clock moved on (the framework's
    millisecond counter with it) by the preloaded shim: offset_ms later, or so
    that the counter wraps past 2^32 wrap_in_ms after the tool starts. Fails
    when the shim does not move the clock of a process it is preloaded in."""
    if not shim or not os.path.isfile(shim):
        raise Failed("the clock shim %r is missing" % shim)
    moved = {"LD_PRELOAD": os.path.abspath(shim)}
    if wrap_in_ms is not None:
        moved["TRAMLO_CLOCK_WRAP_IN_MS"] = str(wrap_in_ms)
    else:
        moved["TRAMLO_CLOCK_OFFSET_MS"] = str(offset_ms)
    probe = subprocess.run([sys.executable, "-c", "import time; print(int(time.monotonic() * 1000))"],
                           capture_output=True, text=True, timeout=30, env=dict(os.environ, **moved))
    ms = int(probe.stdout.strip() or 0)
    if wrap_in_ms is not None:
        left = (1 << 32) - ms % (1 << 32)
        require(0 < left <= wrap_in_ms, "the clock shim does not move the clock before the wrap (%d ms left)" % left)
    else:
        require(ms - int(time.monotonic() * 1000) >= offset_ms - 60000, "the clock shim does not move the clock")
    extra_environment.update(moved)
    print("clock: the tool's millisecond counter starts at %d (%s)" % (ms % (1 << 32), ", ".join(
        "%s=%s" % item for item in sorted(moved.items()) if item[0] != "LD_PRELOAD")), flush=True)


def work_area():
    """The display's work area size, as the plug-in sees it."""
    done = run("xprop", "-root", "_NET_WORKAREA")
    if "=" in done.stdout:
        values = [int(v) for v in done.stdout.split("=")[1].replace(",", " ").split()]
        if len(values) >= 4:
            return values[2], values[3]
    for line in run("xdpyinfo").stdout.splitlines():
        if "dimensions:" in line:
            w, h = line.split()[1].split("x")
            return int(w), int(h)
    raise Failed("cannot read the display's size")


def fitting_steps():
    """The size steps the menu lists on this display."""
    w, h = work_area()
    return [p for p in STEPS
            if max(w - 32, 0) * 100 >= p * DESIGN_W and max(h - 72, 0) * 100 >= p * DESIGN_H] or [75]


def menu_rect():
    """The size menu in design coordinates, and the y of each row's centre."""
    steps = fitting_steps()
    height = 32 * len(steps) + 8
    x, y = SIZE_BUTTON[0] - 84, DESIGN_H - height - 8
    rows = {p: y + 4 + 32 * i + 16 for i, p in enumerate(steps)}
    return (x, y, 80, height), rows


# -- Input -------------------------------------------------------------------

def pointer():
    fields = dict(line.split("=", 1) for line in run("xdotool", "getmouselocation", "--shell").stdout.split())
    return int(fields["X"]), int(fields["Y"])


def move_pointer(x, y):
    # Without --sync (it hangs when the pointer is already there); wait until
    # the server reports the pointer at the target instead.
    run("xdotool", "mousemove", str(x), str(y))
    require(wait_for(lambda: pointer() == (x, y), 5.0), "the pointer did not arrive at (%d, %d)" % (x, y))


def click(x, y):
    move_pointer(x, y)
    run("xdotool", "click", "1")


def park_pointer():
    """Moves the pointer to the screen's top-left corner, which no window of
    these cases covers: where a person's hand is when the editor opens (on the
    host's own controls), rather than wherever the case before left it, over
    a control that would show its hover look or its tip in the editor's first
    pictures."""
    move_pointer(0, 0)


def press_key(name):
    run("xdotool", "key", name)


def focused_window():
    return int(run("xdotool", "getwindowfocus", "-f").stdout.strip() or 0)


def plugin_windows(window_id):
    """The plug-in's own X windows: those nested at least two levels inside the
    host's window (the host's embedding window holds the plug-in's)."""
    found = []
    for line in run("xwininfo", "-tree", "-id", str(window_id)).stdout.splitlines():
        words = line.split()
        indent = len(line) - len(line.lstrip())   # 5 spaces for a child, 3 more a level
        if words and words[0].startswith("0x") and indent >= 8:
            found.append(int(words[0], 16))
    return found


def wait_plugin_focus(window_id, timeout=5.0):
    """Keys reach the plug-in only once the X focus is in its own window: a
    press inside it puts it there, and the host passes it on whenever the
    window manager gives the host's window the focus."""
    require(wait_for(lambda: focused_window() in plugin_windows(window_id), timeout),
            "the X focus did not reach the plug-in's window (focus on 0x%x, the plug-in's: %s)"
            % (focused_window(), " ".join("0x%x" % w for w in plugin_windows(window_id))))


def window_area(window):
    """A window's client area on the screen: x, y, width, height."""
    info = run("xwininfo", "-id", str(window)).stdout
    value = lambda key: int([line for line in info.splitlines() if key in line][0].split(":")[1])
    return value("Absolute upper-left X"), value("Absolute upper-left Y"), value("Width"), value("Height")


def click_close_button(window_id):
    """Clicks the close button in the window manager's title bar (at the
    right end of the frame's title, above the client area)."""
    tree = run("xwininfo", "-tree", "-id", str(window_id)).stdout
    frame = int([line for line in tree.splitlines() if "Parent window id" in line][0].split()[3], 16)
    fx, fy, fw, _ = window_area(frame)
    _, cy, _, _ = window_area(window_id)
    require(cy - fy >= 8, "the window manager gave the window no title bar")
    click(fx + fw - 1 - (cy - fy) // 2, fy + (cy - fy) // 2)


# -- Pictures ----------------------------------------------------------------

class Shot:
    """A screenshot of one window: its pixels and their size."""

    def __init__(self, window_id, keep_as=None):
        done = subprocess.run(["import", "-window", str(window_id), "-depth", "8", "ppm:-"], capture_output=True, timeout=60)
        require(done.returncode == 0, "import failed: " + done.stderr.decode(errors="replace"))
        data = done.stdout
        fields, offset = [], 0
        while len(fields) < 4:
            while data[offset:offset + 1].isspace():
                offset += 1
            end = offset
            while not data[end:end + 1].isspace():
                end += 1
            fields.append(data[offset:end])
            offset = end
        require(fields[0] == b"P6" and fields[3] == b"255", "import wrote no 8-bit PPM")
        self.width, self.height = int(fields[1]), int(fields[2])
        self.pixels = data[offset + 1:]
        if keep_as:
            self.keep(keep_as)

    def keep(self, path):
        """Writes the screenshot to a picture file (its format by the name)."""
        os.makedirs(os.path.dirname(path), exist_ok=True)
        subprocess.run(["convert", "ppm:-", path], input=b"P6 %d %d 255\n" % (self.width, self.height) + self.pixels,
                       check=True, timeout=60)
        print("screenshot: " + path, flush=True)

    @property
    def scale(self):
        return self.width / DESIGN_W

    def pixel(self, x, y):
        i = 3 * (y * self.width + x)
        return tuple(self.pixels[i:i + 3])

    def design_pixel(self, dx, dy):
        return self.pixel(min(int(dx * self.scale), self.width - 1), min(int(dy * self.scale), self.height - 1))

    def design_region(self, rect, inset=0):
        """Pixels of a design rectangle (inset by some design pixels)."""
        x, y, w, h = rect
        s = self.scale
        for py in range(int((y + inset) * s), int((y + h - inset) * s)):
            for px in range(int((x + inset) * s), int((x + w - inset) * s)):
                yield px, py, self.pixel(px, py)

    def fraction(self, rect, predicate, inset=0):
        pixels = [p for _, _, p in self.design_region(rect, inset)]
        return sum(1 for p in pixels if predicate(p)) / max(len(pixels), 1)


def near(colour, target, tolerance=8):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, target))


def light(colour):
    return min(colour) >= 110


def painted(shot):
    return shot.fraction((0, 0, DESIGN_W, DESIGN_H), lambda p: p != (0, 0, 0)) > 0.9


def shows_size_button(shot):
    """The size button's glyph: light strokes on the dark corner."""
    return sum(1 for _, _, p in shot.design_region(SIZE_BUTTON) if light(p)) >= 8


def menu_open(shot):
    rect, _ = menu_rect()
    return shot.fraction(rect, lambda p: near(p, MENU_FILL) or near(p, MENU_HOVER), inset=12) >= 0.6


def selected_rows(shot):
    """The steps whose menu row shows the accent selection bar."""
    (x, _, _, _), rows = menu_rect()
    return [p for p, centre in rows.items()
            if shot.fraction((x + 10, centre - 8, 2, 16), lambda c: near(c, ACCENT, 24)) >= 0.5]


def same_region(a, b, rect):
    if exactly_alike(a, b, rect):
        return True
    pixels_a = [p for _, _, p in a.design_region(rect)]
    pixels_b = [p for _, _, p in b.design_region(rect)]
    return len(pixels_a) == len(pixels_b) and sum(1 for p, q in zip(pixels_a, pixels_b) if near(p, q)) >= 0.98 * len(pixels_a)


CARET_WIDTH = 2   # design pixels: a text field's caret, which blinks while the field has the focus


def alike_but_caret(a, b, bounds, caret):
    """The two screenshots have the same pixels within these screen bounds
    (left, top, right, bottom) but for one upright strip at most `caret`
    pixels wide: a text field blinks its caret for as long as it has the
    focus, and a picture that changes only there has stood still."""
    if (a.width, a.height) != (b.width, b.height):
        return False
    left, top, right, bottom = bounds
    right, bottom = min(right, a.width), min(bottom, a.height)
    lowest, highest = right, left - 1
    for py in range(top, bottom):
        start = 3 * (py * a.width + left)
        row_a, row_b = a.pixels[start:start + 3 * (right - left)], b.pixels[start:start + 3 * (right - left)]
        if row_a == row_b:
            continue
        columns = [i // 3 for i in range(0, len(row_a), 3) if row_a[i:i + 3] != row_b[i:i + 3]]
        lowest, highest = min(lowest, left + columns[0]), max(highest, left + columns[-1])
        if highest - lowest >= caret:
            return False
    return True


def editor_alike(a, b, rect):
    """Two shots of the editor alike in a design area, but for a text field's caret."""
    x, y, w, h = rect
    s = a.scale
    return alike_but_caret(a, b, (int(x * s), int(y * s), int((x + w) * s), int((y + h) * s)), math.ceil(CARET_WIDTH * s) + 2)


def window_alike(a, b):
    """Two shots of a window of the framework's own alike, but for a text field's caret."""
    return alike_but_caret(a, b, (0, 0, a.width, a.height), CARET_WIDTH + 2)


def exactly_alike(a, b, rect):
    """The two screenshots have the same pixels in this design area (compared
    a row of bytes at a time)."""
    if (a.width, a.height) != (b.width, b.height):
        return False
    x, y, w, h = rect
    s = a.scale
    left, right = 3 * int(x * s), 3 * int((x + w) * s)
    for py in range(int(y * s), int((y + h) * s)):
        start = 3 * py * a.width
        if a.pixels[start + left:start + right] != b.pixels[start + left:start + right]:
            return False
    return True


def settled(take, alike, what, timeout, still):
    """The last of the shots take() returns once they have stayed alike (as
    alike(a, b) judges) for a stretch of `still` seconds, many frames of the
    editor's animations: a fade, a move or a repaint has ended."""
    first = take()
    since = time.monotonic()
    timeout *= SLACK
    end = since + timeout
    while True:
        current = take()
        now = time.monotonic()
        if not alike(first, current):
            first, since = current, now
        elif now - since >= still:
            return current
        require(now < end, "%s did not stop changing within %.0f s" % (what, timeout))


def ticked_end(show, condition, rect):
    """The screenshot an animation counted in ticks ends on: condition(shot)
    holds and the design area has stood still for twice the longest stretch
    seen between two of the animation's steps (and at least 0.15 s), however
    late the ticks come. None when TICKED_LIMIT passes first."""
    end = time.monotonic() + TICKED_LIMIT
    previous = show.shot()
    still_since, stepped_at, longest = time.monotonic(), None, 0.0
    while True:
        time.sleep(0.05)
        shot = show.shot()
        now = time.monotonic()
        if not exactly_alike(previous, shot, rect):
            if stepped_at is not None:
                longest = max(longest, now - stepped_at)
            stepped_at = still_since = now
        elif condition(shot) and now - still_since >= max(0.15, 2 * longest):
            return shot
        if now >= end:
            return None
        previous = shot


# -- The size settings file --------------------------------------------------

def write_settings(home, percent_text):
    path = os.path.join(home, SETTINGS)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n\n<PROPERTIES>\n  <VALUE name="percent" val="%s"/>\n</PROPERTIES>\n'
                % percent_text)


def stored_percent(home):
    """The "percent" value of the size settings file; None without a file."""
    path = os.path.join(home, SETTINGS)
    if not os.path.exists(path):
        return None
    try:
        root = ElementTree.parse(path).getroot()
    except ElementTree.ParseError:
        return "unreadable"
    for value in root.iter("VALUE"):
        if value.get("name") == "percent":
            return value.get("val")
    return "no percent"


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


# -- The tool ------------------------------------------------------------------

def parse_reply(line):
    words = shlex.split(line)
    fields = {"kind": words[0] if words else ""}
    for word in words[1:]:
        key, _, value = word.partition("=")
        fields[key] = int(value) if value.lstrip("-").isdigit() else value
    return fields


class Show:
    """tramlo-host show, with its control channel."""

    def __init__(self, tool, bundle, home, *options, env=None):
        self.home = home
        park_pointer()
        print("$ tramlo-host show %s %s" % (bundle, " ".join(options)), flush=True)
        self.process = subprocess.Popen([tool, "show", bundle, *options], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True, bufsize=1, cwd=home,
                                        env=dict(os.environ, HOME=home, **extra_environment, **(env or {})))
        self.lines = queue.Queue()
        self.errors = []
        threading.Thread(target=self._read, args=(self.process.stdout, self.lines.put), daemon=True).start()
        threading.Thread(target=self._read, args=(self.process.stderr, self.errors.append), daemon=True).start()
        self.window = self.expect("ready", timeout=30)

    @staticmethod
    def _read(stream, sink):
        for line in stream:
            sink(line.rstrip("\n"))
        sink(None)

    def stderr_read(self):
        """Waits until the reader of the tool's stderr has reached its end
        (the tool has ended)."""
        wait_for(lambda: None in self.errors, 10.0, 0.02)

    def expect(self, kind, timeout=10):
        try:
            line = self.lines.get(timeout=timeout * SLACK)
        except queue.Empty:
            raise Failed("no '%s' line from tramlo-host show within %d s" % (kind, timeout * SLACK))
        if line is None:
            self.process.wait(timeout=10)
            raise Failed("tramlo-host show ended (exit %s) while a '%s' line was due; stderr: %s"
                         % (self.process.returncode, kind, " | ".join(e for e in self.errors if e)))
        print("  < " + line, flush=True)
        reply = parse_reply(line)
        reply["line"] = line
        require(reply["kind"] == kind, "expected a '%s' line, got: %s" % (kind, line))
        return reply

    def ask(self, command, kind=None, timeout=10):
        print("  > " + command, flush=True)
        try:
            self.process.stdin.write(command + "\n")
            self.process.stdin.flush()
        except BrokenPipeError:
            self.process.wait(timeout=10)
            self.stderr_read()
            raise Failed("tramlo-host show ended (exit %s) before '%s'; stderr: %s"
                         % (self.process.returncode, command, " | ".join(e for e in self.errors if e)))
        return self.expect(kind or command.split()[0], timeout)

    def geometry(self):
        return self.ask("window")

    def wait_size(self, width, height, timeout=10.0):
        """Polls the window until it has this size; returns the last geometry."""
        end = time.monotonic() + timeout * SLACK
        while True:
            g = self.geometry()
            if (g["width"], g["height"]) == (width, height) or time.monotonic() >= end:
                return g
            time.sleep(0.1)

    def stays_size(self, width, height, seconds):
        """True when the window keeps this size for the whole time."""
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            g = self.geometry()
            if (g["width"], g["height"]) != (width, height):
                check(False, "the window changed to %d x %d (expected %d x %d to stay)" % (g["width"], g["height"], width, height))
                return False
            time.sleep(0.2)
        return True

    def shot(self, keep_as=None):
        return Shot(self.window["id"], keep_as)

    def painted_shot(self, keep_as=None):
        """A screenshot once the plug-in has painted its view (the host's own
        backdrop is black until the plug-in's view is attached and drawn)."""
        wait_for(lambda: painted(self.shot()), 10.0, 0.1)
        return self.shot(keep_as)

    def settled_shot(self, rect=(0, 0, DESIGN_W, DESIGN_H), keep_as=None, timeout=10.0, still=0.15):
        """A screenshot once this design area has stopped changing (alike in
        every pixel but a text field's caret in the screenshots of a stretch of
        `still` seconds, many frames of the editor's animations): a fade, a
        move or a repaint has ended."""
        shot = settled(self.shot, lambda a, b: editor_alike(a, b, rect), "the editor's area %s" % (rect,), timeout, still)
        return self.shot(keep_as) if keep_as else shot

    def to_screen(self, dx, dy):
        g = self.geometry()
        s = g["width"] / DESIGN_W
        return g["x"] + int(dx * s), g["y"] + int(dy * s)

    def reopen(self):
        park_pointer()
        self.window = self.ask("reopen", kind="ready", timeout=30)
        return self.window

    def expect_exit(self, status, what):
        try:
            self.process.wait(timeout=15 * SLACK)
        except subprocess.TimeoutExpired:
            self.process.kill()
            raise Failed(what + ": tramlo-host show did not end")
        check(self.process.returncode == status, "%s with status %d, got %d" % (what, status, self.process.returncode))

    def quit(self):
        if self.process.poll() is None:
            self.ask("quit", kind="bye")
            self.expect_exit(0, "quit ends show")

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if self.process.poll() is None:
            try:
                self.quit()
            except Failed:
                self.process.kill()
        return False


def steps_that_fit(percents):
    """The given size steps that the size menu offers on this display; says
    which are left out."""
    fitting = fitting_steps()
    for percent in percents:
        if percent in fitting:
            yield percent
        else:
            print("%d %% does not fit this display; skipped there" % percent, flush=True)


@contextlib.contextmanager
def editor_at_step(args, percent):
    """The tool's editor opened at a stored size step, in a fresh HOME; it has
    reached that step's size."""
    with tempfile.TemporaryDirectory(prefix="tramlo-window-") as home:
        if percent != 100:
            write_settings(home, str(percent))
        with Show(args.tool, args.bundle, home) as show:
            width, height = step_size(percent)
            g = show.wait_size(width, height)
            require((g["width"], g["height"]) == (width, height), "%d %%: opens at %d x %d" % (percent, width, height))
            yield show


def require_size_button(show, shot=None):
    shot = shot or show.painted_shot()
    require(shows_size_button(shot), "the editor shows no size button at its bottom-right corner (design %s)" % (SIZE_BUTTON,))


def open_size_menu(show):
    """Clicks the size button and waits for the menu."""
    bx, by, bw, bh = SIZE_BUTTON
    click(*show.to_screen(bx + bw // 2, by + bh // 2))
    require(wait_for(lambda: menu_open(show.shot()), 6.0, 0.1), "the size menu did not appear after a click on the size button")
    wait_plugin_focus(show.window["id"])


# -- Cases ---------------------------------------------------------------------

def case_opens_at_stored_size(args):
    """The editor opens at the step in the settings file; opening never writes it."""
    table = [(None, 992, 640), ("123", 992, 640), ("abc", 992, 640), ("75", 744, 480), ("150", 1488, 960), ("200", 1984, 1280)]
    for stored, width, height in table:
        with tempfile.TemporaryDirectory(prefix="tramlo-window-") as home:
            if stored is not None:
                write_settings(home, stored)
            before = read_bytes(os.path.join(home, SETTINGS)) if stored is not None else None
            with Show(args.tool, args.bundle, home) as show:
                g = show.wait_size(width, height)
                check((g["width"], g["height"]) == (width, height),
                      "stored %s: opens at %d x %d, got %d x %d" % (stored, width, height, g["width"], g["height"]))
                require_size_button(show)
                show.stays_size(width, height, 1.0)   # past two 200 ms ticks
            if stored is None:
                check(stored_percent(home) is None, "opening without a settings file writes none")
            else:
                check(read_bytes(os.path.join(home, SETTINGS)) == before, "stored %s: opening leaves the settings file as it was" % stored)


def case_size_menu_150(args):
    """A click on the size button and on the 150 % row resizes the window and stores the step."""
    with tempfile.TemporaryDirectory(prefix="tramlo-window-") as home:
        with Show(args.tool, args.bundle, home) as show:
            g = show.wait_size(992, 640)
            require((g["width"], g["height"]) == (992, 640), "the editor opens at 992 x 640")
            require_size_button(show)
            time.sleep(0.6)   # nothing is to be written: past the size ticks that would
            check(stored_percent(home) is None, "the first open at 100 % writes no settings file")

            open_size_menu(show)
            _, rows = menu_rect()
            require(150 in rows, "the 150 %% row is listed on a %d x %d work area" % work_area())
            selected = selected_rows(show.shot())
            check(selected == [100], "the menu marks the 100 %% row as the current step, marked: %s" % selected)
            click(*show.to_screen(SIZE_BUTTON[0] - 84 + 40, rows[150]))

            g = show.wait_size(1488, 960)
            check((g["width"], g["height"]) == (1488, 960), "150 %%: the window grows to 1488 x 960, got %d x %d" % (g["width"], g["height"]))
            check(wait_for(lambda: stored_percent(home) == "150", 10.0, 0.1), "150 %%: \"percent\" 150 is stored, found %s" % stored_percent(home))
            shot = show.painted_shot(os.path.join(args.screens, "editor-150.png"))
            check((shot.width, shot.height) == (1488, 960), "150 %%: the screenshot is 1488 x 960, got %d x %d" % (shot.width, shot.height))
            check(shows_size_button(shot), "150 %: the size button sits at its scaled place")
            check(not menu_open(shot), "150 %: the menu closed after the row was chosen")

            open_size_menu(show)
            selected = selected_rows(show.shot())
            check(selected == [150], "the menu now marks the 150 %% row, marked: %s" % selected)
            press_key("Escape")

            g = show.reopen()
            check((g["width"], g["height"]) == (1488, 960), "a new editor on the same instance opens at 1488 x 960, got %d x %d" % (g["width"], g["height"]))

        with Show(args.tool, args.bundle, home) as show:
            g = show.wait_size(1488, 960)
            check((g["width"], g["height"]) == (1488, 960), "a new host session opens the editor at 1488 x 960, got %d x %d" % (g["width"], g["height"]))
            show.stays_size(1488, 960, 1.0)
        check(stored_percent(home) == "150", "the step stays stored")


def case_escape_closes_menu(args):
    """Escape closes the open size menu and changes nothing."""
    with tempfile.TemporaryDirectory(prefix="tramlo-window-") as home:
        with Show(args.tool, args.bundle, home) as show:
            show.wait_size(992, 640)
            before = show.painted_shot()
            require_size_button(show, before)

            open_size_menu(show)
            time.sleep(0.6)   # nothing is to close it meanwhile
            check(menu_open(show.shot(os.path.join(args.screens, "editor-100-size-menu.png"))), "the menu stays open until something closes it")
            press_key("Escape")
            rect, _ = menu_rect()
            check(wait_for(lambda: same_region(show.shot(), before, rect), 6.0, 0.1), "Escape closes the menu (its area shows the editor again)")
            show.stays_size(992, 640, 1.0)
            check(stored_percent(home) is None, "Escape stores nothing")


def case_screens(args):
    """The whole editor at 100 % and 200 %, written under the build folder."""
    with tempfile.TemporaryDirectory(prefix="tramlo-window-") as home:
        with Show(args.tool, args.bundle, home) as show:
            show.wait_size(992, 640)
            at100 = show.painted_shot(os.path.join(args.screens, "editor-100.png"))
        check((at100.width, at100.height) == (992, 640), "100 %%: the screenshot is 992 x 640, got %d x %d" % (at100.width, at100.height))
        check(painted(at100), "100 %: the plug-in painted its window")
        require_size_button(show, at100)

    with tempfile.TemporaryDirectory(prefix="tramlo-window-") as home:
        write_settings(home, "200")
        with Show(args.tool, args.bundle, home) as show:
            g = show.wait_size(1984, 1280)
            require((g["width"], g["height"]) == (1984, 1280), "stored 200 %%: opens at 1984 x 1280, got %d x %d" % (g["width"], g["height"]))
            at200 = show.painted_shot(os.path.join(args.screens, "editor-200.png"))
        check((at200.width, at200.height) == (1984, 1280), "200 %%: the screenshot is 1984 x 1280, got %d x %d" % (at200.width, at200.height))
        check(painted(at200), "200 %: the plug-in painted its window")
        check(shows_size_button(at200), "200 %: the size button sits at its scaled place")
        # The same design points show the same colours at both scales.
        points = [(dx, dy) for dx in range(40, DESIGN_W, 160) for dy in range(40, DESIGN_H, 140)]
        differing = [(dx, dy) for dx, dy in points if not near(at100.design_pixel(dx, dy), at200.design_pixel(dx, dy), 12)]
        check(len(differing) <= 2, "200 %% shows the 100 %% picture scaled: %d of %d probes differ (%s)"
              % (len(differing), len(points), differing[:6]))


def case_show_control(args):
    """The control channel of tramlo-host show: what later window tests read back."""
    with tempfile.TemporaryDirectory(prefix="tramlo-window-") as home:
        state = os.path.join(home, "session.state")
        with Show(args.tool, args.bundle, home) as show:
            check(show.window["width"] > 0 and show.window["id"] > 0, "the ready line names the window and its size")
            g = show.geometry()
            check(g["id"] == show.window["id"] and g["viewable"] == 1, "window answers with the same window, viewable")
            reply = show.ask("param outputGain")
            check(reply["text"] == "0.00 dB" and abs(float(reply["value"]) - 0.5) < 1e-6, "param reads the default output gain")
            reply = show.ask("set outputGain -6 dB")
            check(reply["text"] == "-6.00 dB", "set answers with the plug-in's own text")
            check(show.ask("param outputGain")["text"] == "-6.00 dB", "param reads the value back")
            reply = show.ask("state " + state)
            check(reply["bytes"] > 0 and os.path.getsize(state) == reply["bytes"], "state writes the host state it reports")
            for command, pattern in [("param noSuchId", "no parameter 'noSuchId'"), ("set outputGain loud", "outputGain"),
                                     ("frobnicate", "unknown command 'frobnicate'"), ("resize 0 10", "width and a height"),
                                     ("state", "file name")]:
                show.process.stdin.write(command + "\n")
                show.process.stdin.flush()
                reply = show.expect("error")
                check(pattern in reply["line"], "'%s' is refused mentioning %s" % (command, pattern))
            first = show.window
            g = show.reopen()
            check(g["width"] == first["width"] and g["height"] == first["height"], "reopen answers with a new ready line")
            check(show.ask("param outputGain")["text"] == "-6.00 dB", "reopening the editor keeps the instance")

            # Commands sent in one burst, with no wait for the answers: each
            # reopen finishes (its ready line) before the next command runs,
            # and the instance and its state survive every editor.
            rounds = 8
            burst_state = os.path.join(home, "burst.state")
            burst = []
            for i in range(rounds):
                burst += ["reopen", "window", "set outputGain %d dB" % -(i + 1), "state " + burst_state]
            print("  > " + " | ".join(burst), flush=True)
            show.process.stdin.write("".join(line + "\n" for line in burst))
            show.process.stdin.flush()
            for i in range(rounds):
                ready = show.expect("ready", timeout=30)
                g = show.expect("window")
                check(g["id"] == ready["id"] and g["viewable"] == 1, "reopen %d answers before the next command runs" % (i + 1))
                check(show.expect("set")["text"] == "%d.00 dB" % -(i + 1), "set after reopen %d" % (i + 1))
                check(show.expect("state")["bytes"] > 0, "state after reopen %d" % (i + 1))
                show.window = ready
            check(show.geometry()["viewable"] == 1, "the last reopened window stays on the screen")

        # The state and a preset load before the editor opens.
        with Show(args.tool, args.bundle, home, "--state", state) as show:
            check(show.ask("param outputGain")["text"] == "-6.00 dB", "--state restores the written state")
        with Show(args.tool, args.bundle, home, "--preset", "Factory/Mud Be Gone", "--set", "cabBlend=25") as show:
            check(show.ask("param eq250")["text"].startswith("-3"), "--preset loads before the editor opens (eq250 -3 dB)")
            check(show.ask("param cabBlend")["text"].startswith("25"), "--set applies after the preset")

        # Closing the window ends the program.
        show = Show(args.tool, args.bundle, home)
        click_close_button(show.window["id"])
        show.expect("bye")
        show.expect_exit(0, "closing the window ends show")

        # End of input ends the program; bad usage is refused before any window.
        show = Show(args.tool, args.bundle, home)
        show.process.stdin.close()
        show.expect_exit(0, "end of input ends show")
        done = subprocess.run([args.tool, "show"], capture_output=True, text=True, timeout=30, env=dict(os.environ, HOME=home))
        check(done.returncode == 2 and "expected show BUNDLE" in done.stderr, "show without a bundle is bad usage (2)")
        done = subprocess.run([args.tool, "show", args.bundle, "--nope"], capture_output=True, text=True, timeout=30,
                              env=dict(os.environ, HOME=home))
        check(done.returncode == 2 and "--nope" in done.stderr, "an unknown option is bad usage (2)")
        done = subprocess.run([args.tool, "show", args.bundle, "--state", os.path.join(home, "missing")], capture_output=True,
                              text=True, timeout=60, env=dict(os.environ, HOME=home), stdin=subprocess.DEVNULL)
        check(done.returncode == 1 and "cannot read the state file" in done.stderr and done.stdout == "",
              "a missing state file fails (1) before any window opens")
        raw = os.path.join(home, "raw.kex")
        with open(raw, "w") as f:
            f.write('<tramloParams><PARAM id="outputGain" value="-6"/></tramloParams>\n')
        done = subprocess.run([args.tool, "show", args.bundle, "--state", raw], capture_output=True, text=True, timeout=60,
                              env=dict(os.environ, HOME=home), stdin=subprocess.DEVNULL)
        check(done.returncode == 1 and re.search(r"state file .*raw\.kex was refused: .*\"VC2!\" mark", done.stderr)
              and len(done.stderr.splitlines()) == 1 and done.stdout == "",
              "a preset file given as a state is refused (1) before any window opens")


# -- Embedded dialogs ------------------------------------------------------------
# Met as a person meets them: the preset browser's save row asks for a name and
# its delete row for a confirmation. What they did is read back from the user
# presets folder under the test's HOME and from the host's state.

WINDOW_FILL = (0x17, 0x17, 0x17)
DIMMED_FILL = (10, 10, 10)             # the window fill under black at 140/255
CONTROL_FILL = (0x2D, 0x2D, 0x2D)      # dialog buttons and the name field at rest
BACKDROP_PROBE = (10, 300)             # the window's own fill, left of the cab panel
CONFIRM_PANEL = ((DESIGN_W - 480) // 2, (DESIGN_H - 180) // 2)
NAME_PANEL = ((DESIGN_W - 640) // 2, (DESIGN_H - 224) // 2)
CONFIRM_OK = (CONFIRM_PANEL[0] + 102, CONFIRM_PANEL[1] + 126, 128, 32)
NAME_FIELD = (NAME_PANEL[0] + 24, NAME_PANEL[1] + 115, 592, 32)
USER_PRESETS = os.path.join(".config", "Kestrix", "tramloCab", "Presets", "User")
BROWSER_AREA = (200, 70, 500, 200)
BROWSER_X = 300                        # the browser rows' text, left of centre
SAVE_ROW, DELETE_ROW = 4, 5            # below FACTORY (collapsed), USER and one user preset


def dimmed(shot):
    return near(shot.design_pixel(*BACKDROP_PROBE), DIMMED_FILL, 3)


def undimmed(shot):
    return near(shot.design_pixel(*BACKDROP_PROBE), WINDOW_FILL, 3)


def shows_control(shot, rect):
    """The left end of a button or field (no text there) in the resting fill."""
    x, y, w, h = rect
    return near(shot.design_pixel(x + 8, y + h // 2), CONTROL_FILL, 6)


def open_dialog(args, show, kind, control, picture=None):
    # The pointer may rest where an earlier step left it, over a dialog button
    # that would then show its hover fill.
    park_pointer()
    require(wait_for(lambda: (lambda s: dimmed(s) and shows_control(s, control))(show.shot()), 10.0, 0.1),
            "the %s dialog shows over the editor (dimmed backdrop, its control at design %s)" % (kind, control[:2]))
    shot = show.settled_shot(keep_as=os.path.join(args.screens, picture) if picture else None)   # the fade-in has ended
    check(dimmed(shot), "%s: the editor is dimmed to 140/255 black behind the dialog, found %s"
          % (kind, shot.design_pixel(*BACKDROP_PROBE)))
    # A click on the backdrop gives the window the X focus and changes nothing.
    click(*show.to_screen(*BACKDROP_PROBE))
    wait_plugin_focus(show.window["id"])
    time.sleep(0.3)   # a fade-out would have begun by now
    check(dimmed(show.shot()), "%s: a click on the backdrop does not close the dialog" % kind)


def dialog_gone(show):
    """True once the dialog's backdrop has faded out and the editor stopped
    changing (the dialog takes clicks until its fade has ended)."""
    if not wait_for(lambda: undimmed(show.shot()), 5.0, 0.1):
        return False
    show.settled_shot()
    return True


def expect_closed_once(show, what):
    """The dialog fades out and no other follows it: a second result would open
    one (the question whether to overwrite, or a message that a delete failed)."""
    check(dialog_gone(show), "%s: the dialog is gone after its fade" % what)
    time.sleep(0.8)   # a second dialog would have begun to fade in by now
    check(undimmed(show.shot()), "%s: no second dialog follows" % what)


def user_presets(home):
    """The names of the user presets on disk (an interrupted save leaves a
    hidden temporary, which is no preset)."""
    folder = os.path.join(home, USER_PRESETS)
    if not os.path.isdir(folder):
        return []
    return sorted(name[:-4] for name in os.listdir(folder) if name.endswith(".kex") and not name.startswith("."))


def browser_reaches_row(base, shot, row):
    return changed(base, shot, (BROWSER_X - 50, BROWSER_ROW(row) - 6, 150, 12))


def open_preset_browser(show, base):
    """A click on the preset display opens the browser; its FACTORY folder is
    then collapsed (the wheel takes the list back to its header first), so the
    user presets and the save and delete rows follow the header."""
    click(*show.to_screen(*PRESET_DISPLAY))
    wait_plugin_focus(show.window["id"])
    require(wait_for(lambda: changed(base, show.shot(), BROWSER_AREA), 5.0, 0.1),
            "the preset browser did not open under the preset display")
    if browser_reaches_row(base, show.settled_shot(BROWSER_AREA), 8):   # once the fade-in has ended
        move_pointer(*show.to_screen(BROWSER_X, BROWSER_ROW(3)))
        run("xdotool", "click", "--repeat", "15", "--delay", "30", "4")
        show.settled_shot(BROWSER_AREA)   # the list has scrolled to its top
        click(*show.to_screen(BROWSER_X, BROWSER_ROW(0)))
    require(wait_for(lambda: not browser_reaches_row(base, show.shot(), 8), 3.0, 0.1),
            "a click on the FACTORY header collapses it")


def open_name_dialog(args, show, base, picture=None):
    """The browser's save row; the name dialog opens over the editor."""
    open_preset_browser(show, base)
    save_row = SAVE_ROW if user_presets(show.home) else SAVE_ROW - 2
    click(*show.to_screen(BROWSER_X, BROWSER_ROW(save_row)))
    open_dialog(args, show, "name", NAME_FIELD, picture)


def type_text(show, text, field):
    """Types on the keyboard and returns a screenshot once the field shows
    what was typed (it changed, and then nothing but its caret changes)."""
    before = show.shot()
    run("xdotool", "type", "--delay", "40", text)
    require(wait_for(lambda: not editor_alike(before, show.shot(), field), 5.0, 0.05),
            "the field at design %s did not change while '%s' was typed" % (field[:2], text))
    return show.settled_shot(field)


def case_dialog_name(args):
    """The browser's save row: a name typed over the proposed one, then Return
    saves it once as a user preset, and the host's state names it."""
    with tempfile.TemporaryDirectory(prefix="tramlo-window-") as home:
        with Show(args.tool, args.bundle, home) as show:
            show.wait_size(992, 640)
            base = show.painted_shot()
            require(user_presets(home) == [], "a fresh HOME holds no user presets")
            open_name_dialog(args, show, base, "dialog-name.png")
            check(dimmed(type_text(show, "Crunch", NAME_FIELD)), "typing does not close the dialog")
            check(user_presets(home) == [], "typing saves nothing, found %s" % user_presets(home))
            press_key("Return")
            check(wait_for(lambda: user_presets(home) == ["Crunch"], 5.0, 0.1) is not None,
                  "Return saves the typed name as User/Crunch.kex, found %s" % user_presets(home))
            expect_closed_once(show, "Return in the name field")
            check(slot_a_preset(show, home) == "User/Crunch",
                  "the host's state names User/Crunch as slot A's preset, found %s" % slot_a_preset(show, home))
            check(user_presets(home) == ["Crunch"], "one user preset after the save, found %s" % user_presets(home))


def case_dialog_confirm(args):
    """The browser's delete row on a saved user preset: Escape twice keeps it;
    after a reopen, a click on DELETE deletes it once and a Return during the
    fade does nothing more."""
    with tempfile.TemporaryDirectory(prefix="tramlo-window-") as home:
        crunch = os.path.join(home, USER_PRESETS, "Crunch.kex")
        with Show(args.tool, args.bundle, home) as show:
            show.wait_size(992, 640)
            base = show.painted_shot()
            open_name_dialog(args, show, base)
            run("xdotool", "type", "--delay", "40", "Crunch")
            press_key("Return")
            require(wait_for(lambda: user_presets(home) == ["Crunch"], 5.0, 0.1), "the user preset Crunch is saved first")
            require(dialog_gone(show), "the name dialog closes after the save")
            saved = read_bytes(crunch)
            written = os.stat(crunch).st_mtime_ns

            open_preset_browser(show, base)
            click(*show.to_screen(BROWSER_X, BROWSER_ROW(DELETE_ROW)))
            open_dialog(args, show, "confirm", CONFIRM_OK, "dialog-confirm.png")
            press_key("Escape")
            press_key("Escape")
            expect_closed_once(show, "Escape twice")
            check(os.path.isfile(crunch) and read_bytes(crunch) == saved and os.stat(crunch).st_mtime_ns == written,
                  "Escape keeps User/Crunch.kex as it was")
            check(slot_a_preset(show, home) == "User/Crunch", "Escape keeps User/Crunch as slot A's preset, found %s"
                  % slot_a_preset(show, home))

            show.reopen()
            show.wait_size(992, 640)
            base = show.painted_shot()
            open_preset_browser(show, base)
            click(*show.to_screen(BROWSER_X, BROWSER_ROW(DELETE_ROW)))
            open_dialog(args, show, "confirm", CONFIRM_OK, "dialog-confirm-reopened.png")
            x, y, w, h = CONFIRM_OK
            click(*show.to_screen(x + w // 2, y + h // 2))
            press_key("Return")
            check(wait_for(lambda: user_presets(home) == [], 5.0, 0.1) is not None,
                  "a click on DELETE deletes User/Crunch.kex, found %s" % user_presets(home))
            expect_closed_once(show, "a click on DELETE, then Return during the fade")
            check(slot_a_preset(show, home) == "Factory/Default",
                  "after the delete slot A is back on Factory/Default, found %s" % slot_a_preset(show, home))


# -- The cab panel's controls ------------------------------------------------------
# Design coordinates: the cab view sits below the 64 px top bar.

CAB_VIEW_Y = 64
CAB1_NEXT = (44 + 352 + 16, CAB_VIEW_Y + 24 + 20)            # ">" of cab 1's selector
CAB1_COMBO = (44 + 32 + 4, CAB_VIEW_Y + 24 + 6, 312, 28)      # the combo's text area
CAB1_VOL = (108 + 32, CAB_VIEW_Y + 80 + 32)                   # knob centres
CAB1_DELAY = (108 + 192 + 32, CAB_VIEW_Y + 80 + 32)
CAB1_DELAY_LABEL = (108 + 192 + 32 - 48, CAB_VIEW_Y + 144, 96, 16)
DELAY_FINE_PIXELS = 17600                                     # a full DELAY range with Shift held
DELAY_RANGE_MS = 2.0


def region_changed(a, b, rect):
    return not same_region(a, b, rect)


def param(show, parameter_id):
    reply = show.ask("param " + parameter_id)
    reply["value"] = float(reply["value"])
    return reply


def case_cab_controls(args):
    """Cab 1's ">" steps cab1Index, a Shift-drag on its DELAY knob moves by the fine
    distance and shows the read-out, a double-click on its VOL knob resets cab1Vol."""
    with tempfile.TemporaryDirectory(prefix="tramlo-window-") as home:
        with Show(args.tool, args.bundle, home) as show:
            g = show.wait_size(992, 640)
            require((g["width"], g["height"]) == (992, 640), "the editor opens at 992 x 640")
            before = show.painted_shot()

            index = int(param(show, "cab1Index")["text"])
            click(*show.to_screen(*CAB1_NEXT))
            stepped = wait_for(lambda: int(param(show, "cab1Index")["text"]) == index + 1, 3.0, 0.1)
            check(stepped is not None, "\">\" on cab 1 steps cab1Index from %d to %d, found %s"
                  % (index, index + 1, param(show, "cab1Index")["text"]))
            # The click's flash lights the whole selector for a moment; once it
            # has faded, the combo shows the next cabinet's name, which differs
            # from the first in a few strokes ("AGATE I", "AGATE II").
            check(wait_for(lambda: not exactly_alike(show.settled_shot(CAB1_COMBO), before, CAB1_COMBO), 3.0, 0.1) is not None,
                  "the combo shows another cabinet's name after \">\"")

            # A Shift-drag upwards of 176 px: 1 % of the range with the fine distance (8 % without).
            x, y = show.to_screen(*CAB1_DELAY)
            distance = 176
            move_pointer(x, y)
            run("xdotool", "keydown", "shift")
            run("xdotool", "mousedown", "1")
            for step in range(1, 9):
                move_pointer(x, y - distance * step // 8)
            run("xdotool", "mouseup", "1")
            run("xdotool", "keyup", "shift")
            # The read-out holds the value for 2.5 s after the release: look
            # for it first.
            readout = wait_for(lambda: (lambda s: s if region_changed(s, before, CAB1_DELAY_LABEL) else None)(show.shot()), 2.0, 0.1)
            if check(readout is not None, "the DELAY read-out shows the value in place of its caption"):
                readout.keep(os.path.join(args.screens, "cab-readout.png"))
            expected = distance / DELAY_FINE_PIXELS
            moved = wait_for(lambda: abs(param(show, "cab1Delay")["value"] - expected) < 0.0006, 3.0, 0.1)
            delay = param(show, "cab1Delay")
            check(moved is not None, "a Shift-drag of %d px sets cab1Delay to %.3f ms, found %s"
                  % (distance, expected * DELAY_RANGE_MS, delay["text"]))

            # Away from its default, then a double-click brings cab1Vol back.
            show.ask("set cab1Vol -12")
            require(abs(param(show, "cab1Vol")["value"] - 48.0 / 70.0) < 0.002, "cab1Vol is set to -12 dB")
            move_pointer(*show.to_screen(*CAB1_VOL))
            run("xdotool", "click", "--repeat", "2", "--delay", "80", "1")
            reset = wait_for(lambda: abs(param(show, "cab1Vol")["value"] - 60.0 / 70.0) < 0.002, 3.0, 0.1)
            check(reset is not None, "a double-click on cab 1's VOL knob resets cab1Vol to 0 dB, found %s"
                  % param(show, "cab1Vol")["text"])


# -- The editor's controls -------------------------------------------------------

CAB1_ON = (188 + 20, CAB_VIEW_Y + 92 + 20)
CAB2_VOL = (624 + 32, CAB_VIEW_Y + 80 + 32)
BYPASS = (894 + 25, 15 + 17)
BAR_FILL = (0x1C, 0x1C, 0x1C)
INFO_PANEL = (DESIGN_W - 248, 72, 240, 248)
CAB_AREA = (0, CAB_VIEW_Y, DESIGN_W, DESIGN_H - CAB_VIEW_Y)   # what the bypass dims


def drag(start, end, steps=8):
    """Presses at start, moves to end in steps and releases there."""
    move_pointer(*start)
    run("xdotool", "mousedown", "1")
    for i in range(1, steps + 1):
        x = start[0] + (end[0] - start[0]) * i // steps
        y = start[1] + (end[1] - start[1]) * i // steps
        move_pointer(x, y)
        time.sleep(0.02)
    run("xdotool", "mouseup", "1")


def case_editor_controls(args):
    """Clicks and drags on the editor's controls reach the host: cab 1's ON turns
    cab1On off, dragging cab 2's VOL upwards raises cab2Vol, BYP toggles bypassOn;
    at 100 % and at 200 %."""
    for percent in steps_that_fit((100, 200)):
        with editor_at_step(args, percent) as show:
            shot = show.painted_shot()
            check(near(shot.design_pixel(500, 4), BAR_FILL, 3), "%d %%: the top bar is painted, found %s" % (percent, shot.design_pixel(500, 4)))
            check(near(shot.design_pixel(*BACKDROP_PROBE), WINDOW_FILL, 3), "%d %%: the window fill beside the cab panel" % percent)

            check(param(show, "cab1On")["value"] == 1.0, "%d %%: cab 1 starts on" % percent)
            click(*show.to_screen(*CAB1_ON))
            check(wait_for(lambda: param(show, "cab1On")["value"] == 0.0, 5.0, 0.1),
                  "%d %%: a click on cab 1's ON turns cab1On off" % percent)

            before = param(show, "cab2Vol")["value"]
            start = show.to_screen(*CAB2_VOL)
            drag(start, (start[0], start[1] - 60 * percent // 100))
            # 60 design pixels of a 500 pixel drag distance: 0.12 of the range.
            # The control channel can answer before the last motion events
            # are handled: poll.
            wait_for(lambda: abs(param(show, "cab2Vol")["value"] - before - 0.12) < 0.02, 3.0, 0.1)
            after = param(show, "cab2Vol")["value"]
            check(abs(after - before - 0.12) < 0.02,
                  "%d %%: dragging cab 2's VOL up 60 design pixels raises cab2Vol by 0.12, from %.3f to %.3f" % (percent, before, after))

            # The dim darkens the cab area to under a fifth of its colour. It
            # is counted in ticks: wait for where it ends, however late.
            lit = show.shot().design_pixel(300, 400)

            def dimmed_cab_area(s):
                return all(c <= 0.2 * l + 4 for c, l in zip(s.design_pixel(300, 400), lit))

            click(*show.to_screen(*BYPASS))
            check(wait_for(lambda: param(show, "bypassOn")["value"] == 1.0, 5.0, 0.1), "%d %%: BYP switches bypass on" % percent)
            dimmed_shot = ticked_end(show, dimmed_cab_area, CAB_AREA)
            check(dimmed_shot is not None, "%d %%: the bypassed cab area is dimmed" % percent)
            show.shot(os.path.join(args.screens, "editor-%d-controls.png" % percent))
            click(*show.to_screen(*BYPASS))
            check(wait_for(lambda: param(show, "bypassOn")["value"] == 0.0, 5.0, 0.1), "%d %%: BYP switches bypass off" % percent)

            # A press in the editor gives it the keyboard focus: key I opens
            # the info panel.
            click(*show.to_screen(*BACKDROP_PROBE))
            wait_plugin_focus(show.window["id"])
            # once the bypass dim has faded out
            before = ticked_end(show, lambda s: near(s.design_pixel(300, 400), lit, 3), INFO_PANEL)
            require(before is not None, "%d %%: the dim fades out after BYP switches bypass off" % percent)
            press_key("i")
            check(wait_for(lambda: not same_region(show.shot(), before, INFO_PANEL), 5.0, 0.1),
                  "%d %%: key I opens the info panel after a click in the editor" % percent)


# -- The editor's own buttons and keys -----------------------------------------

SLOT_B = (802, 15, 34, 34)
INFO_TOGGLE = (848, 15, 34, 34)
CLIP_MODE = (DESIGN_W - 248 + 56, 72 + 24, 128, 32)
EDITOR_BACKGROUND = (400, 5)      # the top bar's own background, no control
ACTIVE_FILL = (0xE6, 0xE7, 0xE8)
NORMAL_FILL = (0x2D, 0x2D, 0x2D)


def centre(rect):
    x, y, w, h = rect
    return x + w // 2, y + h // 2


def focus_editor(show):
    """A click on the editor's background gives it the keyboard."""
    click(*show.to_screen(*EDITOR_BACKGROUND))
    wait_plugin_focus(show.window["id"])


def param_text(show, name):
    return show.ask("param " + name)["text"]


def juce_base64(text):
    """Decodes the framework's own base-64 form ("size.characters", the bits
    taken from the lowest up)."""
    size, _, chars = text.strip().partition(".")
    table = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
    value = 0
    for i, c in enumerate(chars):
        value |= table.index(c) << (6 * i)
    return (value & ((1 << (8 * int(size))) - 1)).to_bytes(int(size), "little")


def plugin_state(show, home):
    """The plug-in's own state as the host's state blob holds it: the host
    wraps it in its own XML, base-64 encoded."""
    path = os.path.join(home, "slot.state")
    show.ask("state " + path)
    data = read_bytes(path)
    start = data.find(b"<")
    require(start >= 0, "the host state holds no XML")
    host = ElementTree.fromstring(data[start:].split(b"\0", 1)[0].decode("utf-8", errors="replace"))
    component = host.find("IComponent")
    require(component is not None and component.text, "the host state holds no component state")
    return juce_base64(component.text)


def slot_snapshot(show, home, slot):
    """The stored data of slot "A" or "B" in the host's state (base-64 inside
    the plug-in's state)."""
    found = re.search(rb"<STATE_%s>([^<]*)</STATE_%s>" % (slot.encode(), slot.encode()), plugin_state(show, home))
    require(found is not None, "the plug-in's state holds no STATE_%s" % slot)
    return juce_base64(found.group(1).decode("ascii"))


def active_slot(show, home):
    """The active slot ("A" or "B") as the host's state records it."""
    found = re.search(rb'isStateA="([01])"', plugin_state(show, home))
    require(found is not None, "the plug-in's state names no active slot")
    return "A" if found.group(1) == b"1" else "B"


def slot_a_preset(show, home):
    """The preset id that the host's state records for slot A."""
    found = re.search(rb'presetA="([^"]*)"', plugin_state(show, home))
    require(found is not None, "the plug-in's state names no preset for slot A")
    return found.group(1).decode("utf-8", errors="replace")


def case_keys_b_and_i(args):
    """As soon as the window is active (no click in it yet) "b" toggles the EQ
    bypass in the host; after a click in the editor "i" opens and closes the
    info panel."""
    with tempfile.TemporaryDirectory(prefix="tramlo-window-") as home:
        with Show(args.tool, args.bundle, home) as show:
            show.wait_size(992, 640)
            before = show.painted_shot()
            # The window manager activates the new window and the host passes
            # the keyboard on to the plug-in, as a desktop host does.
            wait_plugin_focus(show.window["id"])

            start = param_text(show, "cabEqBypass")
            press_key("b")
            check(wait_for(lambda: param_text(show, "cabEqBypass") != start, 5.0, 0.1),
                  "\"b\" toggles cabEqBypass in the host (stayed %s)" % start)
            press_key("b")
            check(wait_for(lambda: param_text(show, "cabEqBypass") == start, 5.0, 0.1), "a second \"b\" toggles it back")

            focus_editor(show)

            press_key("i")
            opened = wait_for(lambda: (lambda shot: shot if not same_region(before, shot, INFO_PANEL) else None)(show.shot()), 5.0, 0.1)
            check(opened is not None, "\"i\" opens the info panel (its area changed on the screen)")
            show.settled_shot(INFO_PANEL, os.path.join(args.screens, "editor-info-panel.png"))
            press_key("i")
            check(wait_for(lambda: same_region(before, show.shot(), INFO_PANEL), 5.0, 0.1),
                  "a second \"i\" closes the info panel again")


def case_click_slot_b(args):
    """A click on "B" switches to state B, and the host's state says so."""
    with tempfile.TemporaryDirectory(prefix="tramlo-window-") as home:
        with Show(args.tool, args.bundle, home) as show:
            show.wait_size(992, 640)
            show.painted_shot()
            require(active_slot(show, home) == "A", "the session starts on state A")
            click(*show.to_screen(*centre(SLOT_B)))
            check(wait_for(lambda: active_slot(show, home) == "B", 5.0, 0.1), "after a click on \"B\" the host state records state B")


def clip_fill(shot):
    x, y, w, h = CLIP_MODE
    rect = (x + 4, y + 8, 10, h - 16)
    if shot.fraction(rect, lambda p: near(p, ACTIVE_FILL, 24)) >= 0.6:
        return "light"
    if shot.fraction(rect, lambda p: near(p, NORMAL_FILL, 24)) >= 0.6:
        return "dark"
    return "other"


def case_clip_mode_cycle(args):
    """Three clicks on the clip-mode button: SAFE, AGGRO, OFF and SAFE again, light but for OFF."""
    with tempfile.TemporaryDirectory(prefix="tramlo-window-") as home:
        with Show(args.tool, args.bundle, home) as show:
            show.wait_size(992, 640)
            show.painted_shot()
            click(*show.to_screen(*centre(INFO_TOGGLE)))
            require(wait_for(lambda: clip_fill(show.shot()) == "light", 5.0, 0.1), "the info panel shows the clip-mode button lit for SAFE")
            check(param_text(show, "clipMode") == "SAFE", "clip mode starts at SAFE")
            for expected, fill in (("AGGRO", "light"), ("OFF", "dark"), ("SAFE", "light")):
                move_pointer(*show.to_screen(*centre(CLIP_MODE)))
                run("xdotool", "click", "1")
                check(wait_for(lambda: param_text(show, "clipMode") == expected, 5.0, 0.1),
                      "a click on the clip-mode button moves to %s (now %s)" % (expected, param_text(show, "clipMode")))
                # Away from the button, so its hover does not tint the probe;
                # the click's flash over it is counted in ticks.
                move_pointer(*show.to_screen(600, 400))
                settled = wait_ticked(lambda: clip_fill(show.shot()) == fill)
                x, y, w, h = CLIP_MODE
                check(settled, "%s: the button is %s (found %s at its left edge)"
                      % (expected, fill, show.shot().design_pixel(x + 8, y + h // 2)))


def case_manual_shipped(args):
    """The bundle carries the user manual that MANUAL opens."""
    path = os.path.join(args.bundle, "Contents", "Resources", "manual.html")
    require(os.path.isfile(path), "the bundle has no Contents/Resources/manual.html")
    text = open(path, encoding="utf-8").read()
    check("<h1>tramlo user manual</h1>" in text, "manual.html is the tramlo manual")
    check("Keyboard shortcuts" in text and "<table>" in text, "the manual lists the keyboard shortcuts")


# -- The cab panel's meter and RANDO ----------------------------------------------

RANDO_BUTTON = (445, CAB_VIEW_Y + 24, 40, 40)
METER_COLUMN = 879                                    # the UNMUD fader's axis
METER_TOP = CAB_VIEW_Y + 260
METER_BAR = (0xC6, 0x3B, 0x49)


def meter_rows(shot):
    """How many design rows below the top of the UNMUD fader's travel show the meter bar."""
    return sum(1 for dy in range(METER_TOP + 1, METER_TOP + 190) if near(shot.design_pixel(METER_COLUMN, dy), METER_BAR, 24))


def case_unmud_meter(args):
    """A loud low tone with UNMUD on at its lowest threshold shows the meter bar."""
    with tempfile.TemporaryDirectory(prefix="tramlo-window-") as home:
        with Show(args.tool, args.bundle, home, "--tone", "90", "--set", "unmudOn=On", "--set", "unmudThresh=-48") as show:
            show.wait_size(992, 640)
            show.painted_shot()
            check(float(show.ask("param unmudOn")["value"]) > 0.5, "UNMUD is on")
            check(wait_for(lambda: meter_rows(show.shot()) >= 4, 5.0, 0.1), "the meter bar grows below y %d" % METER_TOP)
            shot = show.shot(os.path.join(args.screens, "editor-unmud-meter.png"))
            print("meter rows: %d" % meter_rows(shot), flush=True)

    with tempfile.TemporaryDirectory(prefix="tramlo-window-") as home:
        with Show(args.tool, args.bundle, home, "--set", "unmudOn=On", "--set", "unmudThresh=-48") as show:
            show.wait_size(992, 640)
            time.sleep(0.5)   # a bar would show by now; none is to
            check(meter_rows(show.painted_shot()) == 0, "silence shows no meter bar")


def case_rando(args):
    """A click on RANDO gives both cab slots new cabinets, as the host sees them."""
    with tempfile.TemporaryDirectory(prefix="tramlo-window-") as home:
        with Show(args.tool, args.bundle, home) as show:
            show.wait_size(992, 640)
            show.painted_shot()
            for attempt in range(3):
                before = (show.ask("param cab1Index")["value"], show.ask("param cab2Index")["value"])
                x, y, w, h = RANDO_BUTTON
                click(*show.to_screen(x + w // 2, y + h // 2))

                def changed():
                    now = (show.ask("param cab1Index")["value"], show.ask("param cab2Index")["value"])
                    return now if now[0] != before[0] and now[1] != before[1] else None

                after = wait_for(changed, 3.0, 0.1)
                check(after is not None, "round %d: RANDO changes both cab indices (before %s)" % (attempt, before))
                if after:
                    check(after[0] != after[1], "round %d: the two slots get different cabinets, got %s" % (attempt, after))
                show.settled_shot()   # the cab names and the result read-out have been drawn

# -- The whole mission: presets, user IRs and the A/B clipboard ----------------

PRESET_DISPLAY = (464, 32)
BROWSER_ROW = lambda i: 55 + 4 + 28 * i + 14          # design y of browser row i
IR_LIST_ROW = lambda i: 134 + 4 + 28 * i + 14         # design y of cab 1's list row i
SLOT_A = (768, 15, 34, 34)
STATE_MENU_ROW = lambda i: 53 + 32 * i                 # design y of the A/B menu's item i
SOUND_PARAMS = ["outputGain", "clipMode", "push", "size", "cab1Index", "cab2Index", "cab1Vol", "cab2Vol", "cabBlend",
                "shortRoomMix", "unmudOn", "cabEqHPF", "cabEqLPF", "eq500", "eq2k"]
FILE_DIALOG_TITLE = "Select user IRs for CAB 1"


def write_wav(path, samples, rate=48000):
    import struct
    import wave
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(b"".join(struct.pack("<h", max(-32767, min(32767, int(v * 32767)))) for v in samples))


def audio_bytes(path):
    """The sample data of a WAV file (what follows its 'data' chunk header)."""
    data = read_bytes(path)
    at = data.find(b"data")
    return data[at + 8:] if at >= 0 else data


def sound_params(show):
    return {p: show.ask("param " + p)["text"] for p in SOUND_PARAMS}


def right_click(x, y):
    move_pointer(x, y)
    run("xdotool", "click", "3")


def find_window(title, timeout=10.0):
    def search():
        done = run("xdotool", "search", "--onlyvisible", "--name", "^" + title + "$")
        ids = [int(w) for w in done.stdout.split()]
        return ids
    return wait_for(search, timeout, 0.1) or []


def window_rect(window_id):
    fields = dict(line.split("=", 1) for line in run("xdotool", "getwindowgeometry", "--shell", str(window_id)).stdout.split())
    return int(fields["X"]), int(fields["Y"]), int(fields["WIDTH"]), int(fields["HEIGHT"])


def changed(before, after, rect):
    return not same_region(before, after, rect)


IR_LIST_AREA = (60, 140, 300, 200)


def settled_window_shot(window_id, keep_as=None, timeout=10.0, still=0.15):
    """A screenshot of a window once it has stopped changing (as settled_shot)."""
    shot = settled(lambda: Shot(window_id), window_alike, "the window 0x%x" % window_id, timeout, still)
    return Shot(window_id, keep_as) if keep_as else shot


def choose_from_state_menu(show, slot, row, picture=None):
    """A right-click on a slot button opens its state menu; a click on a row
    chooses it and the menu fades out."""
    x, _ = centre(slot)
    # The menu's first row, over the top bar below the buttons, where nothing
    # under the pointer lights up when the menu has gone.
    area = (x - 40, STATE_MENU_ROW(0) - 3, 80, 12)
    before = show.shot()
    right_click(*show.to_screen(*centre(slot)))
    require(wait_for(lambda: changed(before, show.shot(), area), 5.0, 0.05), "the state menu opens under the slot button")
    show.settled_shot(area, picture)
    click(*show.to_screen(x, STATE_MENU_ROW(row)))
    require(wait_for(lambda: not changed(before, show.shot(), area), 5.0, 0.05), "the state menu fades out after a choice")


def case_presets_and_user_irs(args):
    """As a user: pick a factory preset in the browser and hear it, save it as
    Mine by typing its name, give cab 1 a folder of user IRs through the file
    browser, copy state A and paste it into B, then switch to B."""
    with tempfile.TemporaryDirectory(prefix="tramlo-window-") as home:
        signal = os.path.join(home, "signal.wav")
        write_wav(signal, [((i * 7919) % 2000 - 1000) / 1500.0 * (0.999 ** i) for i in range(12000)])
        irs = os.path.join(home, "irs")
        os.makedirs(irs)
        for n, decay in enumerate([0.7, 0.9, 0.97], start=1):
            write_wav(os.path.join(irs, "%d ir.wav" % n), [(-1) ** i * decay ** i for i in range(400)])

        def render(state, name):
            out = os.path.join(home, name)
            done = run(args.tool, "render", args.bundle, signal, out, "--state", state, "--tail", "0")
            require(done.returncode == 0, "render with %s failed: %s %s" % (state, done.stdout, done.stderr))
            return audio_bytes(out)

        presets = os.path.join(home, ".config", "Kestrix", "tramloCab", "Presets")
        with Show(args.tool, args.bundle, home) as show:
            show.wait_size(992, 640)
            base = show.painted_shot()
            default_params = sound_params(show)
            show.ask("state " + os.path.join(home, "default.state"))

            # The browser under the preset bar; the first factory preset
            # after Default.
            click(*show.to_screen(*PRESET_DISPLAY))
            wait_plugin_focus(show.window["id"])
            require(wait_for(lambda: changed(base, show.shot(), BROWSER_AREA), 5.0, 0.1),
                    "the preset browser did not open under the preset display")
            show.settled_shot(BROWSER_AREA, os.path.join(args.screens, "mission-browser.png"))
            click(*show.to_screen(300, BROWSER_ROW(2)))
            check(wait_for(lambda: sound_params(show) != default_params, 5.0, 0.1) is not None,
                  "choosing a factory preset in the browser changes the sound's parameters")
            picked = sound_params(show)
            show.ask("state " + os.path.join(home, "picked.state"))

            # Save it as Mine: the browser's save row (FACTORY collapsed first),
            # in the same editor as the first opening, and the name typed on
            # the keyboard.
            open_preset_browser(show, base)
            click(*show.to_screen(BROWSER_X, BROWSER_ROW(SAVE_ROW - 2)))
            if not wait_for(lambda: dimmed(show.shot()), 3.0, 0.1):
                show.shot(os.path.join(args.screens, "mission-no-name-dialog.png"))
                raise Failed("the name dialog opens from the browser's save row")
            show.settled_shot(keep_as=os.path.join(args.screens, "mission-name-dialog.png"))
            x, y, w, h = NAME_FIELD
            click(*show.to_screen(x + w // 2, y + h // 2))
            wait_plugin_focus(show.window["id"])
            press_key("ctrl+a")
            type_text(show, "Mine", NAME_FIELD)
            press_key("Return")
            mine = os.path.join(presets, "User", "Mine.kex")
            check(wait_for(lambda: os.path.isfile(mine), 5.0, 0.1) is not None, "User/Mine.kex is on disk after SAVE")
            check(dialog_gone(show), "the name dialog is gone")

            # Cab 1's list, then the framework's file browser: the folder's
            # path typed into its path box, then Open.
            before_list = show.shot()
            click(*show.to_screen(*centre(CAB1_COMBO)))
            wait_plugin_focus(show.window["id"])
            require(wait_for(lambda: changed(before_list, show.shot(), IR_LIST_AREA), 5.0, 0.1),
                    "cab 1's IR list opens under its selector")
            show.settled_shot(IR_LIST_AREA, os.path.join(args.screens, "mission-ir-list.png"))
            click(*show.to_screen(centre(CAB1_COMBO)[0], IR_LIST_ROW(0)))
            dialogs = find_window(FILE_DIALOG_TITLE)
            require(len(dialogs) == 1, "one file browser titled '%s' opens (found %d)" % (FILE_DIALOG_TITLE, len(dialogs)))
            dialog = dialogs[0]
            # Once its list has been read and drawn:
            listed = settled_window_shot(dialog, os.path.join(args.screens, "mission-file-browser.png"))
            dx, dy, dw, dh = window_rect(dialog)
            # It opens in the working folder (the test's home), where the
            # folder "irs" is the first row: a click selects it (its row
            # lights up), and Open chooses it.
            click(dx + 60, dy + 94)
            require(wait_for(lambda: not window_alike(listed, Shot(dialog)), 5.0, 0.05),
                    "a click on the first row of the file browser selects it")
            settled_window_shot(dialog)
            click(dx + dw - 57, dy + dh - 24)   # its Open button
            check(wait_for(lambda: not find_window(FILE_DIALOG_TITLE, 0.1), 5.0, 0.1) is not None,
                  "the file browser closes after Open")
            # The library is installed once the host's state names its files.
            check(wait_for(lambda: b"1 ir.wav" in slot_snapshot(show, home, "A"), 10.0, 0.1) is not None,
                  "cab 1's user IRs are loaded (state A in the host's state names irs/1 ir.wav)")
            loaded = os.path.join(home, "loaded.state")
            show.ask("state " + loaded)
            show.settled_shot(keep_as=os.path.join(args.screens, "mission-user-irs.png"))

            # Copy state A, paste it into B, switch to B.
            a_params = sound_params(show)
            choose_from_state_menu(show, SLOT_A, 1, os.path.join(args.screens, "mission-state-menu.png"))
            choose_from_state_menu(show, SLOT_B, 2)
            click(*show.to_screen(*centre(SLOT_B)))
            check(wait_for(lambda: sound_params(show) == a_params, 5.0, 0.2) is not None,
                  "B plays the state pasted from A after the switch")
            show.ask("state " + os.path.join(home, "b.state"))
            show.shot(os.path.join(args.screens, "mission-slot-b.png"))

        # What the plug-in played at each point, rendered offline.
        default = render(os.path.join(home, "default.state"), "default.wav")
        picked = render(os.path.join(home, "picked.state"), "picked.wav")
        loaded_audio = render(loaded, "loaded.wav")
        check(picked != default, "the picked preset sounds different from the default")
        check(loaded_audio != picked, "cab 1 on user IR 1 sounds different from the preset's factory cab")
        check(render(os.path.join(home, "b.state"), "b.wav") == loaded_audio, "B sounds as A did when it was copied")
        check(os.path.isfile(os.path.join(presets, "User", "Mine.kex")), "Mine.kex is still on disk")

PRESET_DISPLAY_AREA = (206, 15, 516, 34)
CAB1_PREVIOUS = (44 + 16, CAB_VIEW_Y + 24 + 20)                # "<" of cab 1's selector


def case_dirty_star(args):
    """A change of cab 1's selection marks the preset display with the dirty
    star; stepping back to the preset's cabinet takes the star away again."""
    with tempfile.TemporaryDirectory(prefix="tramlo-window-") as home:
        with Show(args.tool, args.bundle, home) as show:
            show.wait_size(992, 640)
            time.sleep(1.0)   # the comparisons right after opening are held off
            clean = show.painted_shot()
            index = int(param(show, "cab1Index")["text"])
            click(*show.to_screen(*CAB1_NEXT))
            require(wait_for(lambda: int(param(show, "cab1Index")["text"]) == index + 1, 3.0, 0.1),
                    "\">\" on cab 1 steps cab1Index")
            starred = wait_for(lambda: differing_pixels(clean, show.shot(), PRESET_DISPLAY_AREA, 8) >= 20, 3.0, 0.1)
            check(starred is not None, "the preset display shows the dirty star after cab 1's selection changed")
            show.shot(os.path.join(args.screens, "dirty-star.png"))
            click(*show.to_screen(*CAB1_PREVIOUS))
            require(wait_for(lambda: int(param(show, "cab1Index")["text"]) == index, 3.0, 0.1),
                    "\"<\" on cab 1 steps cab1Index back")
            check(wait_for(lambda: differing_pixels(clean, show.shot(), PRESET_DISPLAY_AREA, 8) < 20, 3.0, 0.1) is not None,
                  "the star goes when cab 1 is back on the preset's cabinet")


class PrivateDisplay:
    """An X display of its own (Xvfb with RandR and the window manager, as
    scripts/with-display.sh starts them), for a case that changes the screen
    itself; DISPLAY points at it while it is entered."""

    def __init__(self, width, height):
        self.size = "%dx%dx24" % (width, height)

    def __enter__(self):
        self.folder = tempfile.mkdtemp(prefix="tramlo-randr-")
        self.previous = os.environ.get("DISPLAY")
        self.wm = None
        read_end, write_end = os.pipe()
        self.server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", self.size, "-nolisten", "tcp",
                                        "-noreset"], pass_fds=(write_end,), stdout=subprocess.DEVNULL,
                                       stderr=open(os.path.join(self.folder, "xvfb.log"), "w"))
        os.close(write_end)
        number = b""
        with os.fdopen(read_end, "rb") as pipe:
            number = pipe.readline().strip()
        if not number:
            self.__exit__()
            raise Failed("the private Xvfb did not start")
        os.environ["DISPLAY"] = ":" + number.decode()
        rc = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "display", "openbox-rc.xml")
        self.wm = subprocess.Popen(["openbox", "--config-file", rc], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                   env=dict(os.environ, HOME=self.folder, XDG_CONFIG_HOME=self.folder, XDG_CACHE_HOME=self.folder))
        if not wait_for(lambda: "window id" in run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK").stdout, 10.0, 0.1):
            self.__exit__()
            raise Failed("the window manager did not start on the private display")
        print("private display %s (%s) with the window manager" % (os.environ["DISPLAY"], self.size), flush=True)
        return self

    def __exit__(self, *exc):
        for process in (self.wm, self.server):
            if process is not None and process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    process.kill()
        if self.previous is None:
            os.environ.pop("DISPLAY", None)
        else:
            os.environ["DISPLAY"] = self.previous
        shutil.rmtree(self.folder, ignore_errors=True)
        return False


def set_screen_size(width, height):
    """Changes the screen's resolution through RandR, as a display settings
    dialog does: a mode of this size on the connected output."""
    listing = run("xrandr", "--query")
    if listing.returncode != 0:
        raise Skip("the X server offers no RandR: " + listing.stderr.strip())
    outputs = re.findall(r"^(\S+) connected", listing.stdout, re.MULTILINE)
    require(outputs, "xrandr lists no connected output:\n" + listing.stdout)
    mode = "tramlo-%dx%d" % (width, height)
    if mode not in listing.stdout:
        for command in (["--newmode", mode, "0", str(width), str(width), str(width), str(width),
                         str(height), str(height), str(height), str(height)],
                        ["--addmode", outputs[0], mode]):
            done = run("xrandr", *command)
            require(done.returncode == 0, "xrandr %s failed: %s" % (" ".join(command), done.stderr.strip()))
    done = run("xrandr", "--output", outputs[0], "--mode", mode)
    require(done.returncode == 0, "xrandr could not set %s: %s" % (mode, done.stderr.strip()))
    dimensions = [line.split()[1] for line in run("xdpyinfo").stdout.splitlines() if "dimensions:" in line]
    require(dimensions == ["%dx%d" % (width, height)], "the screen is %s after xrandr, not %dx%d" % (dimensions, width, height))


def case_screen_shrinks(args):
    """The resolution drops under an editor open at 150 %: it steps down to the
    largest step that fits within two seconds and leaves the settings file as it was."""
    if shutil.which("xrandr") is None:
        raise Failed("xrandr is missing (scripts/setup.sh installs it)")
    with PrivateDisplay(2560, 1600), tempfile.TemporaryDirectory(prefix="tramlo-window-") as home:
        if "RANDR" not in run("xdpyinfo", "-queryExtensions").stdout:
            raise Skip("the X server has no RandR extension")
        write_settings(home, "150")
        settings = os.path.join(home, SETTINGS)
        before = read_bytes(settings), os.stat(settings).st_mtime_ns
        with Show(args.tool, args.bundle, home) as show:
            g = show.wait_size(1488, 960)
            require((g["width"], g["height"]) == (1488, 960), "the editor opens at the stored 150 %% (1488 x 960), got %d x %d"
                    % (g["width"], g["height"]))
            require_size_button(show)
            time.sleep(0.6)   # past the two ticks that confirm the step

            # 1280 x 800 has room for 100 % (992 x 640 and the margins) but not for 150 %.
            set_screen_size(1280, 800)
            changed_at = time.monotonic()
            g = show.wait_size(992, 640, timeout=5.0)
            took = time.monotonic() - changed_at
            print("the window was %d x %d %.2f s after the screen changed" % (g["width"], g["height"], took), flush=True)
            require((g["width"], g["height"]) == (992, 640),
                    "on a 1280 x 800 screen the editor steps down to 100 %% (992 x 640), got %d x %d" % (g["width"], g["height"]))
            check(took <= 2.0, "the editor stepped down within 2 s of the screen change (took %.2f s)" % took)
            show.stays_size(992, 640, 1.5)   # no step back, nothing confirmed into the file
            # The window kept its place, partly off the smaller screen: move it
            # back on, as its user would, for the picture.
            run("xdotool", "windowmove", str(show.window["id"]), "40", "40")
            on_screen = lambda g: g["x"] >= 0 and g["y"] >= 0 and g["x"] + g["width"] <= 1280 and g["y"] + g["height"] <= 800
            check(wait_for(lambda: on_screen(show.geometry()), 5.0, 0.1),
                  "the window moves onto the 1280 x 800 screen (now %s)" % show.geometry()["line"])
            check(show.stays_size(992, 640, 0.6), "a move keeps the editor at 100 %")
            shot = show.painted_shot(os.path.join(args.screens, "editor-screen-shrunk.png"))
            if check((shot.width, shot.height) == (992, 640), "the screenshot is 992 x 640, got %d x %d" % (shot.width, shot.height)):
                check(shows_size_button(shot), "the size button sits at the corner of the stepped-down editor")
        check((read_bytes(settings), os.stat(settings).st_mtime_ns) == before,
              "the step-down leaves the settings file as it was (\"percent\" %s)" % stored_percent(home))


# -- Tooltips and the toggle levers ---------------------------------------------

TIP_FILL = (0x38, 0x38, 0x38)          # the theme's raised fill
TIP_TEXT = (0xF2, 0xF0, 0xE9)          # the theme's text
NEUTRAL_POINT = (10, 300)              # the window fill, left of the cab panel: no control, no tip
EQ_LEVER = (109, CAB_VIEW_Y + 204)
UNMUD_LEVER = (879, CAB_VIEW_Y + 204)
# Lever, LED and their surroundings above the EQ card, one rectangle each.
LEVER_REGIONS = {"EQ": (70, CAB_VIEW_Y + 160, 130, 76), "UNMUD": (795, CAB_VIEW_Y + 160, 120, 76)}


ABOVE_RANDO = (465, CAB_VIEW_Y + 12)   # the empty strip between the top bar and the selectors


def glide(show, start, end, steps=8):
    """Slides the pointer from one design point to another, as a hand does."""
    a, b = show.to_screen(*start), show.to_screen(*end)
    for i in range(1, steps + 1):
        move_pointer(a[0] + (b[0] - a[0]) * i // steps, a[1] + (b[1] - a[1]) * i // steps)
        time.sleep(0.02)


def tip_box(before, after, pointer, reach=(420, 120)):
    """The box of pixels around the pointer (design coordinates) that turned
    into the tip's fill between two shots: (left, top, right, bottom) in
    design units, or None."""
    px, py = pointer
    s = after.scale
    bx, by, bw, bh = RANDO_BUTTON      # its hover look is no tip
    found = [(x, y) for x, y, p in after.design_region((px - reach[0], py - reach[1], 2 * reach[0], 2 * reach[1]))
             if near(p, TIP_FILL, 3) and not near(before.pixel(x, y), TIP_FILL, 3)
             and not (bx <= x / s < bx + bw and by <= y / s < by + bh)]
    if len(found) < 200 * s * s:
        return None
    xs, ys = [x for x, _ in found], [y for _, y in found]
    return min(xs) / s, min(ys) / s, (max(xs) + 1) / s, (max(ys) + 1) / s


def rest_on_rando(args, show, percent, before, picture):
    """Slides the pointer from the empty strip above RANDO onto it and checks
    the tip that shows while it rests there: below right of the pointer, one
    line in the theme's fill and text colours. Returns the tip's width in
    design units, or None when no tip showed."""
    pointer = centre(RANDO_BUTTON)
    glide(show, ABOVE_RANDO, pointer)
    rested = time.monotonic()
    box = wait_for(lambda: tip_box(before, show.shot(), pointer), 10.0, 0.1)
    print("%d %%: %s after %.1f s at rest" % (percent, "a tip" if box else "no tip", time.monotonic() - rested), flush=True)
    shot = show.shot(os.path.join(args.screens, picture))
    if not check(box is not None, "%d %%: resting on RANDO shows a tip in the theme's fill near the pointer" % percent):
        return None
    left, top, right, bottom = box
    print("%d %%: tip at design (%.1f, %.1f) to (%.1f, %.1f), pointer at %s" % (percent, left, top, right, bottom, pointer),
          flush=True)
    check(left > pointer[0] and top > pointer[1], "%d %%: the tip lies below right of the pointer" % percent)
    check(right - left < 400 and bottom - top < 60, "%d %%: one line of tip, not a panel (%.0f x %.0f)"
          % (percent, right - left, bottom - top))
    text = sum(1 for _, _, p in shot.design_region((left, top, right - left, bottom - top)) if near(p, TIP_TEXT, 24))
    check(text >= 30 * shot.scale * shot.scale, "%d %%: the tip's text is drawn in the theme's text colour (%d pixels)"
          % (percent, text))
    return right - left


def case_tooltip_rando(args):
    """The pointer resting on RANDO shows its tip below right of the pointer, in
    the theme's fill and text colours, at 100 % and at 200 %, where it is as
    wide in design units: it grows with the editor."""
    widths = {}
    for percent in steps_that_fit((100, 200)):
        with editor_at_step(args, percent) as show:
            # As a person would: a click into the editor (the empty strip
            # above RANDO), then a slide down onto RANDO.
            click(*show.to_screen(*ABOVE_RANDO))
            before = show.painted_shot()
            width = rest_on_rando(args, show, percent, before, "tooltip-rando-%d.png" % percent)
            if width is None:
                continue
            widths[percent] = width

            glide(show, centre(RANDO_BUTTON), ABOVE_RANDO)
            check(wait_for(lambda: tip_box(before, show.shot(), centre(RANDO_BUTTON)) is None, 5.0, 0.1) is not None,
                  "%d %%: the tip goes when the pointer leaves" % percent)
    if len(widths) == 2:
        check(abs(widths[200] - widths[100]) <= 2, "the tip spans as many design units at 200 %% as at 100 %% (%.1f and %.1f)"
              % (widths[200], widths[100]))


@contextlib.contextmanager
def another_window():
    """A top-level window of another program, as a host's own window is to a
    plug-in: an xmessage (from the X utilities these checks use already) with
    no buttons, in the screen's top-left corner, clear of the editor's
    window, which the window manager centres. Yields its X id."""
    if shutil.which("xmessage") is None:
        raise Failed("xmessage is missing (scripts/setup.sh installs it)")
    process = subprocess.Popen(["xmessage", "-name", "tramlo-elsewhere", "-buttons", "", "-geometry", "480x100+0+0",
                                "Another window"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        def mapped():
            found = run("xdotool", "search", "--onlyvisible", "--classname", "^tramlo-elsewhere$").stdout.split()
            return int(found[0]) if found else None
        window = wait_for(mapped, 10.0, 0.1)
        require(window, "xmessage showed no window")
        yield window
    finally:
        process.kill()
        process.wait(timeout=10)


def case_tooltip_focus_elsewhere(args):
    """After a click in the editor and then one in another window, which takes
    the X focus from the plug-in as a click in a host's own window does, the
    pointer resting on RANDO still shows its tip, at 100 % and at 200 %, and
    the tip goes when the pointer leaves the editor for the other window."""
    with another_window() as other:
        ox, oy, ow, oh = window_area(other)
        elsewhere = (ox + ow // 2, oy + oh // 2)
        for percent in steps_that_fit((100, 200)):
            with editor_at_step(args, percent) as show:
                g = show.geometry()
                require(g["x"] >= ox + ow or g["y"] >= oy + oh or ox >= g["x"] + g["width"] or oy >= g["y"] + g["height"],
                        "%d %%: the editor (%s) leaves the other window (%d, %d, %d, %d) uncovered"
                        % (percent, g["line"], ox, oy, ow, oh))
                # A click in the editor gives the plug-in the X focus; the
                # click in the other window takes it away again.
                click(*show.to_screen(*NEUTRAL_POINT))
                wait_plugin_focus(show.window["id"])
                click(*elsewhere)
                require(wait_for(lambda: focused_window() == other, 5.0, 0.1),
                        "%d %%: a click in the other window gives it the X focus (focus on 0x%x, the other window: 0x%x)"
                        % (percent, focused_window(), other))
                move_pointer(*show.to_screen(*ABOVE_RANDO))
                before = show.painted_shot()
                width = rest_on_rando(args, show, percent, before, "tooltip-focus-elsewhere-%d.png" % percent)
                check(focused_window() == other, "%d %%: the X focus stayed on the other window while the pointer rested"
                      " (focus on 0x%x, the plug-in's: %s)"
                      % (percent, focused_window(), " ".join("0x%x" % w for w in plugin_windows(show.window["id"]))))
                if width is None:
                    continue

                move_pointer(*elsewhere)
                check(wait_for(lambda: tip_box(before, show.shot(), centre(RANDO_BUTTON)) is None, 5.0, 0.1) is not None,
                      "%d %%: the tip goes when the pointer leaves the editor for the other window" % percent)


def differing_pixels(a, b, rect, tolerance=0):
    """How many pixels of a design rectangle differ by more than tolerance in a channel."""
    pixels_a = [p for _, _, p in a.design_region(rect)]
    pixels_b = [p for _, _, p in b.design_region(rect)]
    return (sum(1 for p, q in zip(pixels_a, pixels_b) if max(abs(u - v) for u, v in zip(p, q)) > tolerance)
            + abs(len(pixels_a) - len(pixels_b)))


# The software renderer draws anti-aliased edges a few levels differently when
# a picture is built from partial repaints rather than one whole paint (up to
# 6 levels measured on the lever's nut and the LED's corners, with or without
# a fault); what a missed repaint leaves behind differs by far more (a ball's
# top row, a stale shadow on the panel).
REPAINT_NOISE = 8


def case_levers_match_reopen(args):
    """Clicks on the EQ lever and then the UNMUD lever leave both levers drawn
    as an editor opened with those two settings draws them: pixel for pixel
    but for the renderer's edge noise."""
    with tempfile.TemporaryDirectory(prefix="tramlo-window-") as home:
        state = os.path.join(home, "levers.state")
        with Show(args.tool, args.bundle, home) as show:
            show.wait_size(992, 640)
            show.painted_shot()
            require(param(show, "cabEqBypass")["value"] == 1.0 and param(show, "unmudOn")["value"] == 0.0,
                    "the EQ starts bypassed and UNMUD off (both levers down)")
            click(*show.to_screen(*EQ_LEVER))
            check(wait_for(lambda: param(show, "cabEqBypass")["value"] == 0.0, 5.0, 0.1), "a click on the EQ lever turns the EQ on")
            click(*show.to_screen(*UNMUD_LEVER))
            check(wait_for(lambda: param(show, "unmudOn")["value"] == 1.0, 5.0, 0.1), "a click on the UNMUD lever turns UNMUD on")
            move_pointer(*show.to_screen(*NEUTRAL_POINT))
            # The levers travel in 80 ms, the LEDs in 250 ms, on the real
            # clock but at most 0.1 s a tick, so late ticks stretch them:
            # past that, and drawn once their areas stand still for longer
            # than the ticks come apart.
            time.sleep(1.0)
            for name, rect in LEVER_REGIONS.items():
                require(ticked_end(show, lambda shot: True, rect) is not None, "the %s lever stops moving" % name)
            clicked = show.shot(os.path.join(args.screens, "levers-clicked.png"))
            show.ask("state " + state)

        with Show(args.tool, args.bundle, home, "--state", state) as show:
            show.wait_size(992, 640)
            check(param(show, "cabEqBypass")["value"] == 0.0 and param(show, "unmudOn")["value"] == 1.0,
                  "the second editor opens with the EQ and UNMUD on")
            move_pointer(*show.to_screen(*NEUTRAL_POINT))
            show.painted_shot()
            time.sleep(1.0)
            for name, rect in LEVER_REGIONS.items():
                require(ticked_end(show, lambda shot: True, rect) is not None, "the %s lever stops moving" % name)
            opened = show.shot(os.path.join(args.screens, "levers-opened.png"))

        for name, rect in LEVER_REGIONS.items():
            print("%s: %d pixels differ at all, %d by more than %d levels"
                  % (name, differing_pixels(clicked, opened, rect), differing_pixels(clicked, opened, rect, REPAINT_NOISE),
                     REPAINT_NOISE), flush=True)
            differing = differing_pixels(clicked, opened, rect, REPAINT_NOISE)
            check(differing == 0, "the %s lever after its click looks as in an editor opened with that setting "
                  "(%d pixels differ by more than %d levels in %s)" % (name, differing, REPAINT_NOISE, rect))


def case_callout_clicks(args):
    """Single clicks on the preset display, each followed by Escape, open the
    preset browser every time, and it stays open until the Escape; the same
    for cab 1's IR list under its selector."""
    targets = [("the preset browser", PRESET_DISPLAY, BROWSER_AREA),
               ("cab 1's IR list", centre(CAB1_COMBO), IR_LIST_AREA)]
    with tempfile.TemporaryDirectory(prefix="tramlo-window-") as home:
        with Show(args.tool, args.bundle, home) as show:
            show.wait_size(992, 640)
            base = show.painted_shot()
            for name, point, area in targets:
                opened = 0
                started = time.monotonic()
                for i in range(1, args.repeat + 1):
                    click(*show.to_screen(*point))
                    if not wait_for(lambda: changed(base, show.shot(), area), 20.0, 0.02):
                        show.shot(os.path.join(args.screens, "callout-clicks-not-opened.png"))
                        check(False, "%s: click %d did not open it (X focus on 0x%x)" % (name, i, focused_window()))
                        raise Failed("%s does not open" % name)
                    show.settled_shot(area)   # faded in
                    # The framework closes a call-out on its next 200 ms tick
                    # when the plug-in is not in the foreground.
                    time.sleep(0.25)
                    if not changed(base, show.shot(), area):
                        check(False, "%s: it closed by itself after click %d (X focus on 0x%x)" % (name, i, focused_window()))
                        continue
                    focus = focused_window()
                    press_key("Escape")
                    if not wait_for(lambda: not changed(base, show.shot(), area), 20.0, 0.02):
                        show.shot(os.path.join(args.screens, "callout-clicks-not-closed.png"))
                        press_key("Escape")
                        again = wait_for(lambda: not changed(base, show.shot(), area), 5.0, 0.02)
                        check(False, "%s: Escape after click %d did not close it (X focus on 0x%x when it was pressed, "
                              "the plug-in's: %s; a second Escape %s)"
                              % (name, i, focus, " ".join("0x%x" % w for w in plugin_windows(show.window["id"])),
                                 "closed it" if again else "did not either"))
                        raise Failed("%s stays open" % name)
                    opened += 1
                print("%s: %d of %d single clicks opened it and Escape closed it (%.0f s)"
                      % (name, opened, args.repeat, time.monotonic() - started), flush=True)


def xembed_client(window_id):
    """The plug-in's window that the host embeds (the one carrying _XEMBED_INFO),
    to which the host sends the XEmbed focus messages."""
    for window in plugin_windows(window_id):
        if "=" in run("xprop", "-id", str(window), "_XEMBED_INFO").stdout:
            return window
    raise Failed("no window of the plug-in's inside 0x%x carries _XEMBED_INFO" % window_id)


def still_running(show, what):
    """The tool is still there and answers: it ends on an X error of the
    plug-in's connection, as a GTK host does, with the error on stderr."""
    if show.process.poll() is not None:
        show.process.wait(timeout=10)
        show.stderr_read()
        raise Failed("%s: tramlo-host show ended (exit %s): %s"
                     % (what, show.process.returncode, " | ".join(e for e in show.errors if e)))
    show.geometry()


def case_focus_race(args):
    """Another client takes the X focus into a deep stack of windows of its
    own, the editor's window is told it lost the focus (the XEmbed message its
    host sends) and the other client destroys its windows while the editor
    walks up from the focused one: the race a host's closing popup or a window
    manager's vanishing frame makes. The tool, which ends on an X error of the
    plug-in's connection as a GTK host does, lives through every cycle."""
    require(args.focus_race and os.path.isfile(args.focus_race), "the focus race client %r is missing" % args.focus_race)
    with tempfile.TemporaryDirectory(prefix="tramlo-window-") as home:
        with Show(args.tool, args.bundle, home) as show:
            show.painted_shot()
            client = xembed_client(show.window["id"])
            done = subprocess.run([args.focus_race, str(client), str(args.repeat * 10)], capture_output=True, text=True,
                                  timeout=600)
            print(done.stdout.strip(), flush=True)
            still_running(show, "the focus race")
            check(done.returncode == 0 and done.stdout.strip() == "cycles %d" % (args.repeat * 10),
                  "the race ran %d cycles: %s %s" % (args.repeat * 10, done.stdout.strip(), done.stderr.strip()))


def case_close_reopen(args):
    """The editor's window closed with the window manager's close button and
    shown again, as a user does while working, each time after a click in the
    editor (the X focus in the plug-in's window): the tool hides the window
    on the close, as hosts do, and the reparenting window manager destroys its
    frame, which had the focus last. Every other time a new editor opens in a
    new window after that. The tool, which ends on an X error of the plug-in's
    connection as a GTK host does, lives through every cycle."""
    with tempfile.TemporaryDirectory(prefix="tramlo-window-") as home:
        with Show(args.tool, args.bundle, home, "--hide-on-close") as show:
            for i in range(1, args.repeat + 1):
                show.wait_size(992, 640)
                click(*show.to_screen(*NEUTRAL_POINT))
                wait_plugin_focus(show.window["id"])
                try:
                    click_close_button(show.window["id"])
                    show.expect("hidden")
                    park_pointer()
                    show.window = show.ask("show", kind="ready", timeout=30)
                    if i % 2 == 0:
                        show.reopen()
                except Failed as problem:
                    still_running(show, "close %d" % i)
                    raise problem
            still_running(show, "after %d closes" % args.repeat)
            # The editor the user sees after the last close: drawn, at its size.
            show.wait_size(992, 640)
            show.painted_shot(os.path.join(args.screens, "close-reopen-last.png"))


CASES = {
    "dirty-star": case_dirty_star,
    "cab-controls": case_cab_controls,
    "show-control": case_show_control,
    "dialog-name": case_dialog_name,
    "dialog-confirm": case_dialog_confirm,
    "presets-and-user-irs": case_presets_and_user_irs,
    "opens-at-stored-size": case_opens_at_stored_size,
    "size-menu-150": case_size_menu_150,
    "escape-closes-menu": case_escape_closes_menu,
    "screens": case_screens,
    "editor-controls": case_editor_controls,
    "keys-b-and-i": case_keys_b_and_i,
    "click-slot-b": case_click_slot_b,
    "clip-mode-cycle": case_clip_mode_cycle,
    "manual-shipped": case_manual_shipped,
    "unmud-meter": case_unmud_meter,
    "rando": case_rando,
    "screen-shrinks": case_screen_shrinks,
    "tooltip-rando": case_tooltip_rando,
    "tooltip-focus-elsewhere": case_tooltip_focus_elsewhere,
    "levers-match-reopen": case_levers_match_reopen,
    "callout-clicks": case_callout_clicks,
    "focus-race": case_focus_race,
    "close-reopen": case_close_reopen,
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--bundle", required=True)
    parser.add_argument("--screens", required=True)
    parser.add_argument("--locale", help="run the tool under this locale, e.g. de_DE.UTF-8")
    parser.add_argument("--clock-shim", help="the built LD_PRELOAD shim that moves the tool's monotonic clock")
    parser.add_argument("--clock-offset-ms", type=int, help="run the tool with its monotonic clock this much later")
    parser.add_argument("--clock-wrap-in-ms", type=int,
                        help="run the tool with its millisecond counter wrapping past 2^32 this long after it starts")
    parser.add_argument("--focus-race", help="the built focus race client (the focus-race case)")
    parser.add_argument("--repeat", type=int, default=20, help="how many times a case repeats its action, where it does")
    parser.add_argument("--only-when-asked", action="store_true",
                        help="skip unless TRAMLO_WINDOW_STRESS=1 (for long runs kept out of the default test run)")
    parser.add_argument("case", choices=sorted(CASES))
    args = parser.parse_args()
    locales = tempfile.TemporaryDirectory(prefix="tramlo-locale-")
    if args.clock_offset_ms is not None or args.clock_wrap_in_ms is not None:
        try:
            use_clock(args.clock_shim, args.clock_offset_ms, args.clock_wrap_in_ms)
        except Failed as problem:
            print("FAILED: %s" % problem)
            return 1
    try:
        if args.only_when_asked and os.environ.get("TRAMLO_WINDOW_STRESS") != "1":
            raise Skip("run only when asked: TRAMLO_WINDOW_STRESS=1 (ctest -L stress)")
        check_display()
        if args.locale:
            use_locale(args.locale, locales.name)
        CASES[args.case](args)
    except Skip as reason:
        if failures:
            print("%d check(s) failed before the rest was skipped" % len(failures))
            return 1
        print("SKIPPED: %s" % reason)
        return SKIPPED
    except Failed as problem:
        failures.append(str(problem))
        print("FAILED: %s" % problem)
    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
