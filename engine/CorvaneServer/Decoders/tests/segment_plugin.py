#!/usr/bin/env python3
"""Stands in for a segmented decoder plug-in in the runner's tests.

Reads the descriptor and the frames a daemon writes, notes each frame (seq, time, gap, mark, payload
length) as a JSON line in DUMP, and at each segment's end answers one record: its time is the
segment's first frame, its raw text the number of audio samples the segment carried.

    segment_plugin.py DUMP
"""
import json
import sys
from pathlib import Path

from corvane.v1 import bulk_pb2, decode_pb2

sys.path.insert(0, str(Path(__file__).resolve().parents[4] / "scripts" / "lib"))
from framing import framed, read_whole  # noqa: E402


def main():
    stdin, stdout = sys.stdin.buffer, sys.stdout.buffer
    with open(sys.argv[1], "w", encoding="utf-8") as dump:
        if read_whole(stdin) is None:
            return 0
        start, samples = None, 0
        while True:
            body = read_whole(stdin)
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
                stdout.write(framed(record))
                stdout.flush()
                start = None


if __name__ == "__main__":
    sys.exit(main())
