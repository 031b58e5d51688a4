"""The sample path's marks: a daemon at trace level on an IQ-file radio writes, once a second, what each
marked step did (intervals and their time); at debug level it writes none of that."""

import re
import time

from corvane.v1 import control_pb2
from daemonsupport import TIMEOUT, Daemon, Failures, Workspace, tone_capture
from hostsupport import identity

failures = Failures()
check = failures.check

TOTALS = re.compile(r"corvane\.signpost: (\w+): (\d+) intervals, (\d+) ns in all, (\d+) ns on average")


def run_at(level):
    """The log of a daemon at `level` once a capture and a channel on a looping file radio have run."""
    ws = Workspace()
    daemon = Daemon(ws, "--log-level", level).wait_listening()
    try:
        me = identity()
        control, capture = tone_capture(daemon, me)
        control.CreateChannel(control_pb2.CreateChannelRequest(capture_id=capture.capture_id),
                              metadata=me, timeout=TIMEOUT)
        found = daemon.wait_for("channelProcess: ", TIMEOUT) if level == "trace" else None
        if found is None:
            # Nothing to wait for: the capture runs a few reporting periods, then the log is read.
            time.sleep(3)
        check(daemon.stop() == 0, "%s: the daemon stops in order:\n%s" % (level, daemon.output()))
        return daemon.output()
    finally:
        if daemon.process.poll() is None:
            daemon.process.kill()
            daemon.process.wait()
        ws.remove()


trace = run_at("trace")
steps = {}
for match in TOTALS.finditer(trace):
    name, intervals, total, average = match.group(1), int(match.group(2)), int(match.group(3)), int(match.group(4))
    check(intervals > 0 and average == total // intervals, "a total adds up: %s" % match.group(0))
    steps[name] = steps.get(name, 0) + intervals
for name in ("blockIngest", "channelProcess", "demodulate"):
    check(steps.get(name, 0) > 0, "trace level: the %s totals are written (%s)\n%s" % (name, steps, trace[-4000:]))

debug = run_at("debug")
check("corvane.signpost" not in debug, "debug level: no signpost totals:\n%s" % debug[-4000:])
failures.exit()
