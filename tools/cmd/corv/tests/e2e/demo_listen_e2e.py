"""corv on the demo recording, through the real daemon: listen's raw PCM on the APRS channel decodes
with multimon-ng and atest to the generator's packet, listen's JSON rows carry exactly the bytes of
their frames, and the live view of the CTCSS voice channel in tmux shows its banner, measured
squelch, meter and PL line, follows `corv set --channel 2` from another shell while a second
channel plays (a bare `corv set` then refuses and lists both), and ends on Ctrl-C leaving the other
channel and the radio as they were.

The generic live-view checks (narrow terminal, piped meter pace, refusals) live in tune_e2e.py."""

import base64
import json
import os
import re
import shutil
import subprocess
import sys

from corvane.v1 import control_pb2
from corvsupport import CORV, Failures, TestHost, corv_env, identity, run_corv
from tune_e2e import Pane, wait_file  # tmux on a private socket in the test's directory

ROOT = os.environ["CORVANE_SOURCE_DIR"]
# One loop of the file holds one whole APRS packet; listening longer than two loops surely catches one.
SECONDS = 3
TIMEOUT = 30
# A capture's first start plans its FFTs: slow under the sanitizers.
CAPTURE_TIMEOUT = 180

failures = Failures()
check = failures.check


def mhz(hz):
    return "%.4f" % (hz / 1e6)


class Demo:
    """The generator's recording in the test's directory, and what its sidecar says about it."""

    def __init__(self, workdir):
        self.stem = os.path.join(workdir, "demo")
        subprocess.run(["/usr/bin/python3", os.path.join(ROOT, "scripts", "make-demo-iq"), "--seconds",
                        str(SECONDS), "--out", self.stem], check=True, capture_output=True, timeout=120)
        with open(self.stem + ".json", encoding="utf-8") as f:
            self.sidecar = json.load(f)
        self.center = self.sidecar["center_hz"]
        self.rate = self.sidecar["sample_rate"]
        self.plan = self.sidecar["generator"]["channels"]

    def channel(self, match):
        entry = next(c for c in self.plan if match(c))
        return entry, mhz(self.center + entry["offset_hz"])

    def aprs(self):
        return self.channel(lambda c: c["content"] == "aprs")

    def ctcss(self):
        return self.channel(lambda c: c.get("ctcss_hz"))

    def plain_voice(self):
        return self.channel(lambda c: c["content"] == "voice" and not c.get("ctcss_hz"))

    def packet_covered(self, audio_seconds):
        """Whether `audio_seconds` of a looped channel surely hold one whole keyed packet."""
        start, end = self.aprs()[0]["keyed_s"][0]
        return audio_seconds >= SECONDS + (end - start)


def sox_raw(rate):
    return ["sox", "-t", "raw", "-r", str(rate), "-e", "signed", "-b", "16", "-c", "1"]


