"""Bulk streams against corvaned: raw IQ byte for byte, audio through independent decoders
(multimon-ng and direwolf's atest), spectra against numpy, and the stream rules (one reader, the
unread reaper, ends on teardown and on a mode change, a reconnect at once)."""

import os
import subprocess
import sys
import threading
import time
import wave

import grpc
import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..", "..",
                                "scripts", "lib"))
import modulator  # noqa: E402
from corvane.v1 import bulk_pb2, bulk_pb2_grpc, common_pb2, control_pb2  # noqa: E402
from hostsupport import TIMEOUT, Failures, TestHost, identity  # noqa: E402

CENTER = 100_000_000
BLOCK = 16384

failures = Failures()
check = failures.check


class Session:
    """The daemon's two services for one client, with the set-up calls the tests repeat."""

    def __init__(self, host):
        self.host = host
        self.control = host.control()
        self.bulk = bulk_pb2_grpc.BulkStub(host.channel)
        self.me = identity()

    def capture(self, name, iq, rate, loop):
        path, _ = modulator.write_cf32(os.path.join(self.host.dir, name), iq, rate, CENTER)
        device = self.control.AttachFileDevice(control_pb2.AttachFileDeviceRequest(path=str(path), loop=loop),
                                               metadata=self.me, timeout=TIMEOUT)
        capture = self.control.CreateCapture(control_pb2.CreateCaptureRequest(device_id=device.device_id,
                                                                              center_hz=CENTER),
                                             metadata=self.me, timeout=TIMEOUT)
        return capture.capture_id, path

    def channel(self, capture_id, mode=common_pb2.NFM, offset=0):
        return self.control.CreateChannel(control_pb2.CreateChannelRequest(capture_id=capture_id, offset_hz=offset,
                                                                           mode=mode),
                                          metadata=self.me, timeout=TIMEOUT).channel_id

    def subscribe(self, **fields):
        return self.bulk.Subscribe(bulk_pb2.SubscribeRequest(**fields), metadata=self.me, timeout=TIMEOUT)

    def stream(self, stream_id):
        return self.bulk.Stream(bulk_pb2.StreamRef(stream_id=stream_id), metadata=self.me, timeout=TIMEOUT * 2)

    def read(self, stream_id, count, pause=0.0):
        """The first `count` frames, then the call is cancelled."""
        call = self.stream(stream_id)
        frames = []
        for frame in call:
            frames.append(frame)
            if len(frames) == count:
                break
            if pause:
                time.sleep(pause)
        call.cancel()
        return frames


def status_of(call):
    """The status code a finished stream ended with, reading it to its end."""
    try:
        for _ in call:
            pass
        return grpc.StatusCode.OK
    except grpc.RpcError as error:
        return error.code()


def stream_ends_ok(session, stream_id, act):
    """Starts reading, runs act() once the first frame came, and returns how the call ended."""
    call = session.stream(stream_id)
    result = {}

    def drain():
        result["code"] = status_of(call)

    first = next(call)
    reader = threading.Thread(target=drain, daemon=True)
    reader.start()
    act()
    reader.join(TIMEOUT)
    check(first is not None, "a first frame arrives")
    return result.get("code")


def iq_byte_for_byte(session):
    # Slow enough that the ring's eight frames hold a quarter of a second: a loaded test machine can
    # hold a reader up for longer than the 131 ms they hold at 1 MS/s.
    rate = 500_000
    iq = modulator.noise(int(rate * 4.5), power_db=-10, seed=3)
    capture_id, path = session.capture("iq", iq, rate, loop=False)
    descriptor = session.subscribe(capture_id=capture_id, kind=bulk_pb2.IQ)
    check(descriptor.iq.sample_rate == rate and descriptor.iq.format == control_pb2.CF32,
          "the IQ descriptor reports the capture's rate and CF32")
    samples, _ = modulator.read_cf32(path)
    raw = samples.view(np.uint8)
    frames = session.read(descriptor.stream_id, 100)
    check(len(frames) == 100, "100 IQ frames, got %d" % len(frames))
    mismatched = [f.seq for f in frames
                  if f.payload != raw[f.time.sample_index * 8:f.time.sample_index * 8 + len(f.payload)].tobytes()]
    check(not mismatched, "every IQ payload equals the file's bytes (mismatched seq %s)" % mismatched[:5])
    seqs = [f.seq for f in frames]
    check(seqs == list(range(seqs[0], seqs[0] + len(seqs))), "a fast reader sees consecutive seq")
    check(all(f.time.capture_id == capture_id and not f.HasField("gap") for f in frames),
          "IQ frames are timed on the capture and carry no gap")


