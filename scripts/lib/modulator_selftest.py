"""Self-test of modulator.py: the signals have the frequencies, deviations and envelopes asked for,
gen_packets' APRS packets survive fm() for direwolf's atest, and the IQ files it writes load through
the daemon's own reader (sidecar_probe, argument 1) with the same sidecar and samples."""
import json
import re
import subprocess
import sys
import tempfile
import wave
from pathlib import Path

import numpy as np

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, str(Path(__file__).resolve().parent))
import modulator  # noqa: E402

failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what)
    if not condition:
        failures.append(what)


def inst_freq(iq, rate):
    return np.angle(iq[1:] * np.conj(iq[:-1])) * rate / (2 * np.pi)


def test_signals():
    rate = 240_000
    t = modulator.tone(rate, 25_000, samples=4800, amplitude=0.5)
    spectrum = np.abs(np.fft.fftshift(np.fft.fft(t)))
    check(t.dtype == np.complex64 and t.size == 4800, "tone: complex64 of the length asked for")
    check(int(np.argmax(spectrum)) == round((0.5 + 25_000 / rate) * 4800), "tone: peak at the tone's bin")
    check(np.allclose(np.abs(t), 0.5, atol=1e-6), "tone: constant amplitude")
    joined = np.concatenate([modulator.tone(rate, 1000, samples=100),
                             modulator.tone(rate, 1000, samples=100, start=100)])
    check(np.allclose(joined, modulator.tone(rate, 1000, samples=200), atol=1e-5), "tone: pieces join by start")

    n = modulator.noise(200_000, power_db=-20, seed=3)
    power = float(np.mean(np.abs(n) ** 2))
    check(abs(10 * np.log10(power) + 20) < 0.1, f"noise: power -20 dB (got {10 * np.log10(power):.2f})")
    check(np.array_equal(n, modulator.noise(200_000, power_db=-20, seed=3)), "noise: same seed, same samples")

    audio_rate = 48_000
    audio = np.sin(2 * np.pi * 1000 * np.arange(4800) / audio_rate)
    f = modulator.fm(audio, audio_rate, rate, deviation_hz=5000, offset_hz=-30_000)
    freq = inst_freq(f, rate)
    expected = -30_000 + 5000 * modulator.resample(audio, audio_rate, rate)[:-1]
    check(f.size == 4800 * 5, "fm: resampled to the sample rate")
    check(np.max(np.abs(freq - expected)) < 1.0, "fm: instantaneous frequency follows the audio")
    check(np.allclose(np.abs(f), 1.0, atol=1e-6), "fm: constant envelope")

    a = modulator.am(audio, audio_rate, rate, depth=0.5, offset_hz=10_000, amplitude=0.4)
    envelope = np.abs(a)
    expected = 0.4 * (1 + 0.5 * modulator.resample(audio, audio_rate, rate))
    check(np.max(np.abs(envelope - expected)) < 1e-5, "am: envelope follows the audio")
    check(abs(np.median(inst_freq(a, rate)) - 10_000) < 1.0, "am: carrier at its offset")

    for bad in (lambda: modulator.am(audio, audio_rate, rate, depth=1.5),
                lambda: modulator.tone(rate, 1000),
                lambda: modulator.sidecar(500, 100_000_000, 10),
                lambda: modulator.sidecar(48_000, -5, 10),
                lambda: modulator.write_cf32("/nonexistent/x", np.array([np.nan], dtype=np.complex64), 48000, 0)):
        try:
            bad()
            check(False, "bad argument refused")
        except ValueError as error:
            check(True, f"bad argument refused: {error}")


