"""Test signals for Corvane: complex tones, noise, FM and AM from an audio array, and IQ files
(a .cf32 samples file with its .json sidecar) that the daemon plays as a radio.

Samples are numpy complex64 arrays at a given sample rate; audio is a real array in -1 ... 1.
Run with Debian's /usr/bin/python3 and python3-numpy.
"""
import json
import os
import tempfile
import wave
from pathlib import Path

import numpy as np

MIN_SAMPLE_RATE = 1000
MAX_SAMPLE_RATE = 100_000_000


def _count(samples=None, seconds=None, sample_rate=None):
    if (samples is None) == (seconds is None):
        raise ValueError("give either samples or seconds")
    if samples is None:
        if not sample_rate or sample_rate <= 0:
            raise ValueError("seconds need a positive sample rate")
        samples = int(round(seconds * sample_rate))
    if samples < 0:
        raise ValueError(f"sample count must not be negative, got {samples}")
    return int(samples)


def tone(sample_rate, freq_hz, samples=None, seconds=None, amplitude=1.0, phase=0.0, start=0):
    """A complex exponential at freq_hz (negative: below the centre). `start` is the index of the
    first sample, so that consecutive pieces join without a phase jump."""
    n = np.arange(start, start + _count(samples, seconds, sample_rate), dtype=np.float64)
    return (amplitude * np.exp(1j * (2 * np.pi * freq_hz / sample_rate * n + phase))).astype(np.complex64)


def noise(samples, power_db=-40.0, seed=0):
    """Complex white Gaussian noise whose mean power |x|^2 is power_db (dB relative to 1)."""
    rng = np.random.default_rng(seed)
    sigma = np.sqrt(10 ** (power_db / 10) / 2)
    n = _count(samples)
    return (sigma * (rng.standard_normal(n) + 1j * rng.standard_normal(n))).astype(np.complex64)


def resample(audio, audio_rate, sample_rate):
    """Audio at audio_rate brought to sample_rate by linear interpolation (plenty for test tones
    and AFSK: the first image lies near audio_rate, some 50 dB down)."""
    audio = np.asarray(audio, dtype=np.float64)
    if audio_rate <= 0 or sample_rate <= 0:
        raise ValueError("rates must be positive")
    if audio.size == 0:
        return audio
    duration = audio.size / audio_rate
    t = np.arange(int(round(duration * sample_rate))) * (audio_rate / sample_rate)
    return np.interp(t, np.arange(audio.size), audio)


def fm(audio, audio_rate, sample_rate, deviation_hz, offset_hz=0.0, amplitude=1.0):
    """Frequency modulation: the carrier at offset_hz swings by deviation_hz per unit of audio."""
    a = np.clip(resample(audio, audio_rate, sample_rate), -1.0, 1.0)
    freq = offset_hz + deviation_hz * a
    # The phase of sample n is the sum of the frequencies before it: sample 0 starts at phase 0.
    phase = 2 * np.pi * np.concatenate(([0.0], np.cumsum(freq[:-1]))) / sample_rate
    return (amplitude * np.exp(1j * phase)).astype(np.complex64)


def am(audio, audio_rate, sample_rate, depth=0.8, offset_hz=0.0, amplitude=0.5):
    """Double-sideband AM with carrier: envelope amplitude x (1 + depth x audio)."""
    if not 0 <= depth <= 1:
        raise ValueError(f"modulation depth must be within 0 ... 1, got {depth}")
    a = np.clip(resample(audio, audio_rate, sample_rate), -1.0, 1.0)
    n = np.arange(a.size, dtype=np.float64)
    carrier = np.exp(1j * 2 * np.pi * offset_hz / sample_rate * n)
    return (amplitude * (1 + depth * a) * carrier).astype(np.complex64)


