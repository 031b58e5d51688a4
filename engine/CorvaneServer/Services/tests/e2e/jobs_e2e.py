"""Jobs end to end: the service's refusals with their error trailers, the kept-jobs file as the daemon
finds it at start (read from its log), and detection subscriptions through Telemetry."""

import json
import os
import shutil
import tempfile
import threading
import time

import grpc

from corvane.v1 import common_pb2, decode_pb2, jobs_pb2, jobs_pb2_grpc, telemetry_pb2, telemetry_pb2_grpc
from hostsupport import TIMEOUT, Daemon, Failures, error_detail, identity, start_fake_rtltcp

failures = Failures()
check = failures.check
GOOD_ID = "job_01JF0000000000000000000001"
UNKNOWN_ID = "job_01JF00000000000000000000ZZ"
CREATED_BY = {"client_id": "cli_01JF0000000000000000000000", "kind": "cli", "label": "corv"}


def refusal(call, request, me):
    """(status, message, ErrorDetail) of a call that must fail."""
    try:
        call(request, metadata=me, timeout=TIMEOUT)
    except grpc.RpcError as error:
        return error.code(), error.details(), error_detail(error)
    return None, None, None


def expect_refusal(name, call, request, me, status, code, message, target):
    got_status, got_message, detail = refusal(call, request, me)
    check(got_status == status, "%s: status %s, got %s" % (name, status, got_status))
    check(got_message == "%s: %s" % (code, message), "%s: message %r" % (name, got_message))
    check(detail is not None and detail.code == code and detail.message == message and detail.target == target,
          "%s: the trailer is %s" % (name, detail))


def refusals():
    with Daemon() as host:
        me = identity(label="jobs-e2e")
        jobs = jobs_pb2_grpc.JobsStub(host.channel)
        expect_refusal("no config", jobs.StartJob, jobs_pb2.StartJobRequest(), me,
                       grpc.StatusCode.INVALID_ARGUMENT, "INVALID_ARGUMENT",
                       "StartJob needs a config: scan, monitor, decode and record are the ones in v0", "")
        kinds = {
            "watch": jobs_pb2.StartJobRequest(watch=jobs_pb2.WatchConfig()),
        }
        for kind, request in kinds.items():
            expect_refusal(kind, jobs.StartJob, request, me, grpc.StatusCode.UNIMPLEMENTED, "UNIMPLEMENTED",
                           "Jobs.StartJob(%s) is not implemented in v0" % kind, "")
        expect_refusal("decode of no decoder", jobs.StartJob,
                       jobs_pb2.StartJobRequest(decode=decode_pb2.DecodeConfig(decoder="nope")), me,
                       grpc.StatusCode.NOT_FOUND, "DECODER_NOT_FOUND", "no decoder named nope is installed", "nope")
        scan_range = common_pb2.FrequencyRange(min_hz=145000000, max_hz=145000000)
        invalid = {
            "scan without a range": (jobs_pb2.StartJobRequest(scan=jobs_pb2.ScanConfig()),
                                     "a scan needs a frequency range with max above min"),
            "recurring scan": (jobs_pb2.StartJobRequest(scan=jobs_pb2.ScanConfig(range=scan_range, recurring="daily")),
                               "a recurring scan needs a job store that survives a restart, which does not exist "
                               "yet; use once"),
            "monitor without a range": (jobs_pb2.StartJobRequest(monitor=jobs_pb2.MonitorConfig()),
                                        "a monitor needs a frequency range with max above min"),
            "record of nothing": (jobs_pb2.StartJobRequest(record=jobs_pb2.RecordConfig()),
                                  "a recording needs a frequency, a preset or a channel to record"),
        }
        for name, (request, message) in invalid.items():
            expect_refusal(name, jobs.StartJob, request, me, grpc.StatusCode.INVALID_ARGUMENT, "INVALID_ARGUMENT",
                           message, "")
        for job_id in ("job_x", "job_" + "!" * 26, UNKNOWN_ID, ""):
            for name, call in (("GetJob", jobs.GetJob), ("CancelJob", jobs.CancelJob)):
                expect_refusal("%s %r" % (name, job_id), call, jobs_pb2.JobRef(job_id=job_id), me,
                               grpc.StatusCode.NOT_FOUND, "JOB_NOT_FOUND", "no such job", job_id)
        for scan_id in ("scan_x", "scan_01JF0000000000000000000001"):
            expect_refusal("GetScan %r" % scan_id, jobs.GetScan, jobs_pb2.ScanRef(scan_id=scan_id), me,
                           grpc.StatusCode.NOT_FOUND, "SCAN_NOT_FOUND", "no such scan", scan_id)
        expect_refusal("GetTranscript", jobs.GetTranscript, jobs_pb2.TranscriptRequest(job_id=GOOD_ID), me,
                       grpc.StatusCode.UNIMPLEMENTED, "UNIMPLEMENTED",
                       "Jobs.GetTranscript is not implemented in v0", "")
        for states in ([], [jobs_pb2.RUNNING], [jobs_pb2.CANCELLED, jobs_pb2.CANCELLED]):
            listed = jobs.ListJobs(jobs_pb2.ListJobsRequest(states=states), metadata=me, timeout=TIMEOUT)
            check(len(listed.jobs) == 0, "ListJobs %s lists nothing: %s" % (states, listed))
        detections(host, me)


