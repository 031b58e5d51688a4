"""Record jobs against corvaned on file radios: a capture's raw IQ written byte for byte into parts
cut by length, a squelch-gated channel whose parts start a pre-roll before each burst and whose last
part direwolf's atest and multimon-ng decode, a squelch that never opens, a cancelled recording, and
StartJob's refusals in their order."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import wave

import grpc
import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..", "..",
                                "scripts", "lib"))
import modulator  # noqa: E402
from corvane.v1 import common_pb2, control_pb2, jobs_pb2, jobs_pb2_grpc  # noqa: E402
from hostsupport import LOG_TAIL, TIMEOUT, Daemon, EventReader, Failures, identity  # noqa: E402

CENTER = 100_000_000
failures = Failures()
check = failures.check


class Host:
    def __init__(self, daemon):
        self.daemon = daemon
        self.control = daemon.control()
        self.jobs = jobs_pb2_grpc.JobsStub(daemon.channel)
        self.me = identity(label="record-e2e")
        self.recordings = os.path.join(daemon.data, "recordings")

    def radio(self, name, iq, rate, loop=True):
        path, _ = modulator.write_cf32(os.path.join(self.daemon.dir, name), iq, rate, CENTER)
        self.control.AttachFileDevice(control_pb2.AttachFileDeviceRequest(path=str(path), loop=loop),
                                      metadata=self.me, timeout=TIMEOUT)
        return path

    def start(self, **fields):
        return self.jobs.StartJob(jobs_pb2.StartJobRequest(record=jobs_pb2.RecordConfig(**fields)), metadata=self.me,
                                  timeout=TIMEOUT)

    def follow(self, job_id, timeout=120, until=None):
        """The job once it ended (or once until(job) holds), and every detail seen on the way."""
        details = []
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            job = self.jobs.GetJob(jobs_pb2.JobRef(job_id=job_id), metadata=self.me, timeout=TIMEOUT)
            if not details or details[-1] != job.status_detail:
                details.append(job.status_detail)
            if (until and until(job)) or job.state not in (jobs_pb2.RUNNING, jobs_pb2.DEGRADED):
                return job, details
            time.sleep(0.05)
        raise RuntimeError("job %s did not end: %s" % (job_id, details))

    def manifest(self, job_id):
        with open(os.path.join(self.recordings, job_id, "recording.json")) as source:
            return json.load(source)

    def sidecar(self, job_id, part):
        with open(os.path.join(self.recordings, job_id, os.path.splitext(part["file"])[0] + ".json")) as source:
            return json.load(source)

    def part_path(self, job_id, part):
        return os.path.join(self.recordings, job_id, part["file"])


def dropped_text(gaps, rate):
    """The tail the job's detail gets for those dropped spans, as the daemon words it; "" for none."""
    if not gaps:
        return ""
    seconds = sum(g["to_sample"] - g["from_sample"] for g in gaps) / rate
    lost = "%.1f s" % seconds if seconds >= 0.1 else "%.0f ms" % (seconds * 1000)
    return ", %s dropped in %d gap%s" % (lost, len(gaps), "" if len(gaps) == 1 else "s")


def kept_spans(part):
    """The capture sample spans a part holds: its own span less the drops it lists."""
    spans, at = [], part["start_sample"]
    for gap in sorted(part.get("gaps", []), key=lambda g: g["sample"]):
        if gap["sample"] > at:
            spans.append((at, gap["sample"]))
        at = max(at, gap["sample"] + gap["samples"])
    if part["end_sample"] > at:
        spans.append((at, part["end_sample"]))
    return spans


def source_slice(raw, start, end):
    """The looping file radio's bytes for capture samples [start, end)."""
    out = bytearray()
    offset = (start * 8) % len(raw)
    left = (end - start) * 8
    while left > 0:
        take = raw[offset:offset + left]
        out += take
        left -= len(take)
        offset = 0
    return bytes(out)


