"""corv set and corv stop against the daemon on a file radio: the settings block, squelch, filter and
mode writes with their confirm lines, a radio without gain stages, the word refusals, stop's usage
refusals, stop all and what it leaves, and a tune that frees the radio again."""

import json
import os
import sys


sys.path.insert(0, os.path.join(os.environ["CORVANE_SOURCE_DIR"], "scripts", "lib"))
import modulator  # noqa: E402
from corvane.v1 import control_pb2  # noqa: E402
from corvsupport import Failures, TestHost, corv_env, identity, nfm_carrier, run_corv  # noqa: E402

CENTER = 146_000_000
RATE = 240_000
OFFSET = 0  # a file radio tunes only at its recording's centre
FREQ = "146"

failures = Failures()
check = failures.check


def fixture(seconds=2.0):
    """A steady NFM carrier (1 kHz audio) at OFFSET over light noise."""
    return nfm_carrier(RATE, OFFSET, seconds, seed=3)


def channels(host):
    """The daemon's channels as corv state --json lists them; None when it fails."""
    r = run_corv(host, "state", "--json")
    return json.loads(r.stdout).get("channels", []) if r.returncode == 0 else None


def main():
    with TestHost() as host:
        control = host.control()
        path, _ = modulator.write_cf32(os.path.join(host.dir, "voice"), fixture(), RATE, CENTER)
        device = control.AttachFileDevice(control_pb2.AttachFileDeviceRequest(path=str(path), loop=True),
                                          metadata=identity())
        r = run_corv(host, "tune", FREQ, "--no-audio", "--persistent")
        check(r.returncode == 0, "tune --persistent: %r" % (r.stderr,))

        r = run_corv(host, "set")
        check(r.returncode == 0 and "squelch" in r.stdout and "change one with:" in r.stdout,
              "settings block: %r %r" % (r.stdout, r.stderr))
        r = run_corv(host, "set", "squelch", "-45")
        check(r.returncode == 0 and "→ -45 dBFS on" in r.stdout and "(channel 1)" in r.stdout,
              "set squelch -45: %r %r" % (r.stdout, r.stderr))
        r = run_corv(host, "set", "filter", "12.5")
        check(r.returncode == 0 and r.stdout.startswith("bandwidth"), "set filter: %r %r" % (r.stdout, r.stderr))
        r = run_corv(host, "set", "mode", "am", "--json")
        mode = json.loads(r.stdout).get("channel", {}).get("mode") if r.returncode == 0 else None
        check(mode == "AM", "set mode am --json: %r %r" % (r.stdout, r.stderr))
        r = run_corv(host, "set", "gain", "30")
        check(r.returncode == 1 and "this radio reports no gain stages; gain cannot be set" in r.stderr,
              "set gain on a file radio: %r" % (r.stderr,))
        r = run_corv(host, "set", "nosuch", "1")
        check(r.returncode == 2 and "Settings:" in r.stderr, "set nosuch: %r" % (r.stderr,))
        r = run_corv(host, "set", "squelch")
        check(r.returncode == 2 and "set squelch needs a value" in r.stderr, "set squelch: %r" % (r.stderr,))

        r = run_corv(host, "stop", "--device", "2",
                     env=corv_env(host, CORVANE_SOCKET=os.path.join(host.dir, "nobody.sock")))
        check(r.returncode == 2, "stop --device without --all: %d %r" % (r.returncode, r.stderr))
        r = run_corv(host, "stop", "all")
        check(r.returncode == 0 and r.stdout.startswith("stopped 1 channel and freed"),
              "stop all: %r %r" % (r.stdout, r.stderr))
        check(channels(host) == [], "channels after stop all: %r" % (channels(host),))
        r = run_corv(host, "stop", "all")
        check(r.returncode == 0 and "nothing is running" in r.stderr, "stop all again: %r" % (r.stderr,))

        r = run_corv(host, "devices", "detach", device.device_id)
        check(r.returncode == 0 and "detached" in r.stdout, "devices detach: %r %r" % (r.stdout, r.stderr))
    failures.exit()


if __name__ == "__main__":
    main()
