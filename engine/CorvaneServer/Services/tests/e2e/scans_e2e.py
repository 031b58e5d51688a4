"""Scans end to end over fake-rtltcp's band mode: a sweep of 144 to 148 MHz that finds the server's
three carriers and stores them with a noise floor that numpy finds in the server's own samples, live
detections through Telemetry, the scan as a resource, a scan that meets an app's capture (refused
without take-over, DEVICE_SWEEPING to the app while it sweeps, everything put back afterwards), the
trim of failed scans without a radio, the refusals at the start, and monitors on file radios."""

import os
import re
import subprocess
import sys
import tempfile
import threading
import time

import grpc
import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..", "..",
                                "scripts", "lib"))
import modulator  # noqa: E402
from corvane.v1 import (common_pb2, control_pb2, control_pb2_grpc, jobs_pb2, jobs_pb2_grpc,  # noqa: E402
                        telemetry_pb2, telemetry_pb2_grpc)
from hostsupport import TIMEOUT, Daemon, EventReader, Failures, identity  # noqa: E402

failures = Failures()
check = failures.check
CARRIERS = [144_390_000, 145_500_000, 146_520_000]
# Noise that crosses the threshold (about 4 dB at 16 looks) does so by a little; the carriers by far more.
NOISE_HIT_SNR_DB = 7.0
BAND = common_pb2.FrequencyRange(min_hz=144_000_000, max_hz=148_000_000)


def start_band(tee):
    """fake-rtltcp making the three carriers at whatever centre and rate the daemon sets, copying what
    it sends into `tee`. The noise stands about one step of the 8-bit samples high: below that the
    carriers' quantisation leaves spurs that are real signals to a detector."""
    carriers = ",".join("%d:-30" % hz for hz in CARRIERS)
    fake = subprocess.Popen([os.environ["CORVANE_FAKE_RTLTCP"], "--carriers", carriers, "--noise", "-40",
                             "--settle-ms", "20", "--tee", tee], stdout=subprocess.PIPE, text=True)
    return fake, int(fake.stdout.readline())


def numpy_floor_dbfs(tee, bins=1024):
    """The noise floor of the server's samples as the daemon's spectrum measures it: cu8 read as
    (x - 127.5) / 127.5, a Hann window, power scaled so a full-scale tone reads 0 dBFS, the mean
    over every row, then the median over the bins (the carriers fill a handful of them)."""
    raw = np.fromfile(tee, dtype=np.uint8, count=8 << 20)
    raw = raw[:raw.size - raw.size % (2 * bins)].astype(np.float64)
    iq = ((raw[0::2] - 127.5) + 1j * (raw[1::2] - 127.5)) / 127.5
    rows = iq.reshape(-1, bins)
    window = np.hanning(bins + 1)[:bins]
    power = np.abs(np.fft.fft(rows * window, axis=1)) ** 2 / window.sum() ** 2
    return 10 * np.log10(np.median(power.mean(axis=0)))


def radio(control, me):
    deadline = time.monotonic() + TIMEOUT
    while time.monotonic() < deadline:
        state = control.GetState(control_pb2.GetStateRequest(), metadata=me, timeout=TIMEOUT)
        for device in state.devices:
            if device.driver == "rtltcp":
                return device
        time.sleep(0.1)
    raise RuntimeError("the rtl_tcp radio was never listed")


def follow(jobs, me, job_id, timeout=120):
    """The job once it ended, and every status detail seen on the way."""
    details = []
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        job = jobs.GetJob(jobs_pb2.JobRef(job_id=job_id), metadata=me, timeout=TIMEOUT)
        if not details or details[-1] != job.status_detail:
            details.append(job.status_detail)
        if job.state not in (jobs_pb2.RUNNING, jobs_pb2.DEGRADED):
            return job, details
        time.sleep(0.02)
    raise RuntimeError("job %s did not end: %s" % (job_id, details))


