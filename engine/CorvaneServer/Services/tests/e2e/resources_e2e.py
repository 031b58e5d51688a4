"""Resources and playback: a hand-made audio recording is listed with its facts, resolved to its WAV,
played by range with position events, paused, and deleted while it plays; an IQ recording is refused
for playback. Needs sox."""

import json
import os
import subprocess
import uuid
import wave

import grpc

from corvane.v1 import control_pb2, jobs_pb2, jobs_pb2_grpc
from hostsupport import TIMEOUT, EventReader, Failures, TestHost, error_detail, identity

failures = Failures()
check = failures.check

CAPTURE_RATE = 2_400_000  # the anchor rate: capture samples per second behind the 16 kHz audio
AUDIO_RATE = 16000
SECONDS = 3
PART_FILE = "part-0001.wav"


def new_job_id():
    return "job_0" + uuid.uuid4().hex[:25].upper()  # hex digits are Crockford digits


def write_json(path, value):
    with open(path, "w", encoding="utf-8") as out:
        json.dump(value, out)


def make_recording(root, kind="audio"):
    """<root>/<job_id> with recording.json, one sox-made part and its sidecar; returns the job id."""
    job = new_job_id()
    directory = os.path.join(root, job)
    os.makedirs(directory)
    wav = os.path.join(directory, PART_FILE)
    subprocess.run(["sox", "-n", "-r", str(AUDIO_RATE), "-b", "16", "-c", "1", wav, "synth", str(SECONDS),
                    "sine", "1000"], check=True)
    with wave.open(wav, "rb") as reader:
        frames = reader.getnframes()
    end_sample = SECONDS * CAPTURE_RATE
    write_json(os.path.join(directory, "part-0001.json"), {
        "format": "wav-s16", "sample_rate": AUDIO_RATE, "center_hz": 145_500_000, "samples": frames,
        "created_at_ns": 1_700_000_000_000_000_000,
        "anchor": {"capture_id": "cap_e2e", "host_time_ns": 1_700_000_000_000_000_000,
                   "sample_rate": CAPTURE_RATE, "drift_ppm": 0.0},
        "metadata": {"kind": kind, "mode": "NFM", "frequency_hz": "145500000"},
        "recording": {"job_id": job, "part": 1, "kind": kind, "start_sample": 0, "end_sample": end_sample,
                      "bandwidth_hz": 12500, "squelch_opens": []}})
    write_json(os.path.join(directory, "recording.json"), {
        "job_id": job, "kind": kind, "frequency_hz": 145_500_000, "mode": "NFM", "bandwidth_hz": 12500,
        "sample_rate": AUDIO_RATE, "format": "wav-s16", "started_at_ns": 1_700_000_000_000_000_000,
        "ended_at_ns": 1_700_000_003_000_000_000, "ended_by": "completed",
        "parts": [{"part": 1, "file": PART_FILE, "start_sample": 0, "end_sample": end_sample,
                   "samples": frames, "bytes": os.path.getsize(wav), "squelch_opens": 0}]})
    return job, frames


def refusal(call, *args, **kwargs):
    """The call's RpcError and its ErrorDetail; (None, None) when it succeeded."""
    try:
        call(*args, timeout=TIMEOUT, **kwargs)
    except grpc.RpcError as error:
        return error, error_detail(error)
    return None, None


def playback_events(events, playback_id):
    """Playback events of one playback up to its final one (state unspecified)."""
    seen = events.until(lambda e: e.WhichOneof("body") == "playback" and e.playback.playback_id == playback_id
                        and e.playback.state == control_pb2.PLAYBACK_STATE_UNSPECIFIED)
    return [e for e in seen if e.WhichOneof("body") == "playback" and e.playback.playback_id == playback_id]


def check_listing_and_path(resources, me, job, uri):
    listing = resources.ListResources(
        jobs_pb2.ListResourcesRequest(kind=jobs_pb2.RECORDING, metadata_filter={"kind": "audio"}),
        metadata=me, timeout=TIMEOUT)
    found = [r for r in listing.resources if r.uri == uri]
    check(len(found) == 1, "ListResources kind RECORDING, kind=audio lists the recording: %s" % listing)
    if found:
        check(found[0].metadata.get("duration_ms") == "3000",
              "duration_ms is \"3000\": %r" % found[0].metadata.get("duration_ms"))
        check(found[0].originating_job_id == job and found[0].kind == jobs_pb2.RECORDING,
              "the resource names its job and kind")
    other = resources.ListResources(
        jobs_pb2.ListResourcesRequest(kind=jobs_pb2.RECORDING, metadata_filter={"kind": "iq"}),
        metadata=me, timeout=TIMEOUT)
    check(not other.resources, "the filter kind=iq leaves it out")

    path = resources.ResolveLocalPath(jobs_pb2.ResourceRef(uri=uri + "/1"), metadata=me, timeout=TIMEOUT).path
    check(os.path.isabs(path) and os.path.samefile(path, os.path.join(os.path.dirname(path), PART_FILE))
          and path.endswith("/" + job + "/" + PART_FILE), "ResolveLocalPath of /1 gives the WAV: %s" % path)


