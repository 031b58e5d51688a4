"""Decode jobs over corvaned: StartJob with a decode config finds the decoder, leases a channel of an
IQ-file radio and keeps its plug-in running, restarting it when it exits, and cancelling frees the
radio and leaves no child.

Over one loop of a file radio, the APRS, SAME and AIS jobs count at least as many records as the
Debian decoders find in the same loop of the job channel's Bulk audio; a job whose capture another
client retunes away waits DEGRADED and runs again once it is back.

Environment: CORVANED, CORVANE_DECODERS (the staged decoder directory), CORVANE_FAKE_RTLTCP,
PYTHONPATH with the stubs and hostsupport.
"""
import json
import os
import re
import shutil
import stat
import subprocess
import sys
import tempfile
import threading
import time
import wave
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import grpc
import numpy as np

ROOT = Path(__file__).resolve().parents[5]
sys.path.insert(0, str(ROOT / "scripts" / "lib"))
import modulator  # noqa: E402
from corvane.v1 import bulk_pb2, bulk_pb2_grpc, common_pb2, control_pb2, decode_pb2, jobs_pb2, jobs_pb2_grpc  # noqa: E402
from hostsupport import TIMEOUT, Daemon, EventReader, Failures, identity, refusal, wait_until  # noqa: E402

sys.path.insert(0, str(Path(__file__).resolve().parent))
from aprsfile import CENTER, LINES, OFFSET, RATE, SIGGEN, make_iq  # noqa: E402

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


def records(detail, decoder="aprs"):
    """N of "decoding with <decoder>: N records, last ...", else 0."""
    prefix = "decoding with %s: " % decoder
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
        host.restart()
        control = host.control()
        jobs = jobs_pb2_grpc.JobsStub(host.channel)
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


# Silence either side of a fixture's signal: a loop's ends fall where nothing decodes, so the counts
# read there are settled.
PAD_S = 3.0


