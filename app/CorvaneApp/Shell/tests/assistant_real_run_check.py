#!/usr/bin/python3
"""The staged Corvane's AI tab and assistant as a person drives them with xdotool on a virtual X screen,
against a corvaned at --log-level trace with the scripted model, the demo recording attached and the corv
tests' fake provider on 127.0.0.1. The app runs with GRPC_TRACE=tcp GRPC_VERBOSITY=debug. A random key is
typed into the AI tab and added; afterwards it is in the daemon's secrets file alone, and after Remove
nowhere. Ctrl+Shift+A shows the column; a typed request and Return give the person's bubble and the step.

Environment: as real_run_check.py, with CORV (the staged corv) and the fake provider on PYTHONPATH.
Exits 77 (skipped) where xvfb-run, xdotool or ImageMagick is missing.
"""

import json
import os
import random
import subprocess
import sys
import tempfile
import time

import real_run_check as rr
from fake_provider import Answer, FakeProvider
from hostsupport import Daemon, wait_until

# The AI tab's lines at 96 dpi with DejaVu, from the settings window's top left corner: the tab bar,
# then the pane's 24 px padding (the pane's reference PNGs show the same offsets below the tab bar).
TAB_BAR = 25
PROVIDER = (198, 317)
LABEL = (372, 349)
KEY = (372, 382)
ENDPOINT = (372, 415)
ADD_WITH_ENDPOINT = (136, 446)
# The first key row's Remove button once a key is stored (the notice line above it).
REMOVE = (601, 110)
# The person's bubble and the fields' fill: raised (#14181B); a focused field's stroke (#3A4044).
RAISED = (0x14, 0x18, 0x1B)
BORDER_FOCUS = (0x3A, 0x40, 0x44)


def corv(daemon, *args, stdin=None):
    env = dict(os.environ, CORVANE_SOCKET=daemon.socket, HOME=os.path.join(daemon.dir, "home"),
               XDG_DATA_HOME=os.path.join(daemon.dir, "share"))
    return subprocess.run([os.environ["CORV"], *args], env=env, input=stdin, capture_output=True, text=True,
                          timeout=60)


def click(window, g, at, tab=TAB_BAR):
    rr.xdotool("mousemove", "--window", window, str(at[0]), str(at[1] + tab), "click", "1")


def around(window, at, tab=TAB_BAR):
    """The point at, inside window, on the root shot; the geometry read again, as the window may move."""
    g = rr.geometry(window)
    return g.get("X", 0) + at[0], g.get("Y", 0) + at[1] + tab


def field_shown(pic, window, at):
    x, y = around(window, at)
    return pic.count(x - 40, y - 8, 80, 16, RAISED, 1) > 500


def field_focused(pic, window, at, tab=TAB_BAR, above=16, below=16):
    x, y = around(window, at, tab)
    return pic.count(x - 40, y - above, 80, above + below, BORDER_FOCUS, 2) > 60


def popups(app, known):
    """The app's mapped top-level windows besides those known: the picker's list once it is open. The
    waterfall's renderer is a native child of the main window that maps when the splash ends, which
    may be while the picker opens: children are no popups. The main window is always there, so a
    search that finds nothing ended with xdotool's X error (a window going away) and is made again."""
    deadline = time.monotonic() + rr.STEP_BOUND
    out = None
    while out is None and app.process.poll() is None and time.monotonic() < deadline:
        out = rr.xdotool("search", "--maxdepth", "1", "--onlyvisible", "--pid", str(app.process.pid))
    return [w for w in (out or "").split() if w not in known]


def into_field(shots, app, settings, g, at, what, text):
    """A click into the field, its focus stroke in a shot, then the text: keys sent before the app
    moved its focus would land in the field before."""
    click(settings, g, at)
    if rr.check(rr.shot_until(shots, app, what, lambda pic: field_focused(pic, settings, at)) is not None,
                "a click focuses the %s field" % what):
        rr.xdotool("type", text)


def files_holding(top, text):
    found = []
    for root, _, names in os.walk(top):
        for name in names:
            path = os.path.join(root, name)
            try:
                with open(path, "rb") as f:
                    if text.encode() in f.read():
                        found.append(path)
            except OSError:
                pass
    return found


