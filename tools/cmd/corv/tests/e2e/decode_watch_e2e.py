"""corv decode, records, track and watch against the daemon on the demo recording: the recipe's
frequency refused with the daemon's words and code, --count, --json, a kept job and Ctrl-C, the
stored record found by protocol, age and place, track reusing the kept job, and watch's notifiers
(a webhook on 127.0.0.1, a shell command, a desktop notification through a stand-in notify-send)
with its refusals and --detach."""

import http.server
import json
import os
import re
import signal
import subprocess
import threading
import time

from corvsupport import CORV, Failures, TestHost, corv_env, demo_radio, run_corv
from hostsupport import wait_until

SECONDS = 30  # an APRS packet every 10 s of the recording
# Every check waits on packets, not on their pace: the file radio plays four times faster.
SPEED = "4"
RUN_TIMEOUT = 180  # a packet or two, under the sanitizers
STATION = "N0CALL-9"

failures = Failures()
check = failures.check


def jobs(host):
    r = run_corv(host, "jobs", "--json")
    return json.loads(r.stdout).get("jobs", []) if r.returncode == 0 else []


def job_state(host, job_id):
    return {j["jobId"]: j.get("state") for j in jobs(host)}.get(job_id)


def newest_decode(host):
    decodes = [j for j in jobs(host) if "decode" in j]
    return max(decodes, key=lambda j: j["jobId"]) if decodes else {}


def check_recipe_refused(host):
    """144.390 MHz lies outside the file radio: the command ends by itself, status 1, with the code
    the daemon failed the job with."""
    r = run_corv(host, "decode", "aprs", timeout=RUN_TIMEOUT)
    m = re.search(r"\[([A-Z_]+)\]\n$", r.stderr)
    check(r.returncode == 1 and r.stdout == "" and m is not None,
          "decode aprs on the recipe's frequency: %d %r %r" % (r.returncode, r.stdout, r.stderr))
    job = newest_decode(host)
    check(job.get("state") == "FAILED" and m is not None and job.get("error", {}).get("code") == m.group(1),
          "the code is the daemon's, unchanged: %s %r" % (job, r.stderr))
    check("left running" not in r.stderr and "still running" not in r.stderr, "nothing to stop: %r" % r.stderr)


def check_count(host, freq):
    r = run_corv(host, "decode", "aprs", "--freq", freq, "--count", "2", timeout=RUN_TIMEOUT)
    lines = r.stdout.splitlines()
    check(r.returncode == 0 and len(lines) == 2 and all(STATION in line for line in lines),
          "--count 2 prints two %s lines: %d %r %r" % (STATION, r.returncode, r.stdout, r.stderr))
    check(re.search(r"^decoding aprs on %s MHz" % re.escape(freq), r.stderr, re.M) is not None,
          "the banner: %r" % r.stderr)
    check(newest_decode(host).get("state") == "CANCELLED", "the job is cancelled: %s" % newest_decode(host))


def check_kept_json(host, freq):
    """--json --job: one DecodeRecord a line; the job stays, and is the one the records come from."""
    r = run_corv(host, "decode", "aprs", "--freq", freq, "--count", "1", "--json", "--job", timeout=RUN_TIMEOUT)
    lines = r.stdout.splitlines()
    record = json.loads(lines[0]) if r.returncode == 0 and len(lines) == 1 else {}
    check(record.get("deviceId") == STATION, "--json gives %s: %d %r %r" % (STATION, r.returncode, r.stdout,
                                                                           r.stderr))
    check(re.search(r"left running; corv jobs cancel \d+ stops it", r.stderr) is not None,
          "the kept job's line: %r" % r.stderr)
    kept = record.get("jobId", "")
    check(job_state(host, kept) == "RUNNING", "the kept job runs on: %s" % jobs(host))
    return kept