def check_listen_bin(host, work, demo):
    """--format bin on the APRS channel: the rate on standard error, a real signal, and the packet."""
    entry, freq = demo.aprs()
    pcm = os.path.join(work, "a.s16")
    with open(pcm, "wb") as out:
        r = subprocess.run([CORV, "listen", freq, "--format", "bin", "--count", "300"], env=corv_env(host),
                           stdout=out, stderr=subprocess.PIPE, timeout=120)
    err = r.stderr.decode("utf-8", "replace")
    m = re.search(r"streaming %s MHz NFM: (\d+) Hz S16 mono" % re.escape(freq), err)
    check(r.returncode == 0 and m is not None, "listen %s --format bin: %d %r" % (freq, r.returncode, err))
    if not m:
        return None
    rate = int(m.group(1))
    size = os.path.getsize(pcm)
    check(size > 0 and size % 2 == 0, "whole S16 samples: %d bytes" % size)
    check(demo.packet_covered(size / 2 / rate), "300 frames (%.2f s) hold a whole loop and packet" % (size / 2 / rate))

    stat = subprocess.run(sox_raw(rate) + [pcm, "-n", "stat"], capture_output=True, text=True, timeout=60)
    rms = re.search(r"^RMS\s+amplitude:\s+([0-9.]+)", stat.stderr, re.M)
    check(rms is not None and float(rms.group(1)) > 0, "sox stat shows a non-zero RMS: %r" % stat.stderr)

    aprs = entry["aprs"]
    header = "fm %s to %s-0 via %s" % (aprs["source"], aprs["destination"], ",".join(aprs["path"]))
    shell = "%s %s -t raw -r 22050 - | multimon-ng -t raw -a AFSK1200 -" % (" ".join(sox_raw(rate)), pcm)
    decoded = subprocess.run(["sh", "-c", shell], capture_output=True, text=True, timeout=60).stdout
    check("AFSK1200: " + header in decoded, "multimon-ng prints the packet from %s:\n%s" % (aprs["source"], decoded))

    wav = os.path.join(work, "a.wav")
    subprocess.run(sox_raw(rate) + [pcm, wav], check=True, capture_output=True, timeout=60)
    heard = subprocess.run(["atest", wav], capture_output=True, text=True, timeout=60)
    tnc2 = "%s>%s,%s:" % (aprs["source"], aprs["destination"], ",".join(aprs["path"]))
    count = re.search(r"^(\d+) packets? decoded", heard.stdout, re.M)
    check(heard.returncode == 0 and tnc2 in heard.stdout and count is not None and int(count.group(1)) >= 1,
          "atest decodes the packet (%s):\n%s" % (tnc2, heard.stdout))
    return rate


def pcm_of(row):
    """A row's PCM; nothing when its Base64 is not standard with padding."""
    try:
        return base64.b64decode(row["pcm"], validate=True)
    except (KeyError, ValueError):
        return b""


