"""End-to-end runs of pipeline-probe's `capture`: a radio through the whole capture engine.

subaudible  CTCSS 100.0 Hz, DCS D023 and D754 in IQ file pairs played by the file radio
retune      the fake radio on a looped 1 s file: three retunes move, park and restore a channel
rate        a rate change rebuilds the channel at its new audio rate and audio goes on
loss        the radio vanishes and returns: the capture index runs on, with a new anchor
aprs        gen_packets' APRS through the fake radio, the engine and a callback sink, decoded by atest

The signals are made here with numpy, independently of our DSP.
usage: capture_e2e.py subaudible|retune|rate|loss|aprs <pipeline-probe>"""
import json
import subprocess
import sys
import tempfile
from pathlib import Path

import numpy as np

from probe_e2e import Checks, atest_count, f32_to_wav, fm_modulate, read_wav, run

TONE_RATE = 240000
WIDE_RATE = 2400000
CHANNEL = "nfm,+100000"


def parse_lines(text):
    return [json.loads(line) for line in text.splitlines() if line.strip()]


def capture(probe_path, args, stdin=None):
    """Runs `capture` to its end; returns its JSON lines and its summary."""
    result = subprocess.run([probe_path, "capture", *args], input=stdin, capture_output=True, timeout=300)
    if result.returncode != 0:
        raise RuntimeError(f"capture {' '.join(args)} failed: {result.stderr.decode(errors='replace')}")
    return parse_lines(result.stdout.decode()), json.loads(result.stderr.decode().strip().splitlines()[-1])


def dsp_threads(pid):
    names = subprocess.run(["ps", "-L", "-o", "comm=", "-p", str(pid)], capture_output=True, text=True).stdout
    return [n.strip() for n in names.splitlines() if n.strip().startswith("dsp.")]


def stepped_capture(probe_path, args, tmp, checks, what):
    """Runs `capture --step`, checking at each pause that the process has one DSP thread while it
    runs and none after the stop; returns the JSON lines and the summary."""
    err_path = tmp / "stderr.txt"
    with open(err_path, "wb") as err:
        proc = subprocess.Popen([probe_path, "capture", *args, "--step"], stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=err, text=True)
        lines = []
        try:
            for raw in proc.stdout:
                line = json.loads(raw)
                lines.append(line)
                if line["kind"] == "waiting":
                    want = 1 if line["at"] == "started" else 0
                    found = dsp_threads(proc.pid)
                    checks.expect(len(found) == want, f"{what}: {want} dsp thread(s) when {line['at']} ({found})")
                    proc.stdin.write("\n")
                    proc.stdin.flush()
            proc.stdin.close()
            code = proc.wait(timeout=300)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
    stderr = err_path.read_text(errors="replace")
    if code != 0:
        raise RuntimeError(f"capture {' '.join(args)} failed: {stderr}")
    return lines, json.loads(stderr.strip().splitlines()[-1])


def write_pair(stem, iq, rate, center):
    """An IQ file pair: cf32 samples and their JSON sidecar."""
    iq.astype(np.complex64).tofile(f"{stem}.cf32")
    sidecar = {"format": "cf32", "sample_rate": rate, "center_hz": center, "samples": len(iq)}
    Path(f"{stem}.json").write_text(json.dumps(sidecar, indent=2))
    return f"{stem}.cf32"


def dcs_word(code):
    """The 23-bit word of a DCS code: its nine bits from bit 22 down (code bit 0 first), the marker
    001, then the Golay parity, the remainder by x^11 + x^9 + x^7 + x^6 + x^5 + x + 1."""
    data = 0
    for i in range(9):
        data |= ((code >> i) & 1) << (11 - i)
    data |= 1  # the marker's last bit
    rem = data << 11
    for bit in range(22, 10, -1):
        if rem & (1 << bit):
            rem ^= 0xAE3 << (bit - 11)
    return (data << 11) | rem


def dcs_nrz(code, t, rate):
    """NRZ at 134.4 bit/s of the repeating word at times t, bit 22 first, 1 as positive deviation."""
    word = dcs_word(code)
    bits = np.floor(t * 134.4).astype(np.int64) % 23
    return np.where((word >> (22 - bits)) & 1, 1.0, -1.0)