def check_interrupt_keeps(host, freq):
    run = subprocess.Popen([CORV, "decode", "aprs", "--freq", freq, "--job"], env=corv_env(host),
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    first = run.stdout.readline()  # a record: the job is being followed
    run.send_signal(signal.SIGINT)
    out, err = run.communicate(timeout=RUN_TIMEOUT)
    m = re.search(r"left running; corv jobs cancel (\d+) stops it", err)
    check(run.returncode == 0 and STATION in first and m is not None,
          "Ctrl-C with --job: %d %r %r %r" % (run.returncode, first, out, err))
    if m:
        cancel = run_corv(host, "jobs", "cancel", m.group(1))
        check(cancel.returncode == 0, "the row it names cancels it: %r %r" % (cancel.stdout, cancel.stderr))


def check_records(host, kept):
    r = run_corv(host, "records", "--protocol", "aprs", "--since", "1h")
    check(r.returncode == 0 and STATION in r.stdout, "records --protocol aprs --since 1h: %d %r %r" % (
        r.returncode, r.stdout, r.stderr))
    near = run_corv(host, "records", "--protocol", "aprs", "--near", "51.5,-0.125", "--radius", "1km")
    check(near.returncode == 0 and STATION in near.stdout, "--near the station keeps it: %r %r" % (
        near.stdout, near.stderr))
    far = run_corv(host, "records", "--protocol", "aprs", "--near", "37.76,-122.42", "--radius", "10km")
    check(far.returncode == 0 and STATION not in far.stdout and "(no records; " in far.stdout + far.stderr,
          "--near somewhere else: %r %r" % (far.stdout, far.stderr))
    nowhere = corv_env(host, CORVANE_SOCKET=os.path.join(host.dir, "nothing.sock"))
    alone = run_corv(host, "records", "--near", "51.5,-0.125", env=nowhere)
    check(alone.returncode == 2, "--near without --radius, undialled: %d %r" % (alone.returncode, alone.stderr))
    by_job = run_corv(host, "records", "--job-id", kept, "--json")
    check(by_job.returncode == 0 and STATION in by_job.stdout, "the kept job's records: %r" % by_job.stderr)


def check_track(host, kept):
    before = len(jobs(host))
    r = run_corv(host, "track", "aprs", "--json", "--count", "30", timeout=RUN_TIMEOUT)
    lines = [json.loads(line) for line in r.stdout.splitlines() if line.startswith("{")]
    last = {e.get("device_id"): e for e in (lines[-1].get("entities", []) if lines else [])}
    where = (last.get(STATION) or {}).get("position") or {}
    check(r.returncode == 0 and abs(where.get("latitude", 0) - 51.5) < 0.01
          and abs(where.get("longitude", 0) + 0.125) < 0.01,
          "track's last line holds %s at 51.5 N 0.125 W: %d %r %r" % (STATION, r.returncode, r.stdout[-600:],
                                                                     r.stderr))
    check(len(jobs(host)) == before and job_state(host, kept) == "RUNNING",
          "track reused the kept job and left it: %s" % jobs(host))
    seeded = run_corv(host, "track", "aprs", "--json", "--count", "1", "--since", "1h", timeout=RUN_TIMEOUT)
    first = seeded.stdout.splitlines()[0] if seeded.stdout else "{}"
    check(seeded.returncode == 0 and STATION in first, "--since 1h seeds the first line: %r %r" % (
        seeded.stdout[:400], seeded.stderr))


class Hooks(http.server.BaseHTTPRequestHandler):
    bodies = []

    def do_POST(self):  # noqa: N802 (the library's name)
        length = int(self.headers.get("Content-Length", "0"))
        Hooks.bodies.append((self.path, self.rfile.read(length)))
        self.send_response(204)
        self.end_headers()

    def log_message(self, *args):
        pass


def watch(host, freq, *extra, timeout=RUN_TIMEOUT):
    return run_corv(host, "watch", "aprs", "--freq", freq, "--where", "device_id=" + STATION, "--count", "1",
                    *extra, timeout=timeout)


def check_watch(host, freq, notified):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Hooks)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    try:
        url = "http://127.0.0.1:%d/hook" % server.server_address[1]
        r = watch(host, freq, "--notify=webhook:" + url)
        check(r.returncode == 0 and STATION in r.stdout, "watch with a webhook: %d %r %r" % (
            r.returncode, r.stdout, r.stderr))
        check(wait_until(lambda: Hooks.bodies), "the webhook was posted to")
        check(any(path == "/hook" and STATION.encode() in body for path, body in Hooks.bodies),
              "the hook carries the record: %r" % Hooks.bodies[:1])
    finally:
        server.shutdown()
        server.server_close()

    hits = os.path.join(host.dir, "hits")
    r = watch(host, freq, "--notify=shell:cat >> '%s'" % hits)
    check(r.returncode == 0, "watch with a shell notifier: %d %r" % (r.returncode, r.stderr))
    check(wait_until(lambda: os.path.exists(hits) and os.path.getsize(hits) > 0), "the shell command filled %s" % hits)

    r = watch(host, freq, "--notify")
    check(r.returncode == 0, "watch with a desktop notification: %d %r" % (r.returncode, r.stderr))
    check(wait_until(lambda: os.path.exists(notified) and open(notified).read().count("\n") >= 1),
          "notify-send was run once")

    nowhere = corv_env(host, CORVANE_SOCKET=os.path.join(host.dir, "nothing.sock"))
    for args in (["--where", "temp_c>=warm"], ["--notify=webhook:ftp://x"]):
        r = run_corv(host, "watch", "aprs", "--freq", freq, *args, env=nowhere)
        check(r.returncode == 2, "watch %s is refused before dialling: %d %r" % (args, r.returncode, r.stderr))

    r = watch(host, freq, "--detach", timeout=60)
    m = re.search(r"left running; corv jobs cancel (\d+) stops it", r.stderr)
    check(r.returncode == 0 and r.stdout == "" and m is not None, "--detach: %d %r %r" % (r.returncode, r.stdout,
                                                                                         r.stderr))
    check(newest_decode(host).get("state") == "RUNNING", "the detached job runs: %s" % newest_decode(host))


def main():
    # A stand-in notify-send on the daemon's PATH logs its calls.
    tools = os.path.join(os.environ.get("TMPDIR", "/tmp"), "corv-e2e-notify-%d" % os.getpid())
    os.makedirs(tools, exist_ok=True)
    notified = os.path.join(tools, "calls")
    with open(os.path.join(tools, "notify-send"), "w", encoding="utf-8") as f:
        f.write("#!/bin/sh\necho \"$@\" >> '%s'\n" % notified)
    os.chmod(os.path.join(tools, "notify-send"), 0o755)
    os.environ["PATH"] = tools + ":" + os.environ.get("PATH", "/usr/bin:/bin")
    try:
        with TestHost("--file-speed", SPEED) as host:
            _, sidecar = demo_radio(host, SECONDS)
            plan = {c["name"]: c for c in sidecar["generator"]["channels"]}
            freq = "%.4f" % ((sidecar["center_hz"] + plan["aprs"]["offset_hz"]) / 1e6)
            check_recipe_refused(host)
            check_count(host, freq)
            kept = check_kept_json(host, freq)
            check_interrupt_keeps(host, freq)
            check_records(host, kept)
            check_track(host, kept)
            check_watch(host, freq, notified)
    finally:
        subprocess.run(["rm", "-rf", tools])
    failures.exit()


if __name__ == "__main__":
    main()
