#!/usr/bin/env python3
"""Feeds a decoder plug-in by hand, or stands in for one.

Feeding: reads a WAV (audio) or a .cf32 with its sidecar (IQ), writes an optional key, one stream
descriptor and frames of up to --frame samples on the plug-in's standard input, and prints every
record the plug-in writes back as one JSON line.

    plugfeed.py [--key SECRET --provider NAME [--endpoint URL]] FILE -- PROGRAM [ARGS...]

As a plug-in (--as-plugin --dump FILE): reads what a daemon writes and records the key's presence,
the descriptor and each frame's seq, time, gap, mark and payload length as JSON lines; it can exit
with a chosen status right after the descriptor.

It frames messages with the Python varint code of lib/framing.py, so it is also the C++ framing's peer.
"""
import argparse
import json
import os
import struct
import subprocess
import sys
import threading

import numpy as np

from google.protobuf import json_format  # noqa: E402
from corvane.v1 import ai_pb2, bulk_pb2, control_pb2, decode_pb2  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
from framing import Truncated, framed, read_body  # noqa: E402

def read_input(path):
    """(samples, rate, kind, center): float audio from a WAV, complex IQ from a .cf32."""
    import modulator  # noqa: E402
    if path.endswith(".cf32") or path.endswith(".json"):
        iq, doc = modulator.read_cf32(path)
        return np.asarray(iq, dtype=np.complex64), int(doc["sample_rate"]), "iq", int(doc.get("center_hz", 0))
    audio, rate = modulator.read_wav(path)
    return audio.astype(np.float32), rate, "audio", 0


def descriptor_for(kind, rate, center, args):
    d = bulk_pb2.StreamDescriptor(stream_id="plugfeed", center_hz=center, span_hz=args.span_hz or 0, grpc=True)
    if kind == "iq":
        d.kind = bulk_pb2.IQ
        d.iq.sample_rate = rate
        d.iq.format = control_pb2.CF32
    else:
        d.kind = bulk_pb2.AUDIO
        d.audio.sample_rate = rate
        d.audio.format = bulk_pb2.S16 if args.format == "s16" else bulk_pb2.F32
    return d


def payload_of(kind, block, fmt):
    if kind == "iq":
        return np.asarray(block, dtype="<c8").tobytes()
    if fmt == "s16":
        return np.clip(np.round(np.asarray(block) * 32768.0), -32768, 32767).astype("<i2").tobytes()
    return np.asarray(block, dtype="<f4").tobytes()


