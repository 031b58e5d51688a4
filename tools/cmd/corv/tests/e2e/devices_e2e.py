"""corv devices against a daemon and a fake rtl_tcp server on 127.0.0.1: attaching (and again),
the table on a 60-column terminal, the endpoint remembered across a daemon restart, --watch --json
seeing the server go away, refused kinds, and detaching by row."""

import json
import os
import queue
import shutil
import signal
import subprocess
import tempfile
import threading
import time

import grpc

from corvane.v1 import control_pb2
from corvsupport import CORV, Failures, TestHost, corv_env, identity, run_corv
from hostsupport import CHANNEL_OPTIONS, TIMEOUT, start_fake_rtltcp

failures = Failures()
check = failures.check


def restart(host):
    """Stops the daemon and starts it again on the same socket and data directory."""
    host.stop()
    host.channel.close()
    host.process = subprocess.Popen(host.process.args, stdout=host.log, stderr=subprocess.STDOUT)
    host.channel = grpc.insecure_channel(host.address, options=CHANNEL_OPTIONS)
    grpc.channel_ready_future(host.channel).result(timeout=TIMEOUT)


def on_terminal(host, workdir, *args, width=60):
    """What corv prints on a tmux terminal of the given width (the screen, trailing blanks cut)."""
    sock = os.path.join(workdir, "tmux.sock")
    env = corv_env(host, TERM="xterm")
    script = "'%s' %s; echo __corv_done__; sleep 30" % (CORV, " ".join(args))
    subprocess.run(["tmux", "-S", sock, "-f", "/dev/null", "new-session", "-d", "-x", str(width), "-y", "40",
                    script], env=env, check=True, timeout=TIMEOUT)
    try:
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline:
            screen = subprocess.run(["tmux", "-S", sock, "capture-pane", "-p"], env=env, capture_output=True,
                                    text=True, timeout=TIMEOUT).stdout
            if "__corv_done__" in screen:
                return [line.rstrip() for line in screen.split("__corv_done__")[0].rstrip("\n").split("\n")]
            time.sleep(0.1)
        raise AssertionError("corv did not finish on the terminal")
    finally:
        subprocess.run(["tmux", "-S", sock, "kill-server"], env=env, timeout=TIMEOUT)


class LineReader:
    """The standard output of a running process, line by line, with time-outs."""

    def __init__(self, process):
        self.lines = queue.Queue()
        threading.Thread(target=self._read, args=(process,), daemon=True).start()

    def _read(self, process):
        for line in process.stdout:
            self.lines.put(line)
        self.lines.put(None)

    def next(self, timeout=TIMEOUT):
        try:
            return self.lines.get(timeout=timeout)
        except queue.Empty:
            return None