def check_listen_json(host, work, demo, rate):
    """Five JSON rows through jq and base64 give exactly the bytes of those five frames."""
    _, freq = demo.aprs()
    rows_path = os.path.join(work, "rows.jsonl")
    shell = "'%s' listen %s --format json --count 5 | tee %s | jq -r .pcm | base64 -d | wc -c" % (CORV, freq,
                                                                                               rows_path)
    r = subprocess.run(["sh", "-c", shell], env=corv_env(host), capture_output=True, text=True, timeout=60)
    with open(rows_path, encoding="utf-8") as f:
        rows = [json.loads(line) for line in f]
    check(len(rows) == 5, "five rows: %d %r" % (len(rows), r.stderr))
    frames = [pcm_of(row) for row in rows]
    check(r.stdout.strip() == str(sum(len(f) for f in frames)) and all(frames),
          "the pipeline counts the frames' bytes: %r vs %s" % (r.stdout, [len(f) for f in frames]))
    check(all(row["sample_rate"] == rate and row["format"] == "S16" for row in rows),
          "rows name %d Hz S16: %r" % (rate, [(row["sample_rate"], row["format"]) for row in rows]))
    # Back to back frames: each one's audio spans the capture samples up to the next one's start.
    for row, after, frame in zip(rows, rows[1:], frames):
        if after["seq"] != row["seq"] + 1:
            continue
        expected = (after["sample_index"] - row["sample_index"]) * rate / demo.rate
        check(abs(len(frame) / 2 - expected) <= 1,
              "frame %d holds %d samples for %.1f of audio time" % (row["seq"], len(frame) // 2, expected))


def state(control, me):
    return control.GetState(control_pb2.GetStateRequest(), metadata=me, timeout=TIMEOUT)


def check_live_view(host, demo, control, me, capture):
    entry, freq = demo.ctcss()
    _, other_freq = demo.plain_voice()
    env = corv_env(host)

    r = run_corv(host, "tune", other_freq, "--no-audio", "--persistent")
    ids = dict(line.split(" ", 1) for line in r.stdout.splitlines() if " " in line)
    other = ids.get("channel", "").strip()
    check(r.returncode == 0 and other.startswith("chan_"), "tune --persistent: %r %r" % (r.stdout, r.stderr))

    rc = os.path.join(host.dir, "rc")
    pane = Pane(host.dir, "demo", 100,
                "'%s' tune %s --no-audio; echo $? > '%s'; sleep 60" % (CORV, freq, rc), env)
    try:
        tone = re.escape("%.1f" % entry["ctcss_hz"])
        screen = pane.wait_for(r"^PL  %s Hz" % tone)
        check(screen is not None, "the PL %s line of the demo's tone:\n%s" % (tone, pane.text()))
        screen = pane.wait_for(r"^  audio ") or pane.text()
        check("Listening to %s MHz (NFM)" % freq in screen, "banner: %s" % screen)
        sq = re.search(r"^Squelch auto → (-?\d+) dBFS \(10 dB above the band's noise floor, (-?\d+) dBFS\)\.",
                       screen, re.M)
        check(sq is not None and abs(int(sq.group(1)) - int(sq.group(2)) - 10) <= 1,
              "the measured squelch sentence: %s" % screen)
        check(re.search(r"^%s MHz NFM  signal -?\d+ dBFS  " % re.escape(freq), screen, re.M) is not None
              and re.search(r"^  signal ", screen, re.M) is not None
              and re.search(r"^  audio ", screen, re.M) is not None, "three-row meter: %s" % screen)

        channels = [c for c in state(control, me).channels if c.capture_id == capture]
        rows = {c.channel_id: i + 1 for i, c in enumerate(channels)}
        mine = [c.channel_id for c in channels if c.channel_id != other]
        check(len(channels) == 2 and rows.get(other) == 1 and len(mine) == 1,
              "the live view's channel is row 2 beside %s: %s" % (other, rows))

        r = run_corv(host, "set", "mode", "am")
        check(r.returncode != 0 and "2 channels are playing; pick one with --channel N" in r.stderr
              and all(c in r.stderr for c in [other] + mine), "a bare set refuses and lists both: %r" % r.stderr)
        r = run_corv(host, "set", "mode", "am", "--channel", "2")
        check(r.returncode == 0, "set mode am --channel 2: %d %r" % (r.returncode, r.stderr))
        check(pane.wait_for(r"another terminal set the mode to AM") is not None, "the change line: %s" % pane.text())

        # Ctrl-C with another channel on the radio: only the live view's own channel goes.
        pane.tmux("send-keys", "-t", pane.name, "C-c")
        closing = "stopped; channel removed, the radio stays tuned (corv state lists what is on it)"
        status = wait_file(rc)
        check(status == "0" and closing in pane.text(), "Ctrl-C: status %r, closing line:\n%s" % (status, pane.text()))
    finally:
        pane.close()
    after = state(control, me)
    check([c.channel_id for c in after.channels] == [other] and [c.capture_id for c in after.captures] == [capture],
          "the other channel and the radio stay: %s" % after)


def main():
    with TestHost() as host:
        work = host.dir
        demo = Demo(work)
        me = identity()
        control = host.control()
        device = control.AttachFileDevice(control_pb2.AttachFileDeviceRequest(path=demo.stem + ".cf32", loop=True),
                                          metadata=me, timeout=TIMEOUT)
        # A file radio tunes only at its own centre: the capture is made there, as play would.
        capture = control.CreateCapture(control_pb2.CreateCaptureRequest(device_id=device.device_id,
                                                                          center_hz=demo.center),
                                        metadata=me, timeout=CAPTURE_TIMEOUT).capture_id
        rate = check_listen_bin(host, work, demo)
        if rate:
            check_listen_json(host, work, demo, rate)
        if shutil.which("tmux") is None:
            print("tmux is missing: the live view checks are skipped", file=sys.stderr)
        else:
            check_live_view(host, demo, control, me, capture)
    failures.exit()


if __name__ == "__main__":
    main()
