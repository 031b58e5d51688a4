"""scripts/demo as a newcomer runs it, against an existing build (CORVANE_DEMO_BUILD) with a short
recording and --no-audio: once it prints how to reach the daemon, `scripts/demo-client state` shows
the file radio in use, one capture and one channel; SIGINT to the script gives exit 0, with the
daemon's recorded process, its socket and the run directory gone. The staged decoders are listed by
`corv decoders`, and the printed `corv decode aprs` line prints the recording's packets. hostsupport
on PYTHONPATH."""

import os
import re
import shutil
import subprocess
import tempfile
from pathlib import Path

from demorun import DemoRun, alive
from hostsupport import Failures

ROOT = Path(__file__).resolve().parents[2]
# Set-up, a recording and a capture's first start under the sanitizers.
READY_TIMEOUT = 170
# Two loops of the short recording, each with one packet, under the sanitizers.
DECODE_TIMEOUT = 90
# The decoders the demo stages, and the station its recording's packets come from.
DECODERS = ("aprs", "ais", "same", "iqstat", "speech")
STATION = "N0CALL-9"
STOP_TIMEOUT = 40

failures = Failures()
check = failures.check


def main():
    runtime = tempfile.mkdtemp(prefix="corvane-demo-smoke-", dir="/tmp")
    # A home of its own, so decoders installed for whoever runs the test are never found.
    env = dict(os.environ, XDG_RUNTIME_DIR=runtime, CORVANE_DEMO_SECONDS="3", HOME=os.path.join(runtime, "home"),
               XDG_DATA_HOME=os.path.join(runtime, "share"))
    for name in ("HOME", "XDG_DATA_HOME"):
        os.makedirs(env[name], mode=0o700)
    demo = DemoRun(["--no-audio"], env)
    transcript = demo.transcript
    pid = None
    try:
        socket = None
        for line in demo.lines(READY_TIMEOUT):
            found = re.search(r"\(pid (\d+)\)", line)
            if found:
                pid = int(found.group(1))
            found = re.match(r"\s*export CORVANE_SOCKET=(\S+)$", line)
            if found:
                socket = found.group(1)
            if line == "Ctrl-C stops it.":
                break
        check(transcript[-1:] == ["Ctrl-C stops it."], "the demo says how to reach the daemon")
        check(socket is not None and socket.startswith(runtime + "/"), "the socket is under XDG_RUNTIME_DIR")
        check(pid is not None and alive(pid), "the daemon runs")
        if socket is None or pid is None:
            return
        run = os.path.dirname(socket)
        check(os.stat(run).st_mode & 0o777 == 0o700, "the run directory is private")
        pidfile = os.path.join(run, "corvaned.pid")
        check(os.path.exists(pidfile) and open(pidfile).read().strip() == str(pid), "the pidfile records the daemon")
        check(any("export CORVANE_SOCKET=" in l for l in transcript)
              and any("scripts/demo-client state" in l for l in transcript)
              and any("scripts/demo-client watch" in l for l in transcript)
              and any(l.strip().endswith("corvaned.log") for l in transcript), "the printed lines")
        shown = transcript.index("$ corv state") if "$ corv state" in transcript else -1
        check(shown >= 0 and not any("corv state failed" in l for l in transcript)
              and any(l.strip() for l in transcript[shown + 1:shown + 4]),
              "the demo shows corv state:\n" + "\n".join(transcript))

        state = subprocess.run([str(ROOT / "scripts" / "demo-client"), "state"], capture_output=True, text=True,
                               env=dict(env, CORVANE_SOCKET=socket), timeout=60)
        check(state.returncode == 0, "demo-client state answers: " + state.stderr.strip())
        out = state.stdout.splitlines()
        devices = [l for l in out if l.startswith("device ")]
        check(any(" file " in l and l.endswith(" IN_USE") for l in devices), "the file radio is in use:\n" + state.stdout)
        check(sum(l.startswith("capture ") for l in out) == 1, "one capture")
        check(sum(l.startswith("channel ") for l in out) == 1, "one channel")

        # What a newcomer types next, from the printed lines and with the printed corv.
        corv = next((l.split("alias corv=", 1)[1] for l in transcript if "alias corv=" in l), None)
        hint = next((l.split(":", 1)[1].strip() for l in transcript if l.startswith("Its APRS packets:")), "")
        check(corv is not None and hint == "corv decode aprs --freq 445.9375 --count 2",
              "the hints name corv and the decode line: " + repr(hint))
        if corv is not None:
            corv_env = dict(env, CORVANE_SOCKET=socket)
            listed = subprocess.run([corv, "decoders"], capture_output=True, text=True, env=corv_env, timeout=60)
            names = {l.split()[0] for l in listed.stdout.splitlines() if l.strip()}
            check(listed.returncode == 0 and all(name in names for name in DECODERS),
                  "corv decoders lists the staged decoders: %d %r %r" % (listed.returncode, listed.stdout,
                                                                         listed.stderr))
            try:
                decoded = subprocess.run([corv] + hint.split()[1:], capture_output=True, text=True, env=corv_env,
                                         timeout=DECODE_TIMEOUT)
                packets = decoded.stdout.splitlines()
                check(decoded.returncode == 0 and len(packets) == 2 and all(STATION in p for p in packets),
                      "the decode line prints two packets: %d %r %r" % (decoded.returncode, decoded.stdout,
                                                                      decoded.stderr))
            except subprocess.TimeoutExpired as timedOut:
                check(False, "the decode line printed no two packets within %d s: %r" % (DECODE_TIMEOUT,
                                                                                      timedOut.stdout))

        status = demo.interrupt(STOP_TIMEOUT)
        check(status == 0, "SIGINT stops the demo with exit 0, got %s" % status)
        check(not alive(pid), "the daemon is gone")
        check(not os.path.exists(socket) and not os.path.exists(run), "its socket and run directory are gone")
    finally:
        demo.close((pid,), failures.items)
        shutil.rmtree(runtime, ignore_errors=True)


if __name__ == "__main__":
    main()
    failures.exit()
