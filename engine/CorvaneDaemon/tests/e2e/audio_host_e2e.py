"""A daemon with its audio on under the two ALSA configurations a host may have: one whose default PCM
discards the audio, and one that names no PCM at all (where PortAudio would abort the process). A sink
plays on the first; on the second AttachSink is refused with PLATFORM_UNSUPPORTED, the words corv
turns into "system audio is not available", and the daemon carries on and stops in order."""

import os

import grpc

from corvane.v1 import control_pb2
from daemonsupport import TIMEOUT, Daemon, Failures, Workspace, tone_capture
from hostsupport import error_detail, identity

failures = Failures()
check = failures.check

CASES = [
    # name, the user's ~/.asoundrc (None: none), the whole configuration in place of the system's
    ("null default", "pcm.!default { type null }\n", None),
    ("no device", None, "# no device at all\n"),
]


def attach_under(name, asoundrc, config):
    ws = Workspace()
    env = ws.env()
    if asoundrc is not None:
        with open(os.path.join(env["HOME"], ".asoundrc"), "w") as rc:
            rc.write(asoundrc)
    env.pop("ALSA_CONFIG_PATH", None)
    if config is not None:
        path = os.path.join(ws.dir, "alsa.conf")
        with open(path, "w") as conf:
            conf.write(config)
        env["ALSA_CONFIG_PATH"] = path
    env["JACK_NO_START_SERVER"] = "1"
    daemon = Daemon(ws, args=ws.args(audio=True), env=env)
    try:
        daemon.wait_listening()
        me = identity()
        control, capture = tone_capture(daemon, me)
        channel = control.CreateChannel(control_pb2.CreateChannelRequest(capture_id=capture.capture_id),
                                        metadata=me, timeout=TIMEOUT)
        request = control_pb2.AttachSinkRequest(channel_id=channel.channel_id,
                                                sink=control_pb2.Sink(system_audio=control_pb2.SystemAudioSink()))
        try:
            sink = control.AttachSink(request, metadata=me, timeout=TIMEOUT)
            outcome = ("attached", sink.state)
        except grpc.RpcError as error:
            detail = error_detail(error)
            outcome = (error.code(), detail.code if detail else None, detail.message if detail else None)
        if config is None:
            check(outcome == ("attached", control_pb2.SINK_ACTIVE),
                  "%s: the sink plays on ALSA's default: %s\n%s" % (name, outcome, daemon.output()))
        else:
            check(outcome[:2] == (grpc.StatusCode.UNIMPLEMENTED, "PLATFORM_UNSUPPORTED"),
                  "%s: AttachSink is refused with PLATFORM_UNSUPPORTED: %s\n%s" % (name, outcome, daemon.output()))
            check(outcome[2] == "system audio without a default ALSA output is not supported on this platform",
                  "%s: the refusal's words: %s" % (name, outcome))
        state = control.GetState(control_pb2.GetStateRequest(scope=control_pb2.EventScope(daemon=True)),
                                 metadata=me, timeout=TIMEOUT)
        check(len(state.channels) == 1, "%s: the daemon still answers with its channel" % name)
        status = daemon.stop()
        check(status == 0, "%s: the daemon stops in order, not with %s:\n%s" % (name, status, daemon.output()))
    finally:
        if daemon.process.poll() is None:
            daemon.process.kill()
            daemon.process.wait()
        ws.remove()


for case in CASES:
    attach_under(*case)
failures.exit()