def feed(args):
    samples, rate, kind, center = read_input(args.file)
    env = dict(os.environ)
    if args.key is not None:
        env["CORVANE_KEY_ON_STDIN"] = "1"
    child = subprocess.Popen(args.program, stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env)
    out = sys.stdout

    def reader():
        while True:
            try:
                body = read_body(child.stdout, 16 * 1024 * 1024)
            except (Truncated, ValueError):
                return
            if body is None:
                return
            record = decode_pb2.DecodeRecord()
            record.ParseFromString(body)
            out.write(json.dumps(json_format.MessageToDict(record)) + "\n")
            out.flush()

    thread = threading.Thread(target=reader)
    thread.start()
    try:
        if args.key is not None:
            child.stdin.write(framed(ai_pb2.SetCredentialRequest(provider=args.provider or "", secret=args.key,
                                                                endpoint=args.endpoint or "")))
        child.stdin.write(framed(descriptor_for(kind, rate, center, args)))
        step = args.frame
        seq, at = 0, 0
        gaps = set(args.gap or [])
        for start in range(0, len(samples), step):
            block = samples[start:start + step]
            seq += 1
            frame = bulk_pb2.Frame(stream_id="plugfeed", seq=seq, payload=payload_of(kind, block, args.format))
            frame.time.capture_id = "cap_plugfeed"
            frame.time.sample_index = at
            if seq in gaps:
                frame.gap.from_sample = max(0, at - step)
                frame.gap.to_sample = at
            over = args.over_frames
            index = start // step
            last = start + step >= len(samples)
            if over and index % over == 0:
                frame.segment = bulk_pb2.SEGMENT_START
            at += len(block)
            data = framed(frame)
            if args.cut_last and start + step >= len(samples):
                data = data[: max(1, len(data) // 2)]
            child.stdin.write(data)
            if over and ((index + 1) % over == 0 or last) and not (args.cut_last and last):
                seq += 1
                end = bulk_pb2.Frame(stream_id="plugfeed", seq=seq, segment=bulk_pb2.SEGMENT_END)
                end.time.capture_id = "cap_plugfeed"
                end.time.sample_index = at
                child.stdin.write(framed(end))
        if args.payload_bytes is not None:
            seq += 1
            frame = bulk_pb2.Frame(stream_id="plugfeed", seq=seq, payload=b"\0" * args.payload_bytes)
            child.stdin.write(framed(frame))
        child.stdin.close()
    except BrokenPipeError:
        pass
    finally:
        if not child.stdin.closed:
            try:
                child.stdin.close()
            except BrokenPipeError:
                pass
    status = child.wait()
    thread.join()
    return status


def as_plugin(args):
    stdin = sys.stdin.buffer
    with open(args.dump, "w", encoding="utf-8") as out:
        def note(entry):
            out.write(json.dumps(entry) + "\n")
            out.flush()

        if os.environ.get("CORVANE_KEY_ON_STDIN") == "1":
            key = ai_pb2.SetCredentialRequest()
            key.ParseFromString(read_body(stdin) or b"")
            note({"key": bool(key.secret), "provider": key.provider})
        else:
            note({"key": False, "env": os.environ.get("CORVANE_KEY_ON_STDIN")})
        body = read_body(stdin)
        if body is None:
            return 0
        descriptor = bulk_pb2.StreamDescriptor()
        descriptor.ParseFromString(body)
        note({"descriptor": json_format.MessageToDict(descriptor)})
        if args.exit_after_descriptor is not None:
            return args.exit_after_descriptor
        while True:
            try:
                body = read_body(stdin)
            except Truncated:
                break
            if body is None:
                break
            frame = bulk_pb2.Frame()
            frame.ParseFromString(body)
            entry = {"seq": frame.seq, "payload": len(frame.payload), "mark": frame.segment}
            if frame.HasField("time"):
                entry["time"] = frame.time.sample_index
            if frame.HasField("gap"):
                entry["gap"] = [frame.gap.from_sample, frame.gap.to_sample]
            note(entry)
    return 0


def main():
    parser = argparse.ArgumentParser(description="feed a decoder plug-in, or stand in for one")
    parser.add_argument("--as-plugin", action="store_true")
    parser.add_argument("--dump")
    parser.add_argument("--exit-after-descriptor", type=int)
    parser.add_argument("--key")
    parser.add_argument("--provider")
    parser.add_argument("--endpoint", help="the key's endpoint")
    parser.add_argument("--format", choices=["f32", "s16"], default="f32")
    parser.add_argument("--span-hz", type=int)
    parser.add_argument("--frame", type=int, default=4096)
    parser.add_argument("--gap", type=int, action="append", help="frame seq that carries a gap")
    parser.add_argument("--cut-last", action="store_true", help="cut the last frame in half")
    parser.add_argument("--over-frames", type=int,
                        help="segmented input: every N audio frames make one over, the first marked SEGMENT_START, "
                             "then an empty SEGMENT_END frame")
    parser.add_argument("--payload-bytes", type=int, help="append one frame with a payload of this length")
    parser.add_argument("file", nargs="?")
    parser.add_argument("program", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    if args.as_plugin:
        if not args.dump:
            parser.error("--as-plugin needs --dump FILE")
        return as_plugin(args)
    if args.program and args.program[0] == "--":
        args.program = args.program[1:]
    if not args.file or not args.program:
        parser.error("give a WAV or .cf32 file, then -- and the plug-in's command line")
    return feed(args)


if __name__ == "__main__":
    sys.exit(main())
