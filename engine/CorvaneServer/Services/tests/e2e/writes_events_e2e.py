"""Writes and events: a coalesced WriteParams stream at 60 Hz seen through WatchEvents, a refused
write as a write_rejected event, a burst that coalesces to one change, an empty stream."""

import os
import threading
import time

from corvane.v1 import control_pb2
from hostsupport import TIMEOUT, EventReader, Failures, TestHost, identity, write_cf32

RATE = 240000
CENTER = 100000000
WRITES = 200
REFUSED_TAG = 77

failures = Failures()
check = failures.check


def offset_write(tag, target, offset):
    return control_pb2.ParamWrite(tag=tag, target_id=target, offset_hz=offset)


with TestHost() as host:
    control = host.control()
    me = identity()
    ready = threading.Event()
    setup = {}

    def set_up():
        path = write_cf32(os.path.join(host.dir, "tone"), RATE, CENTER)
        device = control.AttachFileDevice(control_pb2.AttachFileDeviceRequest(path=path, loop=True),
                                          metadata=me, timeout=TIMEOUT)
        capture = control.CreateCapture(
            control_pb2.CreateCaptureRequest(device_id=device.device_id, center_hz=CENTER), metadata=me,
            timeout=TIMEOUT)
        channel = control.CreateChannel(control_pb2.CreateChannelRequest(capture_id=capture.capture_id),
                                        metadata=me, timeout=TIMEOUT)
        state = control.GetState(control_pb2.GetStateRequest(), metadata=me, timeout=TIMEOUT)
        setup["channel"] = channel.channel_id
        setup["event_seq"] = state.event_seq
        setup["watch"] = EventReader(control, control_pb2.EventScope(daemon=True, since_seq=state.event_seq),
                                     me).start()
        ready.set()

    threading.Thread(target=set_up, daemon=True).start()
    check(ready.wait(TIMEOUT), "the set-up finishes")
    channel_id = setup["channel"]
    watch = setup["watch"]

    offsets = [1000 + 100 * i for i in range(WRITES)]

    def paced():
        for i, offset in enumerate(offsets):
            yield offset_write(i + 1, channel_id, offset)
            time.sleep(1 / 60)
        yield control_pb2.ParamWrite(tag=REFUSED_TAG, target_id=channel_id, bandwidth_hz=RATE + 1)

    result = {}
    writer = threading.Thread(target=lambda: result.update(summary=control.WriteParams(
        paced(), metadata=me, timeout=TIMEOUT * 2)), daemon=True)
    writer.start()
    writer.join(TIMEOUT * 2)
    summary = result.get("summary")
    check(summary is not None, "the paced stream is answered")
    if summary is not None:
        check(summary.writes_received == WRITES + 1, "writes_received %d, got %d" % (WRITES + 1, summary.writes_received))
        check(summary.writes_applied <= WRITES, "writes_applied at most %d, got %d" % (WRITES, summary.writes_applied))
        check(summary.writes_applied > 0, "some writes are applied")

    events = watch.quiet(1.0)
    seqs = [event.seq for event in events]
    check(bool(seqs) and seqs[0] == setup["event_seq"] + 1, "the replay starts right after event_seq")
    check(seqs == list(range(seqs[0], seqs[0] + len(seqs))) if seqs else False, "event seq values are consecutive")
    channel_events = [e.channel for e in events if e.WhichOneof("body") == "channel" and e.channel.channel_id == channel_id]
    check(bool(channel_events) and channel_events[-1].offset_hz == offsets[-1],
          "the last channel event carries the last offset %d, got %r" %
          (offsets[-1], channel_events[-1].offset_hz if channel_events else None))
    rejected = [e.write_rejected for e in events if e.WhichOneof("body") == "write_rejected"]
    check(len(rejected) == 1, "exactly one write_rejected, got %d" % len(rejected))
    if rejected:
        refusal = rejected[0]
        check(refusal.tag == REFUSED_TAG, "the refusal carries tag %d, got %d" % (REFUSED_TAG, refusal.tag))
        check(refusal.error.code == "INVALID_ARGUMENT", "the refusal is INVALID_ARGUMENT, got %s" % refusal.error.code)
        expected = "bandwidth %d Hz must be in 1...%d" % (RATE + 1, RATE)
        check(refusal.error.message == expected, "message %r, got %r" % (expected, refusal.error.message))
        check(refusal.error.target == channel_id, "the refusal targets the channel, got %r" % refusal.error.target)

    # A burst sent at once coalesces to one change. The 20 ms pause may, rarely, end while the burst
    # is still arriving and split it in two (a loaded machine does); ten attempts make that chance negligible.
    burst_results = []
    for attempt in range(10):
        burst = [offset_write(1000 + i, channel_id, -2000 - 10 * i) for i in range(50)]
        answer = control.WriteParams(iter(burst), metadata=me, timeout=TIMEOUT)
        burst_results.append((answer.writes_received, answer.writes_applied))
        if burst_results[-1] == (50, 1):
            break
    check(all(received == 50 and applied <= 2 for received, applied in burst_results),
          "every burst is read whole and coalesced, got %r" % burst_results)
    check((50, 1) in burst_results, "a burst of 50 answers {50, 1}, got %r" % burst_results)

    started = time.monotonic()
    empty = control.WriteParams(iter(()), metadata=me, timeout=TIMEOUT)
    check((empty.writes_received, empty.writes_applied) == (0, 0),
          "an empty stream answers {0, 0}, got %r" % ((empty.writes_received, empty.writes_applied),))
    check(time.monotonic() - started < 5.0, "an empty stream is answered at once")

    watch.cancel()

failures.exit()
