"""AX.25 UI frames as Bell 202 AFSK audio, the way an APRS tracker keys them: HDLC flags, bit
stuffing, NRZI and the CRC-16/X.25 frame check, then 1,200 baud with mark 1,200 Hz and space
2,200 Hz at a continuous phase.
"""
import numpy as np

FLAG = 0x7E
BAUD = 1200
MARK_HZ = 1200.0
SPACE_HZ = 2200.0


def crc16_x25(data: bytes) -> int:
    """CRC-16/X.25: reflected polynomial 0x1021 (0x8408), initial 0xFFFF, final complement."""
    crc = 0xFFFF
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0x8408 if crc & 1 else crc >> 1
    return crc ^ 0xFFFF


def _address(call: str, last: bool, command: bool) -> bytes:
    name, _, ssid = call.upper().partition("-")
    ssid = int(ssid) if ssid else 0
    if not 1 <= len(name) <= 6 or not name.isalnum() or not name.isascii() or not 0 <= ssid <= 15:
        raise ValueError(f"not an AX.25 address: {call!r}")
    shifted = bytes(ord(c) << 1 for c in name.ljust(6))
    # Bits 6 and 5 are reserved (set), bit 7 is the command/response or has-been-repeated bit.
    return shifted + bytes([(0x80 if command else 0) | 0x60 | (ssid << 1) | (1 if last else 0)])


def ui_frame(source: str, destination: str, info: bytes, path=()) -> bytes:
    """The frame between the flags: addresses, control 0x03 (UI), PID 0xF0 (no layer 3), the
    information field and the frame check, low byte first."""
    calls = [destination, source, *path]
    body = b"".join(_address(c, last=i == len(calls) - 1, command=i == 0) for i, c in enumerate(calls))
    body += bytes([0x03, 0xF0]) + bytes(info)
    crc = crc16_x25(body)
    return body + bytes([crc & 0xFF, crc >> 8])


def _bits_lsb_first(data: bytes):
    for byte in data:
        for i in range(8):
            yield (byte >> i) & 1


def hdlc_bits(frame: bytes, preamble_flags=25, tail_flags=3) -> np.ndarray:
    """Flags, the bit-stuffed frame (a 0 after five 1s in a row), flags: the bits before NRZI."""
    flag = list(_bits_lsb_first(bytes([FLAG])))
    bits = flag * preamble_flags
    ones = 0
    for bit in _bits_lsb_first(frame):
        bits.append(bit)
        ones = ones + 1 if bit else 0
        if ones == 5:
            bits.append(0)
            ones = 0
    bits += flag * tail_flags
    return np.array(bits, dtype=np.uint8)


def nrzi(bits: np.ndarray) -> np.ndarray:
    """NRZI as AX.25 uses it: a 0 changes the tone, a 1 keeps it. Returns 1 for mark, 0 for space;
    the line starts on mark."""
    changes = np.cumsum(np.asarray(bits) == 0)
    return (changes % 2 == 0).astype(np.uint8)


def afsk(tones: np.ndarray, audio_rate: float) -> np.ndarray:
    """Continuous-phase Bell 202 audio (peak 1) of a mark/space sequence at 1,200 baud."""
    samples = int(np.ceil(len(tones) * audio_rate / BAUD))
    symbol = np.minimum((np.arange(samples) * BAUD / audio_rate).astype(np.int64), len(tones) - 1)
    freq = np.where(np.asarray(tones)[symbol] == 1, MARK_HZ, SPACE_HZ)
    turns = np.concatenate(([0.0], np.cumsum(freq[:-1]))) / audio_rate
    # Whole turns dropped first: sin() of a large argument is many times slower.
    return np.sin(2 * np.pi * (turns - np.floor(turns)))


def packet_audio(source, destination, info, audio_rate, path=(), preamble_flags=25, tail_flags=3):
    """One keyed packet as audio: preamble flags, the frame, tail flags."""
    frame = ui_frame(source, destination, info.encode("ascii") if isinstance(info, str) else info, path)
    return afsk(nrzi(hdlc_bits(frame, preamble_flags, tail_flags)), audio_rate)
