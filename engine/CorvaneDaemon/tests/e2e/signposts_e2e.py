"""The sample path's marks: a daemon at trace level on an IQ-file radio writes, once a second, what each
marked step did (intervals and their time); at debug level it writes none of that."""

import os
import re
import time

from corvane.v1 import control_pb2, control_pb2_grpc
from daemonsupport import TIMEOUT, Daemon, Failures, Workspace
from hostsupport import identity, write_cf32

failures = Failures()
check = failures.check

TOTALS = re.compile(r"corvane\.signpost: (\w+): (\d+) intervals, (\d+) ns in all, (\d+) ns on average")


def run_at(level):
    """The daemon's log after a capture and a channel on a looping file radio have run, and whether
    the step totals appeared."""
    ws = Workspace()
    daemon = Daemon(ws, "--log-level", level).wait_listening()
    try:
        me = identity()
        control = control_pb2_grpc.ControlStub(daemon.channel)
        path = write_cf32(os.path.join(ws.dir, "tone"), 250_000, 100_000_000, seconds=0.5)
        device = control.AttachFileDevice(control_pb2.AttachFileDeviceRequest(path=path, loop=True),
                                          metadata=me, timeout=TIMEOUT)
        capture = control.CreateCapture(control_pb2.CreateCaptureRequest(device_id=device.device_id,
                                                                          center_hz=100_000_000),
                                        metadata=me, timeout=TIMEOUT)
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
