"""What the end-to-end tests share: a corvaned in a fresh temporary directory, client identities,
IQ files with their sidecars, and event readers.

The daemon program comes from CORVANED; the stubs from corvane_proto_python on PYTHONPATH.
"""

import json
import math
import os
import queue
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import uuid

import grpc

from corvane.v1 import common_pb2, control_pb2, control_pb2_grpc

LIMIT = 64 * 1024 * 1024  # the message-size setting every Corvane program applies
TIMEOUT = 30
CHANNEL_OPTIONS = [("grpc.max_receive_message_length", LIMIT), ("grpc.max_send_message_length", LIMIT)]
# How much of a daemon's log a failed test prints.
LOG_TAIL = 64 * 1024


def key_forms(key):
    """Every form in which a provider key may leak: plain, both JSON escapes, both percent forms."""
    plain_json = json.dumps(key)[1:-1]
    return {
        "plain": key,
        "json": plain_json,
        "json-slash": plain_json.replace("/", "\\/"),
        "percent": "".join(c if c.isascii() and c.isalnum() else "%%%02X" % ord(c) for c in key),
        "query": urllib.parse.quote(key, safe="!$&'()*+,-./:;=?@_~"),
    }


def identity(kind="cli", label="e2e"):
    """Metadata naming a client of its own, as the terminal tool names itself."""
    ulid = "0" + uuid.uuid4().hex[:25].upper()  # hex digits are Crockford digits; "0" keeps it in range
    return (("corvane-client-id", "cli_" + ulid), ("corvane-client-kind", kind),
            ("corvane-client-label", label))


def wait_until(predicate, timeout=TIMEOUT):
    """Polls predicate every 0.1 s until it holds or timeout seconds pass; its last answer."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.1)
    return predicate()


class Failures:
    """Collects failed checks so one run reports all of them."""

    # Checks failed in this process, over every collection: a daemon that saw one prints its log.
    failed = 0

    def __init__(self):
        self.items = []

    def check(self, ok, what):
        if not ok:
            self.items.append(what)
            Failures.failed += 1
            print("FAIL: " + what, file=sys.stderr, flush=True)

    def exit(self):
        if self.items:
            print("%d check(s) failed" % len(self.items), file=sys.stderr)
            sys.exit(1)
        print("all checks passed")
        sys.exit(0)


def error_detail(error):
    """The ErrorDetail an RpcError carries in its trailer, or None."""
    trailer = dict(error.trailing_metadata() or ()).get("corvane-error-bin")
    return common_pb2.ErrorDetail.FromString(trailer) if trailer is not None else None


def failure_of(call):
    """(RpcError, ErrorDetail) of a call with its arguments bound; (None, None) when it succeeded."""
    try:
        call()
    except grpc.RpcError as error:
        return error, error_detail(error)
    return None, None


def refusal(call, request, me):
    """(status, ErrorDetail) of a call that must fail; (None, None) when it succeeded."""
    try:
        call(request, metadata=me, timeout=TIMEOUT)
    except grpc.RpcError as error:
        return error.code(), error_detail(error)
    return None, None


class RecordStream:
    """A SubscribeRecords call read on a thread of its own."""

    def __init__(self, stub, request, me):
        self.records = []
        self.lock = threading.Lock()
        self.call = stub.SubscribeRecords(request, metadata=me)
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        try:
            for record in self.call:
                with self.lock:
                    self.records.append(record)
        except grpc.RpcError:
            pass

    def taken(self):
        with self.lock:
            return list(self.records)

    def count(self):
        return len(self.taken())

    def seqs(self):
        return [r.seq for r in self.taken()]

    def cancel(self):
        self.call.cancel()
        self.thread.join(timeout=TIMEOUT)


def write_cf32(stem, sample_rate, center_hz, seconds=1.0):
    """A cf32 recording of a quiet tone with its JSON sidecar; returns the samples path."""
    count = int(sample_rate * seconds)
    step = 2 * math.pi * 0.01
    samples = bytearray()
    for i in range(count):
        samples += struct.pack("<ff", 0.1 * math.cos(step * i), 0.1 * math.sin(step * i))
    path = stem + ".cf32"
    with open(path, "wb") as out:
        out.write(samples)
    with open(stem + ".json", "w") as out:
        json.dump({"format": "cf32", "sample_rate": sample_rate, "center_hz": center_hz}, out)
    return path


def start_fake_rtltcp(workdir):
    """fake-rtltcp (from CORVANE_FAKE_RTLTCP) serving mid-scale u8 IQ, paced; returns (process, port).
    The IQ file is a new one in workdir, so two radios at once never rewrite each other's."""
    descriptor, iq = tempfile.mkstemp(prefix="quiet-", suffix=".cu8", dir=workdir)
    with os.fdopen(descriptor, "wb") as out:
        out.write(b"\x80" * 65536)
    fake = subprocess.Popen([os.environ["CORVANE_FAKE_RTLTCP"], "--iq", iq, "--loop", "--rate", "250000"],
                            stdout=subprocess.PIPE, text=True)
    return fake, int(fake.stdout.readline())


def private_environment(directory):
    """The test's environment with HOME at <directory>/home and XDG_DATA_HOME at <directory>/share,
    both made private if missing."""
    env = dict(os.environ, HOME=os.path.join(directory, "home"), XDG_DATA_HOME=os.path.join(directory, "share"))
    for name in ("HOME", "XDG_DATA_HOME"):
        os.makedirs(env[name], mode=0o700, exist_ok=True)
    return env


