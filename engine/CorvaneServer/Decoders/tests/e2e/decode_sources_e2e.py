"""Decode jobs over corvaned that read something other than a channel's audio: a finished recording
(source_uri corv://recordings/<id>) and a capture's raw IQ.

Stored: a record job keeps a minute of an APRS file radio; an aprs job over it completes with at
least as many records as atest finds in the part WAVs, keeps them with the recording's anchors, and
resumes without repeats after its plug-in is killed. A part, an IQ recording, a recording still
being written, an unknown one, an IQ decoder and a demodulator-output decoder are refused.

IQ: an iqstat job on a 2.048 MS/s file radio writes a power record each 1,024,000 samples that
matches numpy, comes back after a kill -9, gap-marks the first frame a new plug-in gets, and frees
the radio and leaves no child when cancelled.

Environment: CORVANED, CORVANE_DECODERS (the staged decoder directory), PYTHONPATH with the stubs
and hostsupport.
"""
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import grpc
import numpy as np

ROOT = Path(__file__).resolve().parents[5]
sys.path.insert(0, str(ROOT / "scripts" / "lib"))
from corvane.v1 import common_pb2, control_pb2, decode_pb2, decode_pb2_grpc, jobs_pb2, jobs_pb2_grpc  # noqa: E402
import framing  # noqa: E402
from hostsupport import TIMEOUT, Daemon, Failures, RecordStream, identity, refusal, wait_until  # noqa: E402

SIGGEN = [sys.executable, str(ROOT / "scripts" / "siggen")]
PLUGFEED = str(ROOT / "scripts" / "plugfeed.py")
DECODERS = os.environ["CORVANE_DECODERS"]

APRS_CENTER = 144_300_000
APRS_OFFSET = 90_000
APRS_RATE = 240_000
RECORD_SECONDS = 60

IQ_RATE = 2_048_000
IQ_CENTER = 100_000_000

failures = Failures()
check = failures.check