def subaudible(probe_path, tmp, checks):
    assert dcs_word(0o23) == 0x640E37, "the DCS encoder here disagrees with the standard D023 word"
    audio_rate = 48000

    def nfm_file(name, seconds, band):
        t = np.arange(int(seconds * audio_rate)) / audio_rate
        voice = 0.85 * np.sin(2 * np.pi * 1000 * t)
        iq = fm_modulate(voice + 0.15 * band(t), audio_rate, TONE_RATE, 100000, 2500)
        return write_pair(tmp / name, iq, TONE_RATE, 145_000_000)

    # CTCSS 100.0 Hz, then none. The detector claims a tone only after 8 steady hops, so the tone
    # lasts long enough for the claim and one repeat.
    stop_at = 3.5
    ctcss = nfm_file("ctcss", 4.5, lambda t: np.sin(2 * np.pi * 100.0 * t) * (t < stop_at))
    lines, summary = capture(probe_path, ["--file", ctcss, "--channel", CHANNEL, "--subaudible"])
    items = [line for line in lines if line["kind"] == "subAudible"]
    # 512 values of the 1 kHz tone tap: the decimators emit their first value at sample 0, so the
    # 512th stands for 511 ms and a little (not a whole 512 ms); one value earlier is a real fault.
    checks.expect(len(items) > 0 and items[0]["sampleIndex"] > 0.511 * TONE_RATE,
                  f"ctcss: nothing before 512 values of the tone tap ({[i['sampleIndex'] for i in items[:1]]})")
    checks.expect(len(items) > 0 and items[0]["sampleIndex"] < 0.6 * TONE_RATE,
                  f"ctcss: the first analysis comes as soon as 512 values are in "
                  f"({[i['sampleIndex'] for i in items[:1]]})")
    claims = [line for line in items if line["claim"] == "ctcss"]
    checks.expect(len(claims) >= 2, f"ctcss: {len(claims)} CTCSS lines, a claim and its repeats")
    if claims:
        first = claims[0]
        checks.expect(first["standardToneHz"] == 100.0, f"ctcss: claims {first['standardToneHz']} Hz")
        checks.expect(first["firstSeen"] == first["sampleIndex"], "ctcss: the claim's firstSeen is its own time")
        checks.expect(all(line["firstSeen"] == first["sampleIndex"] and line["standardToneHz"] == 100.0
                          for line in claims), "ctcss: every repeat keeps the claim's firstSeen")
        gaps = [(b["sampleIndex"] - a["sampleIndex"]) / TONE_RATE for a, b in zip(claims, claims[1:])]
        checks.expect(all(abs(g - 1.024) < 0.2 for g in gaps), f"ctcss: repeats about every 1.024 s ({gaps})")
        after = [line for line in items if line["sampleIndex"] > claims[-1]["sampleIndex"]]
        checks.expect(len(after) > 0 and after[0]["claim"] == "none" and after[0]["firstSeen"] is None,
                      f"ctcss: a none line without firstSeen follows the tone ({after[:1]})")
        if after:
            checks.expect(stop_at * TONE_RATE < after[0]["sampleIndex"] < (stop_at + 0.8) * TONE_RATE,
                          f"ctcss: the none line comes {after[0]['sampleIndex'] / TONE_RATE:.3f} s in, "
                          f"soon after the tone stops at {stop_at} s")
    checks.expect(summary["overruns"] == 0, f"ctcss: no overruns ({summary['overruns']})")

    for code, expected in ((0o23, 23), (0o754, 754)):
        path = nfm_file(f"d{expected:03d}", 3.0, lambda t, code=code: dcs_nrz(code, t, audio_rate))
        lines, _ = capture(probe_path, ["--file", path, "--channel", CHANNEL, "--subaudible"])
        dcs = [line for line in lines if line["kind"] == "subAudible" and line["claim"] == "dcs"]
        codes = sorted({(line["dcsCode"], line["dcsInverted"]) for line in dcs})
        checks.expect(codes == [(expected, False)],
                      f"D{expected:03d}: claims code {expected}, not inverted ({codes})")


def looped_file(tmp):
    """1 s at 2.4 MS/s of cs8: an NFM carrier at +100 kHz carrying a 1 kHz tone."""
    audio_rate = 48000
    tone = np.sin(2 * np.pi * 1000 * np.arange(audio_rate) / audio_rate)
    iq = fm_modulate(tone, audio_rate, WIDE_RATE, 100000, 2500)
    interleaved = np.empty(2 * len(iq), dtype=np.int8)
    interleaved[0::2] = np.clip(np.round(iq.real * 127), -127, 127)
    interleaved[1::2] = np.clip(np.round(iq.imag * 127), -127, 127)
    path = tmp / "loop.cs8"
    interleaved.tofile(path)
    return str(path)


def fake_radio_args(tmp, until):
    return [looped_file(tmp), "--format", "cs8", "--rate", str(WIDE_RATE), "--loop", "--until", until,
            "--channel", CHANNEL]


def states(lines):
    return {line["event"]: line for line in lines if line["kind"] == "state"}


def common_checks(summary, checks, what):
    checks.expect(summary["overruns"] == 0, f"{what}: no overruns ({summary['overruns']})")
    checks.expect(summary["tapJumps"] == 0 and summary["tapClosed"],
                  f"{what}: the capture index never jumps, the tap is closed at the stop")


def retune(probe_path, tmp, checks):
    args = fake_radio_args(tmp, "7s") + ["--retune-at", "2s:+1000000", "--retune-at", "4s:+2000000",
                                         "--retune-at", "6s:-3000000"]
    lines, summary = stepped_capture(probe_path, args, tmp, checks, "retune")
    seen = [(line["event"], line["channels"][0]) for line in lines if line["kind"] == "state"]
    got = [(event, c["offsetHz"], c["state"]) for event, c in seen]
    want = [("start", 100000, "active"), ("retune", -900000, "active"), ("retune", -2900000, "outOfCapture"),
            ("retune", 100000, "active"), ("end", 100000, "active")]
    checks.expect(got == want, f"retune: the channel moves, parks and comes back ({got})")
    absolute = {c["absoluteHz"] for _, c in seen}
    checks.expect(absolute == {100_100_000}, f"retune: the absolute frequency stays ({absolute})")
    common_checks(summary, checks, "retune")


