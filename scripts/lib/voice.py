"""Speech-like audio for test transmissions: syllables of 100-300 ms, each a few harmonics of a
gliding 100-250 Hz fundamental weighted by vowel-like formant resonances, with pauses between them.
Nothing here is recorded speech; every sample comes from a seeded generator.
"""
import numpy as np

# Formant centres (Hz) of a handful of vowels; the resonances give each syllable its colour.
VOWELS = ((730, 1090, 2440), (530, 1840, 2480), (270, 2290, 3010), (570, 840, 2410), (300, 870, 2240),
          (660, 1720, 2410))
FORMANT_Q = 6.0
HARMONICS = 8
EDGE_S = 0.02


def _formant_weight(freq, formants):
    # Magnitude of a second-order resonance at each formant, summed.
    weight = np.zeros_like(freq)
    for centre in formants:
        ratio = freq / centre
        weight += 1.0 / np.sqrt((1 - ratio**2) ** 2 + (ratio / FORMANT_Q) ** 2)
    return weight


def syllable(rng, audio_rate, seconds):
    """One syllable of `seconds`: harmonics of a fundamental gliding between two pitches in
    100-250 Hz, shaped by a random vowel, with soft edges; peak about 1."""
    n = max(1, int(round(seconds * audio_rate)))
    f_start, f_end = rng.uniform(100.0, 250.0, size=2)
    f0 = np.linspace(f_start, f_end, n)
    turns = np.cumsum(f0) / audio_rate
    formants = VOWELS[rng.integers(len(VOWELS))]
    ks = np.arange(1, HARMONICS + 1)
    weights = _formant_weight(ks * (f_start + f_end) / 2, formants)
    out = np.zeros(n)
    harmonic = np.empty(n)
    for k, w in zip(ks, weights / weights.sum()):
        # Whole turns dropped first: sin() of a large argument is many times slower.
        np.multiply(turns, k, out=harmonic)
        harmonic += rng.uniform(0, 1)
        harmonic -= np.floor(harmonic)
        harmonic *= 2 * np.pi
        np.sin(harmonic, out=harmonic)
        harmonic *= w
        out += harmonic
    edge = min(n // 2, int(EDGE_S * audio_rate))
    if edge > 0:
        ramp = 0.5 - 0.5 * np.cos(np.pi * np.arange(edge) / edge)
        out[:edge] *= ramp
        out[n - edge:] *= ramp[::-1]
    peak = np.max(np.abs(out))
    return out / peak if peak > 0 else out


def speech(rng, audio_rate, seconds):
    """`seconds` of syllables and pauses (short ones between syllables, now and then a longer one
    between words); peak at most 1."""
    n = int(round(seconds * audio_rate))
    out = np.zeros(n)
    at = int(rng.uniform(0.02, 0.15) * audio_rate)
    while at < n:
        piece = syllable(rng, audio_rate, rng.uniform(0.1, 0.3)) * rng.uniform(0.6, 1.0)
        end = min(n, at + piece.size)
        out[at:end] = piece[: end - at]
        pause = rng.uniform(0.3, 0.6) if rng.random() < 0.25 else rng.uniform(0.04, 0.15)
        at = end + int(pause * audio_rate)
    return out