def check_ranged_playback(control, events, me, uri):
    # One second in the middle of the part: capture samples [1 s, 2 s) are audio frames [16000, 32000).
    started = control.StartPlayback(
        control_pb2.StartPlaybackRequest(resource_uri=uri, start_sample=CAPTURE_RATE,
                                         end_sample=2 * CAPTURE_RATE), metadata=me, timeout=TIMEOUT)
    check(started.resource_uri == uri + "/1", "without a part the first one plays: %s" % started.resource_uri)
    check(started.samples == AUDIO_RATE and started.sample_rate == AUDIO_RATE,
          "the range is one second of audio: %d at %d" % (started.samples, started.sample_rate))
    seen = playback_events(events, started.playback_id)
    ticks = [e.playback for e in seen[1:-1]]
    final = seen[-1].playback
    # One second at a 250 ms period gives about four ticks; scheduling may add or lose one.
    check(2 <= len(ticks) <= 6, "position events about every 250 ms: %d in one second" % len(ticks))
    positions = [t.position for t in ticks]
    check(positions == sorted(positions), "positions only grow: %s" % positions)
    check(final.position == final.samples == AUDIO_RATE,
          "the final event's position equals samples: %d of %d" % (final.position, final.samples))
    check(seen[-1].caused_by.client_id == "daemon", "a playback that ends by itself is ended by the daemon")


def check_pausing(control, events, me, uri):
    started = control.StartPlayback(control_pb2.StartPlaybackRequest(resource_uri=uri + "/1"), metadata=me,
                                    timeout=TIMEOUT)
    events.until(lambda e: e.WhichOneof("body") == "playback" and e.playback.playback_id == started.playback_id)
    for _ in range(2):
        answer = control.SetPlaybackPaused(
            control_pb2.SetPlaybackPausedRequest(playback_id=started.playback_id, paused=True), metadata=me,
            timeout=TIMEOUT)
        check(answer.paused, "SetPlaybackPaused answers the paused playback")
    seen = [e for e in events.quiet(0.8)
            if e.WhichOneof("body") == "playback" and e.playback.playback_id == started.playback_id]
    paused = [e for e in seen if e.playback.paused]
    check(len(paused) == 1 and paused[0].caused_by.client_id == me[0][1],
          "pausing twice emits once, caused by the caller: %d" % len(paused))
    control.SetPlaybackPaused(control_pb2.SetPlaybackPausedRequest(playback_id=started.playback_id, paused=False),
                              metadata=me, timeout=TIMEOUT)
    return started


def check_delete_while_playing(resources, events, host, job, uri, playing):
    deleter = identity(label="resources-e2e-deleter")
    directory = os.path.join(host.data, "recordings", job)
    sizes = [int(subprocess.run(["stat", "-c", "%s", os.path.join(directory, name)], capture_output=True,
                                text=True, check=True).stdout) for name in os.listdir(directory)]
    deleted = resources.DeleteResource(jobs_pb2.ResourceRef(uri=uri), metadata=deleter, timeout=TIMEOUT)
    check(deleted.freed_bytes == sum(sizes),
          "freed_bytes %d is the sum of the entries' sizes %d" % (deleted.freed_bytes, sum(sizes)))
    check(deleted.uri == uri, "the answer names the deleted recording")
    check(not os.path.exists(directory), "the recording's directory is gone")
    final = playback_events(events, playing.playback_id)[-1]
    check(final.caused_by.client_id == deleter[0][1],
          "the playback's final event is caused by the deleting client: %s" % final.caused_by.client_id)
    check(final.playback.position < final.playback.samples, "the playback was stopped before its end")

    error, detail = refusal(resources.DeleteResource, jobs_pb2.ResourceRef(uri=uri), metadata=deleter)
    check(error is not None and error.code() == grpc.StatusCode.NOT_FOUND and detail is not None
          and detail.code == "JOB_NOT_FOUND",
          "a second delete gives JOB_NOT_FOUND: %s %s" % (error and error.code(), detail))


def check_iq_refused():
    host = TestHost()
    elsewhere = os.path.join(host.dir, "elsewhere")
    os.makedirs(elsewhere)
    host.extra_args += ["--recordings", elsewhere]
    with host:
        me = identity(label="resources-e2e-iq")
        job, _ = make_recording(elsewhere, kind="iq")
        listing = jobs_pb2_grpc.ResourcesStub(host.channel).ListResources(
            jobs_pb2.ListResourcesRequest(kind=jobs_pb2.RECORDING), metadata=me, timeout=TIMEOUT)
        check([r.originating_job_id for r in listing.resources] == [job],
              "--recordings names the directory the store reads")
        error, detail = refusal(host.control().StartPlayback,
                                control_pb2.StartPlaybackRequest(resource_uri="corv://recordings/" + job),
                                metadata=me)
        expected = job + " is an IQ recording: those are tuned rather than played. Attach it as a device instead"
        check(error is not None and error.code() == grpc.StatusCode.INVALID_ARGUMENT,
              "an IQ recording is refused for playback: %s" % (error and error.code()))
        check(detail is not None and detail.message == expected, "the IQ refusal's message: %s" % detail)


def main():
    with TestHost() as host:
        me = identity(label="resources-e2e")
        root = os.path.join(host.data, "recordings")
        os.makedirs(root)
        job, frames = make_recording(root)
        check(frames == SECONDS * AUDIO_RATE, "sox made %d frames" % frames)
        uri = "corv://recordings/" + job
        resources = jobs_pb2_grpc.ResourcesStub(host.channel)
        control = host.control()
        events = EventReader(control, control_pb2.EventScope(daemon=True), me).start()

        check_listing_and_path(resources, me, job, uri)
        check_ranged_playback(control, events, me, uri)
        playing = check_pausing(control, events, me, uri)
        check_delete_while_playing(resources, events, host, job, uri, playing)
        events.cancel()

    check_iq_refused()
    failures.exit()


if __name__ == "__main__":
    main()
