"""Decode jobs over corvaned: StartJob with a decode config finds the decoder, leases a channel of an
IQ-file radio and keeps its plug-in running, restarting it when it exits, and cancelling frees the
radio and leaves no child.

Environment: CORVANED, CORVANE_DECODERS (the staged decoder directory), PYTHONPATH with the stubs
and hostsupport.
"""
import json
import os
import stat
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import grpc

ROOT = Path(__file__).resolve().parents[5]
from corvane.v1 import common_pb2, control_pb2, decode_pb2, jobs_pb2, jobs_pb2_grpc  # noqa: E402
from hostsupport import TIMEOUT, Daemon, EventReader, Failures, identity  # noqa: E402

sys.path.insert(0, str(Path(__file__).resolve().parent))
from aprsfile import CENTER, LINES, OFFSET, make_iq  # noqa: E402

PLUGFEED = str(ROOT / "scripts" / "plugfeed.py")
FREQ = CENTER + OFFSET

failures = Failures()
check = failures.check


def fixture(dec, name, manifest, mode=0o700):
    """A decoder directory of the test's own under dec."""
    path = dec / name
    path.mkdir(parents=True, exist_ok=True)
    (path / "manifest.json").write_text(json.dumps(dict(name=name, **manifest)))
    os.chmod(path / "manifest.json", 0o600)
    os.chmod(path, mode)
    return path


def children(pid):
    """The programs the process runs as children: base names of their executables."""
    names = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            if int(fields[1]) == pid:
                names.append(os.path.basename(os.readlink("/proc/%s/exe" % entry)))
        except OSError:
            continue
    return names


def refusal(call, request, me):
    try:
        call(request, metadata=me, timeout=TIMEOUT)
    except grpc.RpcError as error:
        trailer = dict(error.trailing_metadata() or ()).get("corvane-error-bin")
        detail = common_pb2.ErrorDetail.FromString(trailer) if trailer is not None else None
        return error.code(), detail
    return None, None


def records(detail):
    """N of "decoding with aprs: N records, last ...", else 0."""
    prefix = "decoding with aprs: "
    count = detail[len(prefix):].split(" ", 1)[0] if detail.startswith(prefix) else ""
    return int(count) if count.isdigit() else 0


def job_event(job_id, match):
    return lambda e: e.HasField("job") and e.job.job_id == job_id and match(e.job)


def by_daemon(event):
    return event.caused_by.client_id == "daemon" and event.caused_by.kind == "daemon" \
        and event.caused_by.label == "corvaned"


def decode_request(decoder, device_id="", frequency_hz=0, keep=False):
    return jobs_pb2.StartJobRequest(decode=decode_pb2.DecodeConfig(decoder=decoder, device_id=device_id,
                                                                   frequency_hz=frequency_hz, keep=keep))


def wait_until(predicate, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.1)
    return predicate()


def device_state(control, me, device_id):
    for device in control.ListDevices(control_pb2.ListDevicesRequest(), metadata=me, timeout=TIMEOUT).devices:
        if device.device_id == device_id:
            return device.state
    return None


def live_aprs(host, path, dec):
    me = identity()
    control = host.control()
    jobs = jobs_pb2_grpc.JobsStub(host.channel)
    device = control.AttachFileDevice(control_pb2.AttachFileDeviceRequest(path=path, loop=True),
                                      metadata=me, timeout=TIMEOUT)
    events = EventReader(control, control_pb2.EventScope(daemon=True), me).start()
    job = jobs.StartJob(decode_request("aprs", device.device_id, FREQ), metadata=me, timeout=TIMEOUT)
    check(job.state == jobs_pb2.RUNNING and job.status_detail == "starting",
          "StartJob answers RUNNING starting (%s %r)" % (job.state, job.status_detail))
    seen = events.until(job_event(job.job_id, lambda j: j.status_detail == "decoding with aprs: no records yet"))
    check(by_daemon(seen[-1]), "the job's events are caused by the daemon")
    seen = events.until(job_event(job.job_id, lambda j: records(j.status_detail) >= len(LINES)), timeout=60)
    check(seen[-1].job.state == jobs_pb2.RUNNING, "a job with records is RUNNING")
    check(children(host.process.pid).count("corvdec-aprs") == 1,
          "the daemon runs one corvdec-aprs (%s)" % children(host.process.pid))
    listed = [j for j in jobs.ListJobs(jobs_pb2.ListJobsRequest(), metadata=me, timeout=TIMEOUT).jobs
              if j.job_id == job.job_id]
    check(len(listed) == 1 and listed[0].decode.decoder == "aprs", "ListJobs shows the job")

    cancelled = jobs.CancelJob(jobs_pb2.JobRef(job_id=job.job_id), metadata=me, timeout=TIMEOUT)
    check(cancelled.state == jobs_pb2.CANCELLED and cancelled.status_detail == "cancelled",
          "CancelJob ends it CANCELLED cancelled (%s %r)" % (cancelled.state, cancelled.status_detail))
    check(wait_until(lambda: not children(host.process.pid), 3), "no child is left (%s)" % children(host.process.pid))
    check(wait_until(lambda: device_state(control, me, device.device_id) == control_pb2.AVAILABLE, 3),
          "the radio is AVAILABLE again")
    events.cancel()
    return device.device_id


