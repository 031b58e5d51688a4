"""corv's charts on the demo recording through the real daemon: fft's binary records (framing,
bins, the loudest bin at the AM carrier) and JSON rows, spectrum's row and its peak, waterfall's
looks, phosphor's counts, the scope's levels against listen's on the AM channel, the levels' 1 kHz
band, the waveform's open columns and its sample times against the recording's own, its closed
columns in the gaps between transmissions under a squelch, --width on the audio views, the usage
refusals before any daemon call, and the spectrum in tmux: redrawn in place with one header,
scrolling once the window is too short, ended by Ctrl-C."""

import base64
import json
import math
import os
import re
import shutil
import struct
import subprocess
import sys
import time

from corvsupport import CORV, Failures, TestHost, corv_env, demo_radio, run_corv
from tune_e2e import Pane

SECONDS = 6
TIMEOUT = 30
AM_HZ = 446_062_500

failures = Failures()
check = failures.check


def lines(text):
    return [l for l in text.splitlines() if l.strip()]


def check_refusals(host):
    nobody = corv_env(host, CORVANE_SOCKET=os.path.join(host.dir, "nobody.sock"))
    for args in (["fft", "--format", "csv"], ["fft", "--rate", "0"], ["phosphor", "--half-life", "0"],
                 ["scope", "446.0625", "--rate", "21"], ["scope", "446.0625", "--window", "4"],
                 ["waveform", "446.1625", "--seconds", "121"], ["levels", "446.1625", "--height", "5"],
                 ["levels", "446.1625", "--tap", "speaker"], ["spectrum", "--count", "-1"]):
        r = run_corv(host, *args, env=nobody)
        check(r.returncode == 2, "%s exits 2 before dialling: %d %r" % (args, r.returncode, r.stderr))


def check_fft(host, bins_wanted):
    path = os.path.join(host.dir, "r.bin")
    for u8, width in ((False, 4), (True, 1)):
        args = [CORV, "fft", "--format", "bin", "--count", "3"] + (["--u8"] if u8 else [])
        with open(path, "wb") as out:
            r = subprocess.run(args, env=corv_env(host), stdout=out, stderr=subprocess.PIPE, timeout=120)
        check(r.returncode == 0, "fft --format bin: %d %r" % (r.returncode, r.stderr))
        data = open(path, "rb").read()
        records, at = [], 0
        while at + 16 <= len(data):
            magic, bins, seq = struct.unpack_from("<4sIQ", data, at)
            records.append((magic, bins, seq, data[at + 16:at + 16 + width * bins]))
            at += 16 + width * bins
        check(at == len(data), "the records fill the file exactly (u8 %s)" % u8)
        check(len(records) == 3, "three records (u8 %s): %d" % (u8, len(records)))
        check(all(m == b"CRVF" and b == bins_wanted for m, b, _, _ in records),
              "magic and bins of every record (u8 %s)" % u8)
        if not u8:
            rows = [struct.unpack("<%df" % b, p) for _, b, _, p in records]
    return rows if records else []


def capture_rate(host):
    state = json.loads(run_corv(host, "state", "--json").stdout)
    return int(state["captures"][0]["sampleRate"])


def voice_columns(host, sidecar, count, *flags):
    """The CTCSS voice's plan entry and `count` waveform columns of it, two seconds across (none when
    the run failed)."""
    voice = next(c for c in sidecar["generator"]["channels"] if c["name"] == "voice-ctcss")
    freq = "%.4f" % ((sidecar["center_hz"] + voice["offset_hz"]) / 1e6)
    r = run_corv(host, "waveform", freq, *flags, "--seconds", "2", "--count", str(count), "--json", timeout=240)
    cols = [json.loads(l) for l in lines(r.stdout)]
    check(r.returncode == 0 and len(cols) == count,
          "%d waveform columns %s: %d %r" % (count, " ".join(flags), len(cols), r.stderr))
    return voice, cols if len(cols) == count else []


