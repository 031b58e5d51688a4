#!/usr/bin/python3
"""Corvane as a new user starts it: on a virtual X screen with a session bus, against a corvaned with
the demo recording attached by scripts/demo-client, then against an empty socket. Screens are read by
their colours in known regions (no text recognition); the app's own log says what it did.

Environment: CORVANE_APP (the staged Corvane), CORVANED, CORV, CORVANE_SOURCE_DIR, CORVANE_DEMO_BUILD (the
build whose stubs demo-client loads), and the stubs and hostsupport on PYTHONPATH.
Exits 77 (skipped) where xvfb-run, xdotool or ImageMagick is missing.
"""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

from hostsupport import Daemon, wait_until

SCREEN = "1600x1000x24"
TOOLS = ("xvfb-run", "xauth", "Xvfb", "dbus-run-session", "xdotool", "import", "convert")
# Bounds, not expectations: the app runs under ASan on a slow two-core machine.
START_BOUND = 90
STEP_BOUND = 30
QUIT_BOUND = 30
SPLASH_LOOK = 8

GROUND = (0x0B, 0x0D, 0x0F)
CHROME = (0x17, 0x19, 0x1C)
PANEL = (0x10, 0x13, 0x15)
INK = (0xE7, 0xE9, 0xEA)
INK_FAINT = (0x6B, 0x72, 0x76)
INK_SECONDARY = (0xC5, 0xCA, 0xCD)
ACCENT = (0xE8, 0x81, 0x4A)
# The radio layout's fixed widths.
INSPECTOR_WIDTH = 312
GUTTER_WIDTH = 65
SIDEBAR_WIDTH = 236
TRANSPORT_HEIGHT = 88
# Below the menu bar and the toolbar at 96 dpi with DejaVu: a row inside the toolbar, and one inside
# the gutter's ground block (the spectrum's height, under the band rail).
TOOLBAR_ROW = 30
GUTTER_GROUND_ROW = 180

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL: " + what, file=sys.stderr, flush=True)
    return ok


def near(colour, target, tolerance):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, target))


class Picture:
    """A screen shot's pixels, read through ImageMagick as a binary PPM."""

    def __init__(self, path):
        self.path = path
        data = subprocess.run(["convert", path, "-depth", "8", "ppm:-"], capture_output=True, check=True,
                              timeout=60).stdout
        magic, size, _, self.pixels = data.split(b"\n", 3)
        if magic != b"P6":
            raise RuntimeError("%s did not convert to a PPM" % path)
        self.width, self.height = map(int, size.split())

    def at(self, x, y):
        i = 3 * (y * self.width + x)
        return tuple(self.pixels[i:i + 3])

    def count(self, left, top, width, height, target, tolerance):
        n = 0
        for y in range(max(0, top), min(self.height, top + height)):
            for x in range(max(0, left), min(self.width, left + width)):
                if near(self.at(x, y), target, tolerance):
                    n += 1
        return n


def colour_by_convert(path, x, y):
    """The pixel as `convert s.png -crop 1x1+X+Y txt:-` reports it, read apart from Picture."""
    out = subprocess.run(["convert", path, "-crop", "1x1+%d+%d" % (x, y), "txt:-"], capture_output=True,
                         text=True, check=True, timeout=60).stdout
    found = re.search(r"#([0-9A-Fa-f]{6})", out)
    return "#" + found.group(1).upper() if found else out.strip()


