#!/usr/bin/python3
"""The app's automation channel as an outside driver uses it: corvane-app-under-test on a virtual X
screen with a session bus, against a corvaned with the demo recording attached, driven through
ready.json, commands.jsonl and out/ alone, with corv in another terminal. Then a staged screenshot,
and the closed cases: the staged Corvane and an unset variable open nothing.

Environment: CORVANE_APP_UNDER_TEST, CORVANE_APP (the staged Corvane), CORVANED, CORV,
CORVANE_SOURCE_DIR, CORVANE_DEMO_BUILD, CORVANE_STAGE_REFERENCE (the reference window.png), and the
stubs and hostsupport on PYTHONPATH. CORVANE_UPDATE_REFERENCES=1 writes the reference instead.
Exits 77 (skipped) where xvfb-run, xdotool or ImageMagick is missing.
"""

import json
import os
import re
import shutil
import stat
import subprocess
import sys
import tempfile
import time

from hostsupport import Daemon, wait_until

SCREEN = "1600x1000x24"
TOOLS = ("xvfb-run", "xauth", "Xvfb", "dbus-run-session", "xdotool", "convert", "compare", "nm")
# Bounds, not expectations: the app runs under ASan on a slow two-core machine.
START_BOUND = 90
STEP_BOUND = 30
# A reference and a fresh picture of the same stage differ only where text is anti-aliased.
MEAN_TOLERANCE = 3.0
SHARE_TOLERANCE = 0.02

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL: " + what, file=sys.stderr, flush=True)
    return ok


def source(*parts):
    return os.path.join(os.environ["CORVANE_SOURCE_DIR"], *parts)


def app_env(work, tag, socket, **extra):
    home = os.path.join(work, tag + "-home")
    os.makedirs(home, exist_ok=True)
    env = dict(os.environ, HOME=home, XDG_STATE_HOME=os.path.join(home, "state"),
               XDG_CONFIG_HOME=os.path.join(home, "config"), XDG_DATA_HOME=os.path.join(home, "data"),
               CORVANE_SOCKET=socket, CORVANE_APP_LOG=os.path.join(work, tag + "-app.log"))
    env.pop("QT_QPA_PLATFORM", None)
    env.pop("CORVANE_APP_CONTROL", None)
    env.pop("CORVANE_APP_STAGE", None)
    env["LSAN_OPTIONS"] = "suppressions=" + source("app", "CorvaneApp", "testing", "lsan.supp")
    env.update(extra)
    return env


