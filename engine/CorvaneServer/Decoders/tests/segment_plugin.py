#!/usr/bin/env python3
"""Stands in for a segmented decoder plug-in in the runner's tests.

Reads the descriptor and the frames a daemon writes, notes each frame (seq, time, gap, mark, payload
length) as a JSON line in DUMP, and at each segment's end answers one record: its time is the
segment's first frame, its raw text the number of audio samples the segment carried.

    segment_plugin.py DUMP
"""
import json
import sys

from corvane.v1 import bulk_pb2, decode_pb2


def varint(n):
    out = bytearray()
    while True:
        byte = n & 0x7F
        n >>= 7
        if n:
            out.append(byte | 0x80)
        else:
            out.append(byte)
            return bytes(out)


def read_body(stream):
    length, shift = 0, 0
    while True:
        byte = stream.read(1)
        if not byte:
            return None
        length |= (byte[0] & 0x7F) << shift
        shift += 7
        if not byte[0] & 0x80:
            break
    data = stream.read(length)
    return data if len(data) == length else None


def main():
    stdin, stdout = sys.stdin.buffer, sys.stdout.buffer
    with open(sys.argv[1], "w", encoding="utf-8") as dump:
        if read_body(stdin) is None:
            return 0
        start, samples = None, 0
        while True:
            body = read_body(stdin)
            if body is None:
                return 0
            frame = bulk_pb2.Frame()
            frame.ParseFromString(body)
            entry = {"seq": frame.seq, "time": frame.time.sample_index, "mark": frame.segment,
                     "payload": len(frame.payload)}
            if frame.HasField("gap"):
                entry["gap"] = [frame.gap.from_sample, frame.gap.to_sample]
            dump.write(json.dumps(entry) + "\n")
            dump.flush()
            if frame.segment == bulk_pb2.SEGMENT_START:
                start, samples = frame.time.sample_index, 0
            if start is not None:
                samples += len(frame.payload) // 4
            if frame.segment == bulk_pb2.SEGMENT_END and start is not None:
                record = decode_pb2.DecodeRecord(protocol="seg", raw=str(samples).encode())
                record.time.sample_index = start
                body = record.SerializeToString()
                stdout.write(varint(len(body)) + body)
                stdout.flush()
                start = None


if __name__ == "__main__":
    sys.exit(main())
