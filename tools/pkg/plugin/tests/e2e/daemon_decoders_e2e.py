"""corvaned with an IQ-file radio carrying APRS, its NFM channel's Bulk audio piped into corvdec-aprs.

siggen writes TNC2 lines as Bell 202 audio and FM-modulates it 90 kHz above the capture's centre;
the client attaches the file (looping), creates the capture and an NFM channel on the packets'
frequency, subscribes to the channel's audio and hands the plug-in the daemon's own descriptor and
frames in the plug-in framing. One pass of the file, from its start, must give one record per line,
in order, each rebuilding its line exactly.

Environment: CORVANED, CORVANE_DECODERS (the staged decoder directory), PYTHONPATH with the stubs
and hostsupport.
"""
import os
import subprocess
import sys
import tempfile
import threading
from pathlib import Path

ROOT = Path(__file__).resolve().parents[5]
sys.path.insert(0, str(ROOT / "scripts"))
sys.path.insert(0, str(ROOT / "scripts" / "lib"))
import modulator  # noqa: E402
sys.path.insert(0, str(Path(__file__).resolve().parent))
import aprsfile  # noqa: E402
from aprsfile import CENTER, LINES, OFFSET, RATE  # noqa: E402
import plugfeed  # noqa: E402
from corvane.v1 import bulk_pb2, bulk_pb2_grpc, common_pb2, control_pb2, decode_pb2  # noqa: E402
from hostsupport import TIMEOUT, Daemon, Failures, identity  # noqa: E402

APRS = str(Path(os.environ["CORVANE_DECODERS"]) / "aprs" / "corvdec-aprs")

failures = Failures()
check = failures.check


def make_iq(tmp):
    """The .cf32 path and its length in samples."""
    path = aprsfile.make_iq(tmp)
    samples, _ = modulator.read_cf32(path)
    return path, len(samples)


def one_pass(frames, pass_length):
    """The frames of one pass of the looping file, from the first to start in a new pass up to the
    first of the pass after; None while they have not all come. Audio frames are timed in capture
    samples, which count from the file's first sample, so a pass begins at each multiple of its
    length; the frame that crosses into it is left out, inside the lead-in silence."""
    passes = [f.time.sample_index // pass_length for f in frames]
    starts = [i for i in range(1, len(frames)) if passes[i] > passes[i - 1]]
    if len(starts) < 2:
        return None
    return frames[starts[0]:starts[1] + 1]


def decode(descriptor, frames):
    """(records, exit status, standard error) of corvdec-aprs fed the daemon's descriptor and frames."""
    child = subprocess.Popen([APRS], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    records = []

    def read():
        while (body := plugfeed.read_body(child.stdout, 16 * 1024 * 1024)) is not None:
            records.append(decode_pb2.DecodeRecord.FromString(body))

    reader = threading.Thread(target=read)
    reader.start()
    child.stdin.write(plugfeed.framed(descriptor))
    for frame in frames:
        child.stdin.write(plugfeed.framed(frame))
    child.stdin.close()
    status = child.wait(timeout=TIMEOUT)
    reader.join(TIMEOUT)
    return records, status, child.stderr.read().decode("utf-8", "replace")


def tnc2(record):
    """The record's line rebuilt from its fields and the info after the frame's control and PID."""
    fields = record.fields
    path = fields["path"].text if "path" in fields else ""
    info = record.raw.split(b"\x03\xf0", 1)[1].decode("latin-1")
    return "%s>%s%s:%s" % (record.device_id, fields["destination"].text, "," + path if path else "", info)


def main():
    with tempfile.TemporaryDirectory(prefix="corv-daemon-dec-") as tmp:
        path, file_samples = make_iq(Path(tmp))
        with Daemon() as host:
            me = identity()
            control = host.control()
            bulk = bulk_pb2_grpc.BulkStub(host.channel)
            device = control.AttachFileDevice(control_pb2.AttachFileDeviceRequest(path=path, loop=True),
                                              metadata=me, timeout=TIMEOUT)
            capture = control.CreateCapture(control_pb2.CreateCaptureRequest(device_id=device.device_id,
                                                                              center_hz=CENTER),
                                            metadata=me, timeout=TIMEOUT)
            channel = control.CreateChannel(control_pb2.CreateChannelRequest(capture_id=capture.capture_id,
                                                                             offset_hz=OFFSET, mode=common_pb2.NFM),
                                            metadata=me, timeout=TIMEOUT)
            descriptor = bulk.Subscribe(bulk_pb2.SubscribeRequest(channel_id=channel.channel_id,
                                                                  kind=bulk_pb2.AUDIO),
                                        metadata=me, timeout=TIMEOUT)
            check(descriptor.kind == bulk_pb2.AUDIO and descriptor.audio.sample_rate > 0,
                  "the channel's audio descriptor gives a rate (%d)" % descriptor.audio.sample_rate)
            call = bulk.Stream(bulk_pb2.StreamRef(stream_id=descriptor.stream_id), metadata=me,
                               timeout=3 * file_samples / RATE + TIMEOUT)
            received, chosen = [], None
            for frame in call:
                received.append(frame)
                chosen = one_pass(received, file_samples)
                if chosen is not None:
                    break
            call.cancel()
        check(chosen is not None, "a whole pass of the file arrives (%d frames)" % len(received))
        seqs = [f.seq for f in chosen or []]
        check(bool(seqs) and seqs == list(range(seqs[0], seqs[0] + len(seqs))), "the pass has no lost frames")
        records, status, err = decode(descriptor, chosen or [])
        check(status == 0, "corvdec-aprs ends with 0 (%d: %s)" % (status, err.strip()))
        lines = [tnc2(r) for r in records]
        check(lines == LINES, "one record per line sent, in order:\n  %s" % "\n  ".join(lines))
        check(all(r.protocol == "aprs" for r in records), "every record is aprs")
        times = [r.time.sample_index for r in records]
        check(times == sorted(times) and all(chosen[0].time.sample_index <= t for t in times),
              "records are timed on the capture, inside the pass (%s)" % times)
        by_line = dict(zip(lines, records))
        report = by_line.get(LINES[0])
        check(report is not None and report.fields["comment"].text == "Corvane status"
              and report.fields["path"].text == "WIDE1-1", "the status report's comment and path")
        position = by_line.get(LINES[1])
        check(position is not None and abs(position.position.latitude - (49 + 3.5 / 60)) < 1e-6
              and abs(position.position.longitude + (72 + 1.75 / 60)) < 1e-6,
              "the position report's latitude and longitude")
    failures.exit()


main()