def run(work):
    shots = rr.Run(work, "assistant")
    fake = FakeProvider(answers=[Answer(200, {"object": "list", "data": []})])
    script = os.path.join(work, "script.jsonl")
    with open(script, "w") as out:
        out.write(json.dumps({"tool": "show_band", "args": {"from_hz": 446050000, "to_hz": 446150000}}) + "\n")
        out.write(json.dumps({"text": "done"}) + "\n")
    os.environ["CORV_ASSISTANT_SCRIPT"] = script
    os.environ["CORV_ASSISTANT_RECORD"] = os.path.join(work, "record.jsonl")
    for name in ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "GRPC_TRACE", "GRPC_VERBOSITY"):
        os.environ.pop(name, None)
    key = "sk-test-%016x" % random.getrandbits(64)
    with Daemon("--log-level", "trace", "--corv", os.environ["CORV"], ready_timeout=rr.START_BOUND) as daemon:
        stem = os.path.join(work, "demo")
        subprocess.run([os.path.join(os.environ["CORVANE_SOURCE_DIR"], "scripts", "make-demo-iq"), "--seconds", "3",
                        "--out", stem], check=True, capture_output=True, timeout=300)
        setup = rr.demo_client(daemon.socket, "--recording", stem + ".cf32")
        if not rr.check(setup.returncode == 0, "demo-client attaches the recording: " + setup.stderr.strip()):
            return
        os.environ["GRPC_TRACE"] = "tcp"
        os.environ["GRPC_VERBOSITY"] = "debug"
        app = rr.App(work, daemon.socket, "assistant")
        os.environ.pop("GRPC_TRACE")
        os.environ.pop("GRPC_VERBOSITY")
        try:
            window = rr.visible_window("Corvane")
            if not rr.check(window is not None, "the main window maps"):
                return
            rr.check(app.logged("session: adopted capture ", rr.START_BOUND), "app.log: adopted capture")
            rr.press(window, "ctrl+comma")
            settings = rr.visible_window("Settings", rr.STEP_BOUND)
            if not rr.check(settings is not None, "ctrl+comma shows the settings window"):
                return
            g = rr.geometry(settings)
            rr.check(rr.focused(settings), "the settings window has the keyboard")
            rr.check(rr.shot_until(shots, app, "settings", lambda pic: field_shown(pic, settings, LABEL)) is not None,
                     "the shot shows the AI tab's fields")
            # OpenAI from the provider picker by its first letter, then the label, key and endpoint.
            known = popups(app, [])
            click(settings, g, PROVIDER)
            picker = []

            def picker_open():
                picker[:] = popups(app, known)
                return bool(picker)

            if rr.check(wait_until(picker_open, rr.STEP_BOUND), "a click opens the provider picker"):
                rr.xdotool("key", "Escape")
            # The picker's own windows: another the app maps meanwhile is no picker left open.
            still = lambda: [w for w in popups(app, known) if w in picker]
            if not rr.check(wait_until(lambda: not still(), rr.STEP_BOUND), "Escape closes the picker"):
                print("still mapped: %s" % ", ".join("%s %r" % (w, rr.xdotool("getwindowname", w)) for w in still()))
            rr.xdotool("type", "O")
            rr.check(rr.shot_until(shots, app, "openai", lambda pic: field_shown(pic, settings, ENDPOINT)) is not None,
                     "O picks OpenAI-compatible: the endpoint field shows")
            into_field(shots, app, settings, g, LABEL, "label", "home")
            into_field(shots, app, settings, g, KEY, "key", key)
            into_field(shots, app, settings, g, ENDPOINT, "endpoint", fake.url + "/v1")
            shots.shot("typed")
            click(settings, g, ADD_WITH_ENDPOINT)
            rr.check(app.logged("ai: OpenAI-compatible key \u2026%s added: accepted" % key[-4:]),
                     "app.log: the key added and accepted")
            listed = corv(daemon, "ai", "--json")
            creds = json.loads(listed.stdout).get("credentials", []) if listed.returncode == 0 else []
            rr.check(len(creds) == 1 and creds[0].get("provider") == "openai", "corv ai --json lists the key: %s" % creds)
            used = corv(daemon, "ai", "use", "assistant", "openai", "fake-model")
            rr.check(used.returncode == 0, "corv ai use: %s" % used.stderr)
            shots.shot("key-added")

            # The key is only in the daemon's secrets file: not in the app's output under gRPC's
            # trace, nor its log, nor the daemon's trace log.
            holding = files_holding(work, key) + files_holding(daemon.dir, key)
            rr.check(len(holding) == 1 and "secrets" in holding[0], "the key is in the secrets file alone: %s" % holding)

            # The column by its shortcut; the request typed into its field.
            rr.press(window, "ctrl+shift+a")
            rr.check(app.logged("session: assistant shown"), "ctrl+shift+a shows the assistant")
            wg = rr.geometry(window)
            ask = (wg["WIDTH"] - 160, wg["HEIGHT"] - 28)
            rr.xdotool("mousemove", "--window", window, str(ask[0]), str(ask[1]), "click", "1")
            if rr.check(rr.shot_until(shots, app, "ask", lambda pic: field_focused(pic, window, ask, 0, 60, 28))
                        is not None, "a click focuses the assistant's field"):
                rr.xdotool("type", "show me the band")
                rr.xdotool("key", "Return")
            rr.check(app.logged("assistant: view tool show_band c1: "), "app.log: the view tool ran")
            rr.check(app.logged("assistant: view 446"), "app.log: the view moves into the capture")
            record = os.environ["CORV_ASSISTANT_RECORD"]
            rr.check(wait_until(lambda: os.path.exists(record) and "The waterfall shows" in open(record).read(),
                                rr.STEP_BOUND), "the model's last request holds the view tool's answer")
            column_left = wg["X"] + wg["WIDTH"] - 320

            def bubble(pic):
                return pic.count(column_left + 100, wg["Y"] + 60, 220, 80, RAISED, 1)

            pic = rr.shot_until(shots, app, "band", lambda pic: bubble(pic) > 500) or rr.Picture(shots.shot("band"))
            if os.environ.get("CORVANE_SHOTS_DIR"):
                os.makedirs(os.environ["CORVANE_SHOTS_DIR"], exist_ok=True)
                rr.shutil.copy(pic.path, os.path.join(os.environ["CORVANE_SHOTS_DIR"], "real_run_assistant_band.png"))
            rr.check(bubble(pic) > 500, "the shot shows the person's bubble (%d raised pixels)" % bubble(pic))

            # Remove through its question: the key is nowhere after.
            rr.press(settings, "ctrl+comma")
            click(settings, g, REMOVE)
            question = rr.visible_window("Remove the OpenAI-compatible key?", rr.STEP_BOUND)
            if rr.check(question is not None, "Remove asks \"Remove the OpenAI-compatible key?\""):
                # Cancel is the default: one step back is Remove.
                rr.xdotool("windowfocus", "--sync", question, "key", "shift+Tab", "space")
            rr.check(wait_until(lambda: json.loads(corv(daemon, "ai", "--json").stdout or "{}").get("credentials", [])
                                == [], rr.STEP_BOUND), "corv ai --json lists no key")
            holding = files_holding(work, key) + files_holding(daemon.dir, key)
            rr.check(holding == [], "after Remove the key is nowhere: %s" % holding)
            shots.shot("removed")
        finally:
            app.end()
            fake.close()
            if rr.failures:
                print("---- app.log ----\n" + app.log(), file=sys.stderr)


def main():
    missing = [t for t in rr.TOOLS if rr.shutil.which(t) is None]
    if missing:
        print("not installed: %s" % " ".join(missing))
        return 77
    if os.environ.get("CORVANE_REAL_RUN_SCREEN") != "1":
        env = dict(os.environ, CORVANE_REAL_RUN_SCREEN="1")
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"):
            env.pop(name, None)
        return subprocess.run(["xvfb-run", "-a", "-s", "-screen 0 " + rr.SCREEN, "dbus-run-session", "--",
                               sys.executable, os.path.abspath(__file__)], env=env).returncode
    work = tempfile.mkdtemp(prefix="corvane-assistant-run.", dir="/tmp")
    try:
        run(work)
    finally:
        if rr.failures:
            print("shots kept in " + work, file=sys.stderr)
        else:
            rr.shutil.rmtree(work, ignore_errors=True)
    if rr.failures:
        print("%d check(s) failed" % len(rr.failures), file=sys.stderr)
        return 1
    print("assistant real run: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