def splash_shown(pic, g):
    """The splash's mark, wordmark and tagline about the window's centre, over a ground that hides
    the layout. The counts sit well under a real splash's and well over what the layout or an empty
    card holds there."""
    cx, cy = g["X"] + g["WIDTH"] // 2, g["Y"] + g["HEIGHT"] // 2
    word = pic.count(cx - 150, cy - 60, 350, 80, INK, 40)
    mark = pic.count(cx - 170, cy - 40, 80, 70, ACCENT, 40)
    # The tagline's letters, however the display smooths them: grey well above the ground.
    tagline = pic.count(cx - 150, cy + 30, 300, 30, (0x80, 0x80, 0x80), 0x30)
    covered = near(pic.at(g["X"] + SIDEBAR_WIDTH // 2, cy + 150), GROUND, 3)
    return {"word": word, "mark": mark, "tagline": tagline, "covered": covered,
            "shown": word >= 1500 and mark >= 60 and tagline >= 150 and covered}


def layout_regions(g):
    """(name, x, y) of each placeholder's name label in the radio place. The sidebar, the transport
    bar and the inspector are real views now, with no name label to find."""
    return []


def inspector_shown(pic, g):
    """The inspector's title bar: the word "Channel" in light ink at the left of the right-hand
    column, under the toolbar. The box stops short of where the toolbar's device menu ends."""
    left = g["X"] + g["WIDTH"] - INSPECTOR_WIDTH
    return pic.count(left + 8, g["Y"] + 40, 72, 80, INK_SECONDARY, 0x30) >= 15


# The bookmark the run tunes to, kept beforehand with corv, and the note typed into its field.
BOOKMARK_HZ = 446062500
BOOKMARK_NAME = "Net control"
NOTE = "Gate code 4471"
# A bookmark field's row in the inspector: its label at 16, the field after the 62-point label and a gap of 8.
FIELD_LABEL_X = 16
FIELD_TEXT_X = 86


def field_rows(pic, g):
    """(top, bottom) of each line in the inspector's upper half holding a label in the faint ink beside a
    field whose placeholder is in the faint ink too: an empty bookmark's Tone row, then its Note row.
    The smoothed edges of lighter text pass for the faint ink, so a line with anything lighter than it
    (the detail line, a note) is not one."""
    left = g["X"] + g["WIDTH"] - INSPECTOR_WIDTH
    boxes = ((left + FIELD_LABEL_X, 40), (left + FIELD_TEXT_X, 90))
    ys = [y for y in range(g["Y"] + 40, g["Y"] + g["HEIGHT"] // 2)
          if all(pic.count(x, y, w, 1, INK_FAINT, 10) > 0 for x, w in boxes)]
    lines = []
    for y in ys:
        if lines and y - lines[-1][1] <= 2:
            lines[-1][1] = y
        else:
            lines.append([y, y])

    def lighter(top, bottom):
        return any(max(pic.at(x, y)) > 0x80 for x0, w in boxes for x in range(x0, x0 + w)
                   for y in range(top, bottom + 1))

    return [(top, bottom) for top, bottom in lines if bottom - top >= 4 and not lighter(top, bottom)]


def typed_in(pic, g, row):
    """Text in the light ink in the field part of a field row."""
    left = g["X"] + g["WIDTH"] - INSPECTOR_WIDTH
    return pic.count(left + FIELD_TEXT_X, row[0] - 2, 180, row[1] - row[0] + 5, INK, 40) >= 20


def stored_note(env):
    """The note bookmarks.json holds for the run's bookmark; None when it holds none or cannot be read."""
    try:
        with open(os.path.join(env["XDG_DATA_HOME"], "Corvane", "bookmarks.json"), encoding="utf-8") as f:
            kept = json.load(f).get("bookmarks", {})
    except (OSError, ValueError):
        return None
    for bookmark in kept.values():
        if bookmark.get("name") == BOOKMARK_NAME and bookmark.get("hz") == BOOKMARK_HZ:
            return bookmark.get("note")
    return None


def faint_label_near(pic, cx, cy):
    """A placeholder's name: faint ink in a box about its centre."""
    return pic.count(cx - 60, cy - 12, 120, 24, INK_FAINT, 10) >= 20


def labelled_column(pic, cx, top, bottom):
    """Somewhere down the column at cx, a placeholder's name."""
    for y in range(top, bottom, 8):
        if faint_label_near(pic, cx, y):
            return True
    return False


def canvas_box(g):
    """The canvas under the spectrum's top, left of the gutter: where an empty card would lie."""
    return (g["X"] + SIDEBAR_WIDTH, g["Y"] + 200, g["WIDTH"] - SIDEBAR_WIDTH - INSPECTOR_WIDTH - GUTTER_WIDTH,
            g["HEIGHT"] - 200 - TRANSPORT_HEIGHT)


def placeholder_shown(pic, g, x, y):
    if y is not None:
        return faint_label_near(pic, x, y)
    return labelled_column(pic, x, g["Y"] + 60, g["Y"] + g["HEIGHT"] - TRANSPORT_HEIGHT)


# The waterfall ramp's two lowest stops: the noise floor's rows.
RAMP_FLOOR = ((0x10, 0x26, 0x2B), (0x14, 0x55, 0x5A))


def waterfall_ramp_in(pic, left, top, width, height):
    return sum(pic.count(left, top, width, height, stop, 12) for stop in RAMP_FLOOR)


def bright_in(pic, left, top, width, height):
    return pic.count(left, top, width, height, INK, 40)


class Run:
    """One app's shots, numbered in order under its own tag, so the two runs' shots never share a name."""

    def __init__(self, work, tag):
        self.work = work
        self.tag = tag
        self.shots = 0

    def shot(self, name):
        self.shots += 1
        path = os.path.join(self.work, "%s-%02d-%s.png" % (self.tag, self.shots, name))
        subprocess.run(["import", "-window", "root", path], check=True, timeout=60, capture_output=True)
        return path


def xdotool(*args, timeout=STEP_BOUND):
    out = subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=timeout)
    return out.stdout.strip() if out.returncode == 0 else None


def visible_window(name, bound=START_BOUND):
    """The mapped window with exactly this title, waited for within bound seconds. xdotool's search
    ends with an X error when a window it is looking at goes away meanwhile, as the menu does that
    opens the About box: such a search is made again, not taken for no window."""
    deadline = time.monotonic() + bound
    while True:
        left = deadline - time.monotonic()
        if left <= 0:
            return None
        try:
            out = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "^%s$" % re.escape(name)],
                                 capture_output=True, text=True, timeout=left)
        except subprocess.TimeoutExpired:
            return None
        found = out.stdout.split()
        if out.returncode == 0 and found:
            return found[0]
        time.sleep(0.1)


