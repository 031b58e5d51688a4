"""corv listen against the daemon on a file radio: raw PCM with the rate named on standard error and
a real signal in it, JSON rows whose Base64 decodes to the frames, a closed pipe that leaves no
channel behind, and a tapped channel that refuses tuning flags and stays after Ctrl-C."""

import base64
import json
import os
import re
import signal
import subprocess
import sys
import time

import numpy as np

sys.path.insert(0, os.path.join(os.environ["CORVANE_SOURCE_DIR"], "scripts", "lib"))
import modulator  # noqa: E402
from corvane.v1 import control_pb2  # noqa: E402
from corvsupport import CORV, Failures, TestHost, corv_env, identity, run_corv  # noqa: E402
from set_stop_e2e import CENTER, FREQ, RATE, channels, fixture  # noqa: E402  (the same file radio)

failures = Failures()
check = failures.check


def main():
    with TestHost() as host:
        control = host.control()
        path, _ = modulator.write_cf32(os.path.join(host.dir, "voice"), fixture(), RATE, CENTER)
        control.AttachFileDevice(control_pb2.AttachFileDeviceRequest(path=str(path), loop=True),
                                 metadata=identity())

        r = subprocess.run([CORV, "listen", FREQ, "--format", "bin", "--count", "50"], env=corv_env(host),
                           capture_output=True, timeout=60)
        err = r.stderr.decode()
        m = re.search(r"streaming .*: (\d+) Hz (\w+) mono", err)
        check(r.returncode == 0 and m is not None, "listen --format bin: %d %r" % (r.returncode, err))
        if m:
            pcm = np.frombuffer(r.stdout[: len(r.stdout) // 2 * 2], dtype="<i2").astype(np.float64)
            rms = float(np.sqrt(np.mean(pcm ** 2))) if pcm.size else 0.0
            check(m.group(2) == "S16" and rms > 100, "PCM carries the tone: %s, rms %.1f" % (m.group(2), rms))
        check(channels(host) == [], "listen removed what it made: %r" % (channels(host),))

        r = run_corv(host, "listen", FREQ, "--format", "json", "--count", "5")
        rows = [json.loads(line) for line in r.stdout.splitlines()]
        check(r.returncode == 0 and len(rows) == 5, "five JSON rows: %d %r" % (r.returncode, r.stderr))
        check(all(len(base64.b64decode(row["pcm"])) > 0 and row["format"] == "S16" for row in rows),
              "rows decode: %r" % (rows[:1],))

        # A reader that goes away: EPIPE ends the stream and the teardown still runs.
        shell = "%s listen %s --format bin | head -c 4096 >/dev/null" % (CORV, FREQ)
        subprocess.run(["sh", "-c", shell], env=corv_env(host), capture_output=True, timeout=60)
        check(channels(host) == [], "nothing left after a closed pipe: %r" % (channels(host),))

        r = run_corv(host, "tune", FREQ, "--no-audio", "--persistent")
        ids = dict(line.split(" ", 1) for line in r.stdout.splitlines() if " " in line)
        chan = ids.get("channel", "").strip()
        check(chan.startswith("chan_"), "tune --persistent: %r %r" % (r.stdout, r.stderr))
        r = run_corv(host, "listen", chan, "--mode", "am")
        check(r.returncode == 2 and "--mode cannot be used with a channel id" in r.stderr,
              "tap with --mode: %r" % (r.stderr,))
        proc = subprocess.Popen([CORV, "listen", chan, "--format", "bin"], env=corv_env(host),
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        time.sleep(2.0)
        proc.send_signal(signal.SIGINT)
        proc.wait(timeout=30)
        check([c["channelId"] for c in channels(host) or []] == [chan], "the tapped channel stays")
    failures.exit()


if __name__ == "__main__":
    main()
