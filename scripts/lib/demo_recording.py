"""The demo recording: a stretch of synthetic UHF traffic that the daemon plays as a radio.

Three NFM voice-like channels (one with a 100.0 Hz CTCSS tone), an AM carrier with a steady tone
and an NFM channel carrying an APRS position packet every 10 s, over complex Gaussian noise. Every
channel is 20-30 dB above the noise in its own bandwidth. The output is deterministic for a given
length and rate: one fixed seed drives everything.

Speed matters (the demo makes its recording on first use), so each channel is synthesised at a low
rate near 48 kHz and brought to the full rate by interpolating its phase and envelope linearly,
chunk by chunk, in float32.
"""
import math
import os
import time

import numpy as np

import afsk
import modulator
import voice

NAME = "make-demo-iq"
VERSION = "1"
SEED = 13
CENTER_HZ = 446_100_000
DEFAULT_RATE = 960_000
DEFAULT_SECONDS = 30.0
MIN_RATE = 480_000
MAX_RATE = 20_000_000
MAX_SECONDS = 600.0
LABEL = "Corvane demo"

DEVIATION_HZ = 2500.0
CTCSS_HZ = 100.0
CTCSS_SHARE = 0.15
AM_TONE_HZ = 1000.0
AM_DEPTH = 0.5
APRS_FIRST_S = 1.0
APRS_PERIOD_S = 10.0
APRS_SOURCE, APRS_DESTINATION, APRS_PATH = "N0CALL-9", "APZCRV", ("WIDE1-1",)
# Noise power in 12.5 kHz; each channel's snr_db is counted from the noise in its own bandwidth.
NOISE_DBFS_PER_12K5 = -45.0
PEAK_LIMIT = 0.9

LOW_RATE = 24_000.0
ROWS_PER_CHUNK = 2048
RAMP_S = 0.005

# The first entry is what a player opens by default: the voice with the CTCSS tone.
CHANNELS = (
    {"name": "voice-ctcss", "mode": "nfm", "offset_hz": 62_500, "bandwidth_hz": 12_500, "snr_db": 27.0,
     "content": "voice", "ctcss_hz": CTCSS_HZ},
    {"name": "voice-a", "mode": "nfm", "offset_hz": -112_500, "bandwidth_hz": 12_500, "snr_db": 24.0,
     "content": "voice"},
    {"name": "voice-b", "mode": "nfm", "offset_hz": 162_500, "bandwidth_hz": 12_500, "snr_db": 21.0,
     "content": "voice"},
    {"name": "am-tone", "mode": "am", "offset_hz": -37_500, "bandwidth_hz": 10_000, "snr_db": 25.0,
     "content": "tone", "tone_hz": AM_TONE_HZ, "depth": AM_DEPTH},
    {"name": "aprs", "mode": "nfm", "offset_hz": -162_500, "bandwidth_hz": 12_500, "snr_db": 26.0,
     "content": "aprs"},
)


def check_arguments(seconds, rate):
    """Raises ValueError, in the generator's words, for a length or rate it cannot make."""
    if not (isinstance(seconds, (int, float)) and math.isfinite(seconds) and 0 < seconds <= MAX_SECONDS):
        raise ValueError(f"--seconds must be above 0 and at most {MAX_SECONDS:g}, got {seconds}")
    if isinstance(rate, bool) or int(rate) != rate or not MIN_RATE <= rate <= MAX_RATE:
        raise ValueError(f"--rate must be a whole number from {MIN_RATE} to {MAX_RATE}, got {rate}")


def _amplitude(channel):
    noise_in_band = 10 ** (NOISE_DBFS_PER_12K5 / 10) * channel["bandwidth_hz"] / 12_500
    return math.sqrt(noise_in_band * 10 ** (channel["snr_db"] / 10))


def _voice_keying(rng, seconds):
    """Transmissions of 2-5 s with 1-3 s between them; never keyed at the very start, so a looped
    file always shows the squelch closing at its end."""
    spans, at = [], rng.uniform(0.2, 0.6)
    while at < seconds:
        length = rng.uniform(2.0, 5.0)
        spans.append((at, min(seconds, at + length)))
        at += length + rng.uniform(1.0, 3.0)
    return spans


