#!/usr/bin/python3
"""The staged Corvane's library as a new user sees it, on a virtual X screen with a session bus, against a
corvaned serving a folder of recordings made here: two channels (446.1625 and 145.5 MHz), parts from
today and yesterday with spoken words, one part clipped and one with a gap. ctrl+2 shows the library,
whose screen matches a reference; a click on the first part row plays it through the daemon (as
scripts/demo-client watch shows), Space pauses it, and "446.16" typed into the search leaves one channel.

Environment: as real_run_check.py. Exits 77 (skipped) where xvfb-run, xdotool, ImageMagick, espeak-ng or
sox is missing. CORVANE_UPDATE_REFERENCES=1 writes the screen as the new reference instead.
"""

import datetime
import json
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import wave
from array import array

import real_run_check as rr
from corvane.v1 import control_pb2
from hostsupport import Daemon, identity, wait_until

TOOLS = rr.TOOLS + ("espeak-ng", "sox")
REFERENCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "references", "library_real_run.png")
# ImageCompare's bounds: each channel off by at most 12, and at most 40 pixels off by more.
TOLERANCE = 12
MAX_DIFFERING = 40

CAPTURE_RATE = 2_400_000  # capture samples per second behind the audio
AUDIO_RATE = 16000
# The fixture: (frequency, days before today, [(time of day, seconds, words, what)]). The first
# part is the page's first row and plays long enough to be paused however slow the machine is.
RECORDINGS = [
    (446_162_500, 0, [("09:14:05", 30, "Base to unit four. Meet at the north gate in ten minutes, bring the spare "
                                        "radio and the long ladder. The road by the barn is closed, come round by "
                                        "the river. Base out.", None),
                      ("09:14:50", 6, "Unit four copies, on my way.", "clipped"),
                      ("09:15:10", 5, "Gate is open, drive in slowly.", "gap")]),
    (446_162_500, 1, [("18:02:00", 5, "Radio check on channel two.", None),
                      ("18:02:30", 4, "Loud and clear.", None)]),
    (145_500_000, 0, [("07:45:00", 6, "CQ CQ, this is a test on the calling channel.", None)]),
]
# Where the run clicks, in the window at 96 dpi with DejaVu: the first part row's middle, and the
# search field; and where the sidebar's first and second channel rows lie.
FIRST_ROW = (700, 228)
SEARCH = (120, 86)
FIRST_CHANNEL = (12, 113, 200, 36)
SECOND_CHANNEL = (12, 155, 200, 36)


def job_id(n):
    return "job_0%025d" % n  # Crockford digits, fixed so that the screen is too


def write_json(path, value):
    with open(path, "w", encoding="utf-8") as out:
        json.dump(value, out)


def spoken_part(work, wav, words, seconds, what):
    """espeak-ng's words at 16 kHz mono, padded with silence to seconds; a clipped part is driven past
    full scale. Returns (frames, peak dBFS, mean dBFS, clipped ms)."""
    said = os.path.join(work, "said.wav")
    subprocess.run(["espeak-ng", "-w", said, words], check=True, capture_output=True, timeout=60)
    effects = ["gain", "18"] if what == "clipped" else []
    subprocess.run(["sox", "-V1", said, "-r", str(AUDIO_RATE), "-c", "1", "-b", "16", wav, *effects, "pad", "0.3",
                    str(seconds), "trim", "0", str(seconds)], check=True, capture_output=True, timeout=60)
    with wave.open(wav, "rb") as reader:
        frames = reader.getnframes()
        samples = array("h", reader.readframes(frames))
    peak = max(abs(s) for s in samples) / 32768.0
    mean = (sum(s * s for s in samples) / len(samples)) ** 0.5 / 32768.0
    full = sum(1 for s in samples if abs(s) >= 32767)

    def dbfs(v):
        return -200.0 if v <= 0 else round(20 * math.log10(v), 1)

    return frames, dbfs(peak), dbfs(mean), full * 1000 // AUDIO_RATE


