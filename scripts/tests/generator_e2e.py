"""The demo generator: a 2 s recording loads through the daemon's own sidecar reader as written, with
8 bytes a sample; its sidecar has sorted keys, no nulls and the members a player reads; numpy's
spectrum shows every channel at its sidecar offset, 20-30 dB over the noise, and nothing elsewhere;
the same run gives the same samples; bad arguments are refused and leave no file behind.

Environment: CORVANE_SIDECAR_PROBE, the program that opens a pair with the daemon's reader;
hostsupport on PYTHONPATH."""

import json
import os
import subprocess
import sys
import tempfile
from pathlib import Path

import numpy as np

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "scripts" / "lib"))
import modulator  # noqa: E402
from hostsupport import Failures  # noqa: E402

GENERATOR = str(ROOT / "scripts" / "make-demo-iq")
RATE = 960_000
FFT = 4096

failures = Failures()
check = failures.check


def run(*args):
    return subprocess.run([GENERATOR, *args], capture_output=True, text=True, timeout=120)


def sorted_without_nulls(text):
    """True when every object of the JSON text lists its keys in ascending order and no value is null."""
    problems = []

    def hook(pairs):
        keys = [k for k, _ in pairs]
        if keys != sorted(keys):
            problems.append(keys)
        if any(v is None for _, v in pairs):
            problems.append("null")
        return dict(pairs)

    doc = json.loads(text, object_pairs_hook=hook)

    def nulls_in_arrays(value):
        if isinstance(value, list):
            return any(v is None or nulls_in_arrays(v) for v in value)
        if isinstance(value, dict):
            return any(nulls_in_arrays(v) for v in value.values())
        return False

    return not problems and not nulls_in_arrays(doc)


def check_loads(stem, probe):
    samples_path, sidecar_path = Path(str(stem) + ".cf32"), Path(str(stem) + ".json")
    text = sidecar_path.read_text(encoding="utf-8")
    doc = json.loads(text)
    check(doc["samples"] * 8 == samples_path.stat().st_size == 2 * RATE * 8, "samples x 8 is the file size")
    check(sorted_without_nulls(text), "sidecar keys are sorted at every level and nothing is null")
    result = subprocess.run([probe, str(samples_path)], capture_output=True, text=True, timeout=120)
    check(result.returncode == 0, "the daemon's reader loads the pair " + result.stderr.strip())
    if result.returncode == 0:
        seen = json.loads(result.stdout)
        check(seen["sidecar"] == doc, "the reader keeps every member as written")
        check(seen["sample_count"] == seen["delivered"] == doc["samples"], "the reader delivers every sample")

    check(doc["format"] == "cf32" and doc["sample_rate"] == RATE and doc["label"] == "Corvane demo",
          "format, rate and label")
    check(isinstance(doc["created_at_ns"], int) and doc["created_at_ns"] > 0 and doc["description"],
          "creation time and description")
    check(doc["metadata"] == {"mode": "nfm"}, "metadata mode nfm")
    generator = doc["generator"]
    check(generator["name"] == "make-demo-iq" and generator["version"] and isinstance(generator["seed"], int),
          "generator name, version and seed")
    plan = generator["channels"]
    check(len(plan) == len(doc["expect"]) == 5, "one expectation per planned channel")
    check([(e["mode"], e["offset_hz"], e["bandwidth_hz"]) for e in doc["expect"]]
          == [(c["mode"], c["offset_hz"], c["bandwidth_hz"]) for c in plan], "expectations follow the plan")
    check([c["ctcss_hz"] for c in plan if "ctcss_hz" in c] == [100.0] and plan[0].get("ctcss_hz") == 100.0,
          "one channel with CTCSS 100.0 Hz, listed first")
    am = [e for e in doc["expect"] if e["mode"] == "am"]
    check(len(am) == 1 and am[0].get("audio", {}).get("tone_hz") == 1000.0, "the AM expectation names its tone")
    check(sum(c["mode"] == "nfm" for c in plan) == 4, "four NFM channels")
    return doc