def read_wav(path):
    """A 16-bit PCM WAV (gen_packets writes those) as (float audio in -1 ... 1, rate); the first
    channel of a multi-channel file."""
    with wave.open(str(path), "rb") as w:
        if w.getsampwidth() != 2:
            raise ValueError(f"{path}: only 16-bit PCM WAV files are read, got {8 * w.getsampwidth()}-bit")
        rate, channels = w.getframerate(), w.getnchannels()
        data = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2")
    return data[::channels].astype(np.float64) / 32768.0, rate


def _stem(path):
    path = str(path)
    for suffix in (".cf32", ".cu8", ".json"):
        if path.endswith(suffix):
            return path[: -len(suffix)]
    return path


def _write_atomically(path, data: bytes):
    # A temporary file beside the target, synced, then renamed over it: a reader never sees half.
    directory = os.path.dirname(os.path.abspath(path))
    fd, temporary = tempfile.mkstemp(prefix=os.path.basename(path) + ".", dir=directory)
    try:
        with os.fdopen(fd, "wb") as out:
            out.write(data)
            out.flush()
            os.fsync(out.fileno())
        os.chmod(temporary, 0o644)
        os.replace(temporary, path)
    except BaseException:
        if os.path.exists(temporary):
            os.unlink(temporary)
        raise


def _unsigned(name, value, bits=64):
    if isinstance(value, bool) or int(value) != value or not 0 <= int(value) < 2**bits:
        raise ValueError(f"{name} must be an unsigned {bits}-bit integer, got {value!r}")
    return int(value)


def sidecar(sample_rate, center_hz, samples, label=None, description=None, expect=None, metadata=None,
            generator=None, created_at_ns=None):
    """The sidecar document of a cf32 file; optional members only when given. `expect` is a list of
    {"mode", "offset_hz", optional "bandwidth_hz", "audio", "meter"}; `metadata` maps text to text."""
    rate = _unsigned("sample_rate", sample_rate)
    if not MIN_SAMPLE_RATE <= rate <= MAX_SAMPLE_RATE:
        raise ValueError(f"sample_rate {rate} is outside {MIN_SAMPLE_RATE}...{MAX_SAMPLE_RATE}")
    doc = {"format": "cf32", "sample_rate": rate, "center_hz": _unsigned("center_hz", center_hz),
           "samples": _unsigned("samples", samples)}
    if created_at_ns is not None:
        doc["created_at_ns"] = int(created_at_ns)
    for key, value in (("label", label), ("description", description)):
        if value is not None:
            if not isinstance(value, str):
                raise ValueError(f"{key} must be text")
            doc[key] = value
    if expect is not None:
        entries = []
        for entry in expect:
            if "mode" not in entry or "offset_hz" not in entry:
                raise ValueError("every expect entry needs mode and offset_hz")
            item = {"mode": str(entry["mode"]), "offset_hz": int(entry["offset_hz"])}
            if entry.get("bandwidth_hz") is not None:
                item["bandwidth_hz"] = _unsigned("bandwidth_hz", entry["bandwidth_hz"], 32)
            for key in ("audio", "meter"):
                if entry.get(key) is not None:
                    item[key] = {k: v for k, v in entry[key].items() if v is not None}
            entries.append(item)
        doc["expect"] = entries
    if metadata is not None:
        if not all(isinstance(k, str) and isinstance(v, str) for k, v in metadata.items()):
            raise ValueError("metadata keys and values must be text")
        doc["metadata"] = dict(metadata)
    if generator is not None:
        doc["generator"] = generator
    return doc


def write_cf32(path, iq, sample_rate, center_hz, **members):
    """Writes <stem>.cf32 (interleaved little-endian float32 I, Q) and <stem>.json; `path` may name
    either file or the stem. Returns (samples path, sidecar path). Further sidecar members as for
    sidecar()."""
    iq = np.asarray(iq)
    if iq.ndim != 1 or not np.iscomplexobj(iq):
        raise ValueError("iq must be a one-dimensional complex array")
    if not np.all(np.isfinite(iq)):
        raise ValueError("iq holds a value that is not finite")
    doc = sidecar(sample_rate, center_hz, iq.size, **members)
    stem = _stem(path)
    samples_path, sidecar_path = stem + ".cf32", stem + ".json"
    _write_atomically(samples_path, iq.astype("<c8").tobytes())
    _write_atomically(sidecar_path, _sidecar_text(doc))
    return Path(samples_path), Path(sidecar_path)


