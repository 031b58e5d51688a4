"""corv devices-seen over the records of a kept APRS decode job on the demo recording: the empty
store's texts, the demo tracker's row (protocol, kind, count, first and last heard, the position
summary), a label joining the table and the JSON, and the filters that leave nothing."""

import json
import re
import subprocess
import time

from corvane.v1 import decode_pb2, decode_pb2_grpc, jobs_pb2, jobs_pb2_grpc
from corvsupport import CORV, TIMEOUT, Failures, TestHost, corv_env, demo_radio, identity, run_corv

# One loop of the file holds one whole APRS packet.
SECONDS = 3
# The first record waits for the plug-in's start and a whole packet, under the sanitizers.
RECORD_TIMEOUT = 120
STATION = "N0CALL-9"
# FIRST and LAST: under a second reads "now".
AGE = r"(?:now|\d+ [smh])"
NONE_SEEN = "(no devices seen; corv decode <name> --job keeps records, and devices-seen reads them)"

failures = Failures()
check = failures.check


def devices(host, *args):
    r = run_corv(host, "devices-seen", *args)
    check(r.returncode == 0, "devices-seen %s: %d %r" % (" ".join(args), r.returncode, r.stderr))
    return r.stdout


def station_row(table):
    return next((line for line in table.split("\n") if line.startswith(STATION + " ")), "")


def check_empty(host, texts):
    table = devices(host, *texts)
    check(NONE_SEEN in table and station_row(table) == "", "no rows before the job: %r" % table)
    check(json.loads(devices(host, "--json", *texts)) == {"devices": []}, "the JSON of no rows")


def wait_for_record(host, me):
    decoders = decode_pb2_grpc.DecodersStub(host.channel)
    deadline = time.monotonic() + RECORD_TIMEOUT
    while time.monotonic() < deadline:
        page = decoders.QueryRecords(decode_pb2.RecordQuery(protocol="aprs"), metadata=me, timeout=TIMEOUT)
        if any(r.device_id == STATION for r in page.records):
            return True
        time.sleep(0.5)
    return False


def check_row(host):
    table = devices(host)
    header = table.split("\n", 1)[0].split()
    check(header == ["DEVICE", "PROTOCOL", "KIND", "SEEN", "FIRST", "LAST", "SUMMARY"],
          "no LABEL column without labels: %r" % table)
    row = station_row(table)
    m = re.fullmatch(r"%s +aprs +position +(\d+) +%s +%s +(.*)" % (re.escape(STATION), AGE, AGE), row)
    check(m is not None and int(m.group(1)) >= 1, "the tracker's row: %r" % table)
    if m:
        check(m.group(2).startswith("51.5000N 0.1250W"), "the summary starts with the position: %r" % m.group(2))
    check(station_row(devices(host, "--protocol", "aprs", "--since", "1h")) != "", "--protocol aprs --since 1h keeps it")


def check_label(host):
    r = run_corv(host, "label", STATION, "demo tracker")
    check(r.returncode == 0, "corv label: %d %r" % (r.returncode, r.stderr))
    table = devices(host)
    header = table.split("\n", 1)[0].split()
    check(header[:2] == ["DEVICE", "LABEL"], "the LABEL column appears: %r" % table)
    check(re.match(r"%s +demo tracker +aprs +position " % re.escape(STATION), station_row(table)) is not None,
          "the row carries the label: %r" % table)
    shell = "'%s' devices-seen --json | jq -r '.devices[] | select(.device_id == \"%s\") | " \
            "[.label, .seen, .last_ns, .first_ns] | @tsv'" % (CORV, STATION)
    jq = subprocess.run(["sh", "-c", shell], env=corv_env(host), capture_output=True, text=True, timeout=60)
    fields = jq.stdout.rstrip("\n").split("\t")
    check(len(fields) == 4 and fields[0] == "demo tracker" and int(fields[1]) >= 1
          and int(fields[2]) >= int(fields[3]) > 0, "label, seen and times through jq: %r %r" % (jq.stdout, jq.stderr))


def main():
    with TestHost() as host:
        check_empty(host, ())
        device_id, sidecar = demo_radio(host, SECONDS)
        aprs = next(c for c in sidecar["generator"]["channels"] if c["name"] == "aprs")
        me = identity()
        jobs = jobs_pb2_grpc.JobsStub(host.channel)
        request = jobs_pb2.StartJobRequest(decode=decode_pb2.DecodeConfig(
            decoder="aprs", device_id=device_id, frequency_hz=sidecar["center_hz"] + aprs["offset_hz"], keep=True))
        job = jobs.StartJob(request, metadata=me, timeout=TIMEOUT)
        try:
            check(wait_for_record(host, me), "the kept job stores a record from %s" % STATION)
            check_row(host)
            check_label(host)
            check_empty(host, ("--protocol", "ais"))
            quiet = devices(host, "--quiet-since", "1h")
            check("(nothing has gone quiet within the window)" in quiet and station_row(quiet) == "",
                  "a station heard just now has not gone quiet: %r" % quiet)
        finally:
            jobs.CancelJob(jobs_pb2.JobRef(job_id=job.job_id), metadata=me, timeout=TIMEOUT)
    failures.exit()


if __name__ == "__main__":
    main()
