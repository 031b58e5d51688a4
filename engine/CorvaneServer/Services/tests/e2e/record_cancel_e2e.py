"""Record jobs cancelled while they set up, against corvaned on the demo recording: continuous and
squelch-gated recordings of the CTCSS voice, each cancelled at several moments from its StartJob on.
However early the cancel, the job ends, its channel and capture go back, nothing is written after
it, and the daemon still stops promptly."""

import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..", "..",
                                "scripts", "lib"))
import demo_recording  # noqa: E402
from corvane.v1 import common_pb2, control_pb2, jobs_pb2, jobs_pb2_grpc  # noqa: E402
from hostsupport import TIMEOUT, Daemon, Failures, identity, wait_until  # noqa: E402

VOICE_HZ = 446_162_500  # the demo's voice with the CTCSS tone
DELAYS_MS = (0, 50, 200, 400, 1000)
STILL_S = 1.0  # how long a recording is watched for growth once its job has ended
STOP_LIMIT_S = 10.0
failures = Failures()
check = failures.check


def recording_bytes(directory):
    """The bytes of every file in a recording's directory; None when there is none."""
    if not os.path.isdir(directory):
        return None
    return sum(os.path.getsize(os.path.join(directory, name)) for name in sorted(os.listdir(directory)))


def cancelled_during_set_up(daemon, me, kind, config, delay_ms):
    jobs = jobs_pb2_grpc.JobsStub(daemon.channel)
    control = daemon.control()
    what = "%s cancelled %d ms after StartJob" % (kind, delay_ms)
    started = jobs.StartJob(jobs_pb2.StartJobRequest(record=config), metadata=me, timeout=TIMEOUT)
    time.sleep(delay_ms / 1000)
    jobs.CancelJob(jobs_pb2.JobRef(job_id=started.job_id), metadata=me, timeout=TIMEOUT)

    def settled():
        """The job as it stands, and the channels and captures made in its name."""
        job = jobs.GetJob(jobs_pb2.JobRef(job_id=started.job_id), metadata=me, timeout=TIMEOUT)
        state = control.GetState(control_pb2.GetStateRequest(), metadata=me, timeout=TIMEOUT)
        # The allocator makes the job's channel and capture in the job's name.
        channels = [c for c in state.channels if c.owner.client_id == started.job_id]
        captures = [c for c in state.captures if c.created_by.client_id == started.job_id]
        return job, channels, captures

    def done():
        job, channels, captures = settled()
        return job.state not in (jobs_pb2.RUNNING, jobs_pb2.DEGRADED) and not channels and not captures

    # A loaded machine takes its time to end the job and give the radio back: waited for, to a deadline.
    wait_until(done)
    job, channels, captures = settled()
    check(job.state in (jobs_pb2.CANCELLED, jobs_pb2.COMPLETED),
          "%s: the job has ended: %s %s" % (what, jobs_pb2.JobState.Name(job.state), job.status_detail))
    check(not channels and not captures, "%s: its channel and capture are given back: %d channel(s), "
          "%d capture(s)" % (what, len(channels), len(captures)))
    directory = os.path.join(daemon.data, "recordings", started.job_id)
    before = recording_bytes(directory)
    time.sleep(STILL_S)
    after = recording_bytes(directory)
    check(before == after, "%s: its recording no longer grows: %s then %s bytes" % (what, before, after))


def main():
    with Daemon() as daemon:
        stem = os.path.join(daemon.dir, "demo")
        demo_recording.generate(stem, 10.0)
        me = identity(label="record-cancel-e2e")
        daemon.control().AttachFileDevice(control_pb2.AttachFileDeviceRequest(path=stem + ".cf32", loop=True),
                                          metadata=me, timeout=TIMEOUT)
        kinds = [
            ("a continuous recording", jobs_pb2.RecordConfig(frequency_hz=VOICE_HZ, mode=common_pb2.NFM)),
            # No level given: the job measures the noise floor before it records.
            ("a squelch-gated recording", jobs_pb2.RecordConfig(frequency_hz=VOICE_HZ, mode=common_pb2.NFM,
                                                                gate=jobs_pb2.SQUELCH)),
        ]
        for kind, config in kinds:
            for delay_ms in DELAYS_MS:
                cancelled_during_set_up(daemon, me, kind, config, delay_ms)
        state = daemon.control().GetState(control_pb2.GetStateRequest(), metadata=me, timeout=TIMEOUT)
        check(len(state.channels) == 0 and len(state.captures) == 0,
              "no channel or capture is left of any job: %d channel(s), %d capture(s)" % (
                  len(state.channels), len(state.captures)))
        daemon.channel.close()
        asked = time.monotonic()
        status = daemon.stop()
        took = time.monotonic() - asked
        check(status == 0 and took < STOP_LIMIT_S,
              "the daemon stops promptly: status %s after %.1f s" % (status, took))
    failures.exit()


if __name__ == "__main__":
    main()