def detections_of(host, me):
    """Collects the detections Telemetry sends from now on; returns (list, stop)."""
    telemetry = telemetry_pb2_grpc.TelemetryStub(host.channel)
    call = telemetry.Subscribe(telemetry_pb2.TelemetrySubscription(daemon=True, types=[telemetry_pb2.DETECTION]),
                               metadata=me)
    got = []

    def read():
        try:
            for message in call:
                if message.WhichOneof("body") == "detection":
                    got.append(message.detection)
        except grpc.RpcError:
            pass

    reader = threading.Thread(target=read, daemon=True)
    reader.start()
    time.sleep(0.3)

    def stop():
        call.cancel()
        reader.join(timeout=TIMEOUT)

    return got, stop


def sweep(host, me, tee):
    control = host.control()
    jobs = jobs_pb2_grpc.JobsStub(host.channel)
    resources = jobs_pb2_grpc.ResourcesStub(host.channel)
    radio(control, me)
    live, stop = detections_of(host, me)

    started = jobs.StartJob(jobs_pb2.StartJobRequest(scan=jobs_pb2.ScanConfig(range=BAND)), metadata=me,
                            timeout=TIMEOUT)
    check(started.state == jobs_pb2.RUNNING and started.status_detail == "starting",
          "StartJob answers RUNNING starting: %s" % started)
    check(len(started.result_uris) == 1 and started.result_uris[0].startswith("corv://scans/scan_"),
          "one scan URI: %s" % list(started.result_uris))
    job, details = follow(jobs, me, started.job_id)
    stop()
    sweeping = [d for d in details if d.startswith("sweeping ")]
    check(bool(sweeping), "the detail said how many steps: %s" % details)
    steps = int(sweeping[0].split()[1]) if sweeping else 0
    check(any(d.startswith("step ") and d.endswith(" found") for d in details), "steps were reported: %s" % details)
    check(job.state == jobs_pb2.COMPLETED and re.fullmatch(r"\d+ found in %d steps" % steps, job.status_detail),
          "the scan completed: %s %s" % (jobs_pb2.JobState.Name(job.state), job.status_detail))

    scan_id = started.result_uris[0][len("corv://scans/"):]
    scan = jobs.GetScan(jobs_pb2.ScanRef(scan_id=scan_id), metadata=me, timeout=TIMEOUT)
    check(scan.config.step_hz == 1_280_000 and scan.resolution_hz == 3125,
          "3.2 MS/s gives a step of 1,280,000 Hz and bins of 3125 Hz: %d %d" % (scan.config.step_hz,
                                                                              scan.resolution_hz))
    # The detector's threshold allows about a tenth of a false hit a sweep: noise that just crosses
    # it. Each carrier is found once; anything else must be such a hit, weak and rare, never a ghost
    # of a carrier.
    found = {hz: [d for d in scan.detections if abs(d.center_hz - hz) <= scan.resolution_hz] for hz in CARRIERS}
    check(all(len(near) == 1 for near in found.values()),
          "each carrier found once: %s" % {hz: [d.center_hz for d in near] for hz, near in found.items()})
    noise = [d for d in scan.detections if not any(abs(d.center_hz - hz) <= scan.resolution_hz for hz in CARRIERS)]
    check(len(noise) <= 2 and all(d.snr_db < NOISE_HIT_SNR_DB for d in noise),
          "any other detection is noise just over the threshold: %s" %
          [(d.center_hz, round(d.snr_db, 1)) for d in noise])
    if noise:
        print("noise over the threshold: %s" % [(d.center_hz, round(d.snr_db, 1)) for d in noise], file=sys.stderr)
    carriers = [d for near in found.values() for d in near]
    check(all(d.snr_db >= NOISE_HIT_SNR_DB for d in carriers), "the carriers stand clear of the noise: %s" %
          [(d.center_hz, round(d.snr_db, 1)) for d in carriers])
    for detection in scan.detections:
        check(detection.detection_id == "det_%d" % detection.center_hz, "the id names the centre: %s" %
              detection.detection_id)
    check(job.status_detail.startswith("%d found" % len(scan.detections)),
          "the job counts what the scan stored: %s %d" % (job.status_detail, len(scan.detections)))
    check(len(scan.noise_floor) >= 1 and scan.completed_at_ns > 0, "floors and an end time stored")
    expected = numpy_floor_dbfs(tee)
    for segment in scan.noise_floor:
        check(abs(segment.floor_dbfs - expected) <= 2.0,
              "the floor of %d-%d Hz, %.2f dBFS, lies within 2 dB of numpy's %.2f dBFS" %
              (segment.range.min_hz, segment.range.max_hz, segment.floor_dbfs, expected))
    check(bool(live), "Telemetry sent detections while the scan ran")
    resource = resources.GetResource(jobs_pb2.ResourceRef(uri=started.result_uris[0]), metadata=me, timeout=TIMEOUT)
    check(resource.uri == started.result_uris[0], "GetResource answers the scan: %s" % resource)
    state = control.GetState(control_pb2.GetStateRequest(), metadata=me, timeout=TIMEOUT)
    check(len(state.captures) == 0, "the scan's own capture is gone: %s" % list(state.captures))


