"""corv scan against the daemon on the demo recording: a sweep inside the capture's span (every row
one of the demo's carriers, the AM carrier near the recording's centre among them, the
count-and-floor line, the listen hint), --json, a refusal before dialling, and Ctrl-C during a long
sweep."""

import json
import os
import re
import signal
import subprocess

from corvsupport import CORV, Failures, TestHost, corv_env, demo_radio, run_corv

SECONDS = 30
RUN_TIMEOUT = 240
AM_HZ = 446_062_500

failures = Failures()
check = failures.check


def mhz_of(cell):
    m = re.match(r"([0-9.]+) MHz", cell)
    return float(m.group(1)) if m else None


def check_scan(host, carriers):
    # The voices key on and off: a sweep may land where none is on air, so it is run again until
    # one is found (a few tries; the demo never leaves all of them off for long).
    for _ in range(5):
        r = run_corv(host, "scan", "445.9M..446.3M", timeout=RUN_TIMEOUT)
        freqs = [mhz_of(m.group(0)) * 1e6 for m in re.finditer(r"^\d{3}\.\d+ MHz", r.stdout, re.M)]
        if r.returncode != 0 or freqs:
            break
    check(r.returncode == 0 and freqs and all(any(abs(f - c) <= 10_000 for c in carriers) for f in freqs),
          "every row is a demo carrier: %d %r %r" % (r.returncode, r.stdout, r.stderr))
    check(any(abs(f - AM_HZ) <= 10_000 for f in freqs), "a row for the AM carrier: %r" % r.stdout)
    check(re.search(r"^\d+ signals?, floor -?\d+ dBFS", r.stderr, re.M) is not None,
          "the count-and-floor line: %r" % r.stderr)
    check(re.search(r"^  corv listen \d+\.\d+$", r.stderr, re.M) is not None, "the listen hint: %r" % r.stderr)

    js = run_corv(host, "scan", "445.9M..446.3M", "--json", timeout=RUN_TIMEOUT)
    lines = js.stdout.splitlines()
    scan = json.loads(lines[0]) if js.returncode == 0 and len(lines) == 1 else {}
    check("scanId" in scan and all(any(abs(int(d.get("centerHz", 0)) - c) <= 10_000 for c in carriers)
                                   for d in scan.get("detections", [])),
          "--json prints one Scan: %d %r %r" % (js.returncode, js.stdout[:400], js.stderr))

    nowhere = corv_env(host, CORVANE_SOCKET=os.path.join(host.dir, "nothing.sock"))
    r = run_corv(host, "scan", "2m", "--band", "2m", env=nowhere)
    check(r.returncode == 2 and r.stdout == "", "scan 2m --band 2m, undialled: %d %r" % (r.returncode, r.stderr))

    # A minute a stop: the sweep is still going when Ctrl-C comes.
    run = subprocess.Popen([CORV, "scan", "445.9M..446.3M", "--dwell", "60000"], env=corv_env(host),
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    first = run.stderr.readline()  # "sweeping …": the job is under way
    run.send_signal(signal.SIGINT)
    out, err = run.communicate(timeout=RUN_TIMEOUT)
    check(run.returncode == 0 and first.startswith("sweeping") and "stopped early" in err,
          "Ctrl-C: %d %r %r" % (run.returncode, first, err))


def main():
    with TestHost() as host:
        _, sidecar = demo_radio(host, SECONDS)
        plan = {c["name"]: c for c in sidecar["generator"]["channels"]}
        carriers = [sidecar["center_hz"] + c["offset_hz"] for c in plan.values()]
        check_scan(host, carriers)
    failures.exit()


if __name__ == "__main__":
    main()
