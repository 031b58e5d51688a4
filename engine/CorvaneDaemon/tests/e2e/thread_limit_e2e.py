"""A daemon at its thread limit: a playback whose thread cannot start is refused in words, and SIGTERM
still ends the daemon with 0 within the 5 s that `corv daemon stop` waits, its stop logged and its
files gone.

The daemon runs as a user id no other process has, so the thread limit counts its threads alone; it
starts with no limit and has the limit lowered once it listens. Needs root (to run as that user);
skipped otherwise.
"""

import os
import signal
import subprocess
import sys
import time
import uuid
import wave

import grpc

from corvane.v1 import control_pb2, control_pb2_grpc
from daemonsupport import TIMEOUT, Daemon, Failures, Workspace
from hostsupport import identity

SKIPPED = 77
STOP_BOUND = 5.0  # seconds: what `corv daemon stop` waits after its SIGTERM
WRITER = os.environ["WRITE_RECORDING"]

failures = Failures()
check = failures.check


def uid_in_use(uid):
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/status" % entry) as status:
                for line in status:
                    if line.startswith("Uid:"):
                        if str(uid) in line.split()[1:]:
                            return True
                        break
        except OSError:
            pass  # gone meanwhile
    return False


def unused_uid():
    """A user id no process has and no other run of this test picks: its own pid above two billion,
    moved on by the largest pid while one is taken (a daemon a killed run left, say)."""
    uid = 2_000_000_000 + os.getpid()
    while uid_in_use(uid):
        uid += 4_194_304
    return uid


def can_run_as(uid):
    try:
        return subprocess.run(["/bin/true"], user=uid, group=uid, extra_groups=[]).returncode == 0
    except (OSError, subprocess.SubprocessError):
        return False


def one_second_recording(work, recordings):
    """A recording of one second of silence made by the part writer in recordings; its resource URI."""
    source = os.path.join(work, "silence.wav")
    with wave.open(source, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(48_000)
        out.writeframes(b"\0\0" * 48_000)
    job = "job_0" + uuid.uuid4().hex[:25].upper()
    subprocess.run([WRITER, "--dir", recordings, "--job", job, "--input", source, "--rate", "48000",
                    "--capture-rate", "2400000", "--started-at-ns", str(time.time_ns())],
                   check=True, capture_output=True)
    return "corv://recordings/%s/1" % job


def set_thread_limit(pid, uid, soft):
    """Sets the process's soft RLIMIT_NPROC to soft, or back to its hard limit for None. A process
    may move its owner's soft limits within the hard one, and root may lack CAP_SYS_RESOURCE for
    another user's, so it is done as that user."""
    code = ("import resource, sys; pid = %d; _, hard = resource.prlimit(pid, resource.RLIMIT_NPROC); "
            "resource.prlimit(pid, resource.RLIMIT_NPROC, (%s, hard))" % (pid, "hard" if soft is None else soft))
    subprocess.run([sys.executable, "-c", code], user=uid, group=uid, extra_groups=[], check=True)


def thread_limit(pid):
    with open("/proc/%d/limits" % pid) as limits:
        for line in limits:
            if line.startswith("Max processes"):
                return line.split()[2]
    return None


def playback_refused_and_stop_bounded(uid):
    ws = Workspace()
    daemon = None
    try:
        uri = one_second_recording(ws.dir, os.path.join(ws.dir, "rec"))
        ws.hand_to(uid)
        env = ws.env()
        # A sanitized build's leak check at exit runs on a thread of its own, which cannot start here.
        env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "detect_leaks=0"]))
        daemon = Daemon(ws, user=uid, env=env).wait_listening()
        control = control_pb2_grpc.ControlStub(daemon.channel)
        me = identity(label="thread-limit-e2e")
        control.GetState(control_pb2.GetStateRequest(), metadata=me, timeout=TIMEOUT)

        # Below what the daemon runs already, so no thread can start, however many of gRPC's own come
        # and go; the threads it has go on. gRPC's server answers a call at the limit only while it has
        # a spare thread waiting for calls, as it has once the call above is done: the one call made
        # at the limit is the playback's.
        set_thread_limit(daemon.pid, uid, 1)
        check(thread_limit(daemon.pid) == "1", "the daemon's thread limit is 1: %s" % thread_limit(daemon.pid))

        try:
            played = control.StartPlayback(control_pb2.StartPlaybackRequest(resource_uri=uri), metadata=me,
                                           timeout=TIMEOUT)
            check(False, "a playback with no thread to play it is refused, not started: %s" % played)
        except grpc.RpcError as error:
            check(error.code() == grpc.StatusCode.INTERNAL and "could not start" in (error.details() or ""),
                  "the refusal says the playback could not start: %s %s" % (error.code(), error.details()))

        signalled = time.monotonic()
        daemon.signal(signal.SIGTERM)
        status = daemon.wait(2 * STOP_BOUND)
        took = time.monotonic() - signalled
        output = daemon.output()
        check(status == 0, "SIGTERM at the thread limit ends the daemon with 0, not %s:\n%s" % (status, output))
        check(status is not None and took <= STOP_BOUND,
              "the daemon ends within %.0f s of SIGTERM: %.2f s" % (STOP_BOUND, took))
        check("shutting down" in output, "the daemon logs its stop:\n%s" % output)
        check(ws.leftovers() == [], "the files are gone: %s" % ws.leftovers())
        bounded = "ending without it" in output
        print("stopped in %.2f s%s" % (took, ", the clean-up cut short by its bound" if bounded else ""))
    finally:
        if daemon is not None and daemon.process.poll() is None:
            daemon.process.kill()
            daemon.process.wait()
        ws.remove()


if os.geteuid() != 0:
    print("skipped: needs root, to run the daemon as a user of its own")
    sys.exit(SKIPPED)
user = unused_uid()
if not can_run_as(user):
    print("skipped: cannot run a process as user %d here" % user)
    sys.exit(SKIPPED)
playback_refused_and_stop_bounded(user)
failures.exit()