def check_spectrum(stem, doc):
    iq, _ = modulator.read_cf32(str(stem) + ".cf32")
    check(float(np.max(np.abs(iq))) < 0.9, "peak magnitude below 0.9, got %.3f" % float(np.max(np.abs(iq))))
    segments = iq[: iq.size // FFT * FFT].reshape(-1, FFT).astype(np.complex128)
    window = np.hanning(FFT)
    power = np.abs(np.fft.fftshift(np.fft.fft(segments * window, axis=1), axes=1)) ** 2
    bin_hz = RATE / FFT
    freqs = (np.arange(FFT) - FFT // 2) * bin_hz
    # Most of the band holds only noise, whose bin powers are exponential: mean = median / ln 2.
    noise_bin = float(np.median(power)) / np.log(2)

    def band(offset, width):
        return (freqs >= offset - width / 2) & (freqs <= offset + width / 2)

    for entry, planned in zip(doc["expect"], doc["generator"]["channels"]):
        inside = band(entry["offset_hz"], entry["bandwidth_hz"])
        # The strongest segment: voice and APRS are keyed only part of the time.
        in_band = power[:, inside].sum(axis=1).max()
        noise = noise_bin * inside.sum()
        snr = 10 * np.log10(max(in_band - noise, 1e-30) / noise)
        check(18 <= snr <= 32, "%s at %+d Hz is %.1f dB over the noise in its band (plan %.0f)"
              % (planned["name"], entry["offset_hz"], snr, planned["snr_db"]))
        if entry["mode"] == "am":
            mean = power.mean(axis=0)
            peak = freqs[inside][int(np.argmax(mean[inside]))]
            check(abs(peak - entry["offset_hz"]) <= bin_hz, "the AM carrier peaks at %+d Hz, got %+.0f"
                  % (entry["offset_hz"], peak))
    for quiet in (-400_000, -250_000, 12_500, 250_000, 400_000):
        inside = band(quiet, 12_500)
        level = power[:, inside].sum(axis=1).max() / (noise_bin * inside.sum())
        check(10 * np.log10(level) < 3, "only noise at %+d Hz (%.1f dB)" % (quiet, 10 * np.log10(level)))


def check_writer(tmp):
    """The piecewise writer the generator uses: pieces join in order, and a failure part-way keeps
    the pair that was there before and leaves no temporary file."""
    stem = tmp / "pieces"
    first = modulator.tone(48_000, 1000, samples=1000, amplitude=0.5)
    second = modulator.noise(500, power_db=-30, seed=2)
    with modulator.Cf32Writer(stem) as writer:
        writer.write(first)
        writer.write(np.stack([second.real, second.imag], axis=1).astype(np.float32).reshape(-1))
        writer.close(48_000, 100_000_000, label="pieces")
    read, doc = modulator.read_cf32(stem)
    check(np.array_equal(read, np.concatenate([first, second])) and doc["samples"] == 1500,
          "the writer joins complex and interleaved pieces in order")
    before = {p.name: p.read_bytes() for p in tmp.glob("pieces*")}
    try:
        with modulator.Cf32Writer(stem) as writer:
            writer.write(first)
            writer.write(np.array([np.nan], dtype=np.complex64))
        check(False, "a sample that is not finite is refused")
    except ValueError:
        pass
    after = {p.name: p.read_bytes() for p in tmp.glob("pieces*")}
    check(after == before, "a failed write keeps the previous pair and leaves nothing else: %s" % sorted(after))


def main():
    probe = os.environ["CORVANE_SIDECAR_PROBE"]
    with tempfile.TemporaryDirectory(prefix="corvane-demo-gen-") as tmp:
        stem = Path(tmp) / "two"
        result = run("--seconds", "2", "--out", str(stem))
        check(result.returncode == 0, "a 2 s recording is made: " + result.stdout.strip() + result.stderr.strip())
        if result.returncode == 0:
            doc = check_loads(stem, probe)
            check_spectrum(stem, doc)

        check_writer(Path(tmp))

        pair = [Path(tmp) / "a", Path(tmp) / "b"]
        for p in pair:
            run("--seconds", "1", "--out", str(p) + ".cf32")
        a, b = (Path(str(p) + ".cf32").read_bytes() for p in pair)
        check(a == b and len(a) == RATE * 8, "the same run gives the same samples")

        bad = Path(tmp) / "bad"
        bad.mkdir()
        for args, words in ((["--seconds", "0"], "--seconds must be above 0"),
                            (["--seconds", "nan"], "--seconds must be above 0"),
                            (["--rate", "1000"], "--rate must be a whole number from 480000"),
                            (["--rate", "fast"], "invalid int value"),
                            (["--loud"], "unrecognized arguments")):
            result = run(*args, "--out", str(bad / "x"))
            check(result.returncode == 2 and words in result.stderr,
                  "%s is refused with exit 2 and %r: %d %s" % (" ".join(args), words, result.returncode,
                                                               result.stderr.strip()[-200:]))
        result = run("--seconds", "1", "--out", str(Path(tmp) / "two.cf32" / "x"))
        check(result.returncode == 1 and result.stderr.startswith("make-demo-iq: "),
              "an output that cannot be made fails in the generator's words: " + result.stderr.strip())
        check(not list(bad.iterdir()), "refused runs leave nothing behind")
    failures.exit()


if __name__ == "__main__":
    main()
