"""A fake corvaned for the client library's tests: a small grpcio server built from the generated
stubs, on a Unix socket, whose answers the test picks on the command line. Every call is logged as
one JSON line (method and request metadata, in the order received) to the log file."""

import argparse
import json
import sys
import threading
import time
from pathlib import Path

import grpc

from corvane.v1 import bulk_pb2, bulk_pb2_grpc, common_pb2, control_pb2, control_pb2_grpc
from corvane.v1 import decode_pb2, decode_pb2_grpc, jobs_pb2, jobs_pb2_grpc
from corvane.v1 import telemetry_pb2, telemetry_pb2_grpc

sys.path.insert(0, str(Path(__file__).resolve().parents[5] / "scripts" / "lib"))
import fakeserver  # noqa: E402

LOG_LOCK = threading.Lock()


def log_call(args, method, context, **extra):
    entry = {"method": method, "metadata": [[k, v] for k, v in context.invocation_metadata()
                                              if isinstance(v, str)]}
    entry.update(extra)
    with LOG_LOCK, open(args.log, "a") as f:
        f.write(json.dumps(entry) + "\n")
        f.flush()


def wait_while_active(context, seconds):
    end = time.monotonic() + seconds
    while context.is_active() and time.monotonic() < end:
        time.sleep(0.02)


def snapshot(seq=5):
    s = control_pb2.GetStateResponse(event_seq=seq)
    for dev in ("dev_B", "dev_A"):
        s.devices.add(device_id=dev)
    s.captures.add(capture_id="cap_2", device_id="dev_B", center_hz=446_000_000, sample_rate=2_400_000, state=1)
    s.captures.add(capture_id="cap_1", device_id="dev_A", center_hz=146_520_000, sample_rate=2_400_000, state=1)
    s.channels.add(channel_id="chn_1", capture_id="cap_1", offset_hz=0, bandwidth_hz=12_500, state=1)
    return s


def busy_detail():
    return common_pb2.ErrorDetail(code="DEVICE_BUSY", message="device already has a capture", target="dev_1")


class Control(control_pb2_grpc.ControlServicer):
    def __init__(self, args):
        self.args = args

    def GetState(self, request, context):
        log_call(self.args, "GetState", context)
        mode = self.args.get_state
        if mode == "busy":
            context.set_trailing_metadata((("corvane-error-bin", busy_detail().SerializeToString()),))
            context.abort(grpc.StatusCode.FAILED_PRECONDITION, "DEVICE_BUSY: device already has a capture")
        if mode == "busy-no-trailer":
            context.abort(grpc.StatusCode.FAILED_PRECONDITION, "DEVICE_BUSY: device already has a capture")
        if mode == "bad-trailer":
            context.set_trailing_metadata((("corvane-error-bin", b"\xff\xff\xff"),))
            context.abort(grpc.StatusCode.FAILED_PRECONDITION, "DEVICE_BUSY: device already has a capture")
        if mode == "garbage-then-good":
            context.set_trailing_metadata((("corvane-error-bin", b"\xff\xff\xff"),
                                           ("corvane-error-bin", busy_detail().SerializeToString())))
            context.abort(grpc.StatusCode.FAILED_PRECONDITION, "DEVICE_BUSY: device already has a capture")
        if mode == "empty-code":
            empty = common_pb2.ErrorDetail(code="", message="ignored", target="ignored")
            context.set_trailing_metadata((("corvane-error-bin", empty.SerializeToString()),))
            context.abort(grpc.StatusCode.FAILED_PRECONDITION, "DEVICE_BUSY: device already has a capture")
        if mode == "exhausted":
            context.abort(grpc.StatusCode.RESOURCE_EXHAUSTED, "received message larger than max")
        if mode == "transport":
            context.abort(grpc.StatusCode.UNAVAILABLE, "connection reset by peer: socket closed")
        if mode == "hang":
            wait_while_active(context, self.args.lifetime)
            context.abort(grpc.StatusCode.UNAVAILABLE, "gave up")
        return snapshot(self.args.snapshot_seq)

    def WatchEvents(self, request, context):
        log_call(self.args, "WatchEvents", context,
                 since_seq=request.since_seq if request.HasField("since_seq") else None)
        mode = self.args.events
        if mode == "server-cancel":
            context.abort(grpc.StatusCode.CANCELLED, "the daemon cancelled the stream")
        if mode == "gap":
            # After a snapshot at 10: 11, 12, 13, then 15.
            for seq in (11, 12, 13, 15):
                ev = control_pb2.Event(seq=seq)
                ev.capture.capture_id = "cap_%d" % seq
                ev.capture.state = 1
                yield ev
        if mode == "count":
            for i in range(self.args.count):
                if not context.is_active():
                    return
                ev = control_pb2.Event(seq=i + 1)
                ev.capture.capture_id = "cap_%d" % (i + 1)
                ev.capture.state = 1
                yield ev
                if self.args.interval > 0:
                    time.sleep(self.args.interval)
            if self.args.then == "fail":
                context.set_trailing_metadata((("corvane-error-bin", busy_detail().SerializeToString()),))
                context.abort(grpc.StatusCode.FAILED_PRECONDITION, "DEVICE_BUSY: device already has a capture")
            if self.args.then == "end":
                return
        wait_while_active(context, self.args.lifetime)

    def WriteParams(self, request_iterator, context):
        log_call(self.args, "WriteParams", context)
        n = 0
        for _ in request_iterator:
            n += 1
        return control_pb2.WriteSummary(writes_received=n, writes_applied=n)