def restarts(host, device_id):
    me = identity()
    control = host.control()
    jobs = jobs_pb2_grpc.JobsStub(host.channel)
    events = EventReader(control, control_pb2.EventScope(daemon=True), me).start()
    job = jobs.StartJob(decode_request("quitter", device_id, FREQ), metadata=me, timeout=TIMEOUT)
    first = "the decoder exited (status 1); restarting in 1 s (restart 1)"
    second = "the decoder exited (status 1); restarting in 2 s (restart 2)"
    seen = events.until(job_event(job.job_id, lambda j: j.status_detail == second), timeout=30)
    details = [(e.job.state, e.job.status_detail) for e in seen if e.HasField("job") and e.job.job_id == job.job_id]
    check((jobs_pb2.DEGRADED, first) in details, "the first exit reads %r (%s)" % (first, details))
    at = details.index((jobs_pb2.DEGRADED, first))
    check((jobs_pb2.RUNNING, "decoding with quitter: no records yet") in details[at:],
          "RUNNING between the restarts")
    jobs.CancelJob(jobs_pb2.JobRef(job_id=job.job_id), metadata=me, timeout=TIMEOUT)
    events.cancel()


def stall(host, device_id):
    me = identity()
    control = host.control()
    jobs = jobs_pb2_grpc.JobsStub(host.channel)
    events = EventReader(control, control_pb2.EventScope(daemon=True), me).start()
    job = jobs.StartJob(decode_request("sleeper", device_id, FREQ), metadata=me, timeout=TIMEOUT)
    events.until(job_event(job.job_id, lambda j: j.status_detail.startswith("the decoder exited (status 143)")),
                 timeout=40)
    started = time.monotonic()
    cancelled = jobs.CancelJob(jobs_pb2.JobRef(job_id=job.job_id), metadata=me, timeout=TIMEOUT)
    check(cancelled.state == jobs_pb2.CANCELLED, "the stalled job is cancelled")
    check(wait_until(lambda: not children(host.process.pid), 3) and time.monotonic() - started < 6,
          "no child is left after the cancel (%s)" % children(host.process.pid))
    events.cancel()


def refusals(host, dec, device_id):
    me = identity()
    jobs = jobs_pb2_grpc.JobsStub(host.channel)
    cases = [
        ("nope", decode_request("nope"), grpc.StatusCode.NOT_FOUND, "DECODER_NOT_FOUND",
         "no decoder named nope is installed", "nope"),
        ("no frequency", decode_request("quitter"), grpc.StatusCode.INVALID_ARGUMENT, "INVALID_ARGUMENT",
         "quitter names no frequency of its own; say which with --freq", "quitter"),
        ("garbage", decode_request("aprs", "garbage"), grpc.StatusCode.NOT_FOUND, "DEVICE_NOT_FOUND",
         "no such device", "garbage"),
        ("provider", decode_request("keyed", frequency_hz=FREQ), None, "CREDENTIAL_MISSING",
         "no openai key is set; add one with corv ai add openai", "openai"),
        ("segmented", decode_request("chopped", frequency_hz=FREQ), grpc.StatusCode.UNIMPLEMENTED, "UNIMPLEMENTED",
         "segmented decoder input is not implemented in v0", ""),
    ]
    for name, request, status, code, message, target in cases:
        got, detail = refusal(jobs.StartJob, request, me)
        check(got is not None, "%s: refused (%s)" % (name, got))
        check(detail is not None and detail.code == code and detail.message == message and detail.target == target,
              "%s: the trailer is %s" % (name, detail))

    # A decoder copied in while the daemon runs is found by the next start.
    fixture(dec, "latecomer", dict(executable="/bin/cat", recipe=dict(frequencies_hz=[FREQ])))
    job = jobs.StartJob(decode_request("latecomer", device_id), metadata=me, timeout=TIMEOUT)
    check(job.state == jobs_pb2.RUNNING, "a decoder copied in is found")
    jobs.CancelJob(jobs_pb2.JobRef(job_id=job.job_id), metadata=me, timeout=TIMEOUT)
    got, detail = refusal(jobs.StartJob, decode_request("open", frequency_hz=FREQ), me)
    check(detail is not None and detail.code == "DECODER_NOT_FOUND", "a world-writable decoder is not found")
    check("is not private to this user (owner %d, mode 0777); skipping" % os.geteuid() in host.output(),
          "the world-writable directory is named in the log")