def rate(probe_path, tmp, checks):
    args = fake_radio_args(tmp, "6s") + ["--rate-at", "3s:1024000"]
    lines, summary = stepped_capture(probe_path, args, tmp, checks, "rate")
    s = states(lines)
    before, after, end = s["start"]["channels"][0], s["rate"]["channels"][0], s["end"]["channels"][0]
    checks.expect(s["rate"]["sampleRate"] == 1024000 and after["state"] == "active",
                  f"rate: the capture runs at {s['rate']['sampleRate']}, the channel is {after['state']}")
    checks.expect(before["audioRate"] == 48000 and after["audioRate"] == 51200,
                  f"rate: audio at {before['audioRate']} Hz, then {after['audioRate']} Hz")
    more = end["audioSamples"] - after["audioSamples"]
    checks.expect(abs(more - 3 * 51200) <= 0.05 * 3 * 51200,
                  f"rate: {more} audio samples in the 3 s after the change (3 s at 51200 Hz)")
    anchors = [line["sampleRate"] for line in lines if line["kind"] == "anchor"]
    checks.expect(anchors == [WIDE_RATE, 1024000], f"rate: an anchor at each rate ({anchors})")
    checks.expect(s["end"]["deliveredEnd"] == 3 * WIDE_RATE + 3 * 1024000,
                  f"rate: 3 s at each rate delivered ({s['end']['deliveredEnd']})")
    common_checks(summary, checks, "rate")


def loss(probe_path, tmp, checks):
    args = fake_radio_args(tmp, "7s") + ["--lose-at", "4s", "--return-at", "5s"]
    lines, summary = stepped_capture(probe_path, args, tmp, checks, "loss")
    s = states(lines)
    checks.expect(s["lose"]["detached"] and not s["return"]["detached"],
                  "loss: detached while lost, attached again on return")
    resumed = [line["sampleIndex"] for line in lines if line["kind"] == "resumed"]
    checks.expect(resumed == [s["lose"]["deliveredEnd"]] and resumed[0] == 4 * WIDE_RATE,
                  f"loss: streaming resumes at {resumed}, where it stopped ({s['lose']['deliveredEnd']})")
    anchors = [line for line in lines if line["kind"] == "anchor"]
    checks.expect(len(anchors) == 2 and anchors[0] != anchors[1], f"loss: a new anchor on return ({anchors})")
    checks.expect(s["end"]["deliveredEnd"] == 6 * WIDE_RATE and summary["inputSamples"] == 7 * WIDE_RATE,
                  f"loss: 6 s of 7 delivered ({s['end']['deliveredEnd']} of {summary['inputSamples']})")
    meters = [line for line in lines if line["kind"] == "meter"]
    checks.expect(len(meters) > 0 and meters[-1]["sampleIndex"] > 5 * WIDE_RATE,
                  "loss: channel telemetry goes on after the return")
    common_checks(summary, checks, "loss")


def aprs(probe_path, tmp, checks):
    packets, out, out_wav = tmp / "aprs.wav", tmp / "audio.f32", tmp / "audio.wav"
    run(["gen_packets", "-r", "48000", "-n", "20", "-o", str(packets)])
    audio, audio_rate = read_wav(packets)
    # 750 us pre-emphasis as a narrow-FM transmitter sends it; the receiver's de-emphasis undoes it.
    pre = audio + 750e-6 * np.diff(audio, prepend=audio[0]) * audio_rate
    iq = fm_modulate(pre / np.max(np.abs(pre)), audio_rate, TONE_RATE, 100000, 3000)
    lines, summary = capture(probe_path, ["-", "--format", "cf32", "--rate", str(TONE_RATE),
                                          "--channel", "nfm,+100000,15000", "--audio", str(out)],
                             stdin=iq.tobytes())
    channel = states(lines)["end"]["channels"][0]
    checks.expect(channel["audioRate"] == 48000, f"aprs: audio at 48000 Hz ({channel['audioRate']})")
    f32_to_wav(out, channel["audioRate"], out_wav)
    expected, got = atest_count(packets), atest_count(out_wav)
    checks.expect(expected > 0 and got >= expected - 3,
                  f"aprs: atest decodes {got} packets through the engine, {expected} in the original")
    common_checks(summary, checks, "aprs")


def main():
    scenario, probe_path = sys.argv[1], sys.argv[2]
    checks = Checks()
    scenarios = {"subaudible": subaudible, "retune": retune, "rate": rate, "loss": loss, "aprs": aprs}
    with tempfile.TemporaryDirectory(prefix="corvane-capture-") as tmp:
        scenarios[scenario](probe_path, Path(tmp), checks)
    return 1 if checks.failed else 0


if __name__ == "__main__":
    sys.exit(main())