def _gate(spans, low_rate, rows):
    """The keying envelope at the low rate, with raised-cosine edges of RAMP_S."""
    gate = np.zeros(rows)
    ramp_n = max(1, int(RAMP_S * low_rate))
    ramp = 0.5 - 0.5 * np.cos(np.pi * (np.arange(ramp_n) + 0.5) / ramp_n)
    for start, end in spans:
        a, b = int(round(start * low_rate)), min(rows, int(round(end * low_rate)))
        if b <= a:
            continue
        gate[a:b] = 1.0
        n = min(ramp_n, (b - a) // 2)
        gate[a:a + n] *= ramp[:n]
        gate[b - n:b] *= ramp[::-1][ramp_n - n:]
    return gate


def _aprs(seconds, low_rate, rows):
    """Packets every APRS_PERIOD_S from APRS_FIRST_S, each keyed 20 ms either side; a packet that
    would not end inside the recording is left out rather than cut."""
    audio, spans, number = np.zeros(rows), [], 1
    at = APRS_FIRST_S
    while True:
        info = f"!5130.00N/00007.50W-Corvane demo #{number}"
        packet = afsk.packet_audio(APRS_SOURCE, APRS_DESTINATION, info, low_rate, path=APRS_PATH)
        end = at + packet.size / low_rate + 0.02
        if end > seconds:
            return audio, spans
        a = int(round(at * low_rate))
        audio[a:a + packet.size] = packet
        spans.append((at - 0.02, end))
        number += 1
        at += APRS_PERIOD_S


def _tone(freq_hz, low_rate, rows):
    turns = np.arange(rows) * (freq_hz / low_rate)
    # Whole turns dropped first: sin() of a large argument is many times slower.
    turns -= np.floor(turns)
    turns *= 2 * np.pi
    return np.sin(turns, out=turns)


def _channel(index, seconds, low_rate, rows):
    """(phase at each low-rate instant, float64 radians; envelope; keyed spans) of CHANNELS[index],
    from a seed of its own."""
    channel = CHANNELS[index]
    rng = np.random.default_rng((SEED, 2, index))
    content = channel["content"]
    if content == "tone":
        audio = _tone(channel["tone_hz"], low_rate, rows)
        envelope = _amplitude(channel) * (1 + channel["depth"] * audio)
        freq = np.full(rows, float(channel["offset_hz"]))
        spans = [(0.0, seconds)]
    else:
        if content == "voice":
            spans = _voice_keying(rng, seconds)
            audio = np.zeros(rows)
            for start, end in spans:
                a, b = int(round(start * low_rate)), min(rows, int(round(end * low_rate)))
                audio[a:b] = voice.speech(rng, low_rate, (b - a) / low_rate)[: b - a]
            if channel.get("ctcss_hz"):
                audio *= 1 - CTCSS_SHARE
                audio += CTCSS_SHARE * _tone(channel["ctcss_hz"], low_rate, rows)
        else:
            audio, spans = _aprs(seconds, low_rate, rows)
        envelope = _amplitude(channel) * _gate(spans, low_rate, rows)
        freq = np.clip(audio, -1, 1, out=audio)
        freq *= DEVIATION_HZ
        freq += channel["offset_hz"]
    # The phase of instant k sums the frequencies before it: instant 0 starts at phase 0.
    phase = np.empty(rows)
    phase[0] = 0.0
    np.cumsum(freq[:-1], out=phase[1:])
    phase *= 2 * np.pi / low_rate
    return phase, envelope.astype(np.float32), spans


class _NoisePool:
    """White complex Gaussian noise from a pool drawn once: each chunk is the sum of two windows
    of the pool that do not overlap, scaled back to the pool's power, at offsets drawn from the
    chunk's own seed. Drawing fresh normals for every sample
    would cost more than all the channels together."""

    def __init__(self, power, longest):
        rng = np.random.default_rng((SEED, 3))
        size = max(1 << 19, 4 * longest)
        sigma = math.sqrt(power / 2) / math.sqrt(2)
        self.re = rng.standard_normal(size, dtype=np.float32) * np.float32(sigma)
        self.im = rng.standard_normal(size, dtype=np.float32) * np.float32(sigma)

    def add_to(self, chunk_index, re, im):
        n = re.size
        rng = np.random.default_rng((SEED, 1, chunk_index))
        a = int(rng.integers(0, self.re.size - n + 1))
        while True:
            b = int(rng.integers(0, self.re.size - n + 1))
            if abs(a - b) >= n:
                break
        re += self.re[a:a + n]
        re += self.re[b:b + n]
        im += self.im[a:a + n]
        im += self.im[b:b + n]


class _Renderer:
    """Makes the full-rate samples of one chunk from the channels' low-rate phase and envelope."""

    def __init__(self, channels, pool, factor, total):
        self.channels, self.pool, self.factor, self.total = channels, pool, factor, total
        self.chunk = ROWS_PER_CHUNK * factor
        self.ramp = (np.arange(factor, dtype=np.float32) / np.float32(factor))[None, :]
        self.re, self.im = np.empty(self.chunk, np.float32), np.empty(self.chunk, np.float32)
        self.ph, self.work = (np.empty((ROWS_PER_CHUNK, factor), np.float32) for _ in range(2))
        self.interleaved = np.empty((self.chunk, 2), np.float32)

    def chunks(self):
        return -(-self.total // self.chunk)

    def render(self, index):
        """(interleaved float32 I/Q of chunk `index`, its peak magnitude)."""
        factor, first = self.factor, index * self.chunk
        n = min(self.chunk, self.total - first)
        k0, k1 = first // factor, -(-(first + n) // factor)
        re, im = self.re[:n], self.im[:n]
        re.fill(0)
        im.fill(0)
        ph, work = self.ph[:k1 - k0], self.work[:k1 - k0]
        for phase, envelope in self.channels:
            env = envelope[k0:k1]
            if not env.any():
                continue
            # Phase is linear between low-rate instants; the envelope holds for one instant.
            np.multiply(np.diff(phase[k0:k1 + 1]).astype(np.float32)[:, None], self.ramp, out=ph)
            ph += np.mod(phase[k0:k1], 2 * np.pi).astype(np.float32)[:, None]
            np.cos(ph, out=work)
            work *= env[:, None]
            re += work.reshape(-1)[:n]
            np.sin(ph, out=work)
            work *= env[:, None]
            im += work.reshape(-1)[:n]
        self.pool.add_to(index, re, im)
        out = self.interleaved[:n]
        out[:, 0] = re
        out[:, 1] = im
        np.multiply(re, re, out=re)
        np.multiply(im, im, out=im)
        re += im
        return out.reshape(-1), math.sqrt(float(re.max()))


def plan_member(channels_spans):
    """The sidecar's "generator" member: what made the file and with which plan."""
    plan = []
    for channel, spans in channels_spans:
        entry = {k: v for k, v in channel.items()}
        entry["keyed_s"] = [[round(a, 3), round(b, 3)] for a, b in spans]
        if channel["content"] != "tone":
            entry["deviation_hz"] = DEVIATION_HZ
        if channel["content"] == "aprs":
            entry["aprs"] = {"source": APRS_SOURCE, "destination": APRS_DESTINATION, "path": list(APRS_PATH),
                             "first_s": APRS_FIRST_S, "period_s": APRS_PERIOD_S}
        plan.append(entry)
    return {"name": NAME, "version": VERSION, "seed": SEED, "ctcss_hz": CTCSS_HZ,
            "noise_dbfs_per_12500_hz": NOISE_DBFS_PER_12K5, "channels": plan}


def expectations():
    """One "expect" entry per channel, in plan order."""
    out = []
    for channel in CHANNELS:
        entry = {"mode": channel["mode"], "offset_hz": channel["offset_hz"], "bandwidth_hz": channel["bandwidth_hz"]}
        if channel["content"] == "tone":
            entry["audio"] = {"tone_hz": channel["tone_hz"]}
        out.append(entry)
    return out


def generate(out_path, seconds=DEFAULT_SECONDS, rate=DEFAULT_RATE, created_at_ns=None):
    """Writes <stem>.cf32 and <stem>.json; returns (samples path, sidecar path, peak magnitude)."""
    check_arguments(seconds, rate)
    rate = int(rate)
    total = int(round(seconds * rate))
    if total == 0:
        raise ValueError("--seconds is too short for one sample at this rate")
    factor = max(1, int(round(rate / LOW_RATE)))
    low_rate = rate / factor
    rows = -(-total // factor) + 1  # one more instant than rows, for the last interpolation step

    made = [_channel(i, seconds, low_rate, rows) for i in range(len(CHANNELS))]
    noise_power = 10 ** (NOISE_DBFS_PER_12K5 / 10) * rate / 12_500
    renderer = _Renderer([(phase, envelope) for phase, envelope, _ in made],
                         _NoisePool(noise_power, ROWS_PER_CHUNK * factor), factor, total)
    with modulator.Cf32Writer(out_path) as writer:
        peak = 0.0
        for index in range(renderer.chunks()):
            out, chunk_peak = renderer.render(index)
            writer.write(out)
            peak = max(peak, chunk_peak)
        if peak >= PEAK_LIMIT:
            raise RuntimeError(f"peak magnitude {peak:.3f} reached {PEAK_LIMIT}; the plan is too loud")
        if created_at_ns is None:
            epoch = os.environ.get("SOURCE_DATE_EPOCH")
            created_at_ns = int(epoch) * 1_000_000_000 if epoch and epoch.isdigit() else time.time_ns()
        description = (f"{seconds:g} s of synthetic UHF traffic around {CENTER_HZ / 1e6:.4f} MHz: three NFM "
                       f"voice-like channels (one with CTCSS {CTCSS_HZ:.1f} Hz), an AM carrier with a "
                       f"{AM_TONE_HZ:g} Hz tone and an APRS packet every {APRS_PERIOD_S:g} s, over noise")
        samples_path, sidecar_path = writer.close(
            rate, CENTER_HZ, label=LABEL, description=description, expect=expectations(),
            metadata={"mode": "nfm"}, generator=plan_member([(c, keyed) for c, (_, _, keyed) in zip(CHANNELS, made)]),
            created_at_ns=created_at_ns)
    return samples_path, sidecar_path, peak
