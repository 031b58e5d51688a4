#!/usr/bin/python3
"""The whole sample path against GNU Radio's usual two-stage NFM flowgraph, one core, one run.

    whole_process.py --probe PATH [--dir DIR] [--seconds S] [--runs N] [--core C]

Ours is timed as a whole process (start-up, file reading, capture ring, channel DSP, audio out);
the peer's flowgraph only around run(), as its own users time it. Both read the same cf32 file
(one NFM carrier, 2.4 MS/s) at 1 channel and at 8 channels 25 kHz apart, and both run pinned to
one core. Prints MS/s for each side, the ratio, and our context switches. Without GNU Radio it
says "peer missing" and still measures ours.
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path

RATE = 2_400_000
OFFSET = 125_000
SPACING = 25_000
CHANNELS = 8

PEER = r"""
import sys, time
from gnuradio import gr, blocks, filter, analog
from gnuradio.filter import firdes
path, rate, channels, offset, spacing = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
tb = gr.top_block()
src = blocks.file_source(gr.sizeof_gr_complex, path, False)
# 2.4 MS/s to 240 kS/s with the mixer in the filter, then to 48 kS/s, then the discriminator.
taps1 = firdes.low_pass(1.0, rate, 12_500, 95_000)
taps2 = firdes.low_pass(1.0, rate / 10, 6_250, 11_750)
for k in range(channels):
    xlate = filter.freq_xlating_fir_filter_ccf(10, taps1, offset + k * spacing, rate)
    chan = filter.fir_filter_ccf(5, taps2)
    demod = analog.quadrature_demod_cf(48_000 / (2 * 3.141592653589793 * 2_500))
    tb.connect(src, xlate, chan, demod, blocks.null_sink(gr.sizeof_float))
start = time.perf_counter()
tb.run()
print(time.perf_counter() - start)
"""


def make_file(path, seconds):
    """One NFM carrier (1 kHz tone, 2.5 kHz deviation) at +125 kHz over a low noise floor."""
    import numpy as np

    rng = np.random.default_rng(63)
    chunk = RATE // 10
    with open(path, "wb") as out:
        for start in range(0, seconds * RATE, chunk):
            t = (start + np.arange(chunk)) / RATE
            # the carrier's phase: offset plus the integral of the tone's deviation
            inst = 2 * np.pi * OFFSET * t + (2_500 / 1_000) * np.sin(2 * np.pi * 1_000 * t)
            iq = 0.5 * np.exp(1j * inst) + 0.003 * (rng.standard_normal(chunk) + 1j * rng.standard_normal(chunk))
            out.write(iq.astype(np.complex64).tobytes())


def warm(path):
    """Reads the file once, so that the first timed run, ours or the peer's, reads it from memory too."""
    with open(path, "rb") as f:
        while f.read(1 << 24):
            pass


def run_child(argv, cwd=None):
    """Runs one child; returns its wall seconds, standard output and standard error."""
    start = time.perf_counter()
    child = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=cwd)
    out, err = child.communicate()
    wall = time.perf_counter() - start
    if child.returncode != 0:
        sys.stderr.write(err.decode(errors="replace"))
        raise RuntimeError(f"{argv[0]} failed with status {child.returncode}")
    return wall, out.decode(), err.decode()


def children_usage():
    import resource

    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_nvcsw, r.ru_nivcsw


def ours(probe, path, channels):
    if channels == 1:
        argv = [probe, "channel", "--offset", str(OFFSET), "--audio", "/dev/null", path]
    else:
        argv = [probe, "capture", "--radio-pace", "wait", path]
        for k in range(channels):
            argv += ["--channel", f"nfm,+{OFFSET + k * SPACING}"]
    before = children_usage()
    wall, _, err = run_child(argv)
    after = children_usage()
    summary = json.loads(err.strip().splitlines()[-1])
    return wall, (after[0] - before[0], after[1] - before[1]), summary


def peer(path, channels):
    _, out, _ = run_child(
        [sys.executable, "-c", PEER, path, str(RATE), str(channels), str(OFFSET), str(SPACING)])
    return float(out.strip().splitlines()[-1])


def peer_present():
    try:
        subprocess.run([sys.executable, "-c", "import gnuradio.filter, gnuradio.analog"], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return True
    except subprocess.CalledProcessError:
        return False


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--probe", required=True)
    parser.add_argument("--dir")
    parser.add_argument("--seconds", type=int, default=20)
    parser.add_argument("--runs", type=int, default=1)
    parser.add_argument("--core", type=int, help="pin to this core (default: the first one allowed)")
    args, _ = parser.parse_known_args()  # scripts/bench passes Google Benchmark's flags to everyone

    core = args.core if args.core is not None else min(os.sched_getaffinity(0))
    os.sched_setaffinity(0, {core})  # children inherit it: everything on one core

    with tempfile.TemporaryDirectory() as scratch:
        work = Path(args.dir or scratch)
        work.mkdir(parents=True, exist_ok=True)
        path = work / f"nfm-{args.seconds}s.cf32"
        if not path.exists() or path.stat().st_size != args.seconds * RATE * 8:
            make_file(path, args.seconds)
        samples = args.seconds * RATE
        warm(path)
        has_peer = peer_present()
        print(f"core {core}, {args.seconds} s of cf32 at {RATE / 1e6:g} MS/s, {samples / 1e6:g} M samples")
        if not has_peer:
            print("peer missing: GNU Radio (python3 gnuradio) is not installed; measuring ours alone")
        worst = None
        for channels in (1, CHANNELS):
            for run in range(args.runs):
                wall, switches, summary = ours(args.probe, str(path), channels)
                if summary.get("samplesProcessed", samples) != samples and channels == 1:
                    raise RuntimeError(f"ours processed {summary.get('samplesProcessed')} of {samples} samples")
                line = (f"{channels} channel{'s' if channels > 1 else ''} run {run + 1}: ours "
                        f"{samples / wall / 1e6:.1f} MS/s ({wall:.3f} s, {switches[0]} voluntary and "
                        f"{switches[1]} involuntary context switches)")
                if has_peer:
                    theirs = peer(str(path), channels)
                    ratio = theirs / wall
                    worst = ratio if worst is None else min(worst, ratio)
                    line += f", peer {samples / theirs / 1e6:.1f} MS/s ({theirs:.3f} s), ratio {ratio:.2f}x"
                print(line, flush=True)
        if worst is not None:
            print(f"lowest ratio {worst:.2f}x")


if __name__ == "__main__":
    main()