def detections(host, me):
    """A subscription asking for detections stays open and quiet; no job publishes any yet."""
    telemetry = telemetry_pb2_grpc.TelemetryStub(host.channel)
    call = telemetry.Subscribe(telemetry_pb2.TelemetrySubscription(daemon=True, types=[telemetry_pb2.DETECTION]), metadata=me)
    got = []

    def read():
        try:
            for message in call:
                if message.WhichOneof("body") == "detection":
                    got.append(message)
        except grpc.RpcError:
            pass

    reader = threading.Thread(target=read, daemon=True)
    reader.start()
    time.sleep(1.0)
    check(reader.is_alive(), "the detection subscription stays open")
    check(not got, "no detection arrives without a scan: %s" % got)
    call.cancel()
    reader.join(timeout=TIMEOUT)


def kept_job(job_id=GOOD_ID, config='{"decoder":"nope","keep":true}', created_by=None):
    job = {"job_id": job_id, "created_at_ns": 1765000000000000000, "config": config,
           "created_by": dict(CREATED_BY) if created_by is None else created_by}
    return job


def with_kept_file(name, document, mode=0o600, radio=True, expect=(), absent=(), wait_for=None):
    """Starts a daemon over a crafted kept-jobs.json and checks what its log says."""
    def prepare(daemon):
        store = os.path.join(daemon.data, "store")
        os.makedirs(store, mode=0o700)
        if document is not None:
            path = os.path.join(store, "kept-jobs.json")
            with open(path, "w") as out:
                out.write(document if isinstance(document, str) else json.dumps(document))
            os.chmod(path, mode)

    fake = None
    args = ["--log-level", "debug"]
    workdir = tempfile.mkdtemp(prefix="corvane-e2e-radio-")  # this case's own, for its radio's IQ
    if radio:
        fake, port = start_fake_rtltcp(workdir)
        args += ["--rtltcp", "127.0.0.1:%d" % port]
    try:
        # The daemon's own waits run from its launch, which a loaded machine takes seconds to finish.
        launched = time.monotonic()
        with Daemon(*args, prepare=prepare) as host:
            path = os.path.join(host.data, "store", "kept-jobs.json")
            started = time.monotonic()
            texts = [text.replace("<path>", path) for text in expect]
            deadline = started + (wait_for if wait_for is not None else 5)
            while time.monotonic() < deadline and not all(text in host.output() for text in texts):
                time.sleep(0.1)
            waited = time.monotonic() - launched
            log = host.output()
            for text in texts:
                check(text in log, "%s: the log says %r:\n%s" % (name, text, log))
            for text in absent:
                check(text.replace("<path>", path) not in log, "%s: the log does not say %r" % (name, text))
            return waited
    finally:
        if fake is not None:
            fake.kill()
            fake.wait()
        shutil.rmtree(workdir, ignore_errors=True)


def kept_files():
    with_kept_file("no file", None, absent=["kept", "resuming"])
    with_kept_file("no created_by", {"jobs": [kept_job(), {"job_id": GOOD_ID, "created_at_ns": 1, "config": "{}"}]},
                   expect=['<path> does not parse (job 2 has no "created_by"); no kept jobs resumed'],
                   absent=["resuming"])
    with_kept_file("unknown config member",
                   {"jobs": [kept_job("job_01JF0000000000000000000002", '{"frobnicate":1}'), kept_job()]},
                   expect=["resuming 2 kept decode job(s) from <path>",
                           "kept job job_01JF0000000000000000000002: its config does not parse; dropped",
                           "kept job %s could not be resumed: DECODER_NOT_FOUND: no decoder named nope is "
                           "installed (nope)" % GOOD_ID])
    with_kept_file("not a job id", {"jobs": [kept_job("job_x")]}, expect=["kept job job_x: not a job id; dropped"])
    with_kept_file("mode 0666", {"jobs": [kept_job()]}, mode=0o666,
                   expect=["<path> is not private to this user (owner %d, mode 0666); no kept jobs resumed"
                           % os.getuid()],
                   absent=["resuming", "could not be resumed"])
    with_kept_file("empty list", {"jobs": []}, absent=["kept", "resuming"])
    # Without a radio the resume waits about 20 s for one, then tries anyway.
    waited = with_kept_file("no radio", {"jobs": [kept_job()]}, radio=False, wait_for=40,
                            expect=["kept job %s could not be resumed" % GOOD_ID])
    check(18 <= waited <= 30, "without a radio the resume comes about 20 s after the start: %.1f s" % waited)


def main():
    refusals()
    kept_files()
    failures.exit()


if __name__ == "__main__":
    main()
