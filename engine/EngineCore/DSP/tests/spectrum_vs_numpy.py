"""Compares SpectrumAnalyzer rows with numpy:
10*log10(abs(fftshift(fft(x*hann)))**2) - 20*log10(N/2), periodic Hann window."""
import subprocess
import sys

import numpy as np

TOLERANCE_DB = 0.01


def main() -> int:
    lines = subprocess.run([sys.argv[1]], check=True, capture_output=True, text=True).stdout.splitlines()
    failures = 0
    sizes = 0
    for i in range(0, len(lines), 3):
        n, kind = int(lines[i].split()[0]), lines[i].split()[1]
        values = np.array([float(v) for v in lines[i + 1].split()], dtype=np.float64)
        ours = np.array([float(v) for v in lines[i + 2].split()], dtype=np.float64)
        x = values[0::2] + 1j * values[1::2]
        hann = 0.5 * (1.0 - np.cos(2.0 * np.pi * np.arange(n) / n))
        power = np.abs(np.fft.fftshift(np.fft.fft(x * hann))) ** 2
        reference = 10.0 * np.log10(np.maximum(power, 1e-20)) - 20.0 * np.log10(n / 2)
        tone = ours[3 * n // 4]
        if kind == "tone":
            # Bins away from a pure tone hold only rounding noise; the tone and its two Hann
            # neighbours are what a pure tone can be compared on.
            bins = [3 * n // 4 - 1, 3 * n // 4, 3 * n // 4 + 1]
            worst = float(np.max(np.abs(ours[bins] - reference[bins])))
            ok = worst <= TOLERANCE_DB and abs(tone) <= 0.01
        else:
            worst = float(np.max(np.abs(ours - reference)))
            ok = worst <= TOLERANCE_DB
        failures += 0 if ok else 1
        sizes += 1
        print(f"{'ok  ' if ok else 'FAIL'} N={n} {kind}: worst bin {worst:.2g} dB, bin 3N/4 {tone:.4f} dB")
    if sizes == 0:
        print("FAIL nothing written")
        return 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
