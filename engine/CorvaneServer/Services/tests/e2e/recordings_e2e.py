"""Recordings on disk: parts made by the part writer (write-recording) are read by soxi, sox, Python's
wave and json; a daemon start closes what a crashed daemon left open and keeps the directory within
--recordings-cap and --recordings-age; a writer-made part plays to its end. Needs sox and jq."""

import json
import os
import random
import shutil
import struct
import subprocess
import tempfile
import time
import uuid
import wave

from corvane.v1 import control_pb2, jobs_pb2, jobs_pb2_grpc
from hostsupport import TIMEOUT, EventReader, Failures, TestHost, identity

failures = Failures()
check = failures.check

WRITER = os.environ["WRITE_RECORDING"]
CAPTURE_RATE = 2_400_000
AUDIO_RATE = 48_000
STARTED_AT_NS = 1_765_000_000_123_456_789  # above 2^53: a double would round it


def new_job_id():
    return "job_0" + uuid.uuid4().hex[:25].upper()


def run(*args):
    return subprocess.run(list(args), check=True, capture_output=True, text=True)


def sorted_keys_json(path):
    """The file's JSON, and whether every object in it has its keys in sorted order."""
    in_order = []

    def hook(pairs):
        keys = [key for key, _ in pairs]
        in_order.append(keys == sorted(keys))
        return dict(pairs)

    with open(path, encoding="utf-8") as source:
        value = json.load(source, object_pairs_hook=hook)
    return value, all(in_order)


def sidecar_path(directory, part_file):
    return os.path.join(directory, os.path.splitext(part_file)[0] + ".json")


def write(directory, job, source, rate, *extra):
    run(WRITER, "--dir", directory, "--job", job, "--input", source, "--rate", str(rate),
        "--capture-rate", str(CAPTURE_RATE), "--started-at-ns", str(STARTED_AT_NS), *extra)
    return os.path.join(directory, job)


