"""What the checks that meet the staged Corvane as a screen reader does share: a private session bus and
AT-SPI bus on a virtual X screen, with HOME and the XDG folders private before either bus starts (the
bus launcher and dconf are bus-activated and inherit the bus's environment); a corvaned on the demo
recording with the library's recordings kept, the first one transcribed by the speech decoder from a
service on 127.0.0.1 whose key also sets up the assistant, and a radio on fake-rtltcp beside the
demo's; and corv, a second client, reading each effect in the daemon.
"""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

import library_real_run_check as library
import real_run_check as rr
from fake_provider import Answer, FakeProvider
from corvane.v1 import control_pb2
from hostsupport import Daemon, identity, start_fake_rtltcp, wait_until

# What the bus needs besides the real runs' screen and session bus.
BUS_TOOLS = ("/usr/libexec/at-spi-bus-launcher", "/usr/libexec/at-spi2-registryd")
TOOLS = rr.TOOLS + ("espeak-ng", "sox")
# The transcript's words, the service's answer for every over.
WORDS = "Base to unit four, meet at the north gate"
# Set in the outer run for the inner one: the run's folder, made before the buses start.
RUN_DIR = "CORVANE_DESKTOP_RUN_DIR"


def missing_tools(tools=TOOLS, modules=("pyatspi",)):
    missing = [t for t in tools if shutil.which(t) is None] + [t for t in BUS_TOOLS if not os.access(t, os.X_OK)]
    for module in modules:
        probe = subprocess.run(["/usr/bin/python3", "-c", "import " + module], capture_output=True)
        if probe.returncode != 0:
            missing.append("python3-" + module)
    return missing


def private_home(work):
    """HOME and the XDG folders of the run, under work; made private."""
    home = os.path.join(work, "home")
    env = {"HOME": home, "XDG_DATA_HOME": os.path.join(home, "share"), "XDG_CONFIG_HOME": os.path.join(home, "config"),
           "XDG_CACHE_HOME": os.path.join(home, "cache"), "XDG_STATE_HOME": os.path.join(home, "state"),
           "XDG_RUNTIME_DIR": os.path.join(home, "run")}
    for path in env.values():
        os.makedirs(path, mode=0o700, exist_ok=True)
    return env


class Bus:
    """The AT-SPI bus of this session: its launcher started here, then the registry reached through it.
    With a11y the bus says accessibility is on, so the app exports its tree by itself; without, a
    screen reader turns it on."""

    def __init__(self, work, a11y=True):
        self.out = open(os.path.join(work, "atspi-bus.out"), "wb")
        self.launcher = subprocess.Popen([BUS_TOOLS[0], "--launch-immediately"] + (["--a11y=1"] if a11y else []),
                                         stdout=self.out, stderr=subprocess.STDOUT)
        if not wait_until(self.address, rr.START_BOUND):
            raise RuntimeError("the AT-SPI bus launcher gave no bus address within %d s" % rr.START_BOUND)
        self.atspi = None

    def connect(self):
        """pyatspi, connected to the bus (it connects at import)."""
        if self.atspi is None:
            import pyatspi
            self.atspi = pyatspi
        return self.atspi

    def address(self):
        out = subprocess.run(["dbus-send", "--session", "--print-reply=literal", "--dest=org.a11y.Bus",
                              "/org/a11y/bus", "org.a11y.Bus.GetAddress"], capture_output=True, text=True,
                             timeout=rr.STEP_BOUND)
        return out.returncode == 0 and out.stdout.strip().startswith("unix:")

    def application(self, pid):
        """The registry's entry for the process pid, or None."""
        desktop = self.connect().Registry.getDesktop(0)
        for i in range(desktop.childCount):
            child = desktop.getChildAtIndex(i)
            try:
                if child is not None and child.get_process_id() == pid:
                    return child
            except Exception:  # an application that left meanwhile
                continue
        return None

    def end(self):
        self.launcher.terminate()
        try:
            self.launcher.wait(timeout=rr.QUIT_BOUND)
        except subprocess.TimeoutExpired:
            self.launcher.kill()
            self.launcher.wait()
        self.out.close()


def corv(daemon, *args, stdin=None, timeout=rr.STEP_BOUND):
    env = dict(os.environ, CORVANE_SOCKET=daemon.socket, HOME=os.path.join(daemon.dir, "home"),
               XDG_DATA_HOME=os.path.join(daemon.dir, "share"), NO_COLOR="1")
    return subprocess.run([os.environ["CORV"], *args], env=env, input=stdin, capture_output=True, text=True,
                          timeout=timeout)


def corv_json(daemon, *args):
    out = corv(daemon, *args, "--json")
    try:
        return json.loads(out.stdout) if out.returncode == 0 else {}
    except ValueError:
        return {}


def capture_of(daemon, device_id):
    """The daemon's capture on the radio, from corv state, or {}."""
    return next((c for c in corv_json(daemon, "state").get("captures", []) if c.get("deviceId") == device_id), {})


def tuned(daemon, radio):
    """The frequency of the channel on the radio's capture, from corv state: the capture's centre and the
    channel's offset; None unless there is exactly one."""
    state = corv_json(daemon, "state")
    centres = {c["captureId"]: int(c["centerHz"]) for c in state.get("captures", []) if c.get("deviceId") == radio}
    channels = [c for c in state.get("channels", []) if c.get("captureId") in centres]
    if len(channels) != 1:
        return None
    return centres[channels[0]["captureId"]] + int(channels[0].get("offsetHz", 0))


def playing(daemon):
    """(id, resource) of each playback the daemon plays now, from corv state."""
    return [(p["playbackId"], p["resourceUri"]) for p in corv_json(daemon, "state").get("playbacks", [])
            if p.get("state") == "PLAYBACK_PLAYING"]


