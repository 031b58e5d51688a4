"""The APRS IQ file the daemon e2e tests play as a radio: siggen writes TNC2 lines as Bell 202
audio and FM-modulates it OFFSET above the capture's centre."""
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[5]
SIGGEN = [sys.executable, str(ROOT / "scripts" / "siggen")]
CENTER = 144_300_000
OFFSET = 90_000
RATE = 240_000
LINES = [
    "N0CALL-9>APRS,WIDE1-1:>Corvane status",
    "K1ABC>APZ001:!4903.50N/07201.75W-Test position",
    "W2XYZ-7>APRS,WIDE2-2:>Second status",
]


def make_iq(tmp):
    """The .cf32 path of LINES in tmp."""
    wav = tmp / "aprs.wav"
    subprocess.run([*SIGGEN, "aprs", "--out", str(wav), *LINES], check=True)
    stem = tmp / "aprs"
    subprocess.run([*SIGGEN, "iq", "--in", str(wav), "--out", str(stem), "--rate", str(RATE), "--center-hz",
                    str(CENTER), "--offset", str(OFFSET)], check=True)
    return str(stem) + ".cf32"