def slow_reader_sees_gaps(session, capture_id):
    descriptor = session.subscribe(capture_id=capture_id, kind=bulk_pb2.IQ, policy=common_pb2.GAP_MARKED)
    # The transport buffers what the flow-control window holds, so the first frames come without loss;
    # read on (at most 80 frames) until losses have shown and a few frames followed.
    call = session.stream(descriptor.stream_id)
    frames = []
    for frame in call:
        frames.append(frame)
        jumped = [i for i in range(1, len(frames)) if frames[i].seq != frames[i - 1].seq + 1]
        if len(frames) == 80 or (jumped and len(frames) > jumped[0] + 3):
            break
        time.sleep(0.2)
    call.cancel()
    jumps = [(a, b) for a, b in zip(frames, frames[1:]) if b.seq != a.seq + 1]
    check(bool(jumps), "a reader sleeping 200 ms a frame sees seq jumps")
    check(all(b.HasField("gap") and b.gap.from_sample == a.time.sample_index + len(a.payload) // 8
              and b.gap.to_sample == b.time.sample_index for a, b in jumps),
          "each jump carries a gap from the previous end to the frame's start")
    check(all(not b.HasField("gap") for a, b in zip(frames, frames[1:]) if b.seq == a.seq + 1),
          "frames after no loss carry no gap")


def spectra(session):
    rate = 1_000_000
    iq = modulator.tone(rate, 25_000, seconds=1.0, amplitude=0.5) + modulator.noise(rate, power_db=-60)
    capture_id, _ = session.capture("tone", iq.astype(np.complex64), rate, loop=True)
    expected = round((0.5 + 25_000 / rate) * 1024)
    reference = int(np.argmax(np.abs(np.fft.fftshift(np.fft.fft(iq[:1024])))))
    check(abs(reference - expected) <= 1, "numpy's peak %d is at bin %d" % (reference, expected))
    for fmt, dtype in ((bulk_pb2.DB_F32, "<f4"), (bulk_pb2.DB_U8, "u1")):
        descriptor = session.subscribe(capture_id=capture_id, kind=bulk_pb2.FFT,
                                       fft=bulk_pb2.FftParams(bins=1024, bin_format=fmt, rows_per_second=10))
        check(descriptor.fft.bins == 1024 and descriptor.fft.bin_format == fmt, "the FFT descriptor is as asked")
        frames = session.read(descriptor.stream_id, 3)
        peaks = [int(np.argmax(np.frombuffer(f.payload, dtype=dtype))) for f in frames]
        check(len(frames) == 3 and all(len(f.payload) == 1024 * np.dtype(dtype).itemsize for f in frames),
              "three whole rows of %s" % dtype)
        check(all(abs(p - reference) <= 1 and abs(p - expected) <= 1 for p in peaks),
              "%s rows peak at bin %d (numpy %d), got %s" % (dtype, expected, reference, peaks))
    return capture_id


