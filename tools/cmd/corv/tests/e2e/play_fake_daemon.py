"""A fake corvaned for corv play's recording paths, which the real daemon cannot serve yet: the
recordings are subdirectories of --recordings named by job id (ResolveLocalPath), StartPlayback
starts a playback that advances while it is not paused and is announced as events, or answers
PLATFORM_UNSUPPORTED with --no-audio-output. Every call is logged as one JSON line."""

import argparse
import json
import os
import sys
import threading
import time
from pathlib import Path

import grpc

from corvane.v1 import common_pb2, control_pb2, control_pb2_grpc, jobs_pb2, jobs_pb2_grpc

sys.path.insert(0, str(Path(__file__).resolve().parents[5] / "scripts" / "lib"))
import fakeserver  # noqa: E402

LOCK = threading.Condition()
RATE = 8000
SECONDS = 30


def refuse(context, code, message, status=grpc.StatusCode.FAILED_PRECONDITION):
    detail = common_pb2.ErrorDetail(code=code, message=message)
    context.set_trailing_metadata((("corvane-error-bin", detail.SerializeToString()),))
    context.abort(status, "%s: %s" % (code, message))


def copy(playback):
    """A snapshot of the playback, so that the answer is not serialised while the ticker moves it."""
    out = control_pb2.Playback()
    out.CopyFrom(playback)
    return out


class Daemon:
    def __init__(self, args):
        self.args = args
        self.events = []  # every event, in order
        self.playback = None
        self.seq = 1

    def log(self, method, **extra):
        entry = {"method": method}
        entry.update(extra)
        with open(self.args.log, "a") as f:
            f.write(json.dumps(entry) + "\n")

    def emit_locked(self, playback):
        self.seq += 1
        self.events.append(control_pb2.Event(seq=self.seq, playback=playback))
        LOCK.notify_all()

    def ticker(self):
        """Advances a playing playback every half second and announces it."""
        while True:
            time.sleep(0.5)
            with LOCK:
                p = self.playback
                if p is None or p.paused or p.state != control_pb2.PLAYBACK_PLAYING:
                    continue
                p.position = min(p.samples, p.position + RATE // 2)
                self.emit_locked(p)


class Control(control_pb2_grpc.ControlServicer):
    def __init__(self, d):
        self.d = d

    def GetState(self, request, context):
        self.d.log("GetState")
        with LOCK:
            return control_pb2.GetStateResponse(event_seq=self.d.seq)

    def WatchEvents(self, request, context):
        self.d.log("WatchEvents")
        with LOCK:
            since = request.since_seq if request.HasField("since_seq") else self.d.seq
        sent = 0
        while context.is_active():
            with LOCK:
                pending = [e for e in self.d.events[sent:] if e.seq > since]
                sent = len(self.d.events)
                if not pending:
                    LOCK.wait(timeout=0.2)
                    continue
            for event in pending:
                yield event

    def StartPlayback(self, request, context):
        self.d.log("StartPlayback", uri=request.resource_uri, start=request.start_sample, end=request.end_sample)
        if self.d.args.no_audio_output:
            refuse(context, "PLATFORM_UNSUPPORTED", "no audio output on this host", grpc.StatusCode.UNIMPLEMENTED)
        with LOCK:
            self.d.playback = control_pb2.Playback(playback_id="pb_1", resource_uri=request.resource_uri,
                                                   sample_rate=RATE, samples=RATE * SECONDS,
                                                   state=control_pb2.PLAYBACK_PLAYING,
                                                   start_sample=request.start_sample, end_sample=request.end_sample)
            return copy(self.d.playback)

    def SetPlaybackPaused(self, request, context):
        self.d.log("SetPlaybackPaused", playback_id=request.playback_id, paused=request.paused)
        with LOCK:
            p = self.d.playback
            if p is None or p.playback_id != request.playback_id:
                refuse(context, "SINK_NOT_FOUND", "no playback " + request.playback_id, grpc.StatusCode.NOT_FOUND)
            p.paused = request.paused
            self.d.emit_locked(p)
            return copy(p)

    def StopPlayback(self, request, context):
        self.d.log("StopPlayback", playback_id=request.playback_id)
        with LOCK:
            p = self.d.playback
            if p is not None and p.playback_id == request.playback_id:
                self.d.playback = None
                ended = control_pb2.Playback()
                ended.CopyFrom(p)
                ended.state = control_pb2.PLAYBACK_STATE_UNSPECIFIED
                self.d.emit_locked(ended)
        return common_pb2.Empty()

    def AttachFileDevice(self, request, context):
        self.d.log("AttachFileDevice", path=request.path)
        refuse(context, "DEVICE_IO", "this fake tunes no files")


class Resources(jobs_pb2_grpc.ResourcesServicer):
    def __init__(self, d):
        self.d = d

    def ResolveLocalPath(self, request, context):
        self.d.log("ResolveLocalPath", uri=request.uri)
        prefix = "corv://recordings/"
        job = request.uri[len(prefix):] if request.uri.startswith(prefix) else ""
        path = os.path.join(self.d.args.recordings, job)
        if not job or "/" in job or not os.path.isdir(path):
            refuse(context, "JOB_NOT_FOUND", "no job " + job, grpc.StatusCode.NOT_FOUND)
        return jobs_pb2.LocalPath(path=path)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--socket", required=True)
    p.add_argument("--log", required=True)
    p.add_argument("--recordings", required=True)
    p.add_argument("--no-audio-output", action="store_true")
    p.add_argument("--lifetime", type=float, default=120)
    args = p.parse_args()

    d = Daemon(args)
    threading.Thread(target=d.ticker, daemon=True).start()

    def add(server):
        control_pb2_grpc.add_ControlServicer_to_server(Control(d), server)
        jobs_pb2_grpc.add_ResourcesServicer_to_server(Resources(d), server)

    fakeserver.serve(args.socket, args.lifetime, add)


if __name__ == "__main__":
    main()
