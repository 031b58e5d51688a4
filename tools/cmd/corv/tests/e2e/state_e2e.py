"""corv state and the orientation screen against a daemon playing an IQ file with one capture,
one channel and one sink, and the bare corv without a daemon."""

import json
import os
import re
import shutil
import tempfile

from corvane.v1 import common_pb2, control_pb2
from corvsupport import Failures, TestHost, corv_env, identity, run_corv, write_cf32
from hostsupport import TIMEOUT, EventReader

failures = Failures()
check = failures.check

with TestHost() as host:
    control = host.control()
    me = identity(label="e2e")
    # A stream of ours keeps this client present: the daemon reaps an idle client's channels after its
    # grace period, which a loaded machine can outlast between the corv runs below.
    presence = EventReader(control, control_pb2.EventScope(daemon=True), me).start()
    path = write_cf32(os.path.join(host.dir, "tone"), 250000, 146_000_000, seconds=0.5)
    device = control.AttachFileDevice(control_pb2.AttachFileDeviceRequest(path=path, loop=True), metadata=me,
                                      timeout=TIMEOUT)
    capture = control.CreateCapture(control_pb2.CreateCaptureRequest(device_id=device.device_id,
                                                                     center_hz=146_000_000), metadata=me,
                                    timeout=TIMEOUT)
    channel = control.CreateChannel(control_pb2.CreateChannelRequest(capture_id=capture.capture_id, offset_hz=20000,
                                                                     bandwidth_hz=12500, mode=common_pb2.NFM),
                                    metadata=me, timeout=TIMEOUT)
    sink = control.AttachSink(control_pb2.AttachSinkRequest(
        channel_id=channel.channel_id, sink=control_pb2.Sink(system_audio=control_pb2.SystemAudioSink())),
        metadata=me, timeout=TIMEOUT)

    tree = run_corv(host, "state")
    check(tree.returncode == 0, "state exits 0: %s" % tree.stderr)
    lines = tree.stdout.split("\n")
    rate = "%.3g MSPS" % (capture.sample_rate / 1e6)
    last = r"(└─|\\-) "  # Unicode or ASCII glyphs, as the locale allows
    head = [
        r"daemon \S+  up \d+s(  recordings .+ of .+)?",
        r"pid \d+  socket %s  event seq \d+" % re.escape(host.socket),
        r"",
        r"%s  file  in use" % re.escape(device.model or device.device_id),
        r"  device %s  serial \S+" % device.device_id,
        r"  tunes .+",
    ]
    body = [
        r"  %s146\.000 MHz  %s  active" % (last, re.escape(rate)),
        r"     capture %s  by cli:e2e" % capture.capture_id,
        r"     %s146\.020 MHz NFM  bw 12\.5 kHz  squelch off  active" % last,
        r"        channel %s  offset \+20\.000 kHz  by cli:e2e" % channel.channel_id,
        r"        %ssystem_audio  volume 1\.00" % last,
        r"           sink %s" % sink.sink_id,
        r"",
    ]
    expected = head + body
    check(len(lines) == len(expected) and all(re.fullmatch(p, l) for p, l in zip(expected, lines)),
          "the tree:\n%s" % tree.stdout)

    wide = run_corv(host, "state", "--wide")
    titles = [l for l in wide.stdout.split("\n") if l in ("Devices", "Captures", "Channels", "Sinks", "Playbacks")]
    check(wide.returncode == 0 and titles == ["Devices", "Captures", "Channels", "Sinks"], "four tables: %r" % titles)
    for ident in (device.device_id, capture.capture_id, channel.channel_id, sink.sink_id):
        check(ident in wide.stdout, "--wide lists %s" % ident)
    check("+20000" in wide.stdout and "cli:e2e (" in wide.stdout, "--wide has offsets and owners:\n" + wide.stdout)

    snapshot = run_corv(host, "--json", "state", "--wide")
    parsed = json.loads(snapshot.stdout) if snapshot.returncode == 0 else {}
    check([c["channelId"] for c in parsed.get("channels", [])] == [channel.channel_id],
          "--json prints the snapshot only: %r" % snapshot.stdout[:200])

    # The orientation gives the daemon 300 ms; a loaded test machine can miss that, which the screen
    # rightly reports as an error. What is checked here is the screen of a daemon that answered.
    for _ in range(5):
        bare = run_corv(host)
        if "DEADLINE_EXCEEDED" not in bare.stdout:
            break
    check(bare.returncode == 0 and re.match(r"Daemon    daemon \S+ pid \d+ up \d+s socket ", bare.stdout) is not None, "orientation: %r" % bare.stdout)
    check("\nPlaying   146.020 MHz NFM, squelch off, active (%s)\n" % channel.channel_id in bare.stdout,
          "orientation shows the channel:\n" + bare.stdout)

    none = tempfile.mkdtemp(prefix="corv-nodaemon-", dir="/tmp")
    try:
        env = corv_env(host, CORVANE_SOCKET=os.path.join(none, "c.sock"))
        down = run_corv(host, env=env)
        check(down.returncode == 0 and down.stdout.startswith("Daemon    not running\n  the Corvane daemon is not running"),
              "bare corv without a daemon: %d %r" % (down.returncode, down.stdout))
        check("\nNext:\n  corv daemon start " in down.stdout, "the not-running suggestions")
        down_json = run_corv(host, "--json", env=env)
        check(down_json.returncode == 3 and down_json.stdout == "" and "not running" in down_json.stderr,
              "corv --json without a daemon: %d %r %r" % (down_json.returncode, down_json.stdout, down_json.stderr))
    finally:
        shutil.rmtree(none, ignore_errors=True)

failures.exit()
