"""The sample path's marks: a daemon at trace level on an IQ-file radio writes, once a second, what each
marked step did (intervals and their time); at debug level it writes none of that, though its channel's
meters show the sample path ran for several of those seconds."""

import re

import grpc

from corvane.v1 import control_pb2, telemetry_pb2, telemetry_pb2_grpc
from daemonsupport import TIMEOUT, Daemon, Failures, Workspace, tone_capture
from hostsupport import identity

failures = Failures()
check = failures.check

TOTALS = re.compile(r"corvane\.signpost: (\w+): (\d+) intervals, (\d+) ns in all, (\d+) ns on average")
RATE = 250_000  # tone_capture's file radio
# Capture seconds the channel's meters must span where no totals are looked for: the totals go out
# once a second, so several would have been written had the level allowed them.
METERED_S = 3.0


def metered_span(daemon, me, channel_id):
    """Capture seconds between the first and the last of the channel's meter readings, read until they
    span METERED_S or TIMEOUT passes."""
    stub = telemetry_pb2_grpc.TelemetryStub(daemon.channel)
    call = stub.Subscribe(telemetry_pb2.TelemetrySubscription(channel_id=channel_id,
                                                              types=[telemetry_pb2.METER]),
                          metadata=me, timeout=TIMEOUT)
    first = last = None
    try:
        for msg in call:
            if not msg.HasField("meter"):
                continue
            first = msg.time.sample_index if first is None else first
            last = msg.time.sample_index
            if (last - first) / RATE >= METERED_S:
                break
    except grpc.RpcError as error:
        check(False, "the meters are read: %s" % error)
    finally:
        call.cancel()
    return 0.0 if first is None else (last - first) / RATE


def run_at(level):
    """The log of a daemon at `level` once a capture and a channel on a looping file radio have run."""
    ws = Workspace()
    daemon = Daemon(ws, "--log-level", level).wait_listening()
    try:
        me = identity()
        control, capture = tone_capture(daemon, me)
        channel = control.CreateChannel(control_pb2.CreateChannelRequest(capture_id=capture.capture_id),
                                        metadata=me, timeout=TIMEOUT)
        if level == "trace":
            daemon.wait_for("channelProcess: ", TIMEOUT)
        else:
            # No totals to wait for: the channel's meters show the sample path ran long enough.
            span = metered_span(daemon, me, channel.channel_id)
            check(span >= METERED_S, "%s: the channel's meters span %.1f s of the capture" % (level, span))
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
