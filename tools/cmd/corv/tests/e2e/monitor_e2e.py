"""corv monitor against the daemon on the demo recording: a band around the recording's own centre
is watched without retuning the file radio, the steady AM carrier is on air for about as long as it
was held, and the keyed CTCSS voice for less."""

import json
import re

from corvsupport import Failures, TestHost, demo_radio, run_corv

SECONDS = 30
RUN_TIMEOUT = 240
AM_HZ = 446_062_500
VOICE_HZ = 446_162_500

failures = Failures()
check = failures.check


def nearest(rows, hz):
    near = [r for r in rows if abs(int(r.get("center_hz", 0)) - hz) <= 10_000]
    return min(near, key=lambda r: abs(int(r["center_hz"]) - hz)) if near else None


def check_monitor(host, carriers):
    r = run_corv(host, "monitor", "446.0M..446.2M", "--for", "15s", "--json", timeout=RUN_TIMEOUT)
    check(r.returncode == 0, "monitor --json: %d %r" % (r.returncode, r.stderr))
    rows = [json.loads(line) for line in r.stdout.splitlines() if line.strip()]
    check(rows and all(any(abs(int(row["center_hz"]) - c) <= 10_000 for c in carriers) for row in rows),
          "every row is a demo carrier: %r" % rows)
    check(all(446_000_000 <= int(row["center_hz"]) <= 446_200_000 for row in rows),
          "every row lies in the band: %r" % rows)

    am = nearest(rows, AM_HZ)
    check(am is not None and am["held_s"] >= 5 and am["on_air_s"] >= 0.9 * am["held_s"],
          "the AM carrier is on air about as long as it was held: %r" % am)
    voice = nearest(rows, VOICE_HZ)
    check(voice is not None and voice["on_air_s"] < voice["held_s"],
          "the keyed voice is on air for less than it was held: %r" % voice)

    # The plain form names what it watched and its carriers.
    r = run_corv(host, "monitor", "446.0M..446.2M", "--for", "5s", timeout=RUN_TIMEOUT)
    check(r.returncode == 0 and re.search(r"^\d+ carriers? over ", r.stderr, re.M) is not None,
          "monitor: %d %r %r" % (r.returncode, r.stdout, r.stderr))


def main():
    with TestHost() as host:
        _, sidecar = demo_radio(host, SECONDS)
        carriers = [sidecar["center_hz"] + c["offset_hz"] for c in sidecar["generator"]["channels"]]
        check_monitor(host, carriers)
    failures.exit()


if __name__ == "__main__":
    main()
