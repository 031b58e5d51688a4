"""A client with an open WatchEvents keeps its channels beyond the grace period; once the stream
closes, its non-persistent channels go after the grace period, its persistent channel and its
capture stay."""

import os
import time

from corvane.v1 import control_pb2
from hostsupport import TIMEOUT, EventReader, Failures, TestHost, identity, write_cf32

GRACE_S = 5.0  # the daemon's presence grace period
RATE = 240000
CENTER = 100000000

failures = Failures()
check = failures.check

with TestHost() as host:
    control = host.control()
    owner = identity(label="owner")
    observer = identity(label="observer")

    path = write_cf32(os.path.join(host.dir, "tone"), RATE, CENTER)
    device = control.AttachFileDevice(control_pb2.AttachFileDeviceRequest(path=path, loop=True),
                                      metadata=owner, timeout=TIMEOUT)
    watch = EventReader(control, control_pb2.EventScope(daemon=True), owner).start()

    capture = control.CreateCapture(control_pb2.CreateCaptureRequest(device_id=device.device_id, center_hz=CENTER),
                                    metadata=owner, timeout=TIMEOUT)
    passing = control.CreateChannel(control_pb2.CreateChannelRequest(capture_id=capture.capture_id, offset_hz=10000),
                                    metadata=owner, timeout=TIMEOUT)
    kept = control.CreateChannel(
        control_pb2.CreateChannelRequest(capture_id=capture.capture_id, offset_hz=-10000, persistent=True),
        metadata=owner, timeout=TIMEOUT)

    # The observer's own calls touch only the observer.
    time.sleep(GRACE_S + 2.0)
    state = control.GetState(control_pb2.GetStateRequest(), metadata=observer, timeout=TIMEOUT)
    listed = {channel.channel_id for channel in state.channels}
    check({passing.channel_id, kept.channel_id} <= listed,
          "both channels outlive the grace period while the stream is open, listed %r" % sorted(listed))

    follow = EventReader(control, control_pb2.EventScope(daemon=True, since_seq=state.event_seq), observer).start()
    watch.cancel()
    closed_at = time.monotonic()
    seen = follow.until(lambda e: e.WhichOneof("body") == "channel" and e.channel.channel_id == passing.channel_id
                        and e.channel.state == control_pb2.CHANNEL_STATE_UNSPECIFIED, timeout=GRACE_S + 20)
    waited = time.monotonic() - closed_at
    check(waited > GRACE_S - 1.0, "the channel goes only after the grace period, went after %.1f s" % waited)
    removal = seen[-1]
    check(removal.caused_by.client_id == "daemon", "the reap is the daemon's, got %r" % removal.caused_by.client_id)
    follow.quiet(1.0)
    follow.cancel()

    state = control.GetState(control_pb2.GetStateRequest(), metadata=observer, timeout=TIMEOUT)
    listed = {channel.channel_id for channel in state.channels}
    check(passing.channel_id not in listed, "the non-persistent channel is gone")
    check(kept.channel_id in listed, "the persistent channel stays")
    check([c.capture_id for c in state.captures] == [capture.capture_id], "the capture stays")

failures.exit()