def byte_exact_iq(host):
    rate = 1_000_000
    iq = modulator.noise(rate * 3, power_db=-10, seed=5)
    path = host.radio("iq", iq, rate)
    source, _ = modulator.read_cf32(path)
    raw = source.view(np.uint8).tobytes()
    os.makedirs(host.recordings, mode=0o700, exist_ok=True)
    watch = subprocess.Popen(["inotifywait", "-m", "-r", "-e", "modify,close_write,moved_to", "--format",
                              "%e %f", host.recordings], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    watch.stderr.readline()  # "Setting up watches." then "Watches established."
    watch.stderr.readline()
    started = host.start(frequency_hz=CENTER, mode=common_pb2.RAW_IQ, duration_ms=5000, part_ms=2000)
    check(started.state == jobs_pb2.RUNNING and started.status_detail == "starting"
          and list(started.result_uris) == ["corv://recordings/" + started.job_id],
          "StartJob answers RUNNING starting with the recording's URI: %s" % started)
    job, details = host.follow(started.job_id)
    time.sleep(0.5)
    watch.terminate()
    seen = [line.split(" ", 1) for line in watch.communicate(timeout=TIMEOUT)[0].splitlines() if " " in line]
    json_events = [(event, name) for event, name in seen if name.endswith(".json")]
    check(any(event == "MOVED_TO" and name == "recording.json" for event, name in json_events),
          "recording.json arrives by rename: %s" % json_events[:6])
    check(all(event == "MOVED_TO" for event, name in json_events),
          "recording.json and the sidecars arrive only by moved_to: %s" % [e for e in json_events
                                                                          if e[0] != "MOVED_TO"][:6])
    check(job.state == jobs_pb2.COMPLETED and job.status_detail.startswith("recorded 5 s in 3 parts, "),
          "the IQ recording completed in 3 parts: %s %s" % (jobs_pb2.JobState.Name(job.state), job.status_detail))
    check(any(d.startswith("recording iq: ") for d in details), "the running detail was reported: %s" % details)
    manifest = host.manifest(started.job_id)
    check(manifest["ended_by"] == "duration" and manifest["kind"] == "iq" and manifest["format"] == "cf32"
          and manifest["sample_rate"] == rate and manifest["frequency_hz"] == CENTER and manifest["part_ms"] == 2000,
          "the manifest describes an IQ recording ended by duration: %s" % {k: manifest.get(k) for k in (
              "ended_by", "kind", "format", "sample_rate", "frequency_hz", "part_ms")})
    # A loaded machine may still make the daemon drop samples of a real-time radio: each drop must
    # be told, in its part, among the coverage gaps and in the job's count, and the part must hold
    # every sample but those, byte for byte.
    gaps = manifest["coverage_gaps"]
    check(all(g["reason"] == "samples dropped" for g in gaps), "the only coverage gaps are drops: %s" % gaps)
    parts = manifest["parts"]
    check(len(parts) == 3, "three parts listed: %d" % len(parts))
    part_gaps = [(g["sample"], g["sample"] + g["samples"]) for part in parts for g in part.get("gaps", [])]
    check(sorted(part_gaps) == sorted((g["from_sample"], g["to_sample"]) for g in gaps),
          "the parts list the drops the manifest lists: %s / %s" % (part_gaps, gaps))
    told = dropped_text(gaps, rate)
    check(job.status_detail.endswith(told) if told else " dropped in " not in job.status_detail,
          "the job counts the drops the manifest lists (%s): %s" % (told or "none", job.status_detail))
    if gaps:
        print("the daemon dropped samples; checked as listed: %s" % gaps, file=sys.stderr)
    for part in parts:
        data = open(host.part_path(started.job_id, part), "rb").read()
        kept = kept_spans(part)
        check(len(data) == 8 * sum(end - start for start, end in kept),
              "part %d holds every sample from %d to %d but the drops it lists" % (
                  part["part"], part["start_sample"], part["end_sample"]))
        expected = bytearray()
        for start, end in kept:
            expected += source_slice(raw, start, end)
        check(data == bytes(expected), "part %d equals its slice of the source from sample %d" % (
            part["part"], part["start_sample"]))
        sidecar = host.sidecar(started.job_id, part)
        check(sidecar["samples"] * 8 == len(data), "part %d: the sidecar's samples x 8 is the file's size" %
              part["part"])
    check(parts[0]["end_sample"] == parts[1]["start_sample"] and parts[1]["end_sample"] == parts[2]["start_sample"],
          "each part starts where the one before ended")
    state = host.control.GetState(control_pb2.GetStateRequest(), metadata=host.me, timeout=TIMEOUT)
    check(len(state.captures) == 0, "the job's own capture is gone: %d" % len(state.captures))


def burst_file(host, rate):
    """2 s of noise, four 1 s NFM bursts 4 s apart (the last an APRS packet), then 10 s of noise."""
    audio_rate = 48_000
    wav = os.path.join(host.daemon.dir, "packet.wav")
    subprocess.run(["gen_packets", "-o", wav, "-r", str(audio_rate)], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    packet, packet_rate = modulator.read_wav(wav)
    check(packet_rate == audio_rate, "gen_packets wrote 48 kHz audio")
    packet = packet[:audio_rate]  # the first packet fits within the second
    tone = 0.5 * np.sin(2 * np.pi * 1000 * np.arange(audio_rate) / audio_rate)
    chunks, starts = [], []
    t = 2.0
    chunks.append(modulator.noise(int(rate * 2), power_db=-40, seed=1))
    for i in range(4):
        starts.append(t)
        burst_audio = packet if i == 3 else tone
        burst = modulator.fm(burst_audio, audio_rate, rate, deviation_hz=2500, amplitude=0.5)
        burst = burst[:rate] + modulator.noise(min(len(burst), rate), power_db=-40, seed=10 + i)
        chunks.append(burst.astype(np.complex64))
        quiet = 3.0 if i < 3 else 10.0
        chunks.append(modulator.noise(int(rate * quiet), power_db=-40, seed=20 + i))
        t += 1.0 + quiet
    return np.concatenate(chunks).astype(np.complex64), starts


def envelope_start(samples, rate):
    """Where the audio first rises well above its quiet level, in seconds from the part's start."""
    window = rate // 100
    levels = np.array([np.sqrt(np.mean(samples[i:i + window] ** 2)) for i in range(0, len(samples) - window,
                                                                                    window)])
    if levels.size == 0:
        return None
    loud = np.nonzero(levels > 0.5 * levels.max())[0]
    return None if loud.size == 0 else loud[0] * window / rate


def read_part(path):
    with wave.open(path, "rb") as w:
        frames = w.readframes(w.getnframes())
        return (np.frombuffer(frames, dtype="<i2").astype(np.float64) / 32767, w.getframerate(), w.getnchannels(),
                w.getsampwidth())


def gated_audio(host):
    rate = 240_000
    iq, starts = burst_file(host, rate)
    host.radio("bursts", iq, rate)
    events = EventReader(host.control, control_pb2.EventScope(daemon=True), host.me)
    events.start()
    started = host.start(frequency_hz=CENTER, mode=common_pb2.NFM, gate=jobs_pb2.SQUELCH, pre_roll_ms=500,
                         hang_ms=1000, stop_after_quiet_ms=6000)
    job, details = host.follow(started.job_id)
    seen = []
    while True:
        try:
            event = events.events.get(timeout=0.5)
        except Exception:
            break
        if event.WhichOneof("body") == "job" and event.job.job_id == started.job_id:
            if not seen or seen[-1] != event.job.status_detail:
                seen.append(event.job.status_detail)
    events.call.cancel()
    check(seen[:2] == ["starting", "measuring the noise floor"], "WatchEvents: starting, then measuring: %s" % seen)
    check(any(d.startswith("recording audio: ") and ", squelch closed " in d for d in seen),
          "a running detail with the squelch closed: %s" % seen)
    check(job.state == jobs_pb2.COMPLETED, "the gated recording completed: %s %s" % (
        jobs_pb2.JobState.Name(job.state), job.status_detail))
    manifest = host.manifest(started.job_id)
    check(manifest["ended_by"] == "quiet", "ended by quiet: %s" % manifest["ended_by"])
    check(manifest["gate"] == {"kind": "squelch", "pre_roll_ms": 500, "hang_ms": 1000},
          "the gate is recorded: %s" % manifest.get("gate"))
    parts = manifest["parts"]
    check(len(parts) == 4, "four parts, one per burst: %d" % len(parts))
    gaps = manifest["coverage_gaps"]
    check(len(gaps) == len(parts) - 1 and all(g["reason"] == "squelch closed" for g in gaps),
          "squelch-closed gaps between the parts: %s" % gaps)
    audio_rate = manifest["sample_rate"]
    for part in parts:
        samples, wav_rate, channels, width = read_part(host.part_path(started.job_id, part))
        check(wav_rate == audio_rate and channels == 1 and width == 2,
              "part %d is mono 16-bit at %d Hz" % (part["part"], audio_rate))
        rise = envelope_start(samples, wav_rate)
        check(rise is not None and 0.3 <= rise <= 0.7, "part %d starts about 0.5 s before its burst: %s" % (
            part["part"], rise))
        sidecar = host.sidecar(started.job_id, part)
        check(len(sidecar.get("recording", {}).get("squelch_opens", [])) == 1, "part %d lists one squelch opening: %s" % (
            part["part"], sidecar.get("recording", {}).get("squelch_opens")))
        soxi = subprocess.run(["soxi", host.part_path(started.job_id, part)], capture_output=True, text=True).stdout
        check("Channels       : 1" in soxi and "16-bit" in soxi and ("Sample Rate    : %d" % audio_rate) in soxi,
              "soxi: 1 channel, 16 bits, %d Hz:\n%s" % (audio_rate, soxi))
    if parts:
        last = host.part_path(started.job_id, parts[-1])
        atest = subprocess.run(["atest", last], capture_output=True).stdout.decode("utf-8", "replace")
        check("WB2OSZ-15>TEST" in atest, "atest decodes the packet from the last part:\n" + atest[-400:])
        sox = subprocess.run(["sox", last, "-t", "raw", "-r", "22050", "-e", "signed", "-b", "16", "-"],
                             capture_output=True, check=True)
        decoded = subprocess.run(["multimon-ng", "-t", "raw", "-a", "AFSK1200", "-"], input=sox.stdout,
                                 capture_output=True).stdout.decode("utf-8", "replace")
        check("WB2OSZ-15" in decoded, "multimon-ng decodes the packet from the last part:\n" + decoded)


def nothing_heard_and_cancel(host):
    rate = 240_000
    host.radio("quiet", modulator.noise(rate * 2, power_db=-40, seed=9), rate)
    started = host.start(frequency_hz=CENTER, gate=jobs_pb2.SQUELCH, squelch_dbfs=-3, stop_after_quiet_ms=1000)
    job, _ = host.follow(started.job_id)
    check(job.state == jobs_pb2.COMPLETED and job.status_detail == "nothing was heard",
          "a squelch that never opens: COMPLETED nothing was heard: %s" % job.status_detail)
    check(not os.path.exists(os.path.join(host.recordings, started.job_id)), "and its directory is gone")

    started = host.start(frequency_hz=CENTER, mode=common_pb2.NFM)
    host.follow(started.job_id, timeout=30, until=lambda j: j.status_detail.startswith("recording audio: "))
    time.sleep(1.0)
    cancelled = host.jobs.CancelJob(jobs_pb2.JobRef(job_id=started.job_id), metadata=host.me, timeout=TIMEOUT)
    check(cancelled.state == jobs_pb2.CANCELLED and cancelled.status_detail == "stopped; the recording is complete",
          "CancelJob: CANCELLED stopped; the recording is complete: %s %s" % (
              jobs_pb2.JobState.Name(cancelled.state), cancelled.status_detail))
    manifest = host.manifest(started.job_id)
    check(manifest["ended_by"] == "cancelled" and len(manifest["parts"]) == 1 and manifest["parts"][0]["samples"] > 0,
          "the cancelled recording ends by cancelled with its part: %s" % manifest["ended_by"])


def killed_and_repaired():
    """kill -9 part-way through a WAV part; the next start closes the recording by "restart"."""
    recordings = tempfile.mkdtemp(prefix="corvane-e2e-rec-", dir="/tmp")
    try:
        first = Daemon("--recordings", recordings)
        first.__enter__()
        try:
            host = Host(first)
            host.radio("noise", modulator.noise(240_000 * 2, power_db=-20, seed=4), 240_000)
            started = host.start(frequency_hz=CENTER, mode=common_pb2.NFM)
            host.follow(started.job_id, timeout=30, until=lambda j: j.status_detail.startswith("recording audio: "))
            time.sleep(1.5)
        finally:
            first.process.kill()
            first.process.wait()
            first.channel.close()
            first.log.close()
            # Printed, as a daemon's __exit__ would, once the rest fails or raises.
            killed_log = first.output()
            shutil.rmtree(first.dir, ignore_errors=True)
        failed_before = Failures.failed
        directory = os.path.join(recordings, started.job_id)
        with Daemon("--recordings", recordings):
            with open(os.path.join(directory, "recording.json")) as source:
                manifest = json.load(source)
            check(manifest["ended_by"] == "restart", "the next start ends it by restart: %s" % manifest["ended_by"])
            check(len(manifest["parts"]) == 1, "the open part is listed: %s" % manifest["parts"])
            for part in manifest["parts"]:
                path = os.path.join(directory, part["file"])
                samples = int(subprocess.run(["soxi", "-s", path], capture_output=True, text=True).stdout.strip()
                              or 0)
                data = (os.path.getsize(path) - 44) // 2
                check(samples == data and samples > 0, "soxi reads the whole part: %d of %d samples" % (samples,
                                                                                                      data))
        if Failures.failed > failed_before:
            print("---- the killed corvaned's output ----\n" + killed_log[-LOG_TAIL:], file=sys.stderr)
    finally:
        shutil.rmtree(recordings, ignore_errors=True)


def disk_full():
    """IQ into a 4 MB tmpfs: the job fails with the disk-full text and the parts closed before stay."""
    mount = tempfile.mkdtemp(prefix="corvane-e2e-full-", dir="/tmp")
    if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=4m,mode=0700", "tmpfs", mount]).returncode != 0:
        print("SKIP: no tmpfs can be mounted here; the disk-full case is not run", file=sys.stderr)
        os.rmdir(mount)
        return
    try:
        with Daemon("--recordings", mount) as daemon:
            host = Host(daemon)
            host.recordings = mount
            rate = 1_000_000
            path = host.radio("full", modulator.noise(rate * 2, power_db=-10, seed=8), rate)
            source = modulator.read_cf32(path)[0].view(np.uint8).tobytes()
            started = host.start(frequency_hz=CENTER, mode=common_pb2.RAW_IQ, part_ms=150)
            job, _ = host.follow(started.job_id, timeout=60)
            check(job.state == jobs_pb2.FAILED and job.error.code == "FAILED_PRECONDITION"
                  and job.status_detail.startswith("the disk is full (")
                  and job.status_detail.endswith(". corvaned --recordings-cap trims the store, and --recordings "
                                                 "moves it"),
                  "a full disk fails the job with its text: %s %s %s" % (
                      jobs_pb2.JobState.Name(job.state), job.error.code, job.status_detail))
            manifest = host.manifest(started.job_id)
            check(len(manifest["parts"]) >= 1, "parts closed before the disk filled are listed: %d" %
                  len(manifest["parts"]))
            for part in manifest["parts"][:-1]:
                data = open(host.part_path(started.job_id, part), "rb").read()
                offset = (part["start_sample"] * 8) % len(source)
                check(data == (source + source)[offset:offset + len(data)],
                      "part %d stays intact after the disk filled" % part["part"])
    finally:
        subprocess.run(["umount", mount])
        shutil.rmtree(mount, ignore_errors=True)


def out_of_capture():
    """fake-rtltcp's band: another client retunes the shared capture away from an ungated recording
    and back; the job goes DEGRADED and returns with an "out of capture" gap and a new part."""
    fake = subprocess.Popen([os.environ["CORVANE_FAKE_RTLTCP"], "--carriers", "162550000:-30", "--noise", "-40",
                             "--settle-ms", "20"], stdout=subprocess.PIPE, text=True)
    port = int(fake.stdout.readline())
    try:
        with Daemon("--rtltcp", "127.0.0.1:%d" % port) as daemon:
            host = Host(daemon)
            app = identity(kind="app", label="Corvane")
            device = None
            deadline = time.monotonic() + TIMEOUT
            while device is None and time.monotonic() < deadline:
                state = host.control.GetState(control_pb2.GetStateRequest(), metadata=app, timeout=TIMEOUT)
                device = next((d for d in state.devices if d.driver == "rtltcp"), None)
                time.sleep(0.1)
            capture = host.control.CreateCapture(control_pb2.CreateCaptureRequest(
                device_id=device.device_id, center_hz=162_000_000, sample_rate=2_400_000), metadata=app,
                timeout=TIMEOUT)
            host.control.CreateChannel(control_pb2.CreateChannelRequest(capture_id=capture.capture_id,
                                                                        offset_hz=-500_000),
                                       metadata=app, timeout=TIMEOUT)
            started = host.start(frequency_hz=162_550_000, mode=common_pb2.NFM, take_over=True)
            host.follow(started.job_id, timeout=30, until=lambda j: j.status_detail.startswith("recording audio: "))
            time.sleep(1.0)

            def retune(centre):
                host.control.WriteParams(iter([control_pb2.ParamWrite(tag=1, target_id=capture.capture_id,
                                                                      center_hz=centre)]),
                                         metadata=app, timeout=TIMEOUT)

            retune(170_000_000)
            job, details = host.follow(started.job_id, timeout=30, until=lambda j: j.state == jobs_pb2.DEGRADED)
            detail = job.status_detail
            check(job.state == jobs_pb2.DEGRADED and detail.startswith("out of capture since ")
                  and detail.endswith(", will resume when 162.550 MHz is back")
                  and len(detail.split(" ")[4]) == 9 and detail.split(" ")[4].count(":") == 2,
                  "DEGRADED out of capture since HH:MM:SS: %s %s" % (jobs_pb2.JobState.Name(job.state), detail))
            time.sleep(1.0)
            retune(162_000_000)
            job, _ = host.follow(started.job_id, timeout=30, until=lambda j: j.state == jobs_pb2.RUNNING)
            check(job.state == jobs_pb2.RUNNING, "RUNNING again back on frequency: %s" % job.status_detail)
            time.sleep(1.0)
            host.jobs.CancelJob(jobs_pb2.JobRef(job_id=started.job_id), metadata=host.me, timeout=TIMEOUT)
            manifest = host.manifest(started.job_id)
            gaps = [g for g in manifest["coverage_gaps"] if g["reason"] == "out of capture"]
            check(len(gaps) == 1 and len(manifest["parts"]) == 2,
                  "an out-of-capture gap and a new part: %s, %d parts" % (manifest["coverage_gaps"],
                                                                        len(manifest["parts"])))
    finally:
        fake.kill()
        fake.wait()


def refusals(host):
    cases = [
        ("a later start", dict(frequency_hz=CENTER, start_at_ns=1), grpc.StatusCode.UNIMPLEMENTED,
         "a recording scheduled for later is not implemented in v0"),
        ("a gate on IQ", dict(frequency_hz=CENTER, mode=common_pb2.RAW_IQ, gate=jobs_pb2.SQUELCH),
         grpc.StatusCode.INVALID_ARGUMENT, "a squelch gate needs a channel's squelch"),
        ("quiet without a gate", dict(frequency_hz=CENTER, stop_after_quiet_ms=-1), grpc.StatusCode.INVALID_ARGUMENT,
         "stop-after-quiet needs a squelch gate: without one nothing is watching the squelch"),
        ("a negative duration", dict(frequency_hz=CENTER, duration_ms=-1), grpc.StatusCode.INVALID_ARGUMENT,
         "a recording's duration cannot be negative; 0 records until cancelled"),
        ("no such channel", dict(channel_id="chan_01JBZ2Q7R8S9T0V1W2X3Y4Z5A6"), grpc.StatusCode.NOT_FOUND,
         "no such channel"),
        ("nothing to record", dict(), grpc.StatusCode.INVALID_ARGUMENT,
         "a recording needs a frequency, a preset or a channel to record"),
        ("a malformed device", dict(frequency_hz=CENTER, device_id="radio"), grpc.StatusCode.NOT_FOUND,
         "no such device"),
        ("beyond every radio", dict(frequency_hz=2_000_000_000_000), grpc.StatusCode.INVALID_ARGUMENT,
         "a frequency above 1000 GHz is beyond every radio here"),
        ("a huge pre-roll", dict(frequency_hz=CENTER, gate=jobs_pb2.SQUELCH, pre_roll_ms=4_000_000_000),
         grpc.StatusCode.INVALID_ARGUMENT, "pre-roll and hang are at most 60000 ms"),
        ("a huge part", dict(frequency_hz=CENTER, part_ms=10 ** 13), grpc.StatusCode.INVALID_ARGUMENT,
         "a duration above 10^12 ms is not supported"),
    ]
    before = len(host.jobs.ListJobs(jobs_pb2.ListJobsRequest(), metadata=host.me, timeout=TIMEOUT).jobs)
    for name, fields, code, message in cases:
        try:
            host.start(**fields)
            check(False, "%s is refused" % name)
        except grpc.RpcError as error:
            check(error.code() == code and message in error.details(), "%s: %s %s" % (name, error.code(),
                                                                                    error.details()))
    after = len(host.jobs.ListJobs(jobs_pb2.ListJobsRequest(), metadata=host.me, timeout=TIMEOUT).jobs)
    check(after == before, "no refused job was registered")


def main():
    with Daemon() as daemon:
        host = Host(daemon)
        refusals(host)
        byte_exact_iq(host)
    with Daemon() as daemon:
        nothing_heard_and_cancel(Host(daemon))
    killed_and_repaired()
    disk_full()
    out_of_capture()
    with Daemon() as daemon:
        gated_audio(Host(daemon))
    failures.exit()


if __name__ == "__main__":
    main()
