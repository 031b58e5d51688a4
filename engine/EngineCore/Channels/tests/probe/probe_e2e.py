"""End-to-end runs of pipeline-probe against programs that know nothing of our DSP: sox for the
sample conversions, direwolf's atest and multimon-ng for APRS through an NFM channel, sox stat
for a squelched tone. The FM modulator here is a few lines of numpy, independent of our code.

usage: probe_e2e.py conversion|aprs|squelch <pipeline-probe>"""
import json
import re
import subprocess
import sys
import tempfile
import wave
from pathlib import Path

import numpy as np

BLOCK = 16384


def run(args, **kwargs):
    return subprocess.run(args, check=True, capture_output=True, timeout=300, **kwargs)


def probe(probe_path, args, stdin=None):
    result = subprocess.run([probe_path, *args], input=stdin, capture_output=True, timeout=300)
    if result.returncode != 0:
        raise RuntimeError(f"pipeline-probe {' '.join(args)} failed: {result.stderr.decode(errors='replace')}")
    return json.loads(result.stderr.decode().strip().splitlines()[-1])


class Checks:
    def __init__(self):
        self.failed = False

    def expect(self, ok, what):
        print(("ok   " if ok else "FAIL ") + what)
        self.failed |= not ok


def conversion(probe_path, tmp, checks):
    for bits, fmt in ((16, "cs16"), (8, "cs8")):
        raw, ref, ring = tmp / f"n.{fmt}", tmp / f"ref.{fmt}.cf32", tmp / f"ring.{fmt}.cf32"
        run(["sox", "-n", "-r", "2400000", "-c", "2", "-e", "signed-integer", "-b", str(bits), "-t", "raw", str(raw),
             "synth", "0.1", "whitenoise"])
        run(["sox", "-t", "raw", "-r", "2400000", "-c", "2", "-e", "signed-integer", "-b", str(bits), str(raw),
             "-t", "raw", "-e", "floating-point", "-b", "32", str(ref)])
        report = probe(probe_path, ["ingest", "--format", fmt, "--block", "40000", str(raw), "--dump", str(ring)])
        same = subprocess.run(["cmp", str(ring), str(ref)], capture_output=True).returncode == 0
        checks.expect(same, f"{fmt}: the ring holds exactly sox's conversion")
        checks.expect(report["ringBlocks"] == 18, f"{fmt}: 18 ring blocks ({report['ringBlocks']})")
        checks.expect(report["deliveredEnd"] == 240000, f"{fmt}: deliveredEnd 240000 ({report['deliveredEnd']})")
        checks.expect(report["overruns"] == 0, f"{fmt}: no overruns ({report['overruns']})")

    # A slow consumer on a long cu8 input: overruns, and every delivered sample is either processed
    # or inside a published gap.
    raw = tmp / "long.cu8"
    run(["sox", "-n", "-r", "2400000", "-c", "2", "-e", "unsigned-integer", "-b", "8", "-t", "raw", str(raw),
         "synth", "2", "whitenoise"])
    report = probe(probe_path, ["ingest", "--format", "cu8", "--block", "65536", "--consumer-delay-ms", "20",
                                str(raw)])
    print("  ", report)
    checks.expect(report["overruns"] > 0, f"cu8 with a slow consumer: overruns ({report['overruns']})")
    checks.expect(report["gapsMissed"] == 0, "cu8: no gap missed by the reader")
    checks.expect(report["gapSamples"] + report["samplesProcessed"] == report["deliveredEnd"] == 4800000,
                  "cu8: gap samples + samples processed = deliveredEnd = 4800000")


def fm_modulate(audio, audio_rate, iq_rate, offset_hz, deviation_hz, level_dbfs=-10.0, noise_dbfs=-70.0, seed=7):
    """Complex baseband of an FM carrier at offset_hz carrying audio (-1..1) at deviation_hz."""
    t_audio = np.arange(len(audio)) / audio_rate
    t_iq = np.arange(int(len(audio) * iq_rate / audio_rate)) / iq_rate
    upsampled = np.interp(t_iq, t_audio, audio)
    phase = 2 * np.pi * np.cumsum(offset_hz + deviation_hz * upsampled) / iq_rate
    iq = 10 ** (level_dbfs / 20) * np.exp(1j * phase)
    rng = np.random.default_rng(seed)
    sigma = 10 ** (noise_dbfs / 20) / np.sqrt(2)
    iq += sigma * (rng.standard_normal(len(iq)) + 1j * rng.standard_normal(len(iq)))
    return iq.astype(np.complex64)


def read_wav(path):
    with wave.open(str(path)) as w:
        assert w.getsampwidth() == 2 and w.getnchannels() == 1
        return np.frombuffer(w.readframes(w.getnframes()), dtype="<i2") / 32768.0, w.getframerate()


def atest_count(wav):
    out = subprocess.run(["atest", str(wav)], capture_output=True, text=True, errors="replace", timeout=300).stdout
    found = re.search(r"(\d+) packets? decoded", out)
    return int(found.group(1)) if found else 0