def write_wav(path, audio, rate):
    with wave.open(str(path), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(np.clip(np.round(audio * 32767), -32768, 32767).astype("<i2").tobytes())


def iq_fixture(tmp, name, wav, center, offset, *options):
    """(.cf32 path, samples in one loop) of wav padded with silence, FM-modulated offset above center."""
    audio, rate = modulator.read_wav(wav)
    pad = np.zeros(int(PAD_S * rate))
    padded = tmp / (name + "_padded.wav")
    write_wav(padded, np.concatenate([pad, audio, pad]), rate)
    stem = tmp / name
    subprocess.run([*SIGGEN, "iq", "--in", str(padded), "--out", str(stem), "--rate", str(RATE),
                    "--center-hz", str(center), "--offset", str(offset), *options], check=True)
    path = str(stem) + ".cf32"
    return path, len(modulator.read_cf32(path)[0])


def job_channel(control, me, frequency_hz):
    state = control.GetState(control_pb2.GetStateRequest(), metadata=me, timeout=TIMEOUT)
    return next((c for c in state.channels if c.owner.kind == "job" and c.required_hz == frequency_hz), None)


def one_loop(host, fixture, decoder, frequency_hz, tap, wav_out):
    """How many records a decode job on the looping file radio counted over one loop of the file,
    with that loop of its channel's Bulk audio (tap) saved as a WAV. The loop is taken from a frame
    early in the leading silence to the first frame of the next loop; the counts are the ones the
    job had reported shortly after each end, inside the silence."""
    path, loop_samples = fixture
    me = identity()
    control = host.control()
    jobs = jobs_pb2_grpc.JobsStub(host.channel)
    bulk = bulk_pb2_grpc.BulkStub(host.channel)
    device = control.AttachFileDevice(control_pb2.AttachFileDeviceRequest(path=path, loop=True),
                                      metadata=me, timeout=TIMEOUT)
    events = EventReader(control, control_pb2.EventScope(daemon=True), me).start()
    job = jobs.StartJob(decode_request(decoder, device.device_id, frequency_hz), metadata=me, timeout=TIMEOUT)
    counts = []  # (arrival, records)

    def follow():
        while (event := events.events.get()) is not None:
            if event.HasField("job") and event.job.job_id == job.job_id:
                counts.append((time.monotonic(), records(event.job.status_detail, decoder)))

    follower = threading.Thread(target=follow, daemon=True)
    follower.start()

    def count_at(t):
        return max([n for at, n in list(counts) if at <= t], default=0)

    wait_until(lambda: job_channel(control, me, frequency_hz) is not None, TIMEOUT)
    channel = job_channel(control, me, frequency_hz)
    descriptor = bulk.Subscribe(bulk_pb2.SubscribeRequest(
        channel_id=channel.channel_id, kind=bulk_pb2.AUDIO,
        audio=bulk_pb2.AudioParams(format=bulk_pb2.S16, tap=tap)), metadata=me, timeout=TIMEOUT)
    loop_s = loop_samples / RATE
    call = bulk.Stream(bulk_pb2.StreamRef(stream_id=descriptor.stream_id), metadata=me,
                       timeout=3 * loop_s + TIMEOUT)
    early = int(0.5 * PAD_S * RATE)
    taken, first, begun, ended = [], None, None, None
    for frame in call:
        at = frame.time.sample_index
        if first is None and at % loop_samples < early:
            first, begun = at // loop_samples, time.monotonic()
        if first is None:
            continue
        if at // loop_samples > first:
            ended = time.monotonic()
            break
        taken.append(frame.payload)
    call.cancel()
    # Records decoded just before an end are reported within the 2 s refresh; the next loop's first
    # signal is PAD_S after it.
    settle = 0.5 * PAD_S
    while ended is not None and time.monotonic() < ended + settle:
        time.sleep(0.1)
    jobs.CancelJob(jobs_pb2.JobRef(job_id=job.job_id), metadata=me, timeout=TIMEOUT)
    events.cancel()
    follower.join(TIMEOUT)
    with wave.open(str(wav_out), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(descriptor.audio.sample_rate)
        w.writeframes(b"".join(taken))
    if ended is None:
        return None
    return count_at(ended + settle) - count_at(begun + 0.5 * settle)


def atest_packets(wav, *options):
    out = subprocess.run(["atest", *options, str(wav)], capture_output=True, timeout=300).stdout.decode("latin-1")
    found = re.search(r"(\d+) packets? decoded", out)
    return int(found.group(1)) if found else 0


def multimon_alerts(wav, tmp):
    """The distinct SAME headers multimon-ng finds in a 22,050 Hz copy of wav."""
    raw = tmp / (wav.stem + "22.raw")
    subprocess.run(["sox", "-D", "-V1", str(wav), "-r", "22050", "-t", "raw", "-e", "signed", "-b", "16", "-c", "1",
                    str(raw)], check=True)
    out = subprocess.run(["multimon-ng", "-q", "-a", "EAS", "-t", "raw", str(raw)], capture_output=True,
                         text=True).stdout
    return {line[line.index("ZCZC"):] for line in out.splitlines() if "ZCZC" in line}


SAME_HEADERS = ["ZCZC-WXR-TOR-024031+0030-1051700-KXXX/NWS-", "ZCZC-WXR-SVR-024005-024510+0100-1051800-KXXX/NWS-",
                "ZCZC-CIV-EVI-051059+0200-1061200-WXYZ/FM-"]
SAME_CENTER, SAME_FREQ = 162_500_000, 162_550_000
AIS_CENTER, AIS_FREQ = 162_000_000, 162_025_000


def peers(tmp):
    """The three decoders' jobs side by side, each on a radio of its own, against atest and
    multimon-ng on the same loop of their channels' audio."""
    for tool in ("atest", "gen_packets", "multimon-ng", "sox"):
        if shutil.which(tool) is None:
            print("skipped the comparisons: %s is not installed" % tool)
            return
    aprs_wav, same_wav, ais_wav = tmp / "n100.wav", tmp / "same.wav", tmp / "ais.wav"
    subprocess.run(["gen_packets", "-n", "100", "-r", "48000", "-o", str(aprs_wav)], capture_output=True, check=True)
    same_args = [*SIGGEN, "same", "--out", str(same_wav), "--attention", "1"]
    for header in SAME_HEADERS:
        same_args += ["--header", header]
    subprocess.run(same_args, check=True)
    subprocess.run([*SIGGEN, "ais", "--out", str(ais_wav)], check=True)
    aprs_iq = iq_fixture(tmp, "n100", aprs_wav, CENTER, OFFSET)
    same_iq = iq_fixture(tmp, "same", same_wav, SAME_CENTER, SAME_FREQ - SAME_CENTER)
    # GMSK at 9,600 Bd with h = 0.5 deviates 2,400 Hz; siggen's discriminator levels peak at 0.5.
    ais_iq = iq_fixture(tmp, "ais", ais_wav, AIS_CENTER, AIS_FREQ - AIS_CENTER, "--no-preemphasis",
                        "--deviation", "4800")
    with Daemon() as host, ThreadPoolExecutor(3) as pool:
        aprs = pool.submit(one_loop, host, aprs_iq, "aprs", FREQ, common_pb2.TAP_AUDIO, tmp / "aprs_loop.wav")
        same = pool.submit(one_loop, host, same_iq, "same", SAME_FREQ, common_pb2.TAP_AUDIO, tmp / "same_loop.wav")
        ais = pool.submit(one_loop, host, ais_iq, "ais", AIS_FREQ, common_pb2.TAP_DEMOD, tmp / "ais_loop.wav")
        aprs, same, ais = aprs.result(), same.result(), ais.result()
    # Frames the loaded machine drops reach the job and the Bulk stream differently: a little slack
    # where there are many packets.
    theirs = atest_packets(tmp / "aprs_loop.wav")
    best = atest_packets(tmp / "aprs_loop.wav", "-P", "E+")
    rows = ["APRS: %s records over one loop of 100 packets under rising noise, atest %d, atest -P E+ %d"
            % (aprs, theirs, best)]
    check(aprs is not None and theirs > 50 and aprs >= theirs - 2, rows[-1])
    check(aprs is not None and best > 50 and aprs >= best, "APRS: at least atest -P E+'s %d" % best)
    theirs = multimon_alerts(tmp / "same_loop.wav", tmp)
    rows.append("SAME: %s records for %d alerts, multimon-ng %d" % (same, len(SAME_HEADERS), len(theirs)))
    check(same == len(SAME_HEADERS) and len(theirs) > 0 and same >= len(theirs), rows[-1])
    theirs = atest_packets(tmp / "ais_loop.wav", "-B", "AIS")
    rows.append("AIS: %s records on the channel's demodulator output, atest %d" % (ais, theirs))
    check(ais is not None and theirs > 0 and ais >= theirs - 1, rows[-1])
    print("\n".join(rows), flush=True)


def away(tmp):
    """A second client retunes the capture a decode job shares away from the job's frequency and
    back."""
    fake = subprocess.Popen([os.environ["CORVANE_FAKE_RTLTCP"], "--carriers", "144390000:-30", "--noise", "-40",
                             "--settle-ms", "20"],
                            stdout=subprocess.PIPE, text=True)
    port = int(fake.stdout.readline())
    try:
        with Daemon("--rtltcp", "127.0.0.1:%d" % port) as host:
            app = identity(kind="app", label="Corvane")
            me = identity()
            control = host.control()
            jobs = jobs_pb2_grpc.JobsStub(host.channel)
            device = None
            deadline = time.monotonic() + TIMEOUT
            while device is None and time.monotonic() < deadline:
                state = control.GetState(control_pb2.GetStateRequest(), metadata=app, timeout=TIMEOUT)
                device = next((d for d in state.devices if d.driver == "rtltcp"), None)
                time.sleep(0.1)
            capture = control.CreateCapture(control_pb2.CreateCaptureRequest(
                device_id=device.device_id, center_hz=144_000_000, sample_rate=2_400_000), metadata=app,
                timeout=TIMEOUT)
            control.CreateChannel(control_pb2.CreateChannelRequest(capture_id=capture.capture_id, offset_hz=-500_000),
                                  metadata=app, timeout=TIMEOUT)
            events = EventReader(control, control_pb2.EventScope(daemon=True), me).start()
            request = decode_request("aprs", device.device_id, 144_390_000)
            request.decode.take_over = True
            job = jobs.StartJob(request, metadata=me, timeout=TIMEOUT)
            running = "decoding with aprs: no records yet"
            events.until(job_event(job.job_id, lambda j: j.status_detail == running))

            def retune(centre):
                control.WriteParams(iter([control_pb2.ParamWrite(tag=1, target_id=capture.capture_id,
                                                                 center_hz=centre)]), metadata=app, timeout=TIMEOUT)

            retune(150_000_000)
            moved = "the capture moved away from 144.390 MHz; waiting for it to come back"
            seen = events.until(job_event(job.job_id, lambda j: j.state != jobs_pb2.RUNNING))
            check((seen[-1].job.state, seen[-1].job.status_detail) == (jobs_pb2.DEGRADED, moved),
                  "retuned away: DEGRADED %r (%s %r)" % (moved, seen[-1].job.state, seen[-1].job.status_detail))
            retune(144_000_000)
            seen = events.until(job_event(job.job_id, lambda j: j.state != jobs_pb2.DEGRADED))
            check((seen[-1].job.state, seen[-1].job.status_detail) == (jobs_pb2.RUNNING, running),
                  "back on frequency: RUNNING with the count (%s %r)" % (seen[-1].job.state,
                                                                        seen[-1].job.status_detail))
            jobs.CancelJob(jobs_pb2.JobRef(job_id=job.job_id), metadata=me, timeout=TIMEOUT)
            events.cancel()
    finally:
        fake.kill()
        fake.wait()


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
        fixture(dec, "open", dict(executable="/bin/cat"), mode=0o777)
        with Daemon("--decoders", str(dec)) as host:
            device_id = live_aprs(host, path, dec)
            refusals(host, dec, device_id)
            restarts(host, device_id)
            stall(host, device_id)
        kept(path, dec)
        away(tmp)
        peers(tmp)
    failures.exit()


main()
