#!/usr/bin/python3
"""Another client watching one channel: Telemetry.Subscribe for its meter and squelch transitions,
each message written at once as one JSON line, until the stream ends or the process is ended.

  telemetry_watch.py --socket PATH --channel ID --out FILE

Lines: {"kind": "meter", "capture", "sample", "power_dbfs", "squelch_open"},
{"kind": "squelch", "capture", "sample", "open", "duration_samples"}, and a last {"kind": "error",
"detail"} when the stream fails. A level that is not finite is written as null. The generated stubs
come from PYTHONPATH.
"""
import argparse
import json
import math
import secrets
import signal
import sys
import time

sys.dont_write_bytecode = True


def identity():
    """The client id metadata every Corvane client sends: "cli_" and a ULID."""
    alphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ"
    value = (time.time_ns() // 1_000_000) << 80 | secrets.randbits(80)
    ulid = "".join(alphabet[(value >> (5 * i)) & 31] for i in reversed(range(26)))
    return (("corvane-client-id", "cli_" + ulid), ("corvane-client-kind", "cli"),
            ("corvane-client-label", "telemetry-watch"))


def finite(value):
    return value if math.isfinite(value) else None


def line(msg):
    time_of = {"capture": msg.time.capture_id, "sample": msg.time.sample_index}
    if msg.HasField("meter"):
        return dict(time_of, kind="meter", power_dbfs=finite(msg.meter.power_dbfs),
                    squelch_open=msg.meter.squelch_open)
    if msg.HasField("squelch"):
        return dict(time_of, kind="squelch", open=msg.squelch.open,
                    duration_samples=msg.squelch.duration_samples)
    return None


def main():
    parser = argparse.ArgumentParser(prog="telemetry_watch.py")
    parser.add_argument("--socket", required=True)
    parser.add_argument("--channel", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    # Ended by the test: a plain exit, not a traceback.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))

    import grpc
    from corvane.v1 import telemetry_pb2, telemetry_pb2_grpc

    channel = grpc.insecure_channel("unix:" + args.socket)
    stub = telemetry_pb2_grpc.TelemetryStub(channel)
    request = telemetry_pb2.TelemetrySubscription(
        channel_id=args.channel, types=[telemetry_pb2.METER, telemetry_pb2.SQUELCH_TRANSITION])
    with open(args.out, "w", encoding="utf-8") as out:
        try:
            for msg in stub.Subscribe(request, metadata=identity()):
                entry = line(msg)
                if entry is not None:
                    out.write(json.dumps(entry) + "\n")
                    out.flush()
        except grpc.RpcError as error:
            out.write(json.dumps({"kind": "error", "detail": "%s: %s" % (error.code().name, error.details())})
                      + "\n")
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