def sweeping_refusals(host):
    control = host.control()
    jobs = jobs_pb2_grpc.JobsStub(host.channel)
    app = identity(kind="app", label="Corvane")
    me = identity(label="scans-e2e")
    device = radio(control, app)
    capture = control.CreateCapture(control_pb2.CreateCaptureRequest(device_id=device.device_id,
                                                                     center_hz=145_000_000, sample_rate=2_400_000),
                                    metadata=app, timeout=TIMEOUT)
    control.CreateChannel(control_pb2.CreateChannelRequest(capture_id=capture.capture_id, offset_hz=500_000),
                          metadata=app, timeout=TIMEOUT)
    fixed = control_pb2.ParamWrite(tag=1, target_id=capture.capture_id,
                                   gain=common_pb2.GainWrite(element="TUNER", db=20.7))
    control.WriteParams(iter([fixed]), metadata=app, timeout=TIMEOUT)
    before = [c for c in control.GetState(control_pb2.GetStateRequest(), metadata=app, timeout=TIMEOUT).captures
              if c.capture_id == capture.capture_id][0]

    refused = jobs.StartJob(jobs_pb2.StartJobRequest(scan=jobs_pb2.ScanConfig(range=BAND)), metadata=me,
                            timeout=TIMEOUT)
    job, _ = follow(jobs, me, refused.job_id)
    check(job.state == jobs_pb2.FAILED and job.error.code == "DEVICE_BUSY" and
          job.status_detail == "the app is listening on 145.500 MHz",
          "without take-over the scan is refused: %s %s" % (job.error.code, job.status_detail))

    config = jobs_pb2.ScanConfig(range=BAND, take_over=True, dwell_ms=500,
                                 gain=common_pb2.GainWrite(element="TUNER", auto=True))
    started = jobs.StartJob(jobs_pb2.StartJobRequest(scan=config), metadata=me, timeout=TIMEOUT)
    deadline = time.monotonic() + TIMEOUT
    while time.monotonic() < deadline:
        detail = jobs.GetJob(jobs_pb2.JobRef(job_id=started.job_id), metadata=me, timeout=TIMEOUT).status_detail
        if detail.startswith("step ") or detail.startswith("sweeping "):
            break
        time.sleep(0.02)
    events = EventReader(control, control_pb2.EventScope(), app).start()
    summary = control.WriteParams(iter([control_pb2.ParamWrite(tag=7, target_id=capture.capture_id,
                                                                center_hz=146_000_000)]),
                                  metadata=app, timeout=TIMEOUT)
    check(summary.writes_applied == 0, "a write to the swept capture is not applied: %s" % summary)
    rejected = None
    try:
        seen = events.until(lambda e: e.WhichOneof("body") == "write_rejected" and e.write_rejected.tag == 7)
        rejected = seen[-1].write_rejected
    except AssertionError as error:
        check(False, "a write_rejected event arrives: %s" % error)
    events.cancel()
    check(rejected is not None and rejected.error.code == "DEVICE_SWEEPING",
          "the write is rejected DEVICE_SWEEPING: %s" % rejected)
    try:
        control.CreateChannel(control_pb2.CreateChannelRequest(capture_id=capture.capture_id), metadata=app,
                              timeout=TIMEOUT)
        check(False, "CreateChannel on a swept capture fails")
    except grpc.RpcError as error:
        check(error.details() == "DEVICE_SWEEPING: a scan is sweeping this radio; it is free again when the scan "
                                 "ends", "CreateChannel says the radio is sweeping: %s" % error.details())
    job, _ = follow(jobs, me, started.job_id)
    check(job.state == jobs_pb2.COMPLETED, "the taking-over scan completes: %s" % job.status_detail)
    after = [c for c in control.GetState(control_pb2.GetStateRequest(), metadata=app, timeout=TIMEOUT).captures
             if c.capture_id == capture.capture_id][0]
    check(after.center_hz == 145_000_000, "the capture is back at 145.0 MHz: %d" % after.center_hz)
    check(list(after.gains) == list(before.gains), "the app's gain is back: %s, was %s" % (after.gains,
                                                                                        before.gains))