class Telemetry(telemetry_pb2_grpc.TelemetryServicer):
    def __init__(self, args):
        self.args = args

    def Subscribe(self, request, context):
        log_call(self.args, "TelemetrySubscribe", context)
        for i in range(self.args.telemetry_burst):
            yield telemetry_pb2.TelemetryMsg(seq=i + 1)
        wait_while_active(context, self.args.lifetime)


class Jobs(jobs_pb2_grpc.JobsServicer):
    def __init__(self, args):
        self.args = args

    def ListJobs(self, request, context):
        log_call(self.args, "ListJobs", context)
        resp = jobs_pb2.ListJobsResponse()
        for job_id in ("job_c", "job_a", "job_b"):
            resp.jobs.add(job_id=job_id, state=1)
        return resp

    def GetJob(self, request, context):
        log_call(self.args, "GetJob", context, job_id=request.job_id)
        if request.job_id not in ("job_a", "job_b", "job_c"):
            detail = common_pb2.ErrorDetail(code="JOB_NOT_FOUND", message="no job " + request.job_id,
                                            target=request.job_id)
            context.set_trailing_metadata((("corvane-error-bin", detail.SerializeToString()),))
            context.abort(grpc.StatusCode.NOT_FOUND, "JOB_NOT_FOUND: no job " + request.job_id)
        return jobs_pb2.Job(job_id=request.job_id, state=1, status_detail="running")

    def CancelJob(self, request, context):
        log_call(self.args, "CancelJob", context, job_id=request.job_id)
        return jobs_pb2.Job(job_id=request.job_id, state=4, status_detail="cancelled by a client")


class Decoders(decode_pb2_grpc.DecodersServicer):
    def __init__(self, args):
        self.args = args

    def ListDecoders(self, request, context):
        log_call(self.args, "ListDecoders", context)
        resp = decode_pb2.ListDecodersResponse(search_path=["/opt/decoders"])
        resp.decoders.add(name="aprs", aliases=["ax25", "packet"])
        resp.decoders.add(name="adsb", aliases=["mode-s", "packet"])
        return resp


class Bulk(bulk_pb2_grpc.BulkServicer):
    def __init__(self, args):
        self.args = args
        self.unsubscribed = threading.Event()

    def Subscribe(self, request, context):
        # The seconds the caller left the call; None for a call without a deadline, which grpcio
        # gives as a far future.
        remaining = context.time_remaining()
        log_call(self.args, "Subscribe", context, transport=request.transport, live=request.start.live,
                 kind=request.kind, deadline=None if remaining is None or remaining > 1e9 else remaining)
        if self.args.subscribe == "hang":
            wait_while_active(context, self.args.lifetime)
            context.abort(grpc.StatusCode.UNAVAILABLE, "gave up")
        desc = bulk_pb2.StreamDescriptor(stream_id="str_1", kind=request.kind)
        if request.HasField("fft"):
            desc.fft.CopyFrom(request.fft)
            if self.args.fft_format:
                desc.fft.bin_format = self.args.fft_format
        return desc

    def Stream(self, request, context):
        log_call(self.args, "Stream", context, stream_id=request.stream_id)
        seq = 0
        end = time.monotonic() + self.args.lifetime
        while context.is_active() and not self.unsubscribed.is_set() and time.monotonic() < end:
            if self.args.stream_frames and seq >= self.args.stream_frames:
                return
            seq += 1
            yield bulk_pb2.Frame(stream_id=request.stream_id, seq=seq, payload=b"\x00\x01")
            time.sleep(0.05)

    def Unsubscribe(self, request, context):
        log_call(self.args, "Unsubscribe", context, stream_id=request.stream_id)
        self.unsubscribed.set()
        return common_pb2.Empty()


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--socket", required=True)
    p.add_argument("--log", required=True)
    p.add_argument("--get-state", default="ok")
    p.add_argument("--events", default="silent", choices=["silent", "count", "gap", "server-cancel"])
    p.add_argument("--telemetry-burst", type=int, default=0)
    p.add_argument("--snapshot-seq", type=int, default=5)
    # The bin format the daemon answers for an FFT subscription, whatever was asked (0: as asked).
    p.add_argument("--fft-format", type=int, default=0)
    # Bulk.Stream ends by itself after this many frames (0: it runs until unsubscribed).
    p.add_argument("--stream-frames", type=int, default=0)
    # Bulk.Subscribe answers at once, or never while the caller waits (hang).
    p.add_argument("--subscribe", default="ok", choices=["ok", "hang"])
    p.add_argument("--count", type=int, default=0)
    p.add_argument("--interval", type=float, default=0)
    p.add_argument("--then", default="end", choices=["end", "fail", "silent"])
    p.add_argument("--lifetime", type=float, default=120)
    args = p.parse_args()

    def add(server):
        control_pb2_grpc.add_ControlServicer_to_server(Control(args), server)
        jobs_pb2_grpc.add_JobsServicer_to_server(Jobs(args), server)
        telemetry_pb2_grpc.add_TelemetryServicer_to_server(Telemetry(args), server)
        decode_pb2_grpc.add_DecodersServicer_to_server(Decoders(args), server)
        bulk_pb2_grpc.add_BulkServicer_to_server(Bulk(args), server)

    fakeserver.serve(args.socket, args.lifetime, add, workers=32)


if __name__ == "__main__":
    main()
