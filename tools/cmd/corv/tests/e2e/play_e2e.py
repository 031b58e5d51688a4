"""corv play against corvaned: an IQ file with its sidecar tuned as a pretend radio (--persistent --json
prints the capture and channel, then the device; the sidecar's mode, offset and width are used), a
run ended by Ctrl-C that detaches its file device, a .cf32 without a sidecar, a missing file with its
hint, and the exit statuses."""

import json
import os
import signal
import subprocess
import sys
import time


sys.path.insert(0, os.path.join(os.environ["CORVANE_SOURCE_DIR"], "scripts", "lib"))
import modulator  # noqa: E402
from corvsupport import CORV, Failures, TestHost, corv_env, nfm_carrier, run_corv  # noqa: E402

CENTER = 146_500_000
RATE = 240_000
OFFSET = 25_000
TIMEOUT = 30

failures = Failures()
check = failures.check


def fixture(seconds=2.0):
    """A steady NFM carrier (1 kHz audio) at OFFSET over light noise."""
    return nfm_carrier(RATE, OFFSET, seconds, seed=7)


def state(host):
    r = run_corv(host, "state", "--json")
    return json.loads(r.stdout) if r.returncode == 0 else {}


def file_devices(host):
    return [d["deviceId"] for d in state(host).get("devices", []) if d.get("driver") == "file"]


def main():
    with TestHost() as host:
        path, _ = modulator.write_cf32(os.path.join(host.dir, "voice"), fixture(), RATE, CENTER,
                                       expect=[{"mode": "nfm", "offset_hz": OFFSET, "bandwidth_hz": 12_500}])

        r = run_corv(host, "play", str(path), "--no-audio", "--persistent", "--json")
        lines = r.stdout.splitlines()
        check(r.returncode == 0 and len(lines) == 3, "play --persistent --json: %d %r %r"
              % (r.returncode, r.stdout, r.stderr))
        if len(lines) == 3:
            capture, channel = json.loads(lines[0]), json.loads(lines[1])
            check("captureId" in capture and capture.get("centerHz") == str(CENTER),
                  "the capture at the sidecar's centre: %r" % capture)
            check(channel.get("mode") == "NFM" and channel.get("offsetHz") == str(OFFSET)
                  and channel.get("bandwidthHz") == 12_500, "the sidecar's channel: %r" % channel)
            check(lines[2].startswith("device dev_"), "then the device: %r" % lines[2])
        check("using NFM: the recording's sidecar says NFM" in r.stderr, "the mode's reason: %r" % r.stderr)
        check("the file device stays attached; detach with: corv devices detach dev_" in r.stderr,
              "the detach hint: %r" % r.stderr)
        devices = file_devices(host)
        check(len(devices) == 1, "one file device stays: %r" % devices)

        r = run_corv(host, "stop", "all")
        check(r.returncode == 0, "stop all: %r" % r.stderr)
        for device in devices:
            r = run_corv(host, "devices", "detach", device)
            check(r.returncode == 0 and "detached" in r.stdout, "detach: %r %r" % (r.stdout, r.stderr))

        # A run ended by Ctrl-C removes what it made, the file device included.
        proc = subprocess.Popen([CORV, "play", str(path), "--no-audio", "--freq", "146.525"], env=corv_env(host),
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline and not state(host).get("channels"):
            time.sleep(0.2)
        proc.send_signal(signal.SIGINT)
        out, err = proc.communicate(timeout=TIMEOUT)
        check(proc.returncode == 0, "Ctrl-C ends play with 0: %d %r" % (proc.returncode, err))
        check("Listening to 146.525 MHz (NFM)" in err and "Playing voice.cf32" in err, "banner: %r" % err)
        check("stopped; channel removed, radio free" in err, "closing line: %r" % err)
        after = state(host)
        check(not after.get("channels") and not after.get("captures") and file_devices(host) == [],
              "nothing left behind: %r" % after)

        # No sidecar: the daemon refuses the file and the refusal passes through.
        bare = os.path.join(host.dir, "bare.cf32")
        with open(bare, "wb") as f:
            f.write(fixture(0.1).astype("<c8").tobytes())
        r = run_corv(host, "play", bare, "--no-audio")
        check(r.returncode == 1 and r.stderr.rstrip().endswith("]"), "a file without sidecar: %d %r"
              % (r.returncode, r.stderr))
        check(file_devices(host) == [], "nothing attached for it")

        r = run_corv(host, "play", os.path.join(host.dir, "absent.cf32"))
        check(r.returncode == 2 and "there is no file at " in r.stderr and "corv play takes a .cf32" in r.stderr,
              "missing file: %d %r" % (r.returncode, r.stderr))
        r = run_corv(host, "play", "demo")
        check(r.returncode == 2 and "If you meant a recording, corv recordings lists them by id" in r.stderr,
              "a bare word: %r" % r.stderr)
        r = run_corv(host, "play", str(path), env=corv_env(host, CORVANE_SOCKET=os.path.join(host.dir, "no.sock")))
        check(r.returncode == 3, "no daemon: %d %r" % (r.returncode, r.stderr))
        r = run_corv(host, "play", str(path), "--over", "1")
        check(r.returncode == 2 and "name it by its id or corv://recordings/ URI" in r.stderr,
              "--over on a plain file: %r" % r.stderr)
    failures.exit()


if __name__ == "__main__":
    main()
