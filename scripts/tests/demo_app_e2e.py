"""scripts/demo --app as a newcomer runs it, on a virtual X screen against an existing build
(CORVANE_DEMO_BUILD) with a short recording and --no-audio: the app starts on the demo daemon with its
log, settings and data inside the demo's private run directory, follows the recording's FFT rows and
draws the waterfall, its signposts in the log at trace level; SIGINT to the script stops both, exit 0,
and nothing of the app is left in the user's own folders. Where dbus-run-session is there, the run has
a session bus of its own on which the user's own Corvane already runs: the demo's app runs beside it
under a bus name of its own and leaves the user's running. Exits 77 (skipped) where xvfb-run is missing or the build has no Corvane.
hostsupport on PYTHONPATH."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from demorun import DemoRun, alive
from hostsupport import Failures

ROOT = Path(__file__).resolve().parents[2]
# Set-up, a recording and a capture's first start under the sanitizers.
READY_TIMEOUT = 170
# The app's first rows and frame under the sanitizers.
DRAW_TIMEOUT = 90
STOP_TIMEOUT = 40
# The user's folders the app would write to. The cache stays the user's own: scripts/setup, which the
# demo runs first, keeps CHIRP's stock exports there.
USER_DIRS = ("HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME")

failures = Failures()
check = failures.check


def read_text(path):
    try:
        return Path(path).read_text(encoding="utf-8", errors="replace")
    except OSError:
        return ""


def files_under(folder):
    return sorted(str(p.relative_to(folder)) for p in Path(folder).rglob("*") if p.is_file())


def name_owned(name):
    answer = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                             "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:" + name],
                            capture_output=True, text=True)
    return "boolean true" in answer.stdout


def name_owner_pid(name):
    """The process that holds the bus name, None while nobody does."""
    answer = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                             "/org/freedesktop/DBus", "org.freedesktop.DBus.GetConnectionUnixProcessID",
                             "string:" + name], capture_output=True, text=True)
    found = re.search(r"uint32 (\d+)", answer.stdout)
    return int(found.group(1)) if found else None


def start_users_corvane(runtime):
    """The user's own Corvane on this session bus, before the demo: on a socket where no daemon answers,
    with its folders apart from those the demo's app is checked against."""
    if not os.environ.get("DBUS_SESSION_BUS_ADDRESS") or shutil.which("dbus-send") is None:
        return None
    own = os.path.join(runtime, "users-app")
    env = dict(os.environ, CORVANE_SOCKET=os.path.join(own, "none.sock"), CORVANE_APP_LOG=os.path.join(own, "app.log"))
    for name in USER_DIRS:
        env[name] = os.path.join(own, name.lower())
        os.makedirs(env[name], mode=0o700)
    app = Path(os.environ["CORVANE_DEMO_BUILD"]) / "stage" / "bin" / "Corvane"
    process = subprocess.Popen([str(app)], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    until = time.monotonic() + DRAW_TIMEOUT
    while not name_owned("com.quenlo.Corvane") and time.monotonic() < until and process.poll() is None:
        time.sleep(0.2)
    check(name_owned("com.quenlo.Corvane"), "the user's own Corvane holds its bus name")
    return process


def main():
    runtime = tempfile.mkdtemp(prefix="corvane-demo-app-", dir="/tmp")
    # The user's own folders, each of its own, to show that the demo's app keeps out of them.
    env = dict(os.environ, XDG_RUNTIME_DIR=runtime, CORVANE_DEMO_SECONDS="3",
               XDG_CACHE_HOME=os.environ.get("XDG_CACHE_HOME") or os.path.expanduser("~/.cache"))
    for name in USER_DIRS:
        env[name] = os.path.join(runtime, "user", name.lower())
        os.makedirs(env[name], mode=0o700)
    env.pop("CORVANE_APP_LOG", None)
    env.pop("CORVANE_SOCKET", None)
    env["CORVANE_APP_LOG_LEVEL"] = "trace"
    users = start_users_corvane(runtime)
    demo = DemoRun(["--app", "--no-audio"], env)
    transcript = demo.transcript
    daemon_pid = app_pid = app_log = None
    try:
        for line in demo.lines(READY_TIMEOUT):
            found = re.search(r"^Corvane's daemon runs on .* \(pid (\d+)\)\.$", line)
            if found:
                daemon_pid = int(found.group(1))
            found = re.match(r"demo: Corvane runs on the demo daemon \(pid (\d+), log (\S+)\)", line)
            if found:
                app_pid, app_log = int(found.group(1)), found.group(2)
                break
        check(daemon_pid is not None and app_pid is not None, "the demo starts the daemon and the app")
        if app_pid is None:
            return
        run = os.path.dirname(app_log)
        check(run.startswith(runtime + "/") and os.stat(run).st_mode & 0o777 == 0o700,
              "the app's log is in the demo's private run directory: " + app_log)
        check(alive(app_pid), "the app runs")

        # The rows of the demo recording reach the app, and its waterfall draws them.
        def drawn():
            log = read_text(app_log)
            return ("feed: fft strm_" in log and "2048 bins" in log and "waterfall: texture 2048\u00d72048" in log)

        until = time.monotonic() + DRAW_TIMEOUT
        while not drawn() and time.monotonic() < until and alive(app_pid):
            time.sleep(0.5)
        log = read_text(app_log)
        check(drawn(), "the app follows the FFT rows and its waterfall has its texture:\n" + log)
        check("session: start: socket " + run + "/corvaned.sock" in log, "the app talks to the demo's socket")
        check("shader compiled on " in log and "The waterfall" not in log, "the waterfall draws without a problem")
        def traced():
            log = read_text(app_log)
            return (re.search(r"waterfall: row seq=\d+", log) is not None and
                    re.search(r"waterfall: draw seq=\d+ \d+\.\d{6} s", log) is not None)

        until = time.monotonic() + DRAW_TIMEOUT
        while not traced() and time.monotonic() < until and alive(app_pid):
            time.sleep(0.5)
        check(traced(), "at trace level the waterfall's row and draw signposts are in the log:\n" +
              "\n".join(l for l in read_text(app_log).splitlines() if "waterfall" in l and "row seq" not in l))
        if users is not None:
            check(users.poll() is None, "the user's own Corvane still runs beside the demo's")
            # The demo names its app's instance after its own pid: that name is the demo's app's.
            own = "com.quenlo.Corvane.demo%d" % demo.process.pid
            until = time.monotonic() + DRAW_TIMEOUT
            while name_owner_pid(own) != app_pid and time.monotonic() < until and alive(app_pid):
                time.sleep(0.2)
            check(name_owned(own) and name_owner_pid(own) == app_pid,
                  "the demo's app holds its own bus name %s (owner pid %s, the app's %d)" %
                  (own, name_owner_pid(own), app_pid))
            check(name_owned("com.quenlo.Corvane"), "the user's own Corvane keeps its bus name")

        status = demo.interrupt(STOP_TIMEOUT)
        check(status == 0, "SIGINT stops the demo with exit 0, got %s" % status)
        check(not alive(app_pid), "the app is gone")
        check(daemon_pid is None or not alive(daemon_pid), "the daemon is gone")
        check(not os.path.exists(run), "the run directory is gone")
        for name in USER_DIRS:
            # The set-up's first install of the test peers leaves npm's cache in HOME: not the app's.
            left = [f for f in files_under(env[name]) if not (name == "HOME" and f.startswith(".npm/"))]
            check(not left, "nothing of the app in the user's %s: %s" % (name, left))
    finally:
        if users is not None:
            users.terminate()
            try:
                users.wait(STOP_TIMEOUT)
            except subprocess.TimeoutExpired:
                users.kill()
        demo.close((app_pid, daemon_pid), failures.items)
        shutil.rmtree(runtime, ignore_errors=True)


if __name__ == "__main__":
    build = Path(os.environ.get("CORVANE_DEMO_BUILD", ""))
    if shutil.which("xvfb-run") is None:
        print("xvfb-run is missing")
        sys.exit(77)
    if not (build / "stage" / "bin" / "Corvane").is_file():
        print("no Corvane in %s/stage/bin: the demo would build it" % build)
        sys.exit(77)
    if os.environ.get("CORVANE_DEMO_APP_SCREEN") != "1":
        screen = dict(os.environ, CORVANE_DEMO_APP_SCREEN="1")
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "QT_QPA_PLATFORM"):
            screen.pop(name, None)
        # A session bus of the run's own, where the user's Corvane can be shown already running.
        bus = ["dbus-run-session", "--"] if shutil.which("dbus-run-session") else []
        sys.exit(subprocess.run(["xvfb-run", "-a", "-s", "-screen 0 1600x1000x24"] + bus +
                                [sys.executable, os.path.abspath(__file__)], env=screen).returncode)
    main()
    failures.exit()