def audio_through_decoders(session):
    rate = 240_000
    wav = os.path.join(session.host.dir, "packet.wav")
    subprocess.run(["gen_packets", "-o", wav, "-r", "48000"], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    audio, audio_rate = modulator.read_wav(wav)
    audio = np.concatenate((np.zeros(audio_rate), audio, np.zeros(audio_rate // 2)))
    iq = modulator.fm(audio, audio_rate, rate, deviation_hz=2500)
    capture_id, _ = session.capture("aprs", iq, rate, loop=True)
    channel_id = session.channel(capture_id)
    descriptor = session.subscribe(channel_id=channel_id, kind=bulk_pb2.AUDIO)
    out_rate = descriptor.audio.sample_rate
    check(out_rate > 0 and descriptor.audio.format == bulk_pb2.S16, "the audio descriptor gives a rate and S16")
    want = int(out_rate * (len(audio) / audio_rate + 1.0))
    call = session.stream(descriptor.stream_id)
    pcm = bytearray()
    seqs = []
    for frame in call:
        pcm += frame.payload
        seqs.append(frame.seq)
        if len(pcm) >= want * 2:
            break
    call.cancel()
    check(seqs == list(range(1, len(seqs) + 1)), "audio frames are numbered 1, 2, 3 ...")
    sox = subprocess.run(["sox", "-t", "raw", "-r", str(out_rate), "-e", "signed", "-b", "16", "-c", "1", "-",
                          "-t", "raw", "-r", "22050", "-"], input=bytes(pcm), capture_output=True, check=True)
    decoded = subprocess.run(["multimon-ng", "-t", "raw", "-a", "AFSK1200", "-"], input=sox.stdout,
                             capture_output=True).stdout.decode("utf-8", "replace")
    check("fm WB2OSZ-15 to TEST-0" in decoded, "multimon-ng decodes the packet from the audio stream:\n" + decoded)
    received = os.path.join(session.host.dir, "received.wav")
    with wave.open(received, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(out_rate)
        w.writeframes(bytes(pcm))
    atest = subprocess.run(["atest", received], capture_output=True).stdout.decode("utf-8", "replace")
    check("WB2OSZ-15>TEST" in atest, "direwolf's atest decodes the packet from the stream's WAV:\n" + atest[-400:])


def stream_rules(session, capture_id):
    descriptor = session.subscribe(capture_id=capture_id, kind=bulk_pb2.IQ)
    first = session.stream(descriptor.stream_id)
    next(first)
    check(status_of(session.stream(descriptor.stream_id)) == grpc.StatusCode.FAILED_PRECONDITION,
          "a second concurrent Stream fails FAILED_PRECONDITION")
    first.cancel()
    # A reconnect at once gets the stream.
    again = session.read(descriptor.stream_id, 2)
    check(len(again) == 2, "a client that cancels and calls Stream again at once gets its stream")
    session.bulk.Unsubscribe(bulk_pb2.StreamRef(stream_id=descriptor.stream_id), metadata=session.me, timeout=TIMEOUT)
    try:
        session.bulk.Unsubscribe(bulk_pb2.StreamRef(stream_id=descriptor.stream_id), metadata=session.me,
                                 timeout=TIMEOUT)
        check(False, "a second Unsubscribe fails")
    except grpc.RpcError as error:
        check(error.code() == grpc.StatusCode.NOT_FOUND, "a second Unsubscribe fails NOT_FOUND")
    check(status_of(session.stream("strm_nope")) == grpc.StatusCode.NOT_FOUND, "a bad stream id is NOT_FOUND")

    # DestroyChannel ends its audio stream with OK.
    channel_id = session.channel(capture_id, offset=100_000)
    audio = session.subscribe(channel_id=channel_id, kind=bulk_pb2.AUDIO)
    code = stream_ends_ok(session, audio.stream_id, lambda: session.control.DestroyChannel(
        control_pb2.DestroyChannelRequest(channel_id=channel_id), metadata=session.me, timeout=TIMEOUT))
    check(code == grpc.StatusCode.OK, "DestroyChannel ends the audio stream with OK, got %s" % code)

    # A mode write ends the channel's audio and FFT streams, not the IQ stream through it.
    channel_id = session.channel(capture_id, offset=-100_000)
    audio = session.subscribe(channel_id=channel_id, kind=bulk_pb2.AUDIO)
    spectrum = session.subscribe(channel_id=channel_id, kind=bulk_pb2.FFT)
    iq = session.subscribe(channel_id=channel_id, kind=bulk_pb2.IQ)
    spectrum_call = session.stream(spectrum.stream_id)
    results = {}
    threading.Thread(target=lambda: results.update(fft=status_of(spectrum_call)), daemon=True).start()

    def write_mode():
        session.control.WriteParams(iter([control_pb2.ParamWrite(tag=1, target_id=channel_id, mode=common_pb2.AM)]),
                                    metadata=session.me, timeout=TIMEOUT)

    code = stream_ends_ok(session, audio.stream_id, write_mode)
    check(code == grpc.StatusCode.OK, "a mode write ends the audio stream with OK, got %s" % code)
    deadline = time.monotonic() + TIMEOUT
    while "fft" not in results and time.monotonic() < deadline:
        time.sleep(0.05)
    check(results.get("fft") == grpc.StatusCode.OK, "a mode write ends the channel FFT stream, got %s" %
          results.get("fft"))
    check(len(session.read(iq.stream_id, 2)) == 2, "the IQ stream through that channel survives the mode write")

    # A stream nobody reads is reaped after 10 s.
    unread = session.subscribe(capture_id=capture_id, kind=bulk_pb2.IQ)
    subscribed = time.monotonic()
    line = "reaping unread bulk stream " + unread.stream_id
    while line not in session.host.output() and time.monotonic() - subscribed < 15:
        time.sleep(0.1)
    reaped_after = time.monotonic() - subscribed
    check(line in session.host.output(), "the log says " + line)
    check(10 <= reaped_after <= 11.5, "reaped 10 to 11 s after Subscribe, got %.2f s" % reaped_after)
    code = status_of(session.stream(unread.stream_id))
    check(code == grpc.StatusCode.NOT_FOUND, "a reaped stream is NOT_FOUND, got %s" % code)


with TestHost() as host:
    session = Session(host)
    iq_byte_for_byte(session)
    tone_capture = spectra(session)
    slow_reader_sees_gaps(session, tone_capture)
    audio_through_decoders(session)
    stream_rules(session, tone_capture)

failures.exit()