def children(pid, name=None):
    """Pids of the process's children (running `name` when given)."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            if int(fields[1]) != pid:
                continue
            exe = os.path.basename(os.readlink("/proc/%s/exe" % entry))
            cmdline = open("/proc/%s/cmdline" % entry, "rb").read().decode("utf-8", "replace")
        except OSError:
            continue
        if name is None or exe == name or name in cmdline:
            found.append(int(entry))
    return found


def frames_of(path):
    """The size-delimited messages of a records file, as bytes."""
    out = []
    with open(path, "rb") as stream:
        while (body := framing.read_body(stream)) is not None:
            out.append(body)
    return out


def atest_packets(wav):
    out = subprocess.run(["atest", str(wav)], capture_output=True, timeout=300).stdout.decode("latin-1")
    found = re.search(r"(\d+) packets? decoded", out)
    return int(found.group(1)) if found else 0


class Host:
    def __init__(self, daemon):
        self.daemon = daemon
        self.control = daemon.control()
        self.jobs = jobs_pb2_grpc.JobsStub(daemon.channel)
        self.decoders = decode_pb2_grpc.DecodersStub(daemon.channel)
        self.me = identity(label="sources-e2e")
        self.recordings = Path(daemon.data) / "recordings"
        self.records = Path(daemon.data) / "store" / "records"

    def attach(self, path, loop=True):
        return self.control.AttachFileDevice(control_pb2.AttachFileDeviceRequest(path=str(path), loop=loop),
                                             metadata=self.me, timeout=TIMEOUT)

    def start(self, **fields):
        return self.jobs.StartJob(jobs_pb2.StartJobRequest(**fields), metadata=self.me, timeout=TIMEOUT)

    def decode(self, decoder, **fields):
        return self.start(decode=decode_pb2.DecodeConfig(decoder=decoder, **fields))

    def job(self, job_id):
        return self.jobs.GetJob(jobs_pb2.JobRef(job_id=job_id), metadata=self.me, timeout=TIMEOUT)

    def follow(self, job_id, timeout=300, until=None):
        """The job once it ended (or once until(job, details so far) holds), and every detail seen on
        the way."""
        details = []
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            job = self.job(job_id)
            if not details or details[-1] != job.status_detail:
                details.append(job.status_detail)
            if (until and until(job, details)) or job.state not in (jobs_pb2.RUNNING, jobs_pb2.DEGRADED):
                return job, details
            time.sleep(0.02)
        raise RuntimeError("job %s did not end: %s" % (job_id, details))

    def cancel(self, job_id):
        return self.jobs.CancelJob(jobs_pb2.JobRef(job_id=job_id), metadata=self.me, timeout=TIMEOUT)

    def device_state(self, device_id):
        for device in self.control.ListDevices(control_pb2.ListDevicesRequest(), metadata=self.me,
                                               timeout=TIMEOUT).devices:
            if device.device_id == device_id:
                return device.state
        return None


def slow_decoder(dec, name, real, manifest):
    """A decoder directory running `real` behind a pipe that takes its input 16 KiB at a time, so a
    kill can land while it decodes."""
    path = dec / name
    path.mkdir(parents=True, exist_ok=True)
    script = path / "run.sh"
    script.write_text("#!/bin/sh\nexec %s -c '%s' %s \"$@\"\n" % (
        sys.executable,
        "import subprocess, sys, time\n"
        "p = subprocess.Popen(sys.argv[1:], stdin=subprocess.PIPE)\n"
        "while True:\n"
        "    b = sys.stdin.buffer.read1(16384)\n"
        "    if not b:\n"
        "        break\n"
        "    p.stdin.write(b)\n"
        "    p.stdin.flush()\n"
        "    time.sleep(0.01)\n"
        "p.stdin.close()\n"
        "sys.exit(p.wait())\n", real))
    os.chmod(script, 0o700)
    manifest = dict(manifest, name=name, executable="run.sh")
    (path / "manifest.json").write_text(json.dumps(manifest))
    os.chmod(path / "manifest.json", 0o600)
    os.chmod(path, 0o700)


def dump_decoder(dec, name, dumps):
    """An IQ decoder that dumps what it is fed, one file per run."""
    path = dec / name
    path.mkdir(parents=True, exist_ok=True)
    script = path / "run.sh"
    script.write_text("#!/bin/sh\nn=$(ls '%s' | wc -l)\nexec %s %s --as-plugin --dump '%s'/run$n.jsonl\n" % (
        dumps, sys.executable, PLUGFEED, dumps))
    os.chmod(script, 0o700)
    (path / "manifest.json").write_text(json.dumps({"name": name, "executable": "run.sh",
                                                    "input": {"signal": "SIGNAL_IQ"},
                                                    "recipe": {"frequencies_hz": [IQ_CENTER]}}))
    os.chmod(path / "manifest.json", 0o600)
    os.chmod(path, 0o700)


def aprs_radio(tmp):
    """A file radio of distinct APRS packets, a little over a minute, so that no raw repeats."""
    lines = ["N0CALL-%d>APRS,WIDE1-1:>corvane stored decode %03d" % (i % 16, i) for i in range(72)]
    wav = tmp / "aprs.wav"
    subprocess.run([*SIGGEN, "aprs", "--out", str(wav), *lines], check=True)
    stem = tmp / "aprs"
    subprocess.run([*SIGGEN, "iq", "--in", str(wav), "--out", str(stem), "--rate", str(APRS_RATE), "--center-hz",
                    str(APRS_CENTER), "--offset", str(APRS_OFFSET)], check=True)
    return str(stem) + ".cf32"


def stored(host, tmp):
    device = host.attach(aprs_radio(tmp), loop=False)
    recorded = host.start(record=jobs_pb2.RecordConfig(frequency_hz=APRS_CENTER + APRS_OFFSET, mode=common_pb2.NFM,
                                                       duration_ms=RECORD_SECONDS * 1000, part_ms=20_000,
                                                       device_id=device.device_id))
    recording = recorded.job_id
    uri = "corv://recordings/" + recording
    wait_until(lambda: (host.recordings / recording / "recording.json").exists(), timeout=30)

    # While it is still being written.
    code, detail = refusal(host.jobs.StartJob, jobs_pb2.StartJobRequest(
        decode=decode_pb2.DecodeConfig(decoder="aprs", source_uri=uri)), host.me)
    check(code == grpc.StatusCode.FAILED_PRECONDITION and detail is not None and
          detail.message == uri + " is still recording; decode it once its job has ended",
          "a recording still being written is refused: %s %s" % (code, detail))

    job, details = host.follow(recording, timeout=RECORD_SECONDS + 120)
    check(job.state == jobs_pb2.COMPLETED, "the recording completed: %s" % details[-3:])
    manifest = json.loads((host.recordings / recording / "recording.json").read_text())
    parts = manifest["parts"]
    theirs = sum(atest_packets(host.recordings / recording / part["file"]) for part in parts)
    check(len(parts) >= 2 and theirs >= 30, "%d parts, atest finds %d packets in them" % (len(parts), theirs))

    # A clean kept run.
    started = host.decode("aprs", source_uri=uri, keep=True, frequency_hz=0)
    check(list(started.result_uris) == ["corv://records/" + started.job_id],
          "a kept stored decode names only its records: %s" % list(started.result_uris))
    subscription = RecordStream(host.decoders, decode_pb2.RecordSubscription(job_id=started.job_id, since_seq=0),
                                host.me)
    job, details = host.follow(started.job_id)
    found = re.fullmatch(r"read %s: (\d+) records?" % re.escape(uri), job.status_detail)
    ours = int(found.group(1)) if found else -1
    check(job.state == jobs_pb2.COMPLETED and ours >= theirs,
          "the stored decode completes with at least atest's %d: %s %r" % (
              theirs, jobs_pb2.JobState.Name(job.state), job.status_detail))
    wait_until(lambda: len(subscription.taken()) >= ours, timeout=10)
    subscription.cancel()
    clean = [r.raw for r in subscription.taken()]
    check(len(clean) == ours and len(set(clean)) == len(clean),
          "the subscriber got %d records, %d distinct" % (len(clean), len(set(clean))))
    stored_frames = frames_of(host.records / (started.job_id + ".records"))
    check(len(stored_frames) == ours, "the records file holds %d frames of %d" % (len(stored_frames), ours))
    sidecar = json.loads((host.records / (started.job_id + ".json")).read_text())
    theirs_anchors = [(a["host_time_ns"], a["sample_rate"], a.get("from_sample", 0)) for a in manifest["anchors"]]
    our_anchors = [(a["host_time_ns"], a["sample_rate"], a.get("from_sample", 0)) for a in sidecar["anchors"]]
    check(our_anchors == theirs_anchors, "the sidecar's anchors are the recording's: %s / %s" % (
        our_anchors, theirs_anchors))

    # Killed part-way: it resumes and ends with the same records, none twice.
    started = host.decode("slowaprs", source_uri=uri)
    subscription = RecordStream(host.decoders, decode_pb2.RecordSubscription(job_id=started.job_id, since_seq=0),
                                host.me)
    wait_until(lambda: len(subscription.taken()) >= 3, timeout=60)
    killed = children(host.daemon.process.pid, "corvdec-aprs")
    check(len(killed) == 1, "one plug-in child to kill: %s" % killed)
    for pid in killed:
        os.kill(pid, signal.SIGKILL)
    job, details = host.follow(started.job_id)
    check("the decoder exited (status 137); restarting in 1 s (restart 1)" in details,
          "DEGRADED after the kill: %s" % details)
    check(job.state == jobs_pb2.COMPLETED, "the killed job resumes and completes: %s" % job.status_detail)
    time.sleep(1)
    subscription.cancel()
    resumed = [r.raw for r in subscription.taken()]
    check(len(resumed) == len(set(resumed)), "no raw twice after the restart: %d of %d distinct" % (
        len(set(resumed)), len(resumed)))
    check(set(resumed) == set(clean), "the same records as the clean run: %d missing, %d more" % (
        len(set(clean) - set(resumed)), len(set(resumed) - set(clean))))

    # Refusals, each with its trailer.
    iq_recording = "job_01JBZ2Q7R8S9T0V1W2X3Y4Z5A8"
    (host.recordings / iq_recording).mkdir(mode=0o700)
    (host.recordings / iq_recording / "recording.json").write_text(json.dumps({
        "job_id": iq_recording, "kind": "iq", "frequency_hz": APRS_CENTER, "sample_rate": APRS_RATE,
        "format": "cf32", "ended_by": "duration", "parts": []}))
    cases = [
        ("aprs", uri + "/1", grpc.StatusCode.INVALID_ARGUMENT,
         uri + "/1 names one part; a decoder reads the whole recording, " + uri),
        ("aprs", "corv://recordings/" + iq_recording, grpc.StatusCode.UNIMPLEMENTED,
         "decoding an IQ recording is not implemented in v0"),
        ("aprs", "corv://recordings/job_01JBZ2Q7R8S9T0V1W2X3Y4Z5A7", grpc.StatusCode.NOT_FOUND, None),
        ("iqstat", uri, grpc.StatusCode.UNIMPLEMENTED, "an IQ decoder on a stored recording is not implemented in v0"),
        ("ais", uri, grpc.StatusCode.UNIMPLEMENTED,
         "a decoder of the demodulator's raw output on a stored recording is not implemented in v0"),
    ]
    for decoder, source, want_code, want_message in cases:
        code, detail = refusal(host.jobs.StartJob, jobs_pb2.StartJobRequest(
            decode=decode_pb2.DecodeConfig(decoder=decoder, source_uri=source)), host.me)
        if want_message is None:
            check(code == want_code and detail is not None and detail.code == "JOB_NOT_FOUND",
                  "%s on %s: JOB_NOT_FOUND (%s %s)" % (decoder, source, code, detail))
        else:
            check(code == want_code and detail is not None and detail.message == want_message,
                  "%s on %s: %s (%s %s)" % (decoder, source, want_message, code, detail))


def tone_radio(tmp):
    """A tone of known level at 2,048,000 S/s, its samples and its path."""
    wav = tmp / "tone.wav"
    subprocess.run(["sox", "-n", "-r", "48000", "-b", "16", "-c", "1", str(wav), "synth", "3", "sine", "1000",
                    "vol", "0.5"], check=True)
    stem = tmp / "tone"
    subprocess.run([*SIGGEN, "iq", "--in", str(wav), "--out", str(stem), "--rate", str(IQ_RATE), "--center-hz",
                    str(IQ_CENTER), "--offset", "0", "--noise-db", "-20"], check=True)
    path = str(stem) + ".cf32"
    return path, np.fromfile(path, dtype="<c8")


def skipped(record):
    """Capture samples an iqstat record says lie between the last record and its own block."""
    return record.fields["skipped_samples"].integer if "skipped_samples" in record.fields else 0


def power_dbfs(samples):
    return 10 * np.log10(np.mean(np.abs(samples.astype(np.complex128)) ** 2))


def iq(host, tmp, dumps):
    path, samples = tone_radio(tmp)
    expected = power_dbfs(samples)
    device = host.attach(path, loop=True)
    started = host.decode("iqstat", device_id=device.device_id, frequency_hz=IQ_CENTER)
    subscription = RecordStream(host.decoders, decode_pb2.RecordSubscription(job_id=started.job_id, since_seq=0),
                                host.me)
    wait_until(lambda: len(subscription.taken()) >= 3, timeout=60)
    records = subscription.taken()
    check(len(records) >= 3, "iqstat writes power records: %d" % len(records))
    for record in records[:3]:
        power = record.fields["power_dbfs"].number
        check(abs(power - expected) <= 0.05, "power %.3f dBFS against numpy's %.3f" % (power, expected))
        check(record.fields["sample_rate"].integer == IQ_RATE and record.fields["center_hz"].integer == IQ_CENTER
              and record.fields["samples"].integer == IQ_RATE // 2,
              "rate, centre and block: %s" % dict(record.fields))
    # The daemon skips frames a plug-in has no room for and marks the gap; a block such a gap cut is
    # dropped, and the next record tells how far it lies past the last one. Any other step is a fault.
    steps = [(b.time.sample_index - a.time.sample_index, skipped(b)) for a, b in zip(records, records[1:3])]
    check(all(step == IQ_RATE // 2 + skip for step, skip in steps),
          "a record every 1,024,000 samples, but past the gaps the records tell: %s" % steps)
    if any(skip for _, skip in steps):
        print("the daemon skipped IQ frames; the records told it: %s" % steps, file=sys.stderr)

    killed = children(host.daemon.process.pid, "corvdec-iqstat")
    check(len(killed) == 1, "one iqstat child: %s" % killed)
    for pid in killed:
        os.kill(pid, signal.SIGKILL)
    job, details = host.follow(started.job_id, timeout=30,
                               until=lambda j, seen: j.state == jobs_pb2.RUNNING and
                               "the decoder exited (status 137); restarting in 1 s (restart 1)" in seen)
    check("the decoder exited (status 137); restarting in 1 s (restart 1)" in details,
          "DEGRADED after the kill: %s" % details)
    before = len(subscription.taken())
    check(wait_until(lambda: len(subscription.taken()) >= before + 2, timeout=30), "records resume after the restart")
    host.cancel(started.job_id)
    subscription.cancel()
    check(wait_until(lambda: not children(host.daemon.process.pid), timeout=10), "no child after the cancel")

    # The frame-dumping fake: the first frame after a restart carries the gap of what it missed.
    started = host.decode("iqdump", device_id=device.device_id)
    first = dumps / "run0.jsonl"
    wait_until(lambda: first.exists() and len(first.read_text().splitlines()) >= 10, timeout=30)
    for pid in children(host.daemon.process.pid, "plugfeed"):
        os.kill(pid, signal.SIGKILL)
    second = dumps / "run1.jsonl"
    check(wait_until(lambda: second.exists() and len(second.read_text().splitlines()) >= 4, timeout=30),
          "the fake is started again")
    old = [json.loads(line) for line in first.read_text().splitlines() if '"seq"' in line]
    new = [json.loads(line) for line in second.read_text().splitlines() if '"seq"' in line]
    descriptor = [json.loads(line) for line in second.read_text().splitlines() if '"descriptor"' in line]
    check(descriptor and descriptor[0]["descriptor"]["kind"] == "IQ" and
          int(descriptor[0]["descriptor"]["spanHz"]) == IQ_RATE and
          int(descriptor[0]["descriptor"]["centerHz"]) == IQ_CENTER, "the IQ descriptor: %s" % descriptor)
    if old and new:
        head = new[0]
        check(head["seq"] > 1 and head["seq"] > old[-1]["seq"], "the new plug-in's numbering goes on: %s after %s" % (
            head["seq"], old[-1]["seq"]))
        check("gap" in head and head["gap"][1] == head["time"] and head["gap"][0] > old[-1]["time"],
              "its first frame carries the gap from the first frame it missed: %s after %s" % (head, old[-1]))
    host.cancel(started.job_id)
    size = second.stat().st_size
    time.sleep(1)
    check(second.stat().st_size == size, "no frame reaches the fake after the cancel")
    check(wait_until(lambda: host.device_state(device.device_id) == control_pb2.AVAILABLE, timeout=10),
          "the radio is AVAILABLE again: %s" % host.device_state(device.device_id))
    check(wait_until(lambda: not children(host.daemon.process.pid), timeout=10), "no child remains")

    # A kept iqstat job files its records with the capture's anchor.
    started = host.decode("iqstat", device_id=device.device_id, keep=True)
    subscription = RecordStream(host.decoders, decode_pb2.RecordSubscription(job_id=started.job_id, since_seq=0),
                                host.me)
    wait_until(lambda: len(subscription.taken()) >= 2, timeout=60)
    host.cancel(started.job_id)
    subscription.cancel()
    kept = subscription.taken()
    sidecar = json.loads((host.records / (started.job_id + ".json")).read_text())
    capture = kept[0].time.capture_id if kept else ""
    check(sidecar.get("capture_id") == capture and sidecar.get("anchors") and
          sidecar["anchors"][0]["host_time_ns"] > 0 and sidecar["anchors"][0]["sample_rate"] == IQ_RATE,
          "the kept job's sidecar carries the capture's anchor: %s" % sidecar)
    check(len(frames_of(host.records / (started.job_id + ".records"))) == len(kept),
          "the kept records are on disk: %d" % len(kept))


def main():
    for tool in ("atest", "sox"):
        if subprocess.run(["which", tool], capture_output=True).returncode != 0:
            print("needs %s" % tool)
            return 1
    work = Path(tempfile.mkdtemp(prefix="corvane-sources-", dir="/tmp"))
    dec = work / "dec"
    dec.mkdir(mode=0o700)
    dumps = work / "dumps"
    dumps.mkdir()
    slow_decoder(dec, "slowaprs", os.path.join(DECODERS, "aprs", "corvdec-aprs"),
                 json.loads(Path(DECODERS, "aprs", "manifest.json").read_text()))
    dump_decoder(dec, "iqdump", dumps)
    with Daemon("--decoders", str(dec)) as daemon:
        host = Host(daemon)
        stored(host, work)
        iq(host, work, dumps)
    shutil.rmtree(work, ignore_errors=True)
    return failures.exit()


if __name__ == "__main__":
    sys.exit(main())