class App:
    """One program with its own home and log."""

    def __init__(self, work, tag, program, env, cwd=None):
        self.log_path = env["CORVANE_APP_LOG"]
        self.out = open(os.path.join(work, tag + "-app.out"), "wb")
        self.process = subprocess.Popen([program], env=env, stdout=self.out, stderr=subprocess.STDOUT, cwd=cwd)

    def log(self):
        try:
            with open(self.log_path, encoding="utf-8", errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def logged(self, text, bound=STEP_BOUND):
        return wait_until(lambda: text in self.log() or self.process.poll() is not None, bound) and text in self.log()

    def end(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.out.close()


class Driver:
    """What an outside driver does: append lines, wait for out/<id>.json."""

    def __init__(self, directory, app):
        self.dir = directory
        self.app = app
        self.next_id = 1

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def ready(self):
        def read():
            try:
                with open(self.path("ready.json"), encoding="utf-8") as f:
                    return json.load(f)
            except (OSError, ValueError):
                return None
        wait_until(lambda: read() is not None or self.app.process.poll() is not None, START_BOUND)
        return read()

    def append(self, data):
        fd = os.open(self.path("commands.jsonl"), os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o600)
        try:
            os.write(fd, data)
        finally:
            os.close(fd)

    def answer(self, number, bound=STEP_BOUND):
        path = self.path("out", "%d.json" % number)
        wait_until(lambda: os.path.exists(path) or self.app.process.poll() is not None, bound)
        try:
            with open(path, encoding="utf-8") as f:
                return json.load(f)
        except (OSError, ValueError):
            return None

    def send(self, cmd, bound=STEP_BOUND, **args):
        number = self.next_id
        self.next_id += 1
        self.append((json.dumps(dict(args, id=number, cmd=cmd)) + "\n").encode())
        got = self.answer(number, bound)
        if got is None:
            check(False, "an answer to %s %s" % (cmd, args))
            return {"ok": False, "error": "no answer", "result": None, "files": []}
        return got

    def state(self):
        return self.send("state").get("result") or {}


def corv(socket, *args, env=None):
    env = dict(env or os.environ, CORVANE_SOCKET=socket)
    return subprocess.run([os.environ["CORV"], *args], env=env, capture_output=True, text=True, timeout=120)


def corv_tuning(socket):
    """The one channel's id, its capture's id and its frequency, as corv state --json prints them."""
    done = corv(socket, "state", "--json")
    if done.returncode != 0:
        return None
    state = json.loads(done.stdout.splitlines()[0])
    captures = {c.get("captureId", c.get("capture_id")): c for c in state.get("captures", [])}
    for ch in state.get("channels", []):
        capture = captures.get(ch.get("captureId", ch.get("capture_id")))
        if capture is None:
            continue
        centre = int(capture.get("centerHz", capture.get("center_hz", 0)))
        offset = int(ch.get("offsetHz", ch.get("offset_hz", 0)))
        return {"channel_id": ch.get("channelId", ch.get("channel_id")),
                "capture_id": capture.get("captureId", capture.get("capture_id")), "tuned_hz": centre + offset}
    return None


def band_step_up(hz):
    """One coarse step up from hz on the narrowest band of the staged plan holding it."""
    bands_path = os.path.join(os.path.dirname(os.path.dirname(os.environ["CORVANE_APP"])), "share", "corvane",
                              "bands.json")
    with open(bands_path, encoding="utf-8") as f:
        bands = [b for b in json.load(f) if b["min_hz"] <= hz <= b["max_hz"]]
    bands.sort(key=lambda b: b["max_hz"] - b["min_hz"])
    step = bands[0]["step_hz"] if bands and bands[0].get("step_hz") else 12500
    return hz // step * step + step


def ppm(path):
    data = subprocess.run(["convert", path, "-depth", "8", "ppm:-"], capture_output=True, check=True,
                          timeout=60).stdout
    magic, size, _, pixels = data.split(b"\n", 3)
    width, height = map(int, size.split())
    return width, height, pixels


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n":
        return None
    return int.from_bytes(head[16:20], "big"), int.from_bytes(head[20:24], "big")


def matches_reference(actual, reference, keep):
    """Mean channel difference and the share of pixels that differ by more than 32; a diff PNG kept."""
    aw, ah, a = ppm(actual)
    rw, rh, r = ppm(reference)
    if (aw, ah) != (rw, rh):
        return False, "size %dx%d, reference %dx%d" % (aw, ah, rw, rh)
    total = 0
    far = 0
    for i in range(0, len(a), 3):
        d = max(abs(a[i] - r[i]), abs(a[i + 1] - r[i + 1]), abs(a[i + 2] - r[i + 2]))
        total += d
        far += d > 32
    pixels = aw * ah
    mean, share = total / pixels, far / pixels
    ok = mean <= MEAN_TOLERANCE and share <= SHARE_TOLERANCE
    if not ok:
        shutil.copy(actual, os.path.join(keep, "stage-actual.png"))
        subprocess.run(["compare", actual, reference, os.path.join(keep, "stage-diff.png")], capture_output=True,
                       timeout=120)
    return ok, "mean %.2f, share %.4f" % (mean, share)


def window_ids():
    done = subprocess.run(["xdotool", "search", "--name", "Corvane"], capture_output=True, text=True, timeout=30)
    return {int(w) for w in done.stdout.split()}


def inside(rect, width, height):
    return (rect["x"] >= 0 and rect["y"] >= 0 and rect["width"] > 0 and rect["height"] > 0
            and rect["x"] + rect["width"] <= width and rect["y"] + rect["height"] <= height)


def drive(work, daemon, offset):
    control = os.path.join(work, "ctl")
    os.mkdir(control, 0o700)
    app = App(work, "drive", os.environ["CORVANE_APP_UNDER_TEST"],
              app_env(work, "drive", daemon.socket, CORVANE_APP_CONTROL=control))
    try:
        d = Driver(control, app)
        ready = d.ready()
        if not check(ready is not None, "ready.json is written"):
            return
        check(ready["ok"] is True and ready["error"] == "", "ready.json says ok: %s" % ready)
        check(ready["pid"] == app.process.pid, "ready.json has the app's pid: %s" % ready)
        check(ready["scale"] == 1, "ready.json's scale is 1: %s" % ready)
        check(wait_until(lambda: ready["window_number"] in window_ids(), STEP_BOUND),
              "window_number %s is among xdotool's windows %s" % (ready["window_number"], window_ids()))
        check(stat.S_IMODE(os.stat(d.path("out")).st_mode) == 0o700, "out is 0700")
        with open(d.path("ready.json"), encoding="utf-8") as f:
            check(list(json.load(f)) == ["error", "ok", "pid", "scale", "window_number"], "ready's key order")

        check(app.logged("session: adopted capture ", START_BOUND), "app.log: adopted capture")
        # The app and corv agree on what is tuned.
        agreed = {}

        def same():
            theirs = corv_tuning(daemon.socket)
            mine = d.state()
            agreed.update(theirs=theirs, mine={k: mine.get(k) for k in ("tuned_hz", "capture_id", "channel_id")})
            return theirs is not None and theirs == agreed["mine"]
        check(wait_until(same, START_BOUND), "state agrees with corv state --json: %s" % agreed)
        before = (agreed.get("theirs") or {}).get("tuned_hz")

        check(d.send("key", keys="right")["ok"], "key right is carried out")
        if before is not None:
            target = band_step_up(before)
            check(wait_until(lambda: (corv_tuning(daemon.socket) or {}).get("tuned_hz") == target, STEP_BOUND),
                  "key right moves corv's frequency one step up, from %d to %d: %s" %
                  (before, target, corv_tuning(daemon.socket)))

        check(d.send("press", identifier="toolbar.inspector")["ok"], "press toolbar.inspector")
        check(wait_until(lambda: d.state().get("inspector_shown") is False, STEP_BOUND), "the inspector is hidden")
        wide = (d.state().get("view") or {}).get("span_hz")
        zoom = d.send("menu", menu="View>Zoom In")
        check(zoom["ok"], "View>Zoom In: %s" % zoom)
        check(wide is not None and wait_until(
            lambda: ((d.state().get("view") or {}).get("span_hz") or wide) < wide, STEP_BOUND),
            "Zoom In narrows view.span_hz from %s" % wide)
        read = d.send("menu", menu="View > Zoom In", read=True)
        check(read["ok"] and read["result"]["title"] == "Zoom In", "menu read: %s" % read)

        # The sidebar's filter field takes typed text into the session's filter.
        filt = d.send("press", identifier="sidebar.filter")
        if check(filt["ok"], "press sidebar.filter: %s" % filt):
            check(d.send("type", text="2m")["ok"], "type 2m")
            check(wait_until(lambda: d.state().get("filter_query") == "2m", STEP_BOUND), "filter_query is 2m")

        shot = d.send("snapshot", settle=0.5)
        if check(shot["ok"] and len(shot["files"]) == 1, "snapshot answers with one file: %s" % shot):
            r = shot["result"]
            size = png_size(shot["files"][0])
            check(size == (int(r["width_pt"] * r["scale"]), int(r["height_pt"] * r["scale"])),
                  "the PNG is width_pt x scale by height_pt x scale: %s %s" % (size, r))
            for region in ("toolbar", "spectrum", "waterfall", "sidebar"):
                rect = r["regions"].get(region)
                check(rect is not None and inside(rect, r["width_pt"], r["height_pt"]),
                      "the %s rectangle lies inside the window: %s" % (region, rect))
        check(d.send("press", identifier="toolbar.inspector")["ok"], "press toolbar.inspector again")
        shown = d.send("snapshot", settle=0.5)
        rect = (shown.get("result") or {}).get("regions", {}).get("inspector")
        check(rect is not None and inside(rect, 1360, 820), "the inspector rectangle lies inside: %s" % rect)

        check(d.send("key", keys="ctrl+2")["ok"], "key ctrl+2")
        check(wait_until(lambda: d.state().get("place") == "library", STEP_BOUND), "ctrl+2 shows the library")

        # Refusals.
        click = d.send("Click")
        check(not click["ok"] and click["error"] == "unknown cmd Click", "Click is refused: %s" % click)
        lines_before = app.log().count("control: the line is not a command")
        d.append(b"this is not json\n")
        missing = d.send("press", identifier="nothing.here")
        check(missing["error"] == "no element nothing.here is on screen", "nothing.here: %s" % missing)
        check(app.log().count("control: the line is not a command") == lines_before + 1,
              "a line that is not JSON is logged once under control")
        d.append(b"x" * (2 * 1024 * 1024))
        d.append(b"\n")
        after_long = d.send("state")
        check(after_long["ok"], "the command after a 2 MiB line is answered")
        check("longer than 1 MiB" in app.log(), "the long line is logged")

        # A new file is read from its start.
        replaced = d.path("commands.jsonl.new")
        with open(replaced, "w", encoding="utf-8") as f:
            f.write(json.dumps({"id": 900, "cmd": "state"}) + "\n")
        os.chmod(replaced, 0o600)
        os.replace(replaced, d.path("commands.jsonl"))
        check(d.answer(900) is not None, "the replaced commands.jsonl is read from its start")
        d.next_id = 901

        bye = d.send("quit")
        check(bye["ok"], "quit answers: %s" % bye)
        try:
            status = app.process.wait(timeout=STEP_BOUND)
        except subprocess.TimeoutExpired:
            status = None
        check(status == 0, "the app exits 0 after quit: %s" % status)
    finally:
        app.end()


def closed(work, daemon):
    # The shipped Corvane with the variable set opens nothing.
    control = os.path.join(work, "closed-ctl")
    os.mkdir(control, 0o700)
    with open(os.path.join(control, "commands.jsonl"), "w", encoding="utf-8") as f:
        f.write('{"id":1,"cmd":"state"}\n')
    nm = subprocess.run(["nm", "-C", os.environ["CORVANE_APP"]], capture_output=True, text=True, timeout=120)
    check(nm.returncode == 0 and "ControlChannel" not in nm.stdout and "StageRunner" not in nm.stdout,
          "Corvane holds none of the driver's symbols")
    for tag, program, value in (("shipped", os.environ["CORVANE_APP"], control),
                                ("unset", os.environ["CORVANE_APP_UNDER_TEST"], None),
                                ("empty", os.environ["CORVANE_APP_UNDER_TEST"], "")):
        extra = {} if value is None else {"CORVANE_APP_CONTROL": value}
        # Run inside the directory, so not even a relative path could reach it unseen.
        app = App(work, tag, program, app_env(work, tag, daemon.socket, **extra), cwd=control)
        try:
            check(app.logged("session: start: socket", START_BOUND), "%s: the app starts" % tag)
            time.sleep(2)
            check(not os.path.exists(os.path.join(control, "ready.json")) and
                  not os.path.exists(os.path.join(control, "out")), "%s: no ready.json or out" % tag)
        finally:
            app.end()

    # A directory others can write gets ok false and no answers.
    shared = os.path.join(work, "shared-ctl")
    os.mkdir(shared)
    os.chmod(shared, 0o770)
    with open(os.path.join(shared, "commands.jsonl"), "w", encoding="utf-8") as f:
        f.write('{"id":1,"cmd":"state"}\n')
    app = App(work, "shared", os.environ["CORVANE_APP_UNDER_TEST"],
              app_env(work, "shared", daemon.socket, CORVANE_APP_CONTROL=shared))
    try:
        ready = Driver(shared, app).ready()
        check(ready is not None and ready["ok"] is False and "written by its group" in ready["error"],
              "a group-writable directory is refused: %s" % ready)
        time.sleep(1)
        check(not os.path.exists(os.path.join(shared, "out", "1.json")), "no answer in a refused directory")
    finally:
        app.end()


def staged(work, daemon):
    stage_dir = os.path.join(work, "shot")
    os.mkdir(stage_dir, 0o700)
    bookmarks = os.path.join(work, "stage-bookmarks.json")
    csv = source("app", "CorvaneClient", "tests", "support", "chirp", "US Calling and Repeater Channels.csv")
    stage_file = os.path.join(stage_dir, "stage.json")
    with open(stage_file, "w", encoding="utf-8") as f:
        json.dump({"window": {"width": 1360, "height": 820}, "place": "library", "import_chirp": csv, "settle": 1}, f)
    env = app_env(work, "stage", daemon.socket, CORVANE_APP_STAGE=stage_file, CORVANE_BOOKMARKS=bookmarks)
    app = App(work, "stage", os.environ["CORVANE_APP_UNDER_TEST"], env)
    picture = os.path.join(stage_dir, "window.png")
    regions_file = os.path.join(stage_dir, "regions.json")
    try:
        check(app.logged("stage: wrote ", START_BOUND + 30), "the stage's files are written: %s" % app.log()[-400:])
    finally:
        app.end()
    if not check(os.path.exists(picture) and os.path.exists(regions_file), "window.png and regions.json exist"):
        return
    check(png_size(picture) == (1360, 820), "window.png is 1360 x 820: %s" % (png_size(picture),))
    reference = os.environ["CORVANE_STAGE_REFERENCE"]
    if os.environ.get("CORVANE_UPDATE_REFERENCES") == "1":
        shutil.copy(picture, reference)
        print("wrote the reference " + reference, flush=True)
    elif check(os.path.exists(reference), "the reference %s exists" % reference):
        ok, how = matches_reference(picture, reference, work)
        check(ok, "window.png matches the reference: %s (actual and diff kept in %s)" % (how, work))
    with open(regions_file, encoding="utf-8") as f:
        text = f.read()
    regions = json.loads(text)
    check(list(regions) == ["regions", "scale", "window_number"] and "\n  " in text, "regions.json is pretty, sorted")
    check(list(regions["regions"]) == sorted(regions["regions"]), "the regions are sorted")
    check("library" in regions["regions"], "regions.json has a library rectangle: %s" % list(regions["regions"]))
    listed = corv(daemon.socket, "bookmarks", "--json", env=dict(os.environ, CORVANE_BOOKMARKS=bookmarks))
    try:
        names = [b.get("name") for b in json.loads(listed.stdout)]
    except ValueError:
        names = []
    with open(csv, encoding="utf-8", errors="replace") as f:
        exported = f.read()
    check(listed.returncode == 0 and names and all(n in exported for n in names),
          "corv bookmarks lists the imported channels: %s %s" % (names[:5], listed.stderr.strip()))

    # A refused stage writes neither file: a rule broken, or a part row the empty library lacks.
    for tag, stage, said in (
            ("refused", {"zoom": 999}, "zoom is the span shown in Hz, at least 1000"),
            ("no-part", {"place": "library", "select_part": 0, "settle": 0.5}, "select_part names no part row: 0")):
        refused_dir = os.path.join(work, tag + "-shot")
        os.mkdir(refused_dir, 0o700)
        refused_file = os.path.join(refused_dir, "stage.json")
        with open(refused_file, "w", encoding="utf-8") as f:
            json.dump(stage, f)
        app = App(work, tag, os.environ["CORVANE_APP_UNDER_TEST"],
                  app_env(work, tag, daemon.socket, CORVANE_APP_STAGE=refused_file))
        try:
            check(app.logged("stage: stage file refused: " + said, START_BOUND),
                  "the refused stage is logged: %s" % app.log()[-400:])
            time.sleep(1)
            check(not os.path.exists(os.path.join(refused_dir, "window.png")) and
                  not os.path.exists(os.path.join(refused_dir, "regions.json")),
                  "a refused stage writes neither file: %s" % stage)
        finally:
            app.end()


def with_daemon(work):
    with Daemon(ready_timeout=START_BOUND) as daemon:
        stem = os.path.join(work, "demo")
        subprocess.run([source("scripts", "make-demo-iq"), "--seconds", "3", "--out", stem], check=True,
                       capture_output=True, timeout=300)
        setup = subprocess.run([source("scripts", "demo-client"), "--recording", stem + ".cf32"],
                               env=dict(os.environ, CORVANE_SOCKET=daemon.socket), capture_output=True, text=True,
                               timeout=300)
        if not check(setup.returncode == 0, "demo-client attaches the recording: " + setup.stderr.strip()):
            return
        offset = re.search(r"\(([+-]\d+) Hz\)", setup.stdout)
        drive(work, daemon, int(offset.group(1)) if offset else 0)
        staged(work, daemon)
        closed(work, daemon)


def main():
    missing = [t for t in TOOLS if shutil.which(t) is None]
    if missing:
        print("not installed: %s" % " ".join(missing))
        return 77
    if os.environ.get("CORVANE_CONTROL_SCREEN") != "1":
        env = dict(os.environ, CORVANE_CONTROL_SCREEN="1")
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"):
            env.pop(name, None)
        return subprocess.run(["xvfb-run", "-a", "-s", "-screen 0 " + SCREEN, "dbus-run-session", "--",
                               sys.executable, os.path.abspath(__file__)], env=env).returncode
    work = tempfile.mkdtemp(prefix="corvane-control.", dir="/tmp")
    try:
        with_daemon(work)
    except Exception as e:  # a broken step is a failure, and its files are kept
        check(False, "the run ended early: %r" % e)
        raise
    finally:
        if failures:
            print("files kept in " + work, file=sys.stderr)
        else:
            shutil.rmtree(work, ignore_errors=True)
    if failures:
        print("%d check(s) failed" % len(failures), file=sys.stderr)
        return 1
    print("control e2e: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