class Daemon:
    """corvaned on a socket in a fresh temporary directory, with its data, record store and
    recordings there too, stopped with SIGTERM at the end. HOME and XDG_DATA_HOME point inside that
    directory (where corvsupport's corv runs look too), so decoders installed for whoever runs the
    tests are never found."""

    def __init__(self, *extra_args, prepare=None, ready_timeout=TIMEOUT):
        """prepare(daemon), when given, runs once the data directory exists, before the start;
        ready_timeout is how long it may take to listen (it loads its stores first)."""
        self.extra_args = list(extra_args)
        self.prepare = prepare
        self.ready_timeout = ready_timeout
        self.dir = tempfile.mkdtemp(prefix="corvane-e2e-", dir="/tmp")
        self.socket = os.path.join(self.dir, "run", "corvaned.sock")
        self.data = os.path.join(self.dir, "data")
        self.address = "unix:" + self.socket
        self.process = None
        self.channel = None
        self.log_path = os.path.join(self.dir, "corvaned.log")

    def __enter__(self):
        self.failed_before = Failures.failed
        os.makedirs(self.data, mode=0o700)
        if self.prepare is not None:
            self.prepare(self)
        self.log = open(self.log_path, "wb")
        self._launch()
        return self

    def restart(self):
        """SIGTERM, then the same daemon again on the same directories; returns the exit status of
        the first."""
        self.channel.close()
        status = self.stop()
        self._launch()
        return status

    def _launch(self):
        program = os.environ["CORVANED"]
        args = [program, "--socket", self.socket, "--data", self.data, "--no-audio", "--no-hardware"]
        # Nothing may land in the user's own store or recordings, whatever a test passes.
        for option, default in (("--store", os.path.join(self.data, "store")),
                                ("--recordings", os.path.join(self.data, "recordings")),
                                ("--secrets", "file")):
            if option not in self.extra_args:
                args += [option, default]
        self.process = subprocess.Popen(args + self.extra_args, stdout=self.log, stderr=subprocess.STDOUT,
                                        env=private_environment(self.dir))
        self.channel = grpc.insecure_channel(self.address, options=CHANNEL_OPTIONS)
        deadline = time.monotonic() + self.ready_timeout
        while True:
            if self.process.poll() is not None:
                raise RuntimeError("corvaned ended with %d:\n%s" % (self.process.returncode, self.output()))
            try:
                grpc.channel_ready_future(self.channel).result(timeout=0.5)
                break
            except grpc.FutureTimeoutError:
                if time.monotonic() > deadline:
                    raise RuntimeError("corvaned did not listen on " + self.socket)

    def control(self):
        return control_pb2_grpc.ControlStub(self.channel)

    def output(self):
        try:
            with open(self.log_path, "rb") as log:
                return log.read().decode("utf-8", "replace")
        except OSError:
            return ""

    def print_output(self, status):
        """The daemon's log on standard error, its last LOG_TAIL bytes when longer: ctest keeps only
        the head of a long failed output, and the end is where a failure shows."""
        text = self.output()
        cut = max(0, len(text) - LOG_TAIL)
        if cut:
            text = "(its first %d characters left out)\n%s" % (cut, text[cut:])
        print("---- corvaned output (exit %s) ----\n%s" % (status, text), file=sys.stderr, flush=True)

    def stop(self):
        """SIGTERM and the orderly stop; returns the exit status."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=TIMEOUT)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        return self.process.returncode

    def __exit__(self, kind, value, traceback):
        if self.channel is not None:
            self.channel.close()
        status = self.stop()
        self.log.close()
        if kind is not None or status != 0 or Failures.failed > self.failed_before:
            self.print_output(status)
        shutil.rmtree(self.dir, ignore_errors=True)
        if kind is None and status != 0:
            raise RuntimeError("corvaned ended with status %s after SIGTERM" % status)
        return False


# The name the tests were first written with.
TestHost = Daemon


class EventReader:
    """A WatchEvents call read on a thread of its own into a queue. start() returns once the daemon
    has sent the initial metadata, that is once the subscription is live."""

    def __init__(self, control, scope, metadata):
        self.call = control.WatchEvents(scope, metadata=metadata)
        self.events = queue.Queue()
        self.error = None
        self.thread = threading.Thread(target=self._read, daemon=True)

    def start(self):
        self.call.initial_metadata()
        self.thread.start()
        return self

    def _read(self):
        try:
            for event in self.call:
                self.events.put(event)
        except grpc.RpcError as error:
            self.error = error
        self.events.put(None)

    def until(self, match, timeout=TIMEOUT):
        """Events up to and including the first that match accepts; raises on time-out or end."""
        seen = []
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError("no matching event within %ss; saw %d" % (timeout, len(seen)))
            try:
                event = self.events.get(timeout=left)
            except queue.Empty:
                continue
            if event is None:
                raise AssertionError("the event stream ended: %r" % (self.error,))
            seen.append(event)
            if match(event):
                return seen

    def quiet(self, period=0.5):
        """Events until none arrives for period seconds."""
        seen = []
        while True:
            try:
                event = self.events.get(timeout=period)
            except queue.Empty:
                return seen
            if event is None:
                return seen
            seen.append(event)

    def cancel(self):
        self.call.cancel()
        self.thread.join(timeout=TIMEOUT)
