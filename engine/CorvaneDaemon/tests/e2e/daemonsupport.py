"""What the corvaned end-to-end tests share: a fresh temporary directory per daemon, the daemon started
as a child with its output in a log file, and waits that end on their own.

The program comes from CORVANED; the stubs from corvane_proto_python on PYTHONPATH.
"""

import os
import re
import shutil
import signal
import subprocess
import tempfile
import time

import grpc

from corvane.v1 import control_pb2, control_pb2_grpc
from hostsupport import CHANNEL_OPTIONS, TIMEOUT, Failures, private_environment, write_cf32  # noqa: F401 (re-exported)

DAEMON = os.environ["CORVANED"]
ROUNDS = int(os.environ.get("CORVANE_E2E_ROUNDS", "20"))
PROJECT_VERSION = os.environ["CORVANE_PROJECT_VERSION"]


def is_version_stamp(text):
    """The project version, or it, "+" and git's description of the tree."""
    return text == PROJECT_VERSION or re.fullmatch(re.escape(PROJECT_VERSION) + r"\+\S+", text) is not None


class Workspace:
    """A temporary directory holding one daemon's socket, data, store and recordings."""

    def __init__(self, socket_dir=""):
        self.dir = tempfile.mkdtemp(prefix="corvd-", dir="/tmp")
        self.socket = os.path.join(self.dir, socket_dir, "s.sock")
        self.data = os.path.join(self.dir, "d")
        self.pidfile = os.path.join(os.path.dirname(self.socket), "corvaned.pid")
        self.lock = self.socket + ".lock"

    def args(self, *extra, socket=None, audio=False):
        """The daemon's command line; audio=True leaves its audio on (PortAudio starts at the first sink)."""
        quiet = [] if audio else ["--no-audio"]
        return [DAEMON, "--no-hardware"] + quiet + ["--socket", socket or self.socket, "--data", self.data,
                "--store", os.path.join(self.dir, "store"), "--recordings", os.path.join(self.dir, "rec")] + list(extra)

    def env(self):
        """The test's environment with HOME and XDG_DATA_HOME inside the workspace, so decoders
        installed for whoever runs the tests are never found."""
        return private_environment(self.dir)

    def leftovers(self):
        """The daemon's files still on disk."""
        return [path for path in (self.socket, self.pidfile, self.lock) if os.path.lexists(path)]

    def hand_to(self, uid):
        """Makes everything in the workspace, its HOME and XDG_DATA_HOME too, the user uid's (group
        uid), for a daemon run as that user."""
        self.env()
        for parent, directories, files in os.walk(self.dir):
            for name in [parent] + [os.path.join(parent, entry) for entry in directories + files]:
                os.lchown(name, uid, uid)

    def remove(self):
        shutil.rmtree(self.dir, ignore_errors=True)


def socket_answers(socket, timeout=0.5):
    channel = grpc.insecure_channel("unix:" + socket, options=CHANNEL_OPTIONS)
    try:
        grpc.channel_ready_future(channel).result(timeout=timeout)
        return True
    except grpc.FutureTimeoutError:
        return False
    finally:
        channel.close()


class Daemon:
    """corvaned as a child, its standard output and error in <dir>/<name>.log."""

    def __init__(self, workspace, *extra, name="corvaned", args=None, env=None, user=None):
        """env: the daemon's environment, the workspace's by default; user: a user id to run it as
        (group the same id, no other groups), the test's own by default."""
        self.workspace = workspace
        self.log_path = os.path.join(workspace.dir, name + ".log")
        self.log = open(self.log_path, "wb")
        as_user = {} if user is None else {"user": user, "group": user, "extra_groups": []}
        self.process = subprocess.Popen(args if args is not None else workspace.args(*extra),
                                        stdout=self.log, stderr=subprocess.STDOUT,
                                        env=env if env is not None else workspace.env(), **as_user)
        self.channel = None

    @property
    def pid(self):
        return self.process.pid

    def output(self):
        try:
            with open(self.log_path, "rb") as log:
                return log.read().decode("utf-8", "replace")
        except FileNotFoundError:
            return ""

    def wait_for(self, text, timeout=TIMEOUT):
        """True once the log holds text; false when the daemon ends first or on time-out."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if text in self.output():
                return True
            if self.process.poll() is not None:
                return text in self.output()
            time.sleep(0.02)
        return False

    def wait_listening(self, timeout=TIMEOUT):
        if not self.wait_for("listening on " + self.workspace.socket, timeout):
            raise RuntimeError("corvaned did not listen (status %s):\n%s" % (self.process.poll(), self.output()))
        self.channel = grpc.insecure_channel("unix:" + self.workspace.socket, options=CHANNEL_OPTIONS)
        grpc.channel_ready_future(self.channel).result(timeout=timeout)
        return self

    def signal(self, number=signal.SIGTERM):
        if self.process.poll() is None:
            self.process.send_signal(number)

    def wait(self, timeout=TIMEOUT):
        """The exit status; a daemon that does not end in time is killed and None returned."""
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            return None
        finally:
            self.close()

    def stop(self, timeout=TIMEOUT):
        self.signal(signal.SIGTERM)
        return self.wait(timeout)

    def close(self):
        if self.channel is not None:
            self.channel.close()
            self.channel = None
        self.log.close()


def tone_capture(daemon, me):
    """A looping file radio on half a second of a quiet tone at 100 MHz, and a capture on it made by
    the client `me`: (the Control stub, the capture)."""
    control = control_pb2_grpc.ControlStub(daemon.channel)
    path = write_cf32(os.path.join(daemon.workspace.dir, "tone"), 250_000, 100_000_000, seconds=0.5)
    device = control.AttachFileDevice(control_pb2.AttachFileDeviceRequest(path=path, loop=True),
                                      metadata=me, timeout=TIMEOUT)
    capture = control.CreateCapture(control_pb2.CreateCaptureRequest(device_id=device.device_id,
                                                                      center_hz=100_000_000),
                                    metadata=me, timeout=TIMEOUT)
    return control, capture


def run_to_end(args, timeout=TIMEOUT, env=None):
    """A daemon that is expected to end by itself: (status, stdout, stderr); status None on time-out.
    Without `env` it runs with HOME and XDG_DATA_HOME in a temporary directory of its own."""
    home = None
    if env is None:
        home = tempfile.mkdtemp(prefix="corvd-home-", dir="/tmp")
        env = private_environment(home)
    try:
        done = subprocess.run(args, capture_output=True, timeout=timeout, env=env)
    except subprocess.TimeoutExpired as expired:
        return None, (expired.stdout or b"").decode(), (expired.stderr or b"").decode()
    finally:
        if home is not None:
            shutil.rmtree(home, ignore_errors=True)
    return done.returncode, done.stdout.decode("utf-8", "replace"), done.stderr.decode("utf-8", "replace")