def make_fixture(root, work):
    """The recordings as corvaned keeps them: <root>/<job id>/recording.json with each part's WAV and
    sidecar, timed by one anchor at the local midnight of its day (the app runs in UTC)."""
    today = datetime.datetime.now(datetime.timezone.utc).replace(hour=0, minute=0, second=0, microsecond=0)
    for n, (hz, days_before, parts) in enumerate(RECORDINGS, 1):
        job = job_id(n)
        directory = os.path.join(root, job)
        os.makedirs(directory)
        midnight_ns = int((today - datetime.timedelta(days=days_before)).timestamp()) * 1_000_000_000
        anchor = {"capture_id": "cap_library", "host_time_ns": midnight_ns, "sample_rate": CAPTURE_RATE,
                  "drift_ppm": 0.0}
        listed = []
        for i, (clock, seconds, words, what) in enumerate(parts, 1):
            name = "part-%04d.wav" % i
            wav = os.path.join(directory, name)
            frames, peak, mean, clipped_ms = spoken_part(work, wav, words, seconds, what)
            h, m, s = map(int, clock.split(":"))
            start = (h * 3600 + m * 60 + s) * CAPTURE_RATE
            end = start + frames * (CAPTURE_RATE // AUDIO_RATE)
            opens = [{"open_sample": start, "close_sample": end}]
            entry = {"part": i, "file": name, "start_sample": start, "end_sample": end, "samples": frames,
                     "bytes": os.path.getsize(wav), "peak_dbfs": peak, "mean_dbfs": mean, "squelch_opens": 1}
            if what == "clipped":
                entry["clipped_ms"] = max(clipped_ms, 1)
            if what == "gap":
                entry["gaps"] = [{"sample": (start + end) // 2, "samples": CAPTURE_RATE // 100}]
            listed.append(entry)
            write_json(os.path.join(directory, "part-%04d.json" % i), {
                "format": "wav-s16", "sample_rate": AUDIO_RATE, "center_hz": hz, "samples": frames,
                "created_at_ns": midnight_ns + start * 1_000_000_000 // CAPTURE_RATE, "anchor": anchor,
                "metadata": {"kind": "audio", "mode": "NFM", "frequency_hz": str(hz)},
                "recording": {"job_id": job, "part": i, "kind": "audio", "start_sample": start, "end_sample": end,
                              "bandwidth_hz": 12500, "peak_dbfs": peak, "mean_dbfs": mean, "squelch_opens": opens,
                              **({"clipped_ms": entry["clipped_ms"]} if "clipped_ms" in entry else {})}})
        first, last = listed[0]["start_sample"], listed[-1]["end_sample"]
        write_json(os.path.join(directory, "recording.json"), {
            "job_id": job, "kind": "audio", "frequency_hz": hz, "mode": "NFM", "bandwidth_hz": 12500,
            "sample_rate": AUDIO_RATE, "format": "wav-s16", "gate": {"kind": "squelch", "pre_roll_ms": 300,
                                                                     "hang_ms": 800},
            "started_at_ns": midnight_ns + first * 1_000_000_000 // CAPTURE_RATE,
            "ended_at_ns": midnight_ns + last * 1_000_000_000 // CAPTURE_RATE, "ended_by": "completed",
            "anchors": [dict(anchor, from_sample=0)], "parts": listed,
            "bytes": sum(p["bytes"] for p in listed)})


def differing(shot, reference):
    """Pixels of two same-sized pictures with a channel off by more than TOLERANCE; None when the sizes
    differ. Rows that are byte for byte the same are passed over whole."""
    if (shot.width, shot.height) != (reference.width, reference.height):
        return None
    n = 0
    row = 3 * shot.width
    for y in range(shot.height):
        a = shot.pixels[y * row:(y + 1) * row]
        b = reference.pixels[y * row:(y + 1) * row]
        if a == b:
            continue
        for x in range(0, row, 3):
            if any(abs(a[x + c] - b[x + c]) > TOLERANCE for c in range(3)):
                n += 1
    return n


def channel_ink(pic, g, row):
    """Ink in the sidebar where one of its channel rows lies."""
    x, y, w, h = row
    left, top = g["X"] + x, g["Y"] + y
    return rr.bright_in(pic, left, top, w, h) + pic.count(left, top, w, h, rr.INK_SECONDARY, 40)


def playback_paused(daemon):
    state = daemon.control().GetState(control_pb2.GetStateRequest(), metadata=identity(label="library-real-run"),
                                      timeout=rr.STEP_BOUND)
    return [p.paused for p in state.playbacks]


def with_daemon(work):
    run = rr.Run(work, "library")
    scratch = os.path.join(work, "scratch")
    os.makedirs(scratch)
    with Daemon(prepare=lambda d: make_fixture(os.path.join(d.data, "recordings"), scratch),
                ready_timeout=rr.START_BOUND) as daemon:
        events = []
        watcher = rr.watch_events(daemon.socket, events)
        app = rr.App(work, daemon.socket, "library")
        try:
            window = rr.visible_window("Corvane")
            if not rr.check(window is not None, "the main window maps"):
                return
            g = rr.geometry(window)
            print("window %s at %s" % (window, g), flush=True)
            rr.check(app.logged("session: live: corvaned ", rr.START_BOUND), "app.log: live: corvaned")
            rr.settled_layout(run, app, g)
            if not rr.check(rr.focused(window), "the window has the keyboard"):
                return
            rr.press(window, "ctrl+2")
            rr.check(app.logged("session: place: library"), "ctrl+2 logs the library place")
            # The first channel's page reads its manifests; the other channel's waits until it is shown.
            for n in (1, 2):
                rr.check(app.logged("record: %s: " % job_id(n)), "app.log: the manifest of %s is read" % job_id(n))

            # The page, its level graphs and the inspector come in as the app reads them: shots until
            # one matches the reference.
            updating = os.environ.get("CORVANE_UPDATE_REFERENCES") == "1"
            seen = []

            reference = None if updating else rr.Picture(REFERENCE)
            last = []

            def settled(pic):
                if updating:  # a new reference is the screen once three shots in a row are the same
                    seen.append(bool(last) and differing(pic, last[-1]) == 0)
                    last[:] = [pic]
                    return seen[-2:] == [True, True]
                seen.append(differing(pic, reference))
                return seen[-1] is not None and seen[-1] <= MAX_DIFFERING

            shown = rr.shot_until(run, app, "library", settled)
            if updating and rr.check(shown is not None, "the library's screen settles: %s" % seen):
                shutil.copyfile(shown.path, REFERENCE)
                print("wrote " + REFERENCE, flush=True)
            elif rr.check(shown is not None, "the library's screen matches %s (pixels off in the last shots: %s)" %
                          (os.path.basename(REFERENCE), seen[-5:])):
                print("the library's screen matches after %d shot(s), %d pixel(s) off" % (len(seen), seen[-1]),
                      flush=True)

            before = len(events)
            rr.xdotool("mousemove", "--window", window, str(FIRST_ROW[0]), str(FIRST_ROW[1]), "click", "1")
            uri = "corv://recordings/%s/1" % job_id(1)
            if not rr.check(app.logged(" playing " + uri), "app.log: the first row's part plays: " + uri):
                return
            playback = re.search(r"playback: (\S+) playing " + re.escape(uri), app.log()).group(1)
            rr.check(wait_until(lambda: any(" playback %s PLAYBACK_PLAYING (by Corvane" % playback in e
                                            for e in events[before:]), rr.STEP_BOUND),
                     "demo-client watch shows the app's playback %s: %s" % (playback, events[before:]))
            rr.check(playback_paused(daemon) == [False], "the daemon plays it unpaused")

            rr.check(rr.focused(window), "the window has the keyboard before Space")
            rr.press(window, "space")
            rr.check(app.logged("playback: %s paused" % playback), "app.log: Space pauses the playback")
            rr.check(wait_until(lambda: playback_paused(daemon) == [True], rr.STEP_BOUND),
                     "the daemon holds the playback paused: %s" % playback_paused(daemon))

            both = rr.Picture(run.shot("two-channels"))
            rr.check(channel_ink(both, g, FIRST_CHANNEL) > 50 and channel_ink(both, g, SECOND_CHANNEL) > 50,
                     "the sidebar lists two channels before the search")
            rr.xdotool("mousemove", "--window", window, str(SEARCH[0]), str(SEARCH[1]), "click", "1")
            rr.check(rr.focused(window), "the window has the keyboard before typing")
            rr.xdotool("type", "--delay", "40", "446.16")
            one = rr.shot_until(run, app, "searched", lambda p: channel_ink(p, g, FIRST_CHANNEL) > 50
                                                                    and channel_ink(p, g, SECOND_CHANNEL) == 0)
            rr.check(one is not None, "typing 446.16 into the search leaves one channel")

            status, took = app.quit(window)
            rr.check(status == 0, "ctrl+q exits 0 (status %s)" % status)
        finally:
            app.end()
            watcher.kill()
            watcher.wait()
            if rr.failures:
                print("---- app.log ----\n" + app.log(), file=sys.stderr)


def main():
    missing = [t for t in TOOLS if shutil.which(t) is None]
    if missing:
        print("not installed: %s" % " ".join(missing))
        return 77
    if os.environ.get("CORVANE_REAL_RUN_SCREEN") != "1":
        env = dict(os.environ, CORVANE_REAL_RUN_SCREEN="1", TZ="UTC")
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        return subprocess.run(["xvfb-run", "-a", "-s", "-screen 0 " + rr.SCREEN, "dbus-run-session", "--",
                               sys.executable, os.path.abspath(__file__)], env=env).returncode
    work = tempfile.mkdtemp(prefix="corvane-library-run.", dir="/tmp")
    try:
        with_daemon(work)
    finally:
        if rr.failures or os.environ.get("CORVANE_KEEP_SHOTS") == "1":
            print("shots kept in " + work, file=sys.stderr)
        else:
            shutil.rmtree(work, ignore_errors=True)
    if rr.failures:
        print("%d check(s) failed" % len(rr.failures), file=sys.stderr)
        return 1
    print("library real run: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