def check_audio_files(work):
    source = os.path.join(work, "source.wav")
    run("sox", "-n", "-r", str(AUDIO_RATE), "-c", "1", "-b", "16", source, "synth", "3", "sine", "440", "vol", "0.5")
    job = new_job_id()
    directory = write(work, job, source, AUDIO_RATE, "--parts", "48000,48000,48000", "--squelch", "100000:200000")
    manifest, ordered = sorted_keys_json(os.path.join(directory, "recording.json"))
    check(ordered, "recording.json has every object's keys in sorted order")
    check(manifest["started_at_ns"] == STARTED_AT_NS, "started_at_ns is exact: %d" % manifest["started_at_ns"])
    check(len(manifest["parts"]) == 3 and manifest["ended_by"] == "duration", "three parts, ended by duration")
    for part in manifest["parts"]:
        path = os.path.join(directory, part["file"])
        facts = [run("soxi", flag, path).stdout.strip() for flag in ("-c", "-b", "-r", "-s")]
        check(facts == ["1", "16", str(AUDIO_RATE), str(part["samples"])] and part["samples"] == 48000,
              "soxi %s: %s" % (part["file"], facts))
        with wave.open(path, "rb") as reader:
            check((reader.getnchannels(), reader.getsampwidth(), reader.getframerate(), reader.getnframes())
                  == (1, 2, AUDIO_RATE, 48000), "wave reads %s" % part["file"])
        sidecar, ordered = sorted_keys_json(sidecar_path(directory, part["file"]))
        check(ordered and sidecar["samples"] == 48000 and "squelch_dbfs" in sidecar["recording"],
              "the sidecar of %s is sorted, counts its samples and has the squelch" % part["file"])
        check(sidecar["created_at_ns"] == 1_741_944_605_000_000_000 + part["start_sample"] * 1_000_000_000
              // CAPTURE_RATE, "the sidecar dates its first sample: %d" % sidecar["created_at_ns"])
    first = sorted_keys_json(sidecar_path(directory, manifest["parts"][0]["file"]))[0]
    check(first["recording"]["squelch_opens"] == [{"close_sample": 200000, "open_sample": 100000}],
          "the first part lists its squelch opening: %s" % first["recording"]["squelch_opens"])
    # jq reads it too (its doubles round started_at_ns, so only texts are compared).
    check(run("jq", "-r", ".parts[0].file", os.path.join(directory, "recording.json")).stdout.strip()
          == manifest["parts"][0]["file"], "jq reads recording.json")

    open_job = new_job_id()
    directory = write(work, open_job, source, AUDIO_RATE, "--parts", "48000,24000", "--leave-open")
    names = sorted(n for n in os.listdir(directory) if n.endswith(".wav"))
    with open(os.path.join(directory, names[-1]), "rb") as part:
        data = part.read()
    check(len(data) == 44 + 48000 and data[4:8] == b"\0\0\0\0" and data[40:44] == b"\0\0\0\0",
          "a part never closed keeps its header with lengths 0: %d bytes" % len(data))
    return job


def check_iq_files(work):
    rate = 240_000
    random.seed(7)
    frames = 7200
    values = [random.uniform(-0.9, 0.9) for _ in range(2 * frames)]
    source = os.path.join(work, "source.cf32")
    with open(source, "wb") as out:
        out.write(struct.pack("<%df" % len(values), *values))
    job = new_job_id()
    directory = write(work, job, source, rate, "--parts", "2400,2400,2400")
    manifest, ordered = sorted_keys_json(os.path.join(directory, "recording.json"))
    check(ordered and "squelch_dbfs" not in manifest, "the IQ manifest is sorted and has no squelch")
    with open(source, "rb") as whole:
        raw = whole.read()
    for index, part in enumerate(manifest["parts"]):
        path = os.path.join(directory, part["file"])
        piece = os.path.join(work, "slice-%d.cf32" % index)
        with open(piece, "wb") as out:
            out.write(raw[index * 2400 * 8:(index + 1) * 2400 * 8])
        check(subprocess.run(["cmp", path, piece]).returncode == 0, "%s matches its slice of the source" % part["file"])
        stats = [subprocess.run(["sox", "-t", "f32", "-c", "2", "-r", str(rate), f, "-n", "stat"],
                                capture_output=True, text=True).stderr for f in (path, piece)]
        check(stats[0] == stats[1] and "Samples read" in stats[0], "sox stat agrees for %s" % part["file"])
        sidecar, ordered = sorted_keys_json(sidecar_path(directory, part["file"]))
        check(ordered and "squelch_dbfs" not in sidecar["recording"] and sidecar["recording"]["squelch_opens"] == []
              and sidecar["center_hz"] == 162_000_000, "the IQ sidecar of %s" % part["file"])


def write_json(path, value):
    with open(path, "w", encoding="utf-8") as out:
        json.dump(value, out)


def check_repair():
    ids = {name: new_job_id() for name in "ABC"}

    def prepare(daemon):
        root = os.path.join(daemon.data, "recordings")
        for name, job in ids.items():
            os.makedirs(os.path.join(root, job))
        a = os.path.join(root, ids["A"])
        run("sox", "-n", "-r", "48000", "-c", "1", "-b", "16", os.path.join(a, "p1.wav"), "synth", "1", "sine", "1000")
        p2 = os.path.join(a, "p2.wav")
        run("sox", "-n", "-r", "48000", "-c", "1", "-b", "16", p2, "synth", "3", "sine", "1000")
        subprocess.run("printf '\\0\\0\\0\\0' | dd of=%s bs=1 seek=40 conv=notrunc status=none" % p2, shell=True,
                       check=True)
        write_json(os.path.join(a, "recording.json"), {
            "job_id": ids["A"], "sample_rate": 48000, "format": "wav-s16", "ended_by": "", "bytes": 96044,
            "anchors": [{"host_time_ns": 1, "sample_rate": CAPTURE_RATE, "drift_ppm": 0, "from_sample": 0}],
            "parts": [{"part": 3, "file": "p1.wav", "start_sample": 0, "end_sample": CAPTURE_RATE,
                       "samples": 48000, "bytes": 96044, "squelch_opens": 0}]})
        b = os.path.join(root, ids["B"])
        with open(os.path.join(b, "p1.wav"), "wb") as out:
            out.write(b"RIFF\0\0\0\0WAVEfmt " + struct.pack("<IHHIIHH", 16, 1, 1, 48000, 96000, 2, 16) + b"data\0\0\0\0")
        write_json(os.path.join(b, "recording.json"), {"job_id": ids["B"], "sample_rate": 48000})
        c = os.path.join(root, ids["C"])
        write_json(os.path.join(c, "recording.json"), {"job_id": ids["C"], "keep": False})

    with TestHost(prepare=prepare) as host:
        root = os.path.join(host.data, "recordings")
        deadline = time.monotonic() + TIMEOUT
        line = "closed 3 recording(s) the last daemon was still writing: ended by a daemon restart"
        while line not in host.output() and time.monotonic() < deadline:
            time.sleep(0.1)
        log = host.output()
        check(line in log, "the start logs the repair: %s" % log)
        a = os.path.join(root, ids["A"])
        manifest = os.path.join(a, "recording.json")
        check(run("jq", "-r", ".ended_by", manifest).stdout.strip() == "restart", "jq: A ended by restart")
        with open(manifest, encoding="utf-8") as source:
            parts = json.load(source)["parts"]
        added = parts[-1] if parts else {}
        check(len(parts) == 2 and added.get("part") == 4 and added.get("samples") == 144000
              and added.get("end_sample", 0) - added.get("start_sample", 0) == 7_200_000,
              "A gains part 4 of 144000 samples over 7,200,000 capture samples: %s" % added)
        check(run("soxi", "-D", os.path.join(a, "p2.wav")).stdout.strip().startswith("3.00"),
              "soxi: the repaired p2.wav lasts 3 s")
        for name, why in (("B", "the recording the last daemon left heard nothing"),
                          ("C", "the clips of a decode job that was not kept, left by the last daemon")):
            path = os.path.join(root, ids[name])
            check(not os.path.exists(path), "%s is gone" % name)
            check("dropping %s: %s" % (path, why) in log, "the log says why %s went" % name)


def finished_recording(root, started_at_ns, size=1_000_000):
    job = new_job_id()
    directory = os.path.join(root, job)
    os.makedirs(directory)
    with open(os.path.join(directory, "p1.wav"), "wb") as out:
        out.write(b"\0" * size)
    write_json(os.path.join(directory, "recording.json"), {
        "job_id": job, "started_at_ns": started_at_ns, "ended_by": "duration", "sample_rate": 48000,
        "format": "wav-s16"})
    return job


def check_retention_by_cap():
    now = time.time_ns()
    jobs = []

    def prepare(daemon):
        root = os.path.join(daemon.data, "recordings")
        for hours in (3, 2, 1):
            jobs.append(finished_recording(root, now - hours * 3_600_000_000_000))

    with TestHost("--recordings-cap", "2500000", prepare=prepare) as host:
        me = identity(label="recordings-e2e")
        listing = jobs_pb2_grpc.ResourcesStub(host.channel).ListResources(
            jobs_pb2.ListResourcesRequest(kind=jobs_pb2.RECORDING), metadata=me, timeout=TIMEOUT)
        listed = [r.originating_job_id for r in listing.resources]
        check(listed == [jobs[2], jobs[1]], "the two newest stay, newest first: %s" % listed)
        check(all(len(r.metadata) == 14 for r in listing.resources), "each lists fourteen metadata keys")
        gone = os.path.join(host.data, "recordings", jobs[0])
        check(not os.path.exists(gone), "the oldest is gone")
        check("dropping %s: the recordings store is over its cap or its age" % gone in host.output(),
              "the log says why the oldest went")


def check_retention_by_age_and_playback(work):
    now = time.time_ns()
    jobs = {}

    def prepare(daemon):
        root = os.path.join(daemon.data, "recordings")
        jobs["old"] = finished_recording(root, now - 2 * 86_400_000_000_000, size=1000)
        jobs["new"] = finished_recording(root, now, size=1000)
        source = os.path.join(work, "second.wav")
        run("sox", "-n", "-r", str(AUDIO_RATE), "-c", "1", "-b", "16", source, "synth", "1", "sine", "440")
        jobs["made"] = new_job_id()
        run(WRITER, "--dir", root, "--job", jobs["made"], "--input", source, "--rate", str(AUDIO_RATE),
            "--capture-rate", str(CAPTURE_RATE), "--started-at-ns", str(now))

    with TestHost("--recordings-age", "1", prepare=prepare) as host:
        root = os.path.join(host.data, "recordings")
        check(not os.path.exists(os.path.join(root, jobs["old"])), "--recordings-age 1 drops a two-day-old one")
        check(os.path.exists(os.path.join(root, jobs["new"])), "and keeps today's")

        me = identity(label="recordings-e2e-play")
        control = host.control()
        events = EventReader(control, control_pb2.EventScope(daemon=True), me).start()
        uri = "corv://recordings/%s/1" % jobs["made"]
        started = control.StartPlayback(control_pb2.StartPlaybackRequest(resource_uri=uri), metadata=me,
                                        timeout=TIMEOUT)
        check(started.samples == AUDIO_RATE and started.sample_rate == AUDIO_RATE,
              "the writer's part plays %d samples at %d" % (started.samples, started.sample_rate))
        seen = events.until(lambda e: e.WhichOneof("body") == "playback" and e.playback.playback_id
                            == started.playback_id and e.playback.state == control_pb2.PLAYBACK_STATE_UNSPECIFIED)
        mine = [e.playback for e in seen if e.WhichOneof("body") == "playback"
                and e.playback.playback_id == started.playback_id]
        ticks = mine[1:-1]
        positions = [t.position for t in ticks]
        check(2 <= len(ticks) <= 6 and positions == sorted(positions),
              "position events about every 0.25 s, rising: %s" % positions)
        if len(positions) >= 2:
            rise = (positions[-1] - positions[0]) / (0.25 * (len(positions) - 1))
            check(30_000 < rise < 70_000, "the position rises about 48,000 a second: %.0f" % rise)
        check(mine and mine[-1].position == mine[-1].samples == AUDIO_RATE, "the last event is at samples")
        events.cancel()


def check_cap_zero_refused():
    result = subprocess.run([os.environ["CORVANED"], "--recordings-cap", "0", "--no-hardware", "--no-audio"],
                            capture_output=True, text=True, timeout=TIMEOUT)
    check(result.returncode == 64, "--recordings-cap 0 exits 64: %d" % result.returncode)
    check("--recordings-cap must be at least 1 byte; there is no value that turns the cap off" in result.stderr,
          "and says why: %s" % result.stderr)


def main():
    work = tempfile.mkdtemp(prefix="corvane-recordings-e2e-", dir="/tmp")
    try:
        check_audio_files(work)
        check_iq_files(work)
        check_repair()
        check_retention_by_cap()
        check_retention_by_age_and_playback(work)
        check_cap_zero_refused()
    finally:
        shutil.rmtree(work, ignore_errors=True)
    failures.exit()


if __name__ == "__main__":
    main()