def check_waveform_times(host, sidecar):
    """waveform's sample_index is the capture's sample time of a column's first audio sample: columns
    step by their length at the capture's rate, and read against the file radio's own timeline
    (capture sample n is sample n mod the loop of the recording) the CTCSS voice's columns hold its
    voice inside its keyed span and the receiver's full-scale noise outside it."""
    voice, cols = voice_columns(host, sidecar, 300, "--mode", "nfm")
    if not cols:
        return
    rate = capture_rate(host)
    step = cols[0]["seconds"] * rate  # one column's audio samples, counted at the capture's rate
    steps = [b["sample_index"] - a["sample_index"] for a, b in zip(cols, cols[1:])]
    usual = max(set(steps), key=steps.count)
    # The daemon stamps each frame with its own capture sample, so a step may differ from the
    # nominal rates' by a few samples; a dropped audio frame only ever lengthens one.
    check(abs(usual - step) < step / 200 and min(steps) > step * 0.99,
          "columns step by %.0f capture samples: usually %d, at least %d" % (step, usual, min(steps)))
    loop = sidecar["samples"] / rate
    start, end = voice["keyed_s"][0]
    at = lambda c: c["sample_index"] / rate % loop
    keyed = [c for c in cols if start + 0.3 < at(c) < end - 0.3]
    unkeyed = [c for c in cols if at(c) < start - 0.3 or at(c) > end + 0.3]
    # The voice stands well below full scale; without a carrier the detector's noise fills it.
    check(keyed and all(c["rms_dbfs"] < -10 for c in keyed),
          "the keyed span's columns hold the voice: %s" % [(round(at(c), 3), c["rms_dbfs"]) for c in keyed
                                                            if c["rms_dbfs"] >= -10][:5])
    check(unkeyed and all(c["rms_dbfs"] > -10 for c in unkeyed),
          "the columns outside it hold noise: %s" % [(round(at(c), 3), c["rms_dbfs"]) for c in unkeyed
                                                     if c["rms_dbfs"] <= -10][:5])