workdir = tempfile.mkdtemp(prefix="corv-devices-", dir="/tmp")
fake, port = start_fake_rtltcp(workdir)
endpoint = "127.0.0.1:%d" % port
try:
    with TestHost() as host:
        screen = on_terminal(host, workdir, "devices")
        check(screen[:3] == ["MODEL  STATE  RANGE  RATES  GAIN", "(no radios found)",
                             "no radio found. Check, in order:"], "empty list on a terminal: %r" % screen)
        piped = run_corv(host, "devices")
        check(piped.returncode == 0 and piped.stdout == "MODEL  STATE  RANGE  RATES  GAIN\n(no radios found)\n",
              "empty list piped: %r" % piped.stdout)

        first = run_corv(host, "devices", "attach", "rtltcp", endpoint)
        check(first.returncode == 0, "attach exits 0: %d %s" % (first.returncode, first.stderr))
        device_id = first.stdout.strip().removeprefix("device ")
        check(first.stdout == "device %s\n" % device_id and device_id.startswith("dev_"),
              "attach prints the id: %r" % first.stdout)
        model = "rtl_tcp %s (R820T)" % endpoint
        check(first.stderr == "attached %s as %s; the daemon remembers it. Forget it with: corv devices detach 1\n"
              % (model, device_id), "attach tells how to forget it: %r" % first.stderr)
        again = run_corv(host, "devices", "attach", "rtltcp", endpoint)
        check(again.returncode == 0 and again.stdout == first.stdout, "attaching again: %r" % again.stdout)
        check(again.stderr == "%s is already attached as %s\n" % (model, device_id),
              "attaching again says so: %r" % again.stderr)

        usb = run_corv(host, "devices", "attach", "usb", "x:1")
        check(usb.returncode == 2 and "the kinds are: rtltcp" in usb.stderr, "usb kind: %d %r" % (usb.returncode, usb.stderr))

        screen = on_terminal(host, workdir, "devices")
        check(screen[0].split() == ["MODEL", "STATE", "RANGE"], "60 columns keep MODEL STATE RANGE: %r" % screen)
        cell = screen[1].split("  ")[0]
        check(cell.startswith("rtl_tcp 127.0.0.1") and cell.endswith(("\u2026", "...")),
              "MODEL is narrowed: %r" % screen[1])
        check(len(cell) == 20, "MODEL narrowed to 20 columns: %r" % screen[1])
        check(screen[2] == "corv devices --wide  adds RATES, GAIN, DRIVER, SERIAL, ID", "the hint: %r" % screen)
        check(all(len(line) <= 60 for line in screen), "every line fits 60 columns")

        restart(host)
        remembered = []
        deadline = time.monotonic() + TIMEOUT
        while not remembered and time.monotonic() < deadline:  # the daemon reconnects in the background
            listed = run_corv(host, "--json", "devices")
            devices = json.loads(listed.stdout).get("devices", []) if listed.returncode == 0 else []
            remembered = [d for d in devices if d.get("driver") == "rtltcp" and d.get("model") == model]
            time.sleep(0.2)
        check(len(remembered) == 1, "the endpoint is listed after a restart: %r" % listed.stdout)
        device_id = remembered[0]["deviceId"] if remembered else device_id

        me = identity()
        control = host.control()
        control.CreateCapture(control_pb2.CreateCaptureRequest(device_id=device_id, center_hz=100_000_000),
                              metadata=me, timeout=TIMEOUT)
        watch = subprocess.Popen([CORV, "--json", "devices", "--watch"], env=corv_env(host),
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        lines = LineReader(watch)
        head = json.loads(lines.next() or "{}")
        check([d["deviceId"] for d in head.get("devices", [])] == [device_id], "--watch starts with the list: %r" % head)
        fake.kill()
        fake.wait()
        gone = None
        deadline = time.monotonic() + TIMEOUT
        while gone is None and time.monotonic() < deadline:
            line = lines.next(timeout=max(0.1, deadline - time.monotonic()))
            if line is None:
                break
            event = json.loads(line)
            check("device" in event, "only device events are printed: %r" % line)
            if event.get("device", {}).get("state") == "DISCONNECTED":
                gone = event
        check(gone is not None and gone["device"]["deviceId"] == device_id, "an Event carrying DISCONNECTED")
        watch.send_signal(signal.SIGINT)
        try:
            status = watch.wait(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            watch.kill()
            status = "hung"
        check(status == 0, "--watch ends with 0 on SIGINT, got %s: %s" % (status, watch.stderr.read()))

        detached = run_corv(host, "devices", "detach", "1")
        check(detached.returncode == 0 and detached.stdout == "detached %s\n" % device_id,
              "detach by row: %d %r %r" % (detached.returncode, detached.stdout, detached.stderr))
        missing = run_corv(host, "devices", "detach", "1")
        check(missing.returncode == 1 and missing.stderr.endswith(". Run: corv devices\n"),
              "detaching a row that is not there: %r" % missing.stderr)
finally:
    if fake.poll() is None:
        fake.kill()
        fake.wait()
    shutil.rmtree(workdir, ignore_errors=True)

failures.exit()
