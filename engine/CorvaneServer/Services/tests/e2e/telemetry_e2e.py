"""Telemetry against corvaned: an NFM channel keyed on and off with a 100 Hz CTCSS tone and a
second, unkeyed channel, read through the daemon scope (meters, squelch pairs that follow the keying,
sub-audible results, capture levels and activity, seq always rising), a channel scope and a types set
that matches nothing."""

import os
import queue
import sys
import threading
import time

import grpc
import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..", "..",
                                "scripts", "lib"))
import modulator  # noqa: E402
from corvane.v1 import common_pb2, control_pb2, telemetry_pb2, telemetry_pb2_grpc  # noqa: E402
from hostsupport import TIMEOUT, Failures, TestHost, identity  # noqa: E402

CENTER = 100_000_000
RATE = 240_000
KEYED_OFFSET = 25_000
QUIET_OFFSET = -50_000
# The keyed channel's pattern over one 6 s loop of the file: (start s, end s) of each transmission.
KEYED = [(0.5, 2.5), (3.5, 5.5)]
LOOP_S = 6.0

failures = Failures()
check = failures.check


def fixture():
    """6 s of IQ: the keyed NFM carrier (1 kHz audio plus 100 Hz CTCSS) at KEYED_OFFSET, noise
    everywhere, nothing at QUIET_OFFSET."""
    audio_rate = 16_000
    t = np.arange(int(LOOP_S * audio_rate)) / audio_rate
    audio = 0.6 * np.sin(2 * np.pi * 1000 * t) + 0.15 * np.sin(2 * np.pi * 100 * t)
    carrier = modulator.fm(audio, audio_rate, RATE, deviation_hz=3000, offset_hz=KEYED_OFFSET, amplitude=0.5)
    keyed = np.zeros(carrier.size, dtype=np.float32)
    for start, end in KEYED:
        keyed[int(start * RATE):int(end * RATE)] = 1.0
    return (carrier * keyed + modulator.noise(carrier.size, power_db=-60, seed=5)).astype(np.complex64)


class TelemetryReader:
    """A Subscribe call read on its own thread into a list of (arrival time, message)."""

    def __init__(self, stub, request, metadata):
        self.call = stub.Subscribe(request, metadata=metadata)
        self.call.initial_metadata()
        self.items = queue.Queue()
        self.error = None
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        try:
            for msg in self.call:
                self.items.put((time.monotonic(), msg))
        except grpc.RpcError as error:
            if error.code() != grpc.StatusCode.CANCELLED:
                self.error = error

    def collect(self, seconds):
        """What arrives within `seconds`, then the call is cancelled."""
        deadline = time.monotonic() + seconds
        out = []
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                break
            try:
                out.append(self.items.get(timeout=left))
            except queue.Empty:
                break
        self.call.cancel()
        self.thread.join(timeout=TIMEOUT)
        return out


def rate_of(items, seconds):
    return len(items) / seconds