def check_waveform_gaps(host, sidecar):
    """With a squelch on the view's channel, the columns of the squelch's closed slices say so: every
    gap between the CTCSS voice's transmissions that the run spans holds closed columns, and no
    column well inside a transmission is closed."""
    voice, cols = voice_columns(host, sidecar, 400, "--squelch", "auto")
    if not cols:
        return
    rate = capture_rate(host)
    loop = sidecar["samples"] / rate
    # Columns on the recording's own timeline, unrolled across its loops; the squelch and the audio
    # reach corv by separate streams, so the edges are left a margin.
    margin = 0.4
    at = [c["sample_index"] / rate for c in cols]
    first, last = at[0], at[-1]
    keyed = [(n * loop + a, n * loop + b) for n in range(int(first // loop), int(last // loop) + 2)
             for a, b in voice["keyed_s"]]
    gaps = [(b, a) for (_, b), (a, _) in zip(keyed, keyed[1:]) if first < b and a < last]
    inside = lambda t, lo, hi: lo + margin < t < hi - margin
    on_air = [(round(t, 3), c["squelch_open"]) for t, c in zip(at, cols)
              if any(inside(t, a, b) for a, b in keyed) and not c["squelch_open"]]
    check(not on_air, "no closed column inside a transmission: %s" % on_air[:5])
    check(gaps, "the run spans a gap between transmissions: %.2f..%.2f s" % (first, last))
    for lo, hi in gaps:
        closed = [c for t, c in zip(at, cols) if inside(t, lo, hi) and not c["squelch_open"]]
        check(closed, "closed columns in the gap %.2f..%.2f s: %s" % (
            lo, hi, [(round(t, 3), c["squelch_open"]) for t, c in zip(at, cols) if lo < t < hi][:10]))


def check_widths(host):
    """--width sets the audio views' width when piped: the scope's picture, the waveform's column
    count (so each column's length) and the levels' band set."""
    widest = {}
    for width in ("60", "120"):
        r = run_corv(host, "scope", "446.0625", "--mode", "am", "--count", "2", "--width", width, timeout=180)
        widest[width] = max((len(l) for l in r.stdout.splitlines()), default=0)
        check(r.returncode == 0 and int(width) - 10 < widest[width] <= int(width),
              "scope --width %s draws %d columns at most: %r" % (width, widest[width], r.stderr))
    seconds = {}
    for width in ("60", "120"):
        r = run_corv(host, "waveform", "446.0625", "--mode", "am", "--seconds", "2", "--count", "2", "--json",
                     "--width", width, timeout=180)
        cols = [json.loads(l) for l in lines(r.stdout)]
        seconds[width] = cols[0]["seconds"] if cols else None
    # 2 s over 60 - 6 - 1 columns, then over 120 - 6 - 1.
    check(None not in seconds.values() and abs(seconds["60"] / seconds["120"] - 113 / 53) < 0.02,
          "waveform columns follow --width: %s" % seconds)
    bands = {}
    for width in ("80", "120"):
        r = run_corv(host, "levels", "446.0625", "--mode", "am", "--bands", "third", "--json", "--width", width,
                     timeout=180)
        rows = [json.loads(l) for l in lines(r.stdout)]
        bands[width] = len(rows[0]["bands"]) if rows else None
    check(bands == {"80": 9, "120": 25}, "third-octave bands from 100 columns: %s" % bands)


def main():
    with TestHost() as host:
        check_refusals(host)
        _, sidecar = demo_radio(host, SECONDS)
        center, rate = sidecar["center_hz"], sidecar["sample_rate"]

        # The voices come and go; the AM carrier stands in every row, well above the floor.
        for levels in check_fft(host, 1024):
            bin_hz = rate / len(levels)
            at = round((AM_HZ - (center - rate / 2)) / bin_hz - 0.5)
            near = max(levels[at - 1:at + 2])
            floor = sorted(levels)[len(levels) // 2]
            check(near >= max(levels[at - 4:at + 5]) and near > floor + 15,
                  "the AM carrier stands at its bin: %.1f dB over a floor of %.1f" % (near, floor))

        r = run_corv(host, "fft", "--format", "json", "--count", "2", timeout=120)
        rows = [json.loads(l) for l in lines(r.stdout) if not l.startswith('{"gap"')]
        check(r.returncode == 0 and len(rows) == 2, "fft json: %d %r" % (r.returncode, r.stderr))
        check(all(isinstance(x["floor_db"], float) for x in rows), "fft rows carry a floor")
        fft_floor = rows[0]["floor_db"] if rows else None

        # A reader that goes away: the broken pipe ends fft with that error, and its state is as before.
        before = run_corv(host, "state", "--json").stdout.count("cap_")
        r = subprocess.run(["/bin/bash", "-c", "set -o pipefail; '%s' fft --rate 10 | head -c 1000 >/dev/null" % CORV],
                           env=corv_env(host), capture_output=True, text=True, timeout=120)
        check(r.returncode == 1 and "Broken pipe" in r.stderr, "fft into head: %d %r" % (r.returncode, r.stderr))
        check(run_corv(host, "state", "--json").stdout.count("cap_") == before, "fft leaves the captures as they were")

        r = run_corv(host, "spectrum", "--json", timeout=120)
        spectrum_rows = [json.loads(l) for l in lines(r.stdout)]
        check(r.returncode == 0 and len(spectrum_rows) == 1, "one SpectrumRow: %d %r" % (r.returncode, r.stderr))
        if spectrum_rows:
            check(any(abs(p["center_hz"] - AM_HZ) <= 7500 for p in spectrum_rows[0]["peaks"]),
                  "a peak at the AM carrier: %s" % spectrum_rows[0]["peaks"])
            if fft_floor is not None:
                check(abs(spectrum_rows[0]["floor_db"] - fft_floor) <= 3, "the floors agree within 3 dB")
        r = run_corv(host, "spectrum", "-w", "--count", "3", "--json", timeout=120)
        check(len(lines(r.stdout)) == 3, "-w --count 3 --json prints three rows: %r" % r.stdout[:200])
        r = run_corv(host, "spectrum", "-w", "--count", "3", timeout=120)
        check(r.returncode == 0 and "\x1b" not in r.stdout and "peak" in r.stdout,
              "a piped spectrum carries no escape: %r" % r.stderr)

        r = run_corv(host, "waterfall", "--json", "--count", "5", timeout=120)
        wf = [json.loads(l) for l in lines(r.stdout) if '"looks"' in l]
        check(len(wf) == 5, "five waterfall rows with looks: %d %r" % (len(wf), r.stderr))

        r = run_corv(host, "phosphor", "--json", "--count", "2", timeout=120)
        ph = [json.loads(l) for l in lines(r.stdout)]
        check(len(ph) == 2 and all(len(base64.b64decode(p["counts"])) == p["bins"] * p["levels"] * 2 for p in ph),
              "phosphor counts hold bins x levels x 2 bytes: %r" % r.stderr)

        r = run_corv(host, "scope", "446.0625", "--mode", "am", "--json", "--count", "10", timeout=180)
        sc = [json.loads(l) for l in lines(r.stdout)]
        check(r.returncode == 0 and len(sc) == 10, "ten scope rows: %d %r" % (r.returncode, r.stderr))
        # The same tap and channel read by listen, measured here over windows of the same length.
        pcm = subprocess.run([CORV, "listen", "446.0625", "--mode", "am", "--format", "bin", "--count", "40"],
                             env=corv_env(host), capture_output=True, timeout=180).stdout
        samples = struct.unpack("<%dh" % (len(pcm) // 2), pcm[:len(pcm) // 2 * 2])
        window = sc[0]["sample_rate"] * sc[0]["window_ms"] // 1000 if sc else 1920
        crest, rms = [], []
        for start in range(len(samples) // 2, len(samples) - window, window):
            w = [v / 32768 for v in samples[start:start + window]]
            r_lin = math.sqrt(sum(v * v for v in w) / len(w))
            crest.append(20 * math.log10(max(abs(v) for v in w) / r_lin))
            rms.append(20 * math.log10(r_lin))
        if crest and len(sc) > 2:
            mid = lambda xs: sorted(xs)[len(xs) // 2]
            scope_crest = mid([x["peak_dbfs"] - x["rms_dbfs"] for x in sc[2:]])
            check(abs(scope_crest - mid(crest)) <= 1, "scope's crest %.2f dB, listen's %.2f" % (scope_crest, mid(crest)))
            check(abs(mid([x["rms_dbfs"] for x in sc[2:]]) - mid(rms)) <= 1.5, "scope's rms agrees with listen's")

        r = run_corv(host, "levels", "446.0625", "--mode", "am", "--json", timeout=180)
        lv = [json.loads(l) for l in lines(r.stdout)]
        check(r.returncode == 0 and len(lv) == 1, "one levels row: %d %r" % (r.returncode, r.stderr))
        if lv:
            loudest = max(lv[0]["bands"], key=lambda b: b["db"])
            check(loudest["center_hz"] == 1000, "the 1 kHz band is the loudest: %s" % lv[0]["bands"])

        r = run_corv(host, "waveform", "446.0625", "--mode", "am", "--seconds", "2", "--count", "20", "--json",
                     timeout=180)
        wv = [json.loads(l) for l in lines(r.stdout)]
        check(len(wv) == 20 and all(w["squelch_open"] for w in wv), "twenty open columns: %r" % r.stderr)

        check_waveform_times(host, sidecar)
        check_waveform_gaps(host, sidecar)
        check_widths(host)

        # The CTCSS channel: the daemon's tone reaches the scope rows, and no other tone does.
        r = run_corv(host, "scope", "446.1625", "--tap", "demod", "--json", "--count", "100", timeout=240)
        tones = {json.loads(l).get("tone_hz") for l in lines(r.stdout)}
        check(r.returncode == 0 and tones <= {None, 100.0} and 100.0 in tones, "scope tones: %s %r" % (tones, r.stderr))

        if shutil.which("tmux") is None:
            print("tmux is missing: the in-place checks are skipped", file=sys.stderr)
        else:
            pane = Pane(host.dir, "spectrum", 100, "%s spectrum %s -w; echo rc=$? > %s" % (
                CORV, "446.1", os.path.join(host.dir, "rc")), corv_env(host, TERM="xterm-256color", LANG="C.UTF-8"))
            screen = pane.wait_for(r"frame [0-9]+  2\.0/s", timeout=120)
            check(screen is not None, "the status line shows: %r" % pane.text())
            time.sleep(3)
            screen = pane.text()
            check(screen.count("446.100 MHz  span") == 1, "one header on screen: %r" % screen)
            check("╭" in screen and "▲" in screen and "peak" in screen, "box, marker and peaks: %r" % screen)
            history = pane.tmux("capture-pane", "-p", "-S", "-", "-t", pane.name).stdout
            check(history.count("446.100 MHz  span") == 1, "no stacked copies in the history")
            # The bytes on a terminal: hidden cursor, moves up over the previous drawing, shown again.
            ts = os.path.join(host.dir, "ts")
            subprocess.run(["script", "-qec", "stty rows 40 cols 100; '%s' spectrum 446.1 -w --count 3" % CORV, ts],
                           env=corv_env(host, TERM="xterm-256color", LANG="C.UTF-8"), capture_output=True,
                           timeout=120)
            raw = open(ts, "rb").read().decode("utf-8", "replace")
            body = raw[raw.find("\x1b[?25l"):]
            ups = [int(n) for n in re.findall(r"\x1b\[(\d+)A", body)]
            pictures = [p.count("\n") for p in re.split(r"\x1b\[\d+A", body)]
            check("\x1b[?25l" in raw and raw.rfind("\x1b[?25h") > raw.rfind("\x1b[?25l"),
                  "cursor hidden, then shown again at the end")
            check(any(n > 10 for n in ups), "later pictures move up over the previous one: %s" % ups)
            drawn, moves_ok = pictures[0], True
            for i, n in enumerate(ups):
                moves_ok = moves_ok and n in (1, drawn)
                if pictures[i + 1] > 1:
                    drawn = pictures[i + 1]
            check(moves_ok, "each move is the last drawing's lines, or one for the status: %s %s" % (ups, pictures))
            binary = Pane(host.dir, "bin", 100, "%s fft --format bin; echo rc=$? > %s" % (
                CORV, os.path.join(host.dir, "binrc")), corv_env(host))
            binrc = None
            deadline = time.monotonic() + TIMEOUT
            while time.monotonic() < deadline and binrc is None:
                path = os.path.join(host.dir, "binrc")
                binrc = open(path).read().strip() if os.path.exists(path) else None
                time.sleep(0.2)
            check(binrc == "rc=2", "fft --format bin on a terminal exits 2: %r %r" % (binrc, binary.text()))
            binary.close()
            # A window made too short for the picture: it scrolls, and says why once.
            pane.tmux("resize-window", "-t", pane.name, "-y", "12")
            time.sleep(3)
            history = pane.tmux("capture-pane", "-p", "-S", "-", "-t", pane.name).stdout
            check(history.count("so it scrolls instead of redrawing") == 1, "one scrolling explanation: %r" % history)
            check(history.count("446.100 MHz  span") >= 2, "the pictures are appended after the resize")
            pane.tmux("send-keys", "-t", pane.name, "C-c")
            deadline = time.monotonic() + TIMEOUT
            rc = None
            while time.monotonic() < deadline and rc is None:
                path = os.path.join(host.dir, "rc")
                rc = open(path).read().strip() if os.path.exists(path) else None
                time.sleep(0.2)
            check(rc == "rc=0", "Ctrl-C ends the view with 0: %r" % rc)
            pane.close()
    failures.exit()


if __name__ == "__main__":
    main()
