"""Compares FIRDesign.lowPass with scipy.signal.firwin(N, cutoff, window='blackman', fs=rate)."""
import subprocess
import sys

import numpy as np
from scipy import signal

TOLERANCE = 1e-6


def main() -> int:
    dump = subprocess.run([sys.argv[1]], check=True, capture_output=True, text=True).stdout
    failures = 0
    designs = 0
    for line in dump.splitlines():
        fields = line.split()
        taps, cutoff, rate = int(fields[0]), float(fields[1]), float(fields[2])
        ours = np.array([float(v) for v in fields[3:]])
        assert len(ours) == taps, line[:40]
        reference = signal.firwin(taps, cutoff, window="blackman", fs=rate)
        worst = float(np.max(np.abs(ours - reference)))
        designs += 1
        if worst > TOLERANCE:
            failures += 1
            print(f"FAIL taps={taps} cutoff={cutoff} rate={rate}: max |ours - scipy| = {worst:.3g}")
        else:
            print(f"ok   taps={taps} cutoff={cutoff} rate={rate}: max |ours - scipy| = {worst:.3g}")
    if designs == 0:
        print("FAIL no designs written")
        return 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