def _sidecar_text(doc):
    return (json.dumps(doc, indent=2, sort_keys=True, ensure_ascii=False, allow_nan=False) + "\n").encode("utf-8")


class Cf32Writer:
    """A cf32 pair written piece by piece, for recordings too large to hold at once. The samples go
    to a temporary file beside the target; close() writes the sidecar and renames both into place,
    so a reader never sees a partial pair. Leaving a `with` block by an exception removes the
    temporary file and keeps whatever was at the path before."""

    def __init__(self, path):
        self.stem = _stem(path)
        directory = os.path.dirname(os.path.abspath(self.stem + ".cf32"))
        fd, self._temporary = tempfile.mkstemp(prefix=os.path.basename(self.stem) + ".cf32.", dir=directory)
        self._out = os.fdopen(fd, "wb")
        self.samples = 0

    def write(self, iq):
        """Appends complex samples (any complex array, or interleaved float32 I, Q pairs)."""
        iq = np.asarray(iq)
        if np.iscomplexobj(iq):
            data = iq.astype("<c8", copy=False)
        elif iq.dtype == np.float32 and iq.size % 2 == 0:
            data = iq.astype("<f4", copy=False)
        else:
            raise ValueError("write takes complex samples or interleaved float32 pairs")
        if not np.all(np.isfinite(data.view("<f4"))):
            raise ValueError("iq holds a value that is not finite")
        self._out.write(np.ascontiguousarray(data).data)
        self.samples += data.size if np.iscomplexobj(data) else data.size // 2

    def close(self, sample_rate, center_hz, **members):
        """Finishes the pair with a sidecar (members as for sidecar()); returns (samples path,
        sidecar path)."""
        doc = sidecar(sample_rate, center_hz, self.samples, **members)
        self._out.flush()
        os.fsync(self._out.fileno())
        self._out.close()
        os.chmod(self._temporary, 0o644)
        samples_path, sidecar_path = self.stem + ".cf32", self.stem + ".json"
        # Both files are complete on disk before either is renamed: the pair changes together.
        directory = os.path.dirname(os.path.abspath(sidecar_path))
        fd, side = tempfile.mkstemp(prefix=os.path.basename(sidecar_path) + ".", dir=directory)
        try:
            with os.fdopen(fd, "wb") as out:
                out.write(_sidecar_text(doc))
                out.flush()
                os.fsync(out.fileno())
            os.chmod(side, 0o644)
            os.replace(self._temporary, samples_path)
            os.replace(side, sidecar_path)
        except BaseException:
            if os.path.exists(side):
                os.unlink(side)
            raise
        return Path(samples_path), Path(sidecar_path)

    def abort(self):
        if not self._out.closed:
            self._out.close()
        if os.path.exists(self._temporary):
            os.unlink(self._temporary)

    def __enter__(self):
        return self

    def __exit__(self, kind, value, traceback):
        if kind is not None:
            self.abort()
        return False


def read_cf32(path):
    """(samples as a read-only complex64 memmap, sidecar dict) of a pair written as above."""
    stem = _stem(path)
    with open(stem + ".json", encoding="utf-8") as f:
        doc = json.load(f)
    if doc.get("format", "").lower() != "cf32":
        raise ValueError(f"{stem}.json: format {doc.get('format')!r} is not cf32")
    if os.path.getsize(stem + ".cf32") == 0:
        return np.zeros(0, dtype="<c8"), doc
    return np.memmap(stem + ".cf32", dtype="<c8", mode="r"), doc