def focused(window):
    """X sends keys to its focus window whatever the app has handled yet (there is no window manager
    under xvfb-run), so a window has it before anything is typed."""
    xdotool("windowfocus", "--sync", window)
    return wait_until(lambda: xdotool("getwindowfocus") == window, STEP_BOUND)


def geometry(window):
    out = xdotool("getwindowgeometry", "--shell", window) or ""
    return {k: int(v) for k, v in (line.split("=") for line in out.splitlines()) if k in ("X", "Y", "WIDTH", "HEIGHT")}


def press(window, keys):
    xdotool("windowfocus", "--sync", window, "key", keys)


def app_environment(work, socket, tag):
    """The home, XDG folders and socket of the app run under tag; corv run with them keeps the same
    bookmarks."""
    home = os.path.join(work, tag + "-home")
    os.makedirs(home, exist_ok=True)
    return dict(os.environ, HOME=home, XDG_STATE_HOME=os.path.join(home, "state"),
                XDG_CONFIG_HOME=os.path.join(home, "config"), XDG_DATA_HOME=os.path.join(home, "data"),
                CORVANE_SOCKET=socket)


class App:
    """One Corvane with its own home, state and log; extra_env adds to its environment."""

    def __init__(self, work, socket, tag, extra_env=None):
        self.log_path = os.path.join(work, tag + "-app.log")
        env = dict(app_environment(work, socket, tag), CORVANE_APP_LOG=self.log_path, CORVANE_REDUCE_MOTION="0",
                   **(extra_env or {}))
        env.pop("QT_QPA_PLATFORM", None)
        # A sanitized app's leak check passes over what fontconfig, Mesa and D-Bus keep until exit.
        env["LSAN_OPTIONS"] = "suppressions=" + os.path.join(os.environ["CORVANE_SOURCE_DIR"], "app", "CorvaneApp",
                                                             "testing", "lsan.supp")
        self.out = open(os.path.join(work, tag + "-app.out"), "wb")
        self.process = subprocess.Popen([os.environ["CORVANE_APP"]], env=env, stdout=self.out,
                                        stderr=subprocess.STDOUT)

    def log(self):
        try:
            with open(self.log_path, encoding="utf-8", errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def logged(self, text, bound=STEP_BOUND):
        return wait_until(lambda: text in self.log() or self.process.poll() is not None, bound) and text in self.log()

    def count(self, text):
        return sum(1 for line in self.log().splitlines() if text in line)

    def quit(self, window):
        """ctrl+q; the exit status and how long it took, or None past the bound."""
        started = time.monotonic()
        press(window, "ctrl+q")
        try:
            status = self.process.wait(timeout=QUIT_BOUND)
        except subprocess.TimeoutExpired:
            return None, QUIT_BOUND
        return status, time.monotonic() - started

    def end(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.out.close()


def watch_events(socket, lines):
    env = dict(os.environ, CORVANE_SOCKET=socket)
    watcher = subprocess.Popen([os.path.join(os.environ["CORVANE_SOURCE_DIR"], "scripts", "demo-client"), "watch"],
                               env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)

    def read():
        for line in watcher.stdout:
            lines.append(line.rstrip("\n"))

    threading.Thread(target=read, daemon=True).start()
    return watcher


def demo_client(socket, *args):
    env = dict(os.environ, CORVANE_SOCKET=socket)
    return subprocess.run([os.path.join(os.environ["CORVANE_SOURCE_DIR"], "scripts", "demo-client"), *args],
                          env=env, capture_output=True, text=True, timeout=300)


def band_step_up(hz):
    """One coarse step up from hz on the narrowest band of the staged plan holding it."""
    bands_path = os.path.join(os.path.dirname(os.path.dirname(os.environ["CORVANE_APP"])), "share", "corvane",
                              "bands.json")
    with open(bands_path, encoding="utf-8") as f:
        bands = [b for b in json.load(f) if b["min_hz"] <= hz <= b["max_hz"]]
    bands.sort(key=lambda b: b["max_hz"] - b["min_hz"])
    step = bands[0]["step_hz"] if bands and bands[0].get("step_hz") else 12500
    return hz // step * step + step


def catch_splash(run, window, g):
    """Shots of the window as fast as they come once it maps, for SPLASH_LOOK seconds, read
    afterwards so that reading slows no shot: the first that shows the splash, with what each
    showed. The splash holds its words from 0.4 s for over a second; on a slow machine the first
    frames come late, so no single moment is relied on."""
    started = time.monotonic()
    shots = []
    while time.monotonic() - started < SPLASH_LOOK:
        path = os.path.join(run.work, "%s-splash-%02d.png" % (run.tag, len(shots)))
        subprocess.run(["import", "-window", window, path], timeout=60, capture_output=True)
        shots.append((time.monotonic() - started, path))
    seen = []
    for at, path in shots:
        if not os.path.exists(path):
            continue
        found = splash_shown(Picture(path), {"X": 0, "Y": 0, "WIDTH": g["WIDTH"], "HEIGHT": g["HEIGHT"]})
        seen.append("%.1f s: %s" % (at, found))
        if found["shown"]:
            return path, found, seen
    return None, {"shown": False}, seen


def shot_until(run, app, name, shows):
    """Shots until one shows what is asked, within STEP_BOUND; None when none did."""
    deadline = time.monotonic() + STEP_BOUND
    while time.monotonic() < deadline and app.process.poll() is None:
        pic = Picture(run.shot(name))
        if shows(pic):
            return pic
        time.sleep(0.25)
    return None


def differing_pixels(a, b, left, top, width, height):
    n = 0
    for y in range(max(0, top), min(a.height, b.height, top + height)):
        for x in range(max(0, left), min(a.width, b.width, left + width)):
            if not near(a.at(x, y), b.at(x, y), 6):
                n += 1
    return n


def settled_layout(run, app, g):
    """The layout once the splash has gone: the toolbar's chrome shows and the sidebar is panel."""
    path = None
    deadline = time.monotonic() + START_BOUND
    while time.monotonic() < deadline and app.process.poll() is None:
        path = run.shot("layout")
        pic = Picture(path)
        if (near(pic.at(g["X"] + 400, g["Y"] + TOOLBAR_ROW), CHROME, 2)
                and near(pic.at(g["X"] + 20, g["Y"] + g["HEIGHT"] // 2), PANEL, 2)):
            return path, pic
        time.sleep(0.5)
    return path, Picture(path) if path else None


def with_daemon(work):
    run = Run(work, "live")
    with Daemon(ready_timeout=START_BOUND) as daemon:
        stem = os.path.join(work, "demo")
        subprocess.run([os.path.join(os.environ["CORVANE_SOURCE_DIR"], "scripts", "make-demo-iq"), "--seconds", "3",
                        "--out", stem], check=True, capture_output=True, timeout=300)
        setup = demo_client(daemon.socket, "--recording", stem + ".cf32")
        if not check(setup.returncode == 0, "demo-client attaches the recording: " + setup.stderr.strip()):
            return
        offset = int(re.search(r"\(([+-]\d+) Hz\)", setup.stdout).group(1))
        # The frequency the run types later is a bookmark, kept by corv in the app's own files.
        app_env = app_environment(work, daemon.socket, "live")
        added = subprocess.run([os.environ["CORV"], "bookmarks", "add", "%.4f" % (BOOKMARK_HZ / 1e6), "--name",
                                BOOKMARK_NAME], env=app_env, capture_output=True, text=True, timeout=STEP_BOUND)
        if not check(added.returncode == 0, "corv bookmarks add: %s%s" % (added.stdout, added.stderr)):
            return
        events = []
        watcher = watch_events(daemon.socket, events)
        run.shot("before")  # ImageMagick's first start is slow; the splash shots should not pay for it
        app = App(work, daemon.socket, "live")
        try:
            window = visible_window("Corvane")
            if not check(window is not None, "the main window maps"):
                return
            g = geometry(window)
            print("window %s at %s" % (window, g), flush=True)
            check((g["WIDTH"], g["HEIGHT"]) == (1360, 820), "the window opens at 1360 x 820: %s" % g)

            s1, found, seen = catch_splash(run, window, g)
            check(found["shown"], "a shot shows the splash's mark, wordmark and tagline: %s" % seen)
            print("splash: %s" % seen[-1:], flush=True)

            check(app.logged("session: start: socket " + daemon.socket, START_BOUND), "app.log: start: socket")
            check(app.logged("session: live: corvaned ", START_BOUND), "app.log: live: corvaned")
            check(app.logged("session: adopted capture ", START_BOUND), "app.log: adopted capture")
            check(app.logged("shown: words cleared", START_BOUND), "the connecting words are cleared")
            s2, pic = settled_layout(run, app, g)
            if not check(pic is not None, "a shot of the layout"):
                return
            print("s2 %s" % os.path.basename(s2), flush=True)
            toolbar = colour_by_convert(s2, g["X"] + 400, g["Y"] + TOOLBAR_ROW)
            gutter_x = g["X"] + g["WIDTH"] - INSPECTOR_WIDTH - GUTTER_WIDTH // 2
            gutter = colour_by_convert(s2, gutter_x, g["Y"] + GUTTER_GROUND_ROW)
            check(toolbar == "#17191C", "s2: the toolbar is #17191C, not %s" % toolbar)
            check(gutter == "#0B0D0F", "s2: the gutter's ground block is #0B0D0F, not %s" % gutter)
            for name, x, y in layout_regions(g):
                check(placeholder_shown(pic, g, x, y), "s2: the %s placeholder shows its name" % name)
            check(inspector_shown(pic, g), "s2: the inspector shows its title bar")
            # The card's absence is the log's "words cleared"; what shows instead is the waterfall's rows.
            ramp = waterfall_ramp_in(pic, *canvas_box(g))
            check(ramp >= 5000, "s2: the waterfall draws its rows over the canvas (%d pixels of its ramp)" % ramp)
            updates = app.count("updates: updater not started: not a bundle with a public key, or a staged run")
            check(updates == 1 and app.count("updates: ") == 1, "app.log: exactly one updates line (%d)" % updates)

            press(window, "ctrl+2")
            check(app.logged("session: place: library"), "ctrl+2 logs the library place")
            # The log line comes before the repaint: shots are taken until the library's page covers
            # the waterfall's rows.
            lib = shot_until(run, app, "library", lambda p: waterfall_ramp_in(p, *canvas_box(g)) < 500)
            if check(lib is not None, "the library shot shows the library's page over the waterfall"):
                changed = differing_pixels(pic, lib, g["X"], g["Y"] + 60, SIDEBAR_WIDTH,
                                           g["HEIGHT"] - 60 - TRANSPORT_HEIGHT)
                check(changed >= 2000, "the library shot hides the radio's sidebar (%d pixels changed)" % changed)
            press(window, "ctrl+1")
            check(app.logged("session: place: radio"), "ctrl+1 logs the radio place")

            # ctrl+alt+i hides the inspector's column and shows it again, built anew.
            press(window, "ctrl+alt+i")
            check(app.logged("session: inspector hidden"), "ctrl+alt+i hides the inspector")
            check(shot_until(run, app, "inspector-hidden", lambda p: not inspector_shown(p, g)) is not None,
                  "the hidden inspector's column is gone from the screen")
            press(window, "ctrl+alt+i")
            check(app.logged("session: inspector shown"), "ctrl+alt+i shows the inspector again")
            check(shot_until(run, app, "inspector-shown", lambda p: inspector_shown(p, g)) is not None,
                  "the inspector's column is back with its title bar")

            centre = int(re.search(r"adopted capture \S+ at (\d+) Hz", app.log()).group(1))
            target = band_step_up(centre + offset)
            before = len(events)
            press(window, "Right")
            check(app.logged("tune: %d Hz (offset %d)" % (target, target - centre)),
                  "Right writes the offset of one band step up to %d Hz" % target)
            channel = re.search(r"adopted capture .* channel (\S+)", app.log()).group(1)
            check(wait_until(lambda: any(channel in e and "(by Corvane" in e for e in events[before:]), STEP_BOUND),
                  "the daemon's events show the app's write on %s: %s" % (channel, events[before:]))
            state = demo_client(daemon.socket, "state").stdout
            check(re.search(r"channel %s on \S+, NFM %s Hz" % (re.escape(channel), re.escape("%+d" % (target - centre))), state),
                  "the daemon holds the channel at %+d Hz: %s" % (target - centre, state))

            # ctrl+l opens the frequency field; the demo's AM tone typed and Return tune the channel there.
            typed = BOOKMARK_HZ
            press(window, "ctrl+l")
            check(app.logged("field: editing"), "ctrl+l opens the frequency field")
            xdotool("windowfocus", "--sync", window, "type", "--delay", "40", "446.0625")
            press(window, "Return")
            check(app.logged("tune: typed 446.0625 -> %d Hz" % typed), "app.log: typed 446.0625 -> %d Hz" % typed)

            def typed_held():
                out = demo_client(daemon.socket, "state").stdout
                return re.search(r"channel %s on \S+, \S+ %s Hz" % (re.escape(channel), re.escape("%+d" % (typed - centre))), out)

            check(wait_until(typed_held, STEP_BOUND),
                  "scripts/demo-client state shows the channel at %+d Hz" % (typed - centre))

            # Tuned to the bookmark, the column shows its empty Tone and Note rows. A note typed into the
            # Note field and the column hidden: the edit ends as the column goes, so the note is stored.
            fields = []

            def note_row_shown(p):
                fields[:] = field_rows(p, g)
                return len(fields) >= 2

            note_row = None
            if check(shot_until(run, app, "bookmark-fields", note_row_shown) is not None,
                     "the bookmark's Tone and Note rows show (%s)" % fields):
                note_row = fields[1]
                xdotool("mousemove", "--sync", str(g["X"] + g["WIDTH"] - INSPECTOR_WIDTH + FIELD_TEXT_X + 40),
                        str((note_row[0] + note_row[1]) // 2), "click", "1")
                xdotool("windowfocus", "--sync", window, "type", "--delay", "40", NOTE)
                check(shot_until(run, app, "note-typed", lambda p: typed_in(p, g, note_row)) is not None,
                      "the typed note shows in the Note field at %s" % (note_row,))
                check(stored_note(app_env) is None, "nothing is stored while the note is being typed")

            press(window, "ctrl+alt+i")
            check(wait_until(lambda: app.count("session: inspector hidden") == 2, STEP_BOUND),
                  "ctrl+alt+i logs the inspector hidden")

            def gutter_at_edge():
                p = Picture(run.shot("no-inspector"))
                return near(p.at(g["X"] + g["WIDTH"] - GUTTER_WIDTH // 2, g["Y"] + GUTTER_GROUND_ROW), GROUND, 2)

            check(wait_until(gutter_at_edge, STEP_BOUND), "with the inspector hidden the canvas reaches the right edge")
            check(app.logged("bookmark: %s note set" % BOOKMARK_NAME),
                  "the note typed before the hide reaches editBookmark (app.log)")
            check(wait_until(lambda: stored_note(app_env) == NOTE, STEP_BOUND),
                  "bookmarks.json holds the note: %r" % stored_note(app_env))

            # Shown again, a new column reads the note from the bookmark.
            press(window, "ctrl+alt+i")
            check(wait_until(lambda: app.count("session: inspector shown") == 2, STEP_BOUND),
                  "ctrl+alt+i shows the inspector once more")
            if note_row is not None:
                check(shot_until(run, app, "note-stored",
                                 lambda p: inspector_shown(p, g) and typed_in(p, g, note_row)) is not None,
                      "the column shown again has the stored note in its Note field")

            press(window, "ctrl+comma")
            settings = visible_window("Settings", STEP_BOUND)
            check(settings is not None, "ctrl+comma shows the settings window")
            if settings:
                sg = geometry(settings)
                check((sg.get("WIDTH"), sg.get("HEIGHT")) == (680, 640), "the settings window is 680 x 640: %s" % sg)
            press(window, "alt+h")
            xdotool("key", "Return")
            about = visible_window("About Corvane", STEP_BOUND)
            check(about is not None, "Help > About Corvane shows the About box")
            if about:
                xdotool("windowfocus", "--sync", about, "key", "Return")
                check(wait_until(lambda: visible_window("About Corvane", 1) is None, STEP_BOUND),
                      "the About box closes on Return")

            # From the settings window, still open: quitting is the app's, not one window's.
            status, took = app.quit(settings or window)
            print("ctrl+q: status %s after %.2f s" % (status, took), flush=True)
            check(status == 0, "ctrl+q in the settings window exits 0 within %d s (status %s)" % (QUIT_BOUND, status))
        finally:
            app.end()
            watcher.kill()
            watcher.wait()
            if failures:
                print("---- app.log ----\n" + app.log(), file=sys.stderr)


def without_daemon(work):
    run = Run(work, "alone")
    socket = os.path.join(work, "nobody", "corvaned.sock")
    os.makedirs(os.path.dirname(socket))
    app = App(work, socket, "alone")
    try:
        window = visible_window("Corvane")
        if not check(window is not None, "the main window maps without a daemon"):
            return
        g = geometry(window)
        check(app.logged("shown: words: The daemon is not running. ", START_BOUND),
              "app.log: the daemon is not running, with its detail")
        path, pic = settled_layout(run, app, g)
        print("no daemon: %s" % os.path.basename(path), flush=True)
        cx = g["X"] + SIDEBAR_WIDTH + (g["WIDTH"] - SIDEBAR_WIDTH - INSPECTOR_WIDTH - GUTTER_WIDTH) // 2
        cy = g["Y"] + g["HEIGHT"] // 2
        # The card's title and detail lie within a short band; a button would add a row below it.
        title = bright_in(pic, cx - 200, cy - 60, 400, 120)
        below = bright_in(pic, cx - 200, cy + 60, 400, 120)
        check(title >= 150, "the shot shows the card's words over the canvas (%d bright pixels)" % title)
        check(below == 0, "and no button under them (%d bright pixels)" % below)
        words = [l for l in app.log().splitlines() if "shown: words: The daemon is not running." in l]
        check(words and "corv daemon start" in words[-1], "its detail says how to start it: %s" % words[-1:])
        status, took = app.quit(window)
        check(status == 0, "ctrl+q exits 0 without a daemon (status %s)" % status)
    finally:
        app.end()
        if failures:
            print("---- app.log ----\n" + app.log(), file=sys.stderr)


def reading_tells_references_apart():
    """The screen reading itself, over the offscreen references (the window at 0,0 without its menu
    bar): it finds the splash only in a splash frame, and a card only where one is drawn. The
    offscreen platform has no OpenGL, so radio.png holds the waterfall pane's no-waterfall card."""
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "references")
    table = [("splash_shown.png", True, False), ("splash_shown_reduce_motion.png", True, False),
             ("splash_fading_in.png", False, False), ("splash_in_flight.png", False, False),
             ("radio.png", False, True), ("empty_connecting.png", False, True),
             ("empty_not_running.png", False, True), ("library.png", False, False)]
    for name, splash, card in table:
        pic = Picture(os.path.join(folder, name))
        g = {"X": 0, "Y": 0, "WIDTH": pic.width, "HEIGHT": pic.height}
        found = splash_shown(pic, g)
        check(found["shown"] == splash, "reading %s: splash %s, read %s" % (name, splash, found))
        if not splash:
            check((bright_in(pic, *canvas_box(g)) > 0) == card, "reading %s: empty card %s" % (name, card))
    radio = Picture(os.path.join(folder, "radio.png"))
    g = {"X": 0, "Y": 0, "WIDTH": radio.width, "HEIGHT": radio.height}
    for name, x, y in layout_regions(g):
        check(placeholder_shown(radio, g, x, y), "reading radio.png: the %s placeholder" % name)
    check(inspector_shown(radio, g), "reading radio.png: the inspector's title bar")
    hidden = Picture(os.path.join(folder, "inspector_hidden.png"))
    check(not inspector_shown(hidden, g), "reading inspector_hidden.png: no inspector")
    check(near(radio.at(400, TOOLBAR_ROW), CHROME, 2), "reading radio.png: the toolbar row")
    check(near(radio.at(g["WIDTH"] - INSPECTOR_WIDTH - GUTTER_WIDTH // 2, GUTTER_GROUND_ROW), GROUND, 2),
          "reading radio.png: the gutter's ground block")


def main():
    missing = [t for t in TOOLS if shutil.which(t) is None]
    if missing:
        print("not installed: %s" % " ".join(missing))
        return 77
    if os.environ.get("CORVANE_REAL_RUN_SCREEN") != "1":
        env = dict(os.environ, CORVANE_REAL_RUN_SCREEN="1")
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        return subprocess.run(["xvfb-run", "-a", "-s", "-screen 0 " + SCREEN, "dbus-run-session", "--",
                               sys.executable, os.path.abspath(__file__)], env=env).returncode
    work = tempfile.mkdtemp(prefix="corvane-real-run.", dir="/tmp")
    try:
        reading_tells_references_apart()
        if not failures:
            with_daemon(work)
            without_daemon(work)
    finally:
        if failures:
            print("shots kept in " + work, file=sys.stderr)
        else:
            shutil.rmtree(work, ignore_errors=True)
    if failures:
        print("%d check(s) failed" % len(failures), file=sys.stderr)
        return 1
    print("real run: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
