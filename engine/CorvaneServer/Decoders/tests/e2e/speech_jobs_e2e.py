"""Speech decode jobs over corvaned on an IQ-file radio of three spoken overs (espeak-ng) with the
carrier off between them.

Scripted: a kept speech-scripted job measures the noise floor, sets the channel's squelch itself,
and writes one record per over with the script's line, its callsigns and a link to its clip, whose
part lasts the over plus its pre-roll; the usage is booked; a job that is not kept leaves no clips.

OpenAI, against a fake service on 127.0.0.1: transcripts carry text, language and confidence; a 429
retries a kept job and fails one that is not kept; a 401 fails the job and nothing more is sent;
the key never reaches the log; a decoder whose program lies outside its directory gets no key.
Deleting the key ends both speech jobs, in order, and leaves an APRS job running; the kept speech
job does not come back after a restart.

Environment: CORVANED, CORVANE_DECODERS (the staged decoder directory), CORVANE_FAKE_CORV,
PYTHONPATH with the stubs, hostsupport and fake_provider.
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import wave
from pathlib import Path

import grpc
import numpy as np

sys.path.insert(0, str(Path(__file__).resolve().parent))
from decode_sources_e2e import SIGGEN, Host, children, frames_of  # noqa: E402
from corvane.v1 import ai_pb2, ai_pb2_grpc, control_pb2, decode_pb2, jobs_pb2  # noqa: E402
from fake_provider import Answer, FakeProvider  # noqa: E402
from hostsupport import TIMEOUT, Daemon, EventReader, Failures, RecordStream, refusal, wait_until  # noqa: E402

CENTER = 146_520_000
RATE = 240_000
LEAD_S = 4.0  # carrier off first: the noise floor is measured there
# Between overs: the first two share a clip part (the clips hang on 5 s), the third starts its own.
QUIETS_S = (3.0, 7.0)
TAIL_S = 24.0  # after the last over, so a loop's next over comes long after the third is read
GAP_S = 0.2  # siggen's carrier-off stretch
PRE_ROLL_S = 0.5  # the clips' gate: a part starts this long before its first over
HANG_S = 5.0  # and ends this long after its last, silenced
OVERS = [
    "this is kilo one alpha bravo charlie over",
    "roger the net is quiet tonight over",
    "thanks K1ABC clear",
]
KEY = "sk-e2e-3d9b6f0a1c7e5"

failures = Failures()
check = failures.check


def spoken(tmp):
    """The overs as one WAV with QUIETS_S of silence between them, the carrier-off stretches that
    cover the silences, and each over's length in seconds (a whole number of GAP_S)."""
    pieces, lengths, gaps = [], [], []
    rate = None
    at = 0.0

    def silence(seconds):
        nonlocal at
        pieces.append(np.zeros(int(round(seconds * rate))))
        # Overlapping stretches: carrier off from `at` to `at + seconds` without a sliver between.
        t = at
        while t + GAP_S < at + seconds:
            gaps.append(t)
            t += GAP_S * 0.9
        gaps.append(at + seconds - GAP_S)
        at += seconds

    for i, words in enumerate(OVERS):
        wav = tmp / ("o%d.wav" % (i + 1))
        subprocess.run(["espeak-ng", "-w", str(wav), words], check=True)
        with wave.open(str(wav), "rb") as w:
            rate = rate or w.getframerate()
            audio = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(np.float64) / 32768
        silence(LEAD_S if i == 0 else QUIETS_S[i - 1])
        seconds = np.ceil(len(audio) / rate / GAP_S) * GAP_S
        pieces.append(np.concatenate([audio, np.zeros(int(round(seconds * rate)) - len(audio))]))
        lengths.append(seconds)
        at += seconds
    silence(TAIL_S)
    path = tmp / "overs.wav"
    with wave.open(str(path), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(np.clip(np.round(np.concatenate(pieces) * 32767), -32768, 32767).astype("<i2").tobytes())
    return path, gaps, lengths


def speech_radio(tmp):
    """The NFM IQ file of the overs at CENTER and each over's length."""
    wav, gaps, lengths = spoken(tmp)
    stem = tmp / "overs"
    args = [*SIGGEN, "iq", "--in", str(wav), "--out", str(stem), "--rate", str(RATE), "--center-hz", str(CENTER),
            "--offset", "0"]
    for at in gaps:
        args += ["--gap", "%.4f" % at]
    subprocess.run(args, check=True)
    return Path(str(stem) + ".cf32"), lengths


class Radios:
    """A fresh file radio of the same IQ file for each use: a new path (a link) is a new radio, whose
    playback starts at the file's beginning when its first job leases it."""

    def __init__(self, host, path):
        self.host = host
        self.path = path
        self.count = 0

    def fresh(self):
        self.count += 1
        link = self.path.with_name("radio%d.cf32" % self.count)
        link.symlink_to(self.path.name)
        shutil.copyfile(str(self.path.with_suffix(".json")), str(link.with_suffix(".json")))
        return self.host.attach(link, loop=True).device_id


def job_details(events, job_id):
    """(state, detail) of the job's events, repeats folded."""
    seen = []
    for event in events:
        if event.WhichOneof("body") == "job" and event.job.job_id == job_id:
            item = (event.job.state, event.job.status_detail)
            if not seen or seen[-1] != item:
                seen.append(item)
    return seen


def text_of(record, name):
    return record.fields[name].text if name in record.fields else None


def usage_of(daemon, me, job_id):
    return ai_pb2_grpc.UsageStub(daemon.channel).GetUsage(ai_pb2.GetUsageRequest(scope_id=job_id), metadata=me,
                                                           timeout=TIMEOUT).lines


def clip_parts(host, job_id):
    """The closed parts the clips' recording.json lists; none before it exists."""
    try:
        return json.loads((host.recordings / job_id / "recording.json").read_text())["parts"]
    except (OSError, ValueError, KeyError):
        return None


def running(job):
    return job.state == jobs_pb2.RUNNING and job.status_detail not in ("starting", "measuring the noise floor")


def scripted(daemon, host, radios, lengths):
    events = EventReader(host.control, control_pb2.EventScope(daemon=True), host.me).start()
    device = radios.fresh()
    started = host.decode("speech-scripted", device_id=device, frequency_hz=CENTER, keep=True)
    job_id = started.job_id
    clips_uri = "corv://recordings/" + job_id
    check(list(started.result_uris) == ["corv://records/" + job_id, clips_uri],
          "a kept speech job names its records and its clips: %s" % list(started.result_uris))
    subscription = RecordStream(host.decoders, decode_pb2.RecordSubscription(job_id=job_id, since_seq=0), host.me)
    check(wait_until(lambda: len(subscription.taken()) >= len(OVERS), timeout=180),
          "a record for each over: %d" % len(subscription.taken()))
    job = host.job(job_id)
    check(running(job), "the job runs: %s %r" % (jobs_pb2.JobState.Name(job.state), job.status_detail))
    channel = [c for c in host.control.GetState(control_pb2.GetStateRequest(), metadata=host.me,
                                                timeout=TIMEOUT).channels if c.required_hz == CENTER]
    check(len(channel) == 1 and channel[0].squelch_source == control_pb2.SQUELCH_AUTO and
          np.isfinite(channel[0].squelch_db),
          "the job's channel has an automatic squelch: %s" % [(c.squelch_db, c.squelch_source) for c in channel])
    # The clips hang on 5 s after an over before they close its part.
    check(wait_until(lambda: len(clip_parts(host, job_id) or []) == 2, timeout=120),
          "the clips close two parts: %s" % clip_parts(host, job_id))
    host.cancel(job_id)
    subscription.cancel()
    seen = job_details(events.until(lambda e: e.WhichOneof("body") == "job" and e.job.job_id == job_id and
                                    e.job.state == jobs_pb2.CANCELLED, timeout=60), job_id)
    events.cancel()
    measuring = (jobs_pb2.RUNNING, "measuring the noise floor")
    after = seen[seen.index(measuring) + 1:] if measuring in seen else []
    check(bool(after) and after[0][0] == jobs_pb2.RUNNING,
          "the job reads measuring the noise floor, then runs: %s" % seen)

    records = subscription.taken()
    check(len(records) == len(OVERS), "three records, one per over: %s" % [text_of(r, "text") for r in records])
    check([text_of(r, "text") for r in records] == OVERS, "the script's lines in order: %s" % [
        text_of(r, "text") for r in records])
    check([text_of(r, "callsigns") for r in records] == ["K1ABC", "", "K1ABC"],
          "the callsigns a line says: %s" % [text_of(r, "callsigns") for r in records])
    # The first two overs share part 1, the third opens part 2; each part runs from the pre-roll
    # before its first over to the end of the hang after its last.
    check([(r.clip_uri, r.over) for r in records] == [(clips_uri + "/1", 1), (clips_uri + "/1", 2),
                                                       (clips_uri + "/2", 1)],
          "clip links and overs numbered in their parts: %s" % [(r.clip_uri, r.over) for r in records])
    expected = {1: PRE_ROLL_S + lengths[0] + QUIETS_S[0] + lengths[1] + HANG_S, 2: PRE_ROLL_S + lengths[2] + HANG_S}
    for part in (clip_parts(host, job_id) or []):
        seconds = float(subprocess.run(["soxi", "-D", str(host.recordings / job_id / part["file"])],
                                       capture_output=True, text=True).stdout.strip() or "nan")
        want = expected.get(part["part"], float("nan"))
        check(abs(seconds - want) <= 0.3, "part %d lasts its overs, the pre-roll and the hang, %.2f s: %.2f s" % (
            part["part"], want, seconds))
    stored = frames_of(host.records / (job_id + ".records"))
    check(len(stored) == len(OVERS), "the kept records are on disk: %d" % len(stored))
    lines = usage_of(daemon, host.me, job_id)
    check(len(lines) == 1 and lines[0].provider == "scripted" and lines[0].feature == "speech" and
          lines[0].requests == len(OVERS), "the usage: scripted, speech, 3 requests: %s" % [
              (l.provider, l.feature, l.requests, l.audio_seconds) for l in lines])
    if lines:
        heard = sum(lengths)
        check(heard <= lines[0].audio_seconds <= heard + len(OVERS) * 1.5,
              "the overs' seconds: %.2f for %.1f s spoken" % (lines[0].audio_seconds, heard))

    # Not kept: its clips go with it.
    device = radios.fresh()
    started = host.decode("speech-scripted", device_id=device, frequency_hz=CENTER)
    check(list(started.result_uris) == ["corv://recordings/" + started.job_id],
          "a job not kept names only its clips: %s" % list(started.result_uris))
    subscription = RecordStream(host.decoders, decode_pb2.RecordSubscription(job_id=started.job_id, since_seq=0),
                                host.me)
    check(wait_until(lambda: any(r.clip_uri for r in subscription.taken()), timeout=120),
          "the job not kept links its records to clips")
    check((host.recordings / started.job_id).exists(), "its clips are written while it runs")
    host.cancel(started.job_id)
    subscription.cancel()
    check(wait_until(lambda: not (host.recordings / started.job_id).exists(), timeout=60),
          "a job not kept leaves no clips behind")


def verbose(text):
    """A verbose_json answer whose two segments give a confidence of 0.8."""
    return Answer(200, {"task": "transcribe", "language": "english", "duration": 2.5, "text": text,
                        "segments": [{"id": 0, "no_speech_prob": 0.1}, {"id": 1, "no_speech_prob": 0.3}]})


def uploads(fake):
    with fake.lock:
        return [r for r in fake.requests if r["method"] == "POST" and r["path"] == "/v1/audio/transcriptions"]


def job_event(events, job_id, match, timeout=180):
    """The job's events up to the first that match(job) accepts."""
    return events.until(lambda e: e.WhichOneof("body") == "job" and e.job.job_id == job_id and match(e.job),
                        timeout=timeout)


def ended(job):
    return job.state not in (jobs_pb2.RUNNING, jobs_pb2.DEGRADED)


def speech_children(daemon):
    return children(daemon.process.pid, "corvdec-speech")


def openai(daemon, host, radios, fake, bin_dir):
    keys = ai_pb2_grpc.CredentialsStub(daemon.channel)
    keys.SetCredential(ai_pb2.SetCredentialRequest(provider="openai", secret=KEY, endpoint=fake.url + "/v1"),
                       metadata=host.me, timeout=TIMEOUT)

    # Transcripts.
    fake.answer_with(verbose("this is kilo one alpha bravo charlie over"))
    started = host.decode("speech", device_id=radios.fresh(), frequency_hz=CENTER)
    subscription = RecordStream(host.decoders, decode_pb2.RecordSubscription(job_id=started.job_id, since_seq=0),
                                host.me)
    check(wait_until(lambda: len(subscription.taken()) >= 1, timeout=180), "the openai job writes a record")
    host.cancel(started.job_id)
    subscription.cancel()
    records = subscription.taken()
    if records:
        record = records[0]
        check(text_of(record, "text") == "this is kilo one alpha bravo charlie over" and
              text_of(record, "language") == "en" and text_of(record, "model") == "whisper-1" and
              text_of(record, "callsigns") == "K1ABC" and
              abs(record.fields["confidence"].number - 0.8) < 1e-9,
              "text, language, model, callsigns and confidence: %s" % dict(record.fields))
        check(record.usage.provider == "openai" and record.usage.requests == 1 and record.usage.feature == "speech",
              "the record's usage: %s" % record.usage)
        check(re.fullmatch(r"corv://recordings/%s/\d+" % started.job_id, record.clip_uri) is not None,
              "its clip: %r" % record.clip_uri)
    sent = uploads(fake)
    check(len(sent) >= 1 and sent[0]["headers"].get("authorization") == "Bearer " + KEY and
          b'name="model"\r\n\r\nwhisper-1' in sent[0]["body"] and
          b'name="response_format"\r\n\r\nverbose_json' in sent[0]["body"],
          "the upload carries the key, the model and verbose_json: %s" % [
              (r["path"], sorted(r["headers"])) for r in sent])
    check(wait_until(lambda: not speech_children(daemon), timeout=30), "no plug-in after the cancel")

    # Refused for now: a kept job retries, one not kept fails.
    fake.answer_with(Answer(429, {"error": {"message": "Rate limit reached"}}))
    events = EventReader(host.control, control_pb2.EventScope(daemon=True), host.me).start()
    device = radios.fresh()
    kept = host.decode("speech", device_id=device, frequency_hz=CENTER, keep=True)
    other = host.decode("speech", device_id=device, frequency_hz=CENTER)
    retrying = ("the provider refused: 127.0.0.1: 429 Too Many Requests: Rate limit reached; retrying in 1 s "
                "(retry 1)")
    try:
        seen = job_event(events, kept.job_id, lambda j: j.status_detail.startswith("the provider refused") or
                         ended(j))
        last = [e.job for e in seen if e.WhichOneof("body") == "job" and e.job.job_id == kept.job_id][-1]
        check(last.state == jobs_pb2.DEGRADED and last.status_detail == retrying,
              "a kept job retries after a 429: %s %r" % (jobs_pb2.JobState.Name(last.state), last.status_detail))
    except AssertionError as error:
        check(False, "a kept job retries after a 429: %s" % error)
    job, _ = host.follow(other.job_id, timeout=180)
    check(job.state == jobs_pb2.FAILED and job.error.code == "PROVIDER_REFUSED" and
          job.error.message.startswith("openai refused the request: 127.0.0.1: 429 Too Many Requests: "
                                       "Rate limit reached"),
          "a job not kept fails PROVIDER_REFUSED after a 429: %s %s" % (jobs_pb2.JobState.Name(job.state), job.error))
    host.cancel(kept.job_id)
    events.cancel()
    check(wait_until(lambda: not speech_children(daemon), timeout=30), "no plug-in after the 429 jobs")

    # A rejected key: the job ends, kept or not, and nothing more is sent with it.
    fake.answer_with(Answer(401, {"error": {"message": "Incorrect API key provided"}}))
    started = host.decode("speech", device_id=radios.fresh(), frequency_hz=CENTER, keep=True)
    job, _ = host.follow(started.job_id, timeout=180)
    check(job.state == jobs_pb2.FAILED and job.error.code == "CREDENTIAL_REJECTED" and
          "127.0.0.1 rejected the key (401 Unauthorized: Incorrect API key provided)" in job.error.message,
          "a 401 fails the kept job CREDENTIAL_REJECTED: %s %s" % (jobs_pb2.JobState.Name(job.state), job.error))
    check(wait_until(lambda: not speech_children(daemon), timeout=30), "the plug-in is gone after the 401")
    check(len(uploads(fake)) == 1, "one upload with the rejected key, none after: %d" % len(uploads(fake)))

    # A program found on PATH gets no key.
    code, detail = refusal(host.jobs.StartJob, jobs_pb2.StartJobRequest(decode=decode_pb2.DecodeConfig(
        decoder="pathspeech", device_id=radios.fresh(), frequency_hz=CENTER)), host.me)
    program = bin_dir / "corvdec-pathspeech"
    check(code == grpc.StatusCode.FAILED_PRECONDITION and detail is not None and
          detail.message == "pathspeech asks for the openai key, but its program %s lies outside its decoder "
          "directory; keys go only to a decoder's own program" % program,
          "a program on PATH is refused the key: %s %s" % (code, detail))

    log = daemon.output()
    check(log.count(KEY) == 0, "the key is not in the daemon's log (%d times)" % log.count(KEY))
    check("handing the openai key to speech (%s)" % os.path.join(os.environ["CORVANE_DECODERS"], "speech",
                                                                  "corvdec-speech") in log,
          "each hand-over of the key is logged")


def key_deleted(daemon, host, radios, fake):
    fake.answer_with(verbose("roger"))
    device = radios.fresh()
    kept = host.decode("speech", device_id=device, frequency_hz=CENTER, keep=True)
    other = host.decode("speech", device_id=device, frequency_hz=CENTER)
    aprs = host.decode("aprs", device_id=device, frequency_hz=CENTER + 50_000)
    for started in (kept, other, aprs):
        check(wait_until(lambda: running(host.job(started.job_id)), timeout=180),
              "%s runs: %r" % (started.job_id, host.job(started.job_id).status_detail))
    events = EventReader(host.control, control_pb2.EventScope(daemon=True), host.me).start()
    began = time.monotonic()
    ai_pb2_grpc.CredentialsStub(daemon.channel).DeleteCredential(ai_pb2.CredentialRef(provider="openai"),
                                                                 metadata=host.me, timeout=TIMEOUT)
    # A figure for the log, not a bound: the two jobs are stopped together.
    print("deleting the key of two running speech jobs took %.2f s" % (time.monotonic() - began), flush=True)
    order = []
    try:
        def failed(event):
            if event.WhichOneof("body") == "job" and event.job.state == jobs_pb2.FAILED and \
                    event.job.job_id not in order:
                order.append(event.job.job_id)
            return len(order) == 2
        events.until(failed, timeout=60)
    except AssertionError as error:
        check(False, "both speech jobs end: %s" % error)
    events.cancel()
    check(order == [kept.job_id, other.job_id], "they end in registration order: %s" % order)
    missing = "no openai key is set; add one with corv ai add openai"
    for started in (kept, other):
        job = host.job(started.job_id)
        check(job.state == jobs_pb2.FAILED and job.error.code == "CREDENTIAL_MISSING" and
              job.error.message == missing and job.error.target == started.job_id,
              "%s: FAILED CREDENTIAL_MISSING: %s %s" % (started.job_id, jobs_pb2.JobState.Name(job.state), job.error))
    log = daemon.output()
    lines = ["ending %s: the openai key it uses was deleted" % j.job_id for j in (kept, other)]
    check(all(line in log for line in lines) and log.index(lines[0]) < log.index(lines[1]),
          "each ending is logged, in order: %s" % [line in log for line in lines])
    # A loaded machine may have its plug-in restarted meanwhile (a stalled pipe); ended it is not.
    check(not ended(host.job(aprs.job_id)) and "ending %s" % aprs.job_id not in log and
          wait_until(lambda: host.job(aprs.job_id).state == jobs_pb2.RUNNING, timeout=60),
          "the APRS job runs on: %s" % host.job(aprs.job_id))

    daemon.restart()
    host = Host(daemon)
    listed = {j.job_id: j for j in host.jobs.ListJobs(jobs_pb2.ListJobsRequest(), metadata=host.me,
                                                      timeout=TIMEOUT).jobs}
    back = listed.get(kept.job_id)
    check(back is None or ended(back), "the kept speech job is not resumed after a restart: %s" % back)
    check(not speech_children(daemon), "no speech plug-in runs after the restart")
    # The clips made the recordings directory; the restarted daemon finds it private.
    check("readable by other users" not in daemon.output(), "no directory the daemon made is open to others")


def path_decoder(dec, bin_dir):
    """A decoder naming the openai key whose program is found on PATH, outside its directory."""
    manifest = json.loads(Path(os.environ["CORVANE_DECODERS"], "speech", "manifest.json").read_text())
    manifest.update(name="pathspeech", executable="corvdec-pathspeech", aliases=[])
    path = dec / "pathspeech"
    path.mkdir(parents=True)
    (path / "manifest.json").write_text(json.dumps(manifest))
    os.chmod(path / "manifest.json", 0o600)
    os.chmod(path, 0o700)
    bin_dir.mkdir()
    program = bin_dir / "corvdec-pathspeech"
    program.write_text("#!/bin/sh\nexec '%s' \"$@\"\n" % Path(os.environ["CORVANE_DECODERS"], "speech",
                                                                  "corvdec-speech"))
    os.chmod(program, 0o700)


def main():
    for tool in ("espeak-ng", "soxi"):
        if shutil.which(tool) is None:
            print("needs %s" % tool)
            return 1
    work = Path(tempfile.mkdtemp(prefix="corvane-speech-", dir="/tmp"))
    path, lengths = speech_radio(work)
    script = work / "script.txt"
    script.write_text("".join(line + "\n" for line in OVERS))
    os.environ["CORVDEC_SPEECH_SCRIPT"] = str(script)
    dec = work / "dec"
    dec.mkdir(mode=0o700)
    bin_dir = work / "bin"
    path_decoder(dec, bin_dir)
    os.environ["PATH"] = str(bin_dir) + os.pathsep + os.environ["PATH"]
    fake = FakeProvider()
    try:
        with Daemon("--corv", os.environ["CORVANE_FAKE_CORV"], "--decoders", str(dec)) as daemon:
            host = Host(daemon)
            radios = Radios(host, path)
            scripted(daemon, host, radios, lengths)
            openai(daemon, host, radios, fake, bin_dir)
            key_deleted(daemon, host, radios, fake)
            if failures.items:
                print("---- corvaned output ----\n" + daemon.output(), file=sys.stderr)
    finally:
        fake.close()
    shutil.rmtree(work, ignore_errors=True)
    return failures.exit()


if __name__ == "__main__":
    sys.exit(main())