def multimon_count(wav):
    sox = subprocess.Popen(["sox", str(wav), "-t", "raw", "-r", "22050", "-e", "signed", "-b", "16", "-c", "1", "-"],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    out = subprocess.run(["multimon-ng", "-t", "raw", "-a", "AFSK1200", "-"], stdin=sox.stdout,
                         capture_output=True, text=True, errors="replace", timeout=300).stdout
    sox.wait(timeout=300)
    return sum(1 for line in out.splitlines() if line.startswith("AFSK1200:"))


def f32_to_wav(raw, rate, wav):
    run(["sox", "-t", "raw", "-r", str(rate), "-e", "floating-point", "-b", "32", "-c", "1", str(raw),
         "-e", "signed-integer", "-b", "16", str(wav), "norm", "-3"])


def aprs(probe_path, tmp, checks):
    packets, out, out_wav = tmp / "aprs.wav", tmp / "audio.f32", tmp / "audio.wav"
    run(["gen_packets", "-r", "48000", "-n", "100", "-o", str(packets)])
    audio, rate = read_wav(packets)
    # As a narrow-FM transmitter sends it: the standard 750 us pre-emphasis (6 dB per octave), then
    # peaks at the 3 kHz deviation. The receiver's de-emphasis undoes the tilt.
    pre = audio + 750e-6 * np.diff(audio, prepend=audio[0]) * rate
    iq = fm_modulate(pre / np.max(np.abs(pre)), rate, 240000, 100000, 3000)
    report = probe(probe_path, ["channel", "--mode", "nfm", "--offset", "100000", "--bw", "15000", "--rate", "240000",
                                "--format", "cf32", "--audio", str(out), "-"], stdin=iq.tobytes())
    print("  ", report)
    checks.expect(report["audioRate"] == 48000, f"audio at 48000 Hz ({report['audioRate']})")
    f32_to_wav(out, report["audioRate"], out_wav)
    for name, count in (("atest", atest_count), ("multimon-ng", multimon_count)):
        expected, got = count(packets), count(out_wav)
        # Decoding more than the original is no fault; fewer by more than 3 is.
        checks.expect(expected > 0 and got >= expected - 3,
                      f"{name}: {got} packets through the channel, {expected} in the original")


def squelch(probe_path, tmp, checks):
    rate, total = 240000, 4 * 240000 + 120000
    starts = [3 * BLOCK, 25 * BLOCK, 47 * BLOCK]
    audio = np.zeros(total)
    for s in starts:
        audio[s:s + rate] = np.sin(2 * np.pi * 1000 * np.arange(rate) / rate)
    # Bursts of an FM-modulated tone; only noise between them.
    carrier = np.zeros(total)
    for s in starts:
        carrier[s:s + rate] = 1
    tone = fm_modulate(audio, rate, rate, 0, 3000, level_dbfs=-20, noise_dbfs=-200)
    rng = np.random.default_rng(3)
    noise = 10 ** (-70 / 20) / np.sqrt(2) * (rng.standard_normal(total) + 1j * rng.standard_normal(total))
    iq = (tone * carrier + noise).astype(np.complex64)
    out, tlm = tmp / "tone.f32", tmp / "tone.jsonl"
    report = probe(probe_path, ["channel", "--mode", "nfm", "--bw", "12500", "--rate", str(rate), "--squelch", "-40",
                                "--format", "cf32", "--audio", str(out), "--telemetry", str(tlm), "-"],
                   stdin=iq.tobytes())
    print("  ", report)
    records = [json.loads(line) for line in tlm.read_text().splitlines()]
    meters = [r for r in records if r["kind"] == "meter"]
    transitions = [r for r in records if r["kind"] == "squelch"]
    seconds = total / rate
    checks.expect(abs(len(meters) - 10 * seconds) <= 2, f"{len(meters)} meter records in {seconds:.2f} s")
    checks.expect([r["open"] for r in transitions] == [True, False] * 3,
                  f"three open/close pairs ({[r['open'] for r in transitions]})")
    closings = [r for r in transitions if not r["open"]]
    for s, closing in zip(starts, closings):
        first = closing["sampleIndex"] - closing["openSamples"]
        checks.expect(first == s, f"closing at {closing['sampleIndex']}: time - openSamples = {first}, burst at {s}")
        checks.expect(abs(closing["openSamples"] - rate) <= 2 * BLOCK,
                      f"open for {closing['openSamples'] / rate:.3f} s")

    audio_rate = report["audioRate"]
    played = np.fromfile(out, dtype="<f4")
    factor = audio_rate / rate
    for s in starts:
        stat = run(["sox", "-t", "raw", "-r", str(audio_rate), "-e", "floating-point", "-b", "32", "-c", "1",
                    str(out), "-n", "trim", f"{(s / rate) + 0.1:.4f}", "0.8", "stat"]).stderr.decode()
        freq = float(re.search(r"Rough\s+frequency:\s+(-?\d+)", stat).group(1))
        checks.expect(abs(freq - 1000) <= 30, f"burst at {s}: rough frequency {freq} Hz")
    # Between bursts (a block of margin on each side) the gated audio is exactly zero.
    edges = [0] + [x for s in starts for x in (s, s + rate)] + [total]
    for a, b in zip(edges[0::2], edges[1::2]):
        lo, hi = int((a + 2 * BLOCK) * factor) if a else 0, int((b - BLOCK) * factor)
        if hi > lo:
            checks.expect(np.all(played[lo:hi] == 0), f"silence from {lo} to {hi}")


def main():
    scenario, probe_path = sys.argv[1], sys.argv[2]
    checks = Checks()
    with tempfile.TemporaryDirectory(prefix="corvane-probe-") as tmp:
        {"conversion": conversion, "aprs": aprs, "squelch": squelch}[scenario](probe_path, Path(tmp), checks)
    return 1 if checks.failed else 0


if __name__ == "__main__":
    sys.exit(main())