def without_radio():
    with Daemon() as host:
        me = identity(label="scans-e2e")
        jobs = jobs_pb2_grpc.JobsStub(host.channel)
        for _ in range(20):
            started = jobs.StartJob(jobs_pb2.StartJobRequest(scan=jobs_pb2.ScanConfig(range=BAND)), metadata=me,
                                    timeout=TIMEOUT)
            job, _ = follow(jobs, me, started.job_id)
            check(job.state == jobs_pb2.FAILED and job.error.code == "NO_DEVICE" and
                  job.status_detail == "no radio here can tune 144.000 MHz to 148.000 MHz",
                  "without a radio: %s %s" % (job.error.code, job.status_detail))
        listed = jobs.ListJobs(jobs_pb2.ListJobsRequest(), metadata=me, timeout=TIMEOUT).jobs
        failed = jobs.ListJobs(jobs_pb2.ListJobsRequest(states=[jobs_pb2.FAILED, jobs_pb2.FAILED]), metadata=me,
                               timeout=TIMEOUT).jobs
        check(len(listed) == 17, "17 jobs are kept, got %d" % len(listed))
        check([j.created_at_ns for j in listed] == sorted(j.created_at_ns for j in listed), "oldest first")
        check([j.job_id for j in failed] == [j.job_id for j in listed], "FAILED twice lists the same jobs")

        refusals(jobs, me)
        after = jobs.ListJobs(jobs_pb2.ListJobsRequest(), metadata=me, timeout=TIMEOUT).jobs
        check(len(after) == 17, "a refused start leaves no job")


def refusals(jobs, me):
    """What StartJob refuses before a job exists, each with its own words."""
    band = common_pb2.FrequencyRange
    cases = [
        # The schedule is judged before the range, so a bad range does not hide it.
        (jobs_pb2.StartJobRequest(scan=jobs_pb2.ScanConfig(range=band(min_hz=148_000_000, max_hz=144_000_000),
                                                           recurring="every day")),
         "a recurring scan needs a job store that survives a restart, which does not exist yet; use once"),
        (jobs_pb2.StartJobRequest(scan=jobs_pb2.ScanConfig(range=band(min_hz=145_000_000, max_hz=145_000_000))),
         "a scan needs a frequency range with max above min"),
        (jobs_pb2.StartJobRequest(scan=jobs_pb2.ScanConfig(range=band(min_hz=1, max_hz=2_000_000_000_000))),
         "a frequency above 1000 GHz is beyond every radio here"),
        (jobs_pb2.StartJobRequest(monitor=jobs_pb2.MonitorConfig(range=BAND, duration_ms=-1)),
         "a monitor's duration cannot be negative; 0 watches until cancelled"),
    ]
    for request, words in cases:
        try:
            jobs.StartJob(request, metadata=me, timeout=TIMEOUT)
            check(False, "StartJob refuses %s" % request)
        except grpc.RpcError as error:
            check(error.code() == grpc.StatusCode.INVALID_ARGUMENT and error.details().endswith(words),
                  "INVALID_ARGUMENT %r: %s %s" % (words, error.code(), error.details()))