def kept(path, dec):
    me = identity()
    args = ("--decoders", str(dec))
    with Daemon(*args) as host:
        control = host.control()
        jobs = jobs_pb2_grpc.JobsStub(host.channel)
        device = control.AttachFileDevice(control_pb2.AttachFileDeviceRequest(path=path, loop=True),
                                          metadata=me, timeout=TIMEOUT)
        keep = jobs.StartJob(decode_request("aprs", "", FREQ, keep=True), metadata=me, timeout=TIMEOUT)
        other = jobs.StartJob(decode_request("latecomer", "", FREQ), metadata=me, timeout=TIMEOUT)
        check(keep.result_uris == ["corv://records/" + keep.job_id], "a kept job names its records")
        data = host.data
        host.stop()
        host.process = subprocess.Popen([os.environ["CORVANED"], "--socket", host.socket, "--data", data,
                                         "--no-audio", "--no-hardware", "--store", os.path.join(data, "store"),
                                         "--recordings", os.path.join(data, "recordings"), "--secrets", "file",
                                         *args], stdout=host.log, stderr=subprocess.STDOUT)
        channel = grpc.insecure_channel(host.address)
        grpc.channel_ready_future(channel).result(timeout=TIMEOUT)
        host.channel = channel
        control = host.control()
        jobs = jobs_pb2_grpc.JobsStub(channel)
        try:
            control.AttachFileDevice(control_pb2.AttachFileDeviceRequest(path=path, loop=True), metadata=me,
                                     timeout=TIMEOUT)
        except grpc.RpcError:
            pass  # the daemon remembered it

        def resumed():
            return [j for j in jobs.ListJobs(jobs_pb2.ListJobsRequest(), metadata=me, timeout=TIMEOUT).jobs
                    if j.job_id == keep.job_id]
        check(wait_until(lambda: bool(resumed()), 30), "the kept job is back after the restart")
        back = resumed()
        if back:
            job = back[0]
            check(job.created_at_ns == keep.created_at_ns and job.created_by == keep.created_by,
                  "it keeps its creation time and creator")
            check(wait_until(lambda: resumed()[0].status_detail.startswith("decoding with aprs"), 30),
                  "it runs again (%r)" % resumed()[0].status_detail)
        ids = [j.job_id for j in jobs.ListJobs(jobs_pb2.ListJobsRequest(), metadata=me, timeout=TIMEOUT).jobs]
        check(other.job_id not in ids, "a job not kept is gone after the restart")
        del device


def main():
    with tempfile.TemporaryDirectory(prefix="corv-decode-jobs-") as tmp:
        tmp = Path(tmp)
        path = make_iq(tmp)
        dec = tmp / "dec"
        dec.mkdir(mode=0o700)
        py = sys.executable
        fixture(dec, "quitter", dict(executable=py, args=[PLUGFEED, "--as-plugin", "--dump", str(tmp / "q.jsonl"),
                                                          "--exit-after-descriptor", "1"]))
        fixture(dec, "sleeper", dict(executable="/bin/sleep", args=["3600"], recipe=dict(frequencies_hz=[FREQ])))
        fixture(dec, "keyed", dict(executable="/bin/cat", credential_provider="openai"))
        fixture(dec, "chopped", dict(executable="/bin/cat", input=dict(mode="SEGMENTED")))
        fixture(dec, "open", dict(executable="/bin/cat"), mode=0o777)
        with Daemon("--decoders", str(dec)) as host:
            device_id = live_aprs(host, path, dec)
            refusals(host, dec, device_id)
            restarts(host, device_id)
            stall(host, device_id)
        kept(path, dec)
    failures.exit()


main()