def main():
    with TestHost() as host:
        me = identity()
        control = host.control()
        telemetry = telemetry_pb2_grpc.TelemetryStub(host.channel)
        path, _ = modulator.write_cf32(os.path.join(host.dir, "keyed"), fixture(), RATE, CENTER)
        device = control.AttachFileDevice(control_pb2.AttachFileDeviceRequest(path=str(path), loop=True),
                                          metadata=me, timeout=TIMEOUT)
        capture = control.CreateCapture(control_pb2.CreateCaptureRequest(device_id=device.device_id,
                                                                          center_hz=CENTER),
                                        metadata=me, timeout=TIMEOUT).capture_id
        keyed, quiet = [control.CreateChannel(control_pb2.CreateChannelRequest(
            capture_id=capture, offset_hz=offset, bandwidth_hz=12_500, mode=common_pb2.NFM),
            metadata=me, timeout=TIMEOUT).channel_id for offset in (KEYED_OFFSET, QUIET_OFFSET)]
        writes = [control_pb2.ParamWrite(tag=i + 1, target_id=channel, squelch_db=-30.0)
                  for i, channel in enumerate((keyed, quiet))]
        summary = control.WriteParams(iter(writes), metadata=me, timeout=TIMEOUT)
        check(summary.writes_applied == 2, "squelch writes applied: %s" % summary)

        # The daemon scope over two loops of the file.
        seconds = 2 * LOOP_S
        items = TelemetryReader(telemetry, telemetry_pb2.TelemetrySubscription(daemon=True), me).collect(seconds)
        msgs = [msg for _, msg in items]
        seqs = [msg.seq for msg in msgs]
        check(len(msgs) > 0, "the daemon scope received nothing")
        check(all(b > a for a, b in zip(seqs, seqs[1:])), "seq did not always rise")
        check(not seqs or seqs[0] >= 1, "seq starts at 1 or above")

        def bodies(kind, channel=None):
            out = [m for m in msgs if m.WhichOneof("body") == kind]
            if channel is not None:
                out = [m for m in out if getattr(m, kind).channel_id == channel]
            return out

        for channel in (keyed, quiet):
            meters = rate_of(bodies("meter", channel), seconds)
            check(7 <= meters <= 13, "about 10 meters a second on %s, got %.1f" % (channel, meters))
        levels = rate_of(bodies("capture_level"), seconds)
        check(3 <= levels <= 5, "about 4 capture levels a second, got %.1f" % levels)
        activity = bodies("activity")
        # The first activity comes about a second in.
        check(len(activity) >= seconds - 3 and len(activity) <= seconds + 1,
              "about one activity a second, got %d in %ss" % (len(activity), seconds))
        check(all(m.activity.capture_id == capture for m in activity), "activity names the capture")

        def after_first_open(transitions):
            """The squelch write may close a squelch that was open without a level; that close can
            arrive after the call began."""
            for i, m in enumerate(transitions):
                if m.squelch.open:
                    return transitions[i:]
            return []

        squelch = after_first_open(bodies("squelch", keyed))
        opens = [m for m in squelch if m.squelch.open]
        closes = [m for m in squelch if not m.squelch.open]
        check(len(opens) >= 3 and len(closes) >= 3,
              "open and close pairs that follow the keying: %d opens, %d closes" % (len(opens), len(closes)))
        check(all(a.squelch.open != b.squelch.open for a, b in zip(squelch, squelch[1:])),
              "openings and closings alternate")
        trace = ["%s@%.2f" % ("open" if m.squelch.open else "close", (m.time.sample_index / RATE) % LOOP_S)
                 for m in squelch]
        for close in closes:
            held = close.squelch.duration_samples / RATE
            check(1.6 <= held <= 2.4, "a close after about 2 s open, got %.2f s: %s" % (held, " ".join(trace)))
        check(not after_first_open(bodies("squelch", quiet)), "the unkeyed channel's squelch never opened")

        tones = [m.sub_audible for m in bodies("sub_audible", keyed)
                 if m.sub_audible.kind == telemetry_pb2.SUB_AUDIBLE_CTCSS]
        check(len(tones) > 0, "SUB_AUDIBLE CTCSS results while keyed")
        check(all(t.standard_tone_hz == 100.0 for t in tones),
              "the standard tone is 100.0: %s" % sorted({t.standard_tone_hz for t in tones}))
        check(not [m for m in bodies("sub_audible", quiet) if m.sub_audible.kind == telemetry_pb2.SUB_AUDIBLE_CTCSS],
              "no CTCSS claim on the unkeyed channel")

        # A channel scope: that channel's three kinds only.
        items = TelemetryReader(telemetry, telemetry_pb2.TelemetrySubscription(channel_id=keyed), me).collect(LOOP_S)
        kinds = {msg.WhichOneof("body") for _, msg in items}
        check("meter" in kinds, "the channel scope receives meters")
        check(kinds <= {"meter", "squelch", "sub_audible"}, "the channel scope receives only its kinds: %s" % kinds)
        check(all(getattr(msg, msg.WhichOneof("body")).channel_id == keyed for _, msg in items),
              "the channel scope receives only that channel")

        # A types set that names no kind.
        request = telemetry_pb2.TelemetrySubscription(daemon=True, types=[telemetry_pb2.TELEMETRY_TYPE_UNSPECIFIED])
        items = TelemetryReader(telemetry, request, me).collect(2.5)
        check(not items, "types of only UNSPECIFIED receive nothing, got %d" % len(items))

        # A refused scope.
        try:
            list(telemetry.Subscribe(telemetry_pb2.TelemetrySubscription(capture_id="cap_x"), metadata=me,
                                     timeout=TIMEOUT))
            check(False, "an unknown capture was accepted")
        except grpc.RpcError as error:
            check(error.code() == grpc.StatusCode.NOT_FOUND, "an unknown capture is NOT_FOUND: %s" % error.code())
    failures.exit()


if __name__ == "__main__":
    main()