def recording(daemon, hz):
    """The record jobs the app started and the daemon runs, or whether one runs on hz."""
    jobs = [j for j in corv_json(daemon, "jobs").get("jobs", []) if j.get("state") == "RUNNING"
            and j.get("createdBy", {}).get("kind") == "app" and "record" in j]
    if hz is None:
        return jobs
    return any(str(hz) in json.dumps(j["record"]) for j in jobs)


def hertz(words):
    """The rate a list item's words name ("2.400 MHz", "250.0 kHz"), or None."""
    found = re.fullmatch(r"([0-9.]+) (kHz|MHz)", words.strip())
    return round(float(found.group(1)) * (1000 if found.group(2) == "kHz" else 1_000_000)) if found else None


def part_uri(n):
    """The resource of the first recording's part n."""
    return "corv://recordings/%s/%d" % (library.job_id(1), n)


def prepared(daemon, work, fake, radios):
    """The demo radio listening, a radio on an rtl_tcp server of 127.0.0.1 beside it (a process and the
    device id appended to radios), a key whose endpoint is the fake service for the assistant and the
    speech decoder, and the first recording transcribed. False, with the failure checked, if not."""
    stem = os.path.join(work, "demo")
    subprocess.run([os.path.join(os.environ["CORVANE_SOURCE_DIR"], "scripts", "make-demo-iq"), "--seconds", "3",
                    "--out", stem], check=True, capture_output=True, timeout=300)
    setup = rr.demo_client(daemon.socket, "--recording", stem + ".cf32")
    if not rr.check(setup.returncode == 0, "demo-client attaches the recording: " + setup.stderr.strip()):
        return False
    fake_radio, port = start_fake_rtltcp(work)
    radios.append(fake_radio)
    attached = daemon.control().AttachDevice(control_pb2.AttachDeviceRequest(source=control_pb2.DeviceSource(
        rtl_tcp=control_pb2.RtlTcpSource(host="127.0.0.1", port=port))), metadata=identity(), timeout=rr.STEP_BOUND)
    radios.append(attached.device_id)
    added = corv(daemon, "ai", "add", "openai", "--endpoint", fake.url + "/v1", "--label", "loopback",
                 stdin="sk-test-atspi-0123456789")
    used = corv(daemon, "ai", "use", "assistant", "openai", "fake-model")
    if not rr.check(added.returncode == 0 and used.returncode == 0, "corv ai add and use: %s%s" % (
            added.stderr, used.stderr)):
        return False
    said = corv(daemon, "transcribe", library.job_id(1), "--yes", timeout=240)
    return rr.check(said.returncode == 0 and WORDS in said.stdout, "corv transcribe %s: %s%s" % (
        library.job_id(1), said.stdout[-400:], said.stderr[-400:]))


def with_daemon(work, body, daemon_args=()):
    """body(daemon, radio) against the run's daemon, prepared; radio is the loopback radio's device id.
    daemon_args go on corvaned's command line."""
    fake = FakeProvider(answers=[Answer(200, {"object": "list", "data": []}),
                                 Answer(200, {"text": WORDS, "language": "en", "duration": 2.0})])
    scratch = os.path.join(work, "scratch")
    os.makedirs(scratch)
    radios = []
    try:
        with Daemon(*daemon_args, prepare=lambda d: library.make_fixture(os.path.join(d.data, "recordings"), scratch),
                    ready_timeout=rr.START_BOUND) as daemon:
            if prepared(daemon, work, fake, radios):
                body(daemon, radios[1])
    finally:
        if radios:
            radios[0].kill()
            radios[0].wait()
        fake.close()


def start_app(work, daemon, tag, extra_env=None, drop=()):
    """The staged app on the run's daemon; drop names variables of this environment it must not see."""
    saved = {name: os.environ.pop(name) for name in drop if name in os.environ}
    try:
        return rr.App(work, daemon.socket, tag, extra_env=extra_env)
    finally:
        os.environ.update(saved)


def main(script, run, what, slug, tools=TOOLS, modules=("pyatspi",)):
    """Runs run(work) inside a virtual X screen and a private session bus of its own, with HOME and the
    XDG folders private before the bus starts; the exit status. A missing tool skips (77), except under
    CI=true, where scripts/setup has run and a missing one is a broken setup."""
    missing = missing_tools(tools, modules)
    if missing:
        print("not installed: %s (scripts/setup installs them)" % " ".join(missing))
        return 1 if os.environ.get("CI") == "true" else 77
    if os.environ.get("CORVANE_REAL_RUN_SCREEN") != "1":
        work = tempfile.mkdtemp(prefix="corvane-%s-run." % slug, dir="/tmp")
        env = dict(os.environ, CORVANE_REAL_RUN_SCREEN="1", TZ="UTC", **private_home(work))
        env[RUN_DIR] = work
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS"):
            env.pop(name, None)
        # -noreset: the screen resets when its last client leaves, and a client connecting during the
        # reset is refused, as the window manager was right after the check that the screen is up.
        status = subprocess.run(["xvfb-run", "-a", "-s", "-screen 0 " + rr.SCREEN + " -noreset", "dbus-run-session", "--",
                                 "/usr/bin/python3", os.path.abspath(script)], env=env).returncode
        if status == 0 and os.environ.get("CORVANE_KEEP_SHOTS") != "1":
            shutil.rmtree(work, ignore_errors=True)
        else:
            print("kept in " + work, file=sys.stderr)
        return status
    work = os.environ[RUN_DIR]
    run(work)
    if rr.failures:
        print("%d check(s) failed" % len(rr.failures), file=sys.stderr)
        return 1
    print("%s real run: ok" % what)
    return 0
