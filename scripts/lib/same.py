"""SAME (EAS) alert audio as NOAA Weather Radio sends it: 16 bytes of 0xAB, then the header least
significant bit first, AFSK with mark 2,083 1/3 Hz and space 1,562.5 Hz at 520 5/6 baud at a
continuous phase; three copies about a second apart, an optional 1,050 Hz attention tone, then
the end-of-message mark NNNN three times.
"""
import numpy as np

BAUD = 520.0 + 5.0 / 6.0
MARK_HZ = 2083.0 + 1.0 / 3.0
SPACE_HZ = 1562.5
PREAMBLE = bytes([0xAB] * 16)


def _bits(data: bytes):
    for byte in data:
        for k in range(8):
            yield (byte >> k) & 1


def burst(text: str, rate: float, phase=0.0, amplitude=0.5):
    """(audio of one preamble plus text burst, phase after it)."""
    bits = list(_bits(PREAMBLE + text.encode("latin-1")))
    out = []
    t = 0.0
    for bit in bits:
        t += rate / BAUD
        n = int(t)
        t -= n
        step = 2 * np.pi * (MARK_HZ if bit else SPACE_HZ) / rate
        phases = phase + step * np.arange(1, n + 1)
        out.append(amplitude * np.sin(phases))
        phase = phases[-1] if n else phase
    return np.concatenate(out), phase


def silence(seconds, rate):
    return np.zeros(int(round(seconds * rate)))


def alert(header: str, rate: float, attention_s=0.0, gap_s=1.0, amplitude=0.5):
    """Three copies of the header a second apart, the attention tone, then NNNN three times."""
    parts, phase = [silence(0.5, rate)], 0.0
    for _ in range(3):
        audio, phase = burst(header, rate, phase, amplitude)
        parts += [audio, silence(gap_s, rate)]
    if attention_s > 0:
        n = int(round(attention_s * rate))
        parts += [amplitude * np.sin(2 * np.pi * 1050.0 / rate * np.arange(n)), silence(1.0, rate)]
    for _ in range(3):
        audio, phase = burst("NNNN", rate, phase, amplitude)
        parts += [audio, silence(gap_s, rate)]
    return np.concatenate(parts)
