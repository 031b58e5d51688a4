"""End to end: AFSK packets from direwolf's gen_packets, FM-modulated and demodulated by our chain
(afsk_chain), must decode with direwolf's atest and multimon-ng exactly as the original does."""
import re
import subprocess
import sys
import tempfile
from pathlib import Path


def run(args, **kwargs):
    return subprocess.run(args, check=True, capture_output=True, text=True, errors="replace", timeout=120, **kwargs)


def atest_count(wav: Path) -> int:
    out = run(["atest", str(wav)]).stdout
    found = re.search(r"(\d+) packets? decoded", out)
    return int(found.group(1)) if found else 0


def multimon_packets(wav: Path) -> list:
    # -D: sox dithers by default, with fresh noise on every run, which moves multimon-ng's count of
    # the original's packets between 3 and 4.
    raw = wav.with_suffix(".raw")
    run(["sox", "-D", str(wav), "-t", "raw", "-r", "22050", "-e", "signed", "-b", "16", "-c", "1", str(raw)])
    out = run(["multimon-ng", "-t", "raw", "-a", "AFSK1200", str(raw)]).stdout
    lines = out.splitlines()
    # A packet is its "AFSK1200: fm ..." header line and the payload line after it.
    return [lines[i] + " | " + (lines[i + 1] if i + 1 < len(lines) else "")
            for i, line in enumerate(lines) if line.startswith("AFSK1200:")]


def main() -> int:
    chain = sys.argv[1]
    with tempfile.TemporaryDirectory(prefix="corvane-afsk-") as tmp:
        pkt, out = Path(tmp) / "pkt.wav", Path(tmp) / "out.wav"
        run(["gen_packets", "-r", "48000", "-o", str(pkt)])
        result = subprocess.run([chain, str(pkt), str(out)], capture_output=True, text=True, timeout=300)
        print(result.stdout, end="")
        if result.returncode != 0:
            print(result.stderr, end="")
            print("FAIL: afsk_chain")
            return 1
        expected, got = atest_count(pkt), atest_count(out)
        print(f"atest: {expected} packets in the original, {got} after the chain")
        original, ours = multimon_packets(pkt), multimon_packets(out)
        print(f"multimon-ng: {len(original)} packets in the original, {len(ours)} after the chain")
        failed = False
        if expected == 0 or got < expected:
            print("FAIL: atest decoded fewer packets after the chain")
            failed = True
        if not original or sorted(set(ours)) != sorted(set(original)) or len(ours) < len(original):
            print("FAIL: multimon-ng printed other packets after the chain")
            for line in sorted(set(original) ^ set(ours)):
                print("  differs:", line)
            failed = True
        return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