def monitors():
    """Monitors on file radios: a carrier 300 kHz above the centre seen again and again, a file of
    noise alone, and a band too wide for one capture."""
    centre, rate = 145_000_000, 2_400_000
    band = common_pb2.FrequencyRange(min_hz=centre + 240_000, max_hz=centre + 390_000)
    with Daemon() as host:
        control = host.control()
        jobs = jobs_pb2_grpc.JobsStub(host.channel)
        me = identity(label="scans-e2e")
        noise = modulator.noise(rate, power_db=-50, seed=7)
        files = {
            "carrier": noise + modulator.tone(rate, 300_000, samples=rate, amplitude=0.1),
            "quiet": noise,
        }
        devices = {}
        for name, iq in files.items():
            path, _ = modulator.write_cf32(os.path.join(host.dir, name), iq, rate, centre)
            devices[name] = control.AttachFileDevice(control_pb2.AttachFileDeviceRequest(path=str(path), loop=True),
                                                     metadata=me, timeout=TIMEOUT).device_id

        live, stop = detections_of(host, me)
        started = jobs.StartJob(jobs_pb2.StartJobRequest(monitor=jobs_pb2.MonitorConfig(
            range=band, duration_ms=3000, device_id=devices["carrier"])), metadata=me, timeout=TIMEOUT)
        job, details = follow(jobs, me, started.job_id)
        stop()
        check(any(d == "watching 145.240 MHz-145.390 MHz" for d in details), "the detail says what it watches: %s" %
              details)
        check(job.state == jobs_pb2.COMPLETED and job.status_detail == "watched 3 s, 1 carrier",
              "the monitor saw one carrier: %s %s" % (jobs_pb2.JobState.Name(job.state), job.status_detail))
        near = [d for d in live if abs(d.center_hz - (centre + 300_000)) <= 5_000]
        check(len(near) >= 2, "Telemetry sent the carrier more than once: %d of %d" % (len(near), len(live)))
        if len(near) >= 2:
            check(near[-1].looks > near[0].looks and near[-1].looks_possible > near[0].looks_possible,
                  "looks and looks possible grow: %d/%d then %d/%d" % (near[0].looks, near[0].looks_possible,
                                                                      near[-1].looks, near[-1].looks_possible))
            check(all(d.looks <= d.looks_possible for d in near), "never more looks than were possible")

        quiet = jobs.StartJob(jobs_pb2.StartJobRequest(monitor=jobs_pb2.MonitorConfig(
            range=band, duration_ms=3000, device_id=devices["quiet"])), metadata=me, timeout=TIMEOUT)
        job, _ = follow(jobs, me, quiet.job_id)
        check(job.state == jobs_pb2.COMPLETED and job.status_detail == "watched 3 s, 0 carriers",
              "noise alone gives no carrier: %s %s" % (jobs_pb2.JobState.Name(job.state), job.status_detail))

        wide = jobs.StartJob(jobs_pb2.StartJobRequest(monitor=jobs_pb2.MonitorConfig(
            range=common_pb2.FrequencyRange(min_hz=centre + 240_000, max_hz=centre + 1_240_000), duration_ms=3000,
            device_id=devices["carrier"])), metadata=me, timeout=TIMEOUT)
        job, _ = follow(jobs, me, wide.job_id)
        check(job.state == jobs_pb2.FAILED and job.error.code == "INVALID_ARGUMENT" and
              job.status_detail == "band 1.000 MHz wide is too wide to watch in one capture; use corv scan, which "
                                   "sweeps", "a 1 MHz band fails: %s %s" % (job.error.code, job.status_detail))

        named = jobs.StartJob(jobs_pb2.StartJobRequest(scan=jobs_pb2.ScanConfig(range=BAND, device_id="radio1")),
                              metadata=me, timeout=TIMEOUT)
        job, _ = follow(jobs, me, named.job_id)
        check(job.state == jobs_pb2.FAILED and job.error.code == "DEVICE_NOT_FOUND" and
              job.status_detail == "no device with id radio1",
              "an unknown device fails the job, not the start: %s %s" % (job.error.code, job.status_detail))
        state = control.GetState(control_pb2.GetStateRequest(), metadata=me, timeout=TIMEOUT)
        check(len(state.captures) == 0, "the monitors' captures are gone: %s" % list(state.captures))


def main():
    work = tempfile.mkdtemp(prefix="corvane-scans-", dir="/tmp")
    tee = os.path.join(work, "sent.cu8")
    fake, port = start_band(tee)
    try:
        with Daemon("--rtltcp", "127.0.0.1:%d" % port) as host:
            sweep(host, identity(label="scans-e2e"), tee)
            sweeping_refusals(host)
    finally:
        fake.kill()
        fake.wait()
        if os.path.exists(tee):
            os.unlink(tee)
        os.rmdir(work)
    without_radio()
    monitors()
    failures.exit()


if __name__ == "__main__":
    main()