def test_wav(tmp):
    path = tmp / "tone.wav"
    samples = (np.sin(np.arange(960) / 10) * 20000).astype("<i2")
    with wave.open(str(path), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(48_000)
        w.writeframes(samples.tobytes())
    audio, rate = modulator.read_wav(path)
    check(rate == 48_000 and np.allclose(audio * 32768, samples), "read_wav: 16-bit PCM back as floats")


def test_aprs(tmp):
    """gen_packets' AFSK through fm() and back through a plain discriminator must still decode with
    direwolf's atest: the helper's FM is real FM."""
    pkt, out = tmp / "pkt.wav", tmp / "demod.wav"
    subprocess.run(["gen_packets", "-r", "48000", "-o", str(pkt)], check=True, capture_output=True, timeout=60)
    audio, rate = modulator.read_wav(pkt)
    iq = modulator.fm(audio, rate, 240_000, deviation_hz=3000, offset_hz=0)
    demod = inst_freq(iq, 240_000)[::5] / 3000  # back at 48 kHz, full scale at the deviation
    with wave.open(str(out), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(48_000)
        w.writeframes((np.clip(demod, -1, 1) * 32767 * 0.5).astype("<i2").tobytes())
    counts = []
    for wav in (pkt, out):
        result = subprocess.run(["atest", str(wav)], capture_output=True, text=True, errors="replace", timeout=60)
        found = re.search(r"(\d+) packets? decoded", result.stdout)
        counts.append(int(found.group(1)) if found else 0)
    check(counts[0] > 0 and counts[1] == counts[0], f"fm: APRS packets survive modulation ({counts[1]} of {counts[0]})")


def test_files(tmp, probe):
    rate, center = 2_400_000, 145_000_000
    iq = modulator.tone(rate, 25_000, samples=40_000, amplitude=0.3) + modulator.noise(40_000, -50, seed=1)
    expect = [{"mode": "nfm", "offset_hz": 25_000, "bandwidth_hz": 12_500, "audio": {"tone_hz": 1000.0}}]
    samples_path, sidecar_path = modulator.write_cf32(
        tmp / "demo.json", iq, rate, center, label="Démo", description="a test tone",
        expect=expect, metadata={"mode": "nfm"}, generator={"tool": "modulator_selftest", "seed": 1})
    check(samples_path.name == "demo.cf32" and sidecar_path.name == "demo.json", "write_cf32: pair named by stem")
    check(samples_path.stat().st_size == 8 * iq.size, "write_cf32: 8 bytes per complex sample")

    read, doc = modulator.read_cf32(samples_path)
    check(np.array_equal(read, iq.astype(np.complex64)), "read_cf32: the same samples back")

    result = subprocess.run([probe, str(samples_path)], capture_output=True, text=True, timeout=60)
    check(result.returncode == 0, f"sidecar_probe loads the pair {result.stderr.strip()}")
    if result.returncode != 0:
        return
    seen = json.loads(result.stdout)
    written = json.loads(sidecar_path.read_text())
    check(seen["sidecar"] == written, "our reader keeps every sidecar member as written")
    check(written["samples"] == iq.size and seen["sample_count"] == iq.size and seen["delivered"] == iq.size,
          "sample counts agree")
    x = iq.astype(np.complex128)
    check(np.isclose(seen["sum_i"], x.real.sum(), rtol=1e-9, atol=1e-9)
          and np.isclose(seen["sum_q"], x.imag.sum(), rtol=1e-9, atol=1e-9)
          and np.isclose(seen["energy"], np.sum(np.abs(x) ** 2), rtol=1e-9), "our reader sees the same samples")
    check(np.allclose(np.array(seen["first"]), np.stack([x.real[:4], x.imag[:4]], axis=1)), "first samples agree")

    check(sidecar_path.read_text(encoding="utf-8") == seen["text"],
          "sidecar text is exactly what the daemon's own writer makes of it")

    modulator.write_cf32(tmp / "empty", np.zeros(0, dtype=np.complex64), 48_000, 0)
    result = subprocess.run([probe, str(tmp / "empty.cf32")], capture_output=True, text=True, timeout=60)
    check(result.returncode == 0 and json.loads(result.stdout)["sample_count"] == 0, "an empty file loads")


def main():
    if len(sys.argv) != 2:
        print("usage: modulator_selftest.py <sidecar_probe>")
        return 64
    test_signals()
    with tempfile.TemporaryDirectory(prefix="corvane-mod-") as tmp:
        test_wav(Path(tmp))
        test_aprs(Path(tmp))
        test_files(Path(tmp), sys.argv[1])
    print(f"{len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
