"""corv tune against corvaned on a file radio: the usage and range refusals, the live view in
tmux (banner, squelch sentence, three-row meter, the CTCSS line, another terminal's change, Ctrl-C
and its closing line), the one-row meter of a narrow terminal, and the meter's pace with standard
error piped."""

import os
import re
import shutil
import signal
import subprocess
import sys
import time


sys.path.insert(0, os.path.join(os.environ["CORVANE_SOURCE_DIR"], "scripts", "lib"))
import modulator  # noqa: E402
from corvane.v1 import control_pb2  # noqa: E402
from corvsupport import CORV, Failures, TestHost, corv_env, identity, nfm_carrier, run_corv  # noqa: E402

CENTER = 146_000_000
RATE = 240_000
OFFSET = 40_000
FREQ = "146.04"
TIMEOUT = 30

failures = Failures()
check = failures.check


def fixture(seconds=4.0):
    """A steady NFM carrier (1 kHz audio plus a 100 Hz CTCSS tone) at OFFSET over light noise."""
    return nfm_carrier(RATE, OFFSET, seconds, seed=5, ctcss_hz=100)


class Pane:
    """One tmux session on a private server, running a shell command at a given size."""

    def __init__(self, work, name, width, command, env):
        self.socket = os.path.join(work, "tmux-" + name)
        self.name = name
        self.env = env
        self.tmux("new-session", "-d", "-s", name, "-x", str(width), "-y", "30", command)

    def tmux(self, *args):
        return subprocess.run(["tmux", "-S", self.socket] + list(args), env=self.env, capture_output=True,
                              text=True, timeout=TIMEOUT)

    def text(self):
        return self.tmux("capture-pane", "-p", "-t", self.name).stdout

    def wait_for(self, pattern, timeout=TIMEOUT):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            screen = self.text()
            if re.search(pattern, screen, re.M):
                return screen
            time.sleep(0.2)
        return None

    def close(self):
        self.tmux("kill-server")


def wait_file(path, timeout=TIMEOUT):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if os.path.exists(path) and open(path).read().strip():
            return open(path).read().strip()
        time.sleep(0.1)
    return None


def main():
    if shutil.which("tmux") is None:
        print("tmux is missing", file=sys.stderr)
        sys.exit(1)
    with TestHost() as host:
        me = identity()
        control = host.control()
        path, _ = modulator.write_cf32(os.path.join(host.dir, "ctcss"), fixture(), RATE, CENTER)
        device = control.AttachFileDevice(control_pb2.AttachFileDeviceRequest(path=str(path), loop=True),
                                          metadata=me, timeout=TIMEOUT)
        # A file radio tunes only at its own centre: the capture is made there, as play would.
        capture = control.CreateCapture(control_pb2.CreateCaptureRequest(device_id=device.device_id,
                                                                          center_hz=CENTER),
                                        metadata=me, timeout=TIMEOUT).capture_id
        env = corv_env(host)

        # Refusals before the live view.
        r = run_corv(host, "tune", env=corv_env(host, CORVANE_SOCKET=os.path.join(host.dir, "nobody.sock")))
        check(r.returncode == 2, "bare tune exits 2 without the daemon: %d %r" % (r.returncode, r.stderr))
        r = run_corv(host, "tune", "7040", "--no-audio")
        check(r.returncode == 1, "tune 7040 fails: %d" % r.returncode)
        text = re.sub(r" \[FREQ_OUT_OF_RANGE\]$", "", r.stderr.rstrip())
        check(text.endswith("did you mean 7.040 MHz (40 m amateur)? write 7040k"),
              "the range text ends with the kHz hint: %r" % r.stderr)

        # The live view on a 100-column terminal.
        rc = os.path.join(host.dir, "rc")
        pane = Pane(host.dir, "wide", 100, "%s tune %s --no-audio; echo $? > %s; sleep 60" % (CORV, FREQ, rc), env)
        try:
            screen = pane.wait_for(r"^PL  100\.0 Hz")
            check(screen is not None, "the CTCSS line appears:\n%s" % pane.text())
            screen = pane.wait_for(r"^  audio ") or pane.text()
            check("Listening to 146.040 MHz (NFM)" in screen, "banner: %s" % screen)
            check(re.search(r"^Squelch ", screen, re.M) is not None, "squelch sentence: %s" % screen)
            check(re.search(r"^146\.040 MHz NFM  signal -?\d+ dBFS  ", screen, re.M) is not None
                  and re.search(r"^  signal ", screen, re.M) is not None
                  and re.search(r"^  audio ", screen, re.M) is not None, "three-row meter: %s" % screen)

            # Another terminal changes the mode of this channel.
            state = control.GetState(control_pb2.GetStateRequest(), metadata=me, timeout=TIMEOUT)
            mine = [c.channel_id for c in state.channels if c.capture_id == capture]
            check(len(mine) == 1, "tune made one channel: %s" % mine)
            r = run_corv(host, "set", "mode", "am", "--channel", mine[0])
            check(r.returncode == 0, "corv set from a second shell: %d %r" % (r.returncode, r.stderr))
            check(pane.wait_for(r"another terminal set the mode to AM") is not None,
                  "the change line: %s" % pane.text())

            pane.tmux("send-keys", "-t", "wide", "C-c")
            status = wait_file(rc)
            check(status == "0", "Ctrl-C ends with status 0: %r" % status)
            check("stopped; channel removed, the radio stays tuned (corv state lists what is on it)" in pane.text(),
                  "closing line: %s" % pane.text())
        finally:
            pane.close()
        state = control.GetState(control_pb2.GetStateRequest(), metadata=me, timeout=TIMEOUT)
        check([c.capture_id for c in state.captures] == [capture], "the capture stays: %s" % state.captures)
        check(len(state.channels) == 0, "the channel is gone: %s" % state.channels)

        # A 59-column terminal gets one meter row.
        pane = Pane(host.dir, "narrow", 59, "%s tune %s --no-audio" % (CORV, FREQ), env)
        try:
            screen = pane.wait_for(r"NFM  signal -?\d+ dBFS")
            check(screen is not None, "the narrow meter draws: %s" % pane.text())
            time.sleep(1.0)
            screen = pane.text()
            check(re.search(r"^  (signal|audio) ", screen, re.M) is None, "one row at 59 columns: %s" % screen)
            pane.tmux("send-keys", "-t", "narrow", "C-c")
        finally:
            time.sleep(0.5)
            pane.close()

        # Standard error piped: at most one meter line a second.
        err_path = os.path.join(host.dir, "err")
        with open(err_path, "w") as err:
            proc = subprocess.Popen([CORV, "tune", FREQ, "--no-audio"], env=env, stdout=subprocess.DEVNULL,
                                    stderr=err)
            deadline = time.monotonic() + TIMEOUT
            while time.monotonic() < deadline and "Ctrl-C stops." not in open(err_path).read():
                time.sleep(0.1)
            started = time.monotonic()
            time.sleep(4.0)
            proc.send_signal(signal.SIGINT)
            proc.wait(timeout=TIMEOUT)
            watched = time.monotonic() - started
        lines = [line for line in open(err_path).read().splitlines() if re.search(r"NFM  signal -?\d+ dBFS", line)]
        check(1 <= len(lines) <= int(watched) + 2, "meter lines at most once a second: %d in %.1f s"
              % (len(lines), watched))
        check(not any("\x1b[" in line for line in lines), "no cursor movement off a terminal")
    failures.exit()


if __name__ == "__main__":
    main()
