"""AIS messages as a transmitter sends them: an ITU-R M.1371 bit packer for message types 1, 2, 3,
4, 5, 18, 19 and 24 (parts A and B) with the six-bit text table; HDLC (24-bit training sequence,
flags, bit stuffing, the CRC-16/X.25 of afsk.py), NRZI and GMSK with BT 0.4 at 9,600 baud as the
FM discriminator's audio; and the same bits armoured as an !AIVDM sentence.
"""
import numpy as np

import afsk

BAUD = 9600
BT = 0.4


class Packer:
    """Fields most significant bit first, in transmission order."""

    def __init__(self):
        self.bits = []

    def u(self, value, width):
        value = int(value) & ((1 << width) - 1)
        self.bits += [(value >> k) & 1 for k in range(width - 1, -1, -1)]
        return self

    def i(self, value, width):
        return self.u(int(value) & ((1 << width) - 1), width)

    def text(self, s, chars):
        s = s.upper().ljust(chars, "@")[:chars]
        for c in s:
            v = ord(c)
            self.u(v - 64 if v >= 64 else v, 6)
        return self

    def data(self):
        """Bit k in bit 7 - k % 8 of byte k // 8, the tail zero-padded."""
        bits = self.bits + [0] * (-len(self.bits) % 8)
        return bytes(int("".join(map(str, bits[i:i + 8])), 2) for i in range(0, len(bits), 8))


def _deg(v):
    return round(v * 600000)


def position_a(mmsi, lat, lon, sog=0.0, cog=0.0, heading=511, nav_status=0, msg_type=1):
    return (Packer().u(msg_type, 6).u(0, 2).u(mmsi, 30).u(nav_status, 4).u(128, 8).u(round(sog * 10), 10)
            .u(1, 1).i(_deg(lon), 28).i(_deg(lat), 27).u(round(cog * 10), 12).u(heading, 9).u(60, 6)
            .u(0, 4).u(0, 1).u(0, 1).u(0, 19))


def base_station(mmsi, lat, lon):
    return (Packer().u(4, 6).u(0, 2).u(mmsi, 30).u(2026, 14).u(12, 4).u(16, 5).u(12, 5).u(0, 6).u(0, 6)
            .u(1, 1).i(_deg(lon), 28).i(_deg(lat), 27).u(7, 4).u(0, 10).u(0, 1).u(0, 19))


def static_a(mmsi, callsign, name, ship_type, destination, imo=0):
    return (Packer().u(5, 6).u(0, 2).u(mmsi, 30).u(0, 2).u(imo, 30).text(callsign, 7).text(name, 20)
            .u(ship_type, 8).u(100, 9).u(20, 9).u(10, 6).u(10, 6).u(1, 4).u(12, 4).u(16, 5).u(8, 5).u(6, 6)
            .u(55, 8).text(destination, 20).u(0, 1).u(0, 1))


def position_b(mmsi, lat, lon, sog=0.0, cog=0.0, heading=511, name=None):
    p = Packer().u(19 if name is not None else 18, 6).u(0, 2).u(mmsi, 30).u(0, 8).u(round(sog * 10), 10).u(1, 1)
    p.i(_deg(lon), 28).i(_deg(lat), 27).u(round(cog * 10), 12).u(heading, 9).u(60, 6)
    if name is None:
        return p.u(0, 2).u(1, 1).u(0, 1).u(1, 1).u(1, 1).u(0, 1).u(0, 1).u(0, 1).u(0, 20)
    return (p.u(0, 4).text(name, 20).u(37, 8).u(10, 9).u(3, 9).u(2, 6).u(2, 6).u(1, 4).u(0, 1).u(0, 1)
            .u(1, 1).u(0, 4))


def static_b(mmsi, part, name="", ship_type=0, callsign=""):
    p = Packer().u(24, 6).u(0, 2).u(mmsi, 30).u(part, 2)
    if part == 0:
        return p.text(name, 20)
    return p.u(ship_type, 8).text("COR", 3).u(0, 4).u(0, 20).text(callsign, 7).u(0, 30).u(0, 6)


def frame_bits(data: bytes):
    """Training bits, then flags around the stuffed frame and its check sequence: before NRZI."""
    crc = afsk.crc16_x25(data)
    frame = data + bytes([crc & 0xFF, crc >> 8])
    training = np.array([i % 2 for i in range(24)], dtype=np.uint8)
    return np.concatenate([training, afsk.hdlc_bits(frame, preamble_flags=1, tail_flags=1)])


def gmsk_audio(bits: np.ndarray, audio_rate: float, amplitude=0.5):
    """The discriminator's output for the NRZI line: NRZ levels through a BT 0.4 Gaussian filter."""
    levels = afsk.nrzi(bits).astype(np.float64) * 2 - 1
    sps = audio_rate / BAUD
    n = int(np.ceil(len(levels) * sps))
    symbol = np.minimum((np.arange(n) / sps).astype(np.int64), len(levels) - 1)
    nrz = levels[symbol]
    sigma = np.sqrt(np.log(2)) / (2 * np.pi * BT) * sps
    half = int(np.ceil(3 * sigma))
    taps = np.exp(-0.5 * (np.arange(-half, half + 1) / sigma) ** 2)
    return amplitude * np.convolve(nrz, taps / taps.sum(), mode="same")


def aivdm(data_bits, channel="A"):
    """The message's bits armoured as one !AIVDM sentence."""
    bits = list(data_bits)
    fill = -len(bits) % 6
    bits += [0] * fill
    payload = ""
    for i in range(0, len(bits), 6):
        v = int("".join(map(str, bits[i:i + 6])), 2)
        payload += chr(v + 48 if v < 40 else v + 56)
    body = f"AIVDM,1,1,,{channel},{payload},{fill}"
    checksum = 0
    for c in body:
        checksum ^= ord(c)
    return f"!{body}*{checksum:02X}"
