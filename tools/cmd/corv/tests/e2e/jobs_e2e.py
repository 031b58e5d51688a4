"""corv jobs and corv jobs cancel against the daemon: an empty list, a scan that failed for want of a
radio as the table and the JSON list show it, cancelling a finished job (left as it was), a row number
the list does not hold, and no daemon at all."""

import json
import os
import time

from corvane.v1 import common_pb2, jobs_pb2, jobs_pb2_grpc
from corvsupport import Failures, TestHost, corv_env, identity, run_corv
from hostsupport import TIMEOUT

failures = Failures()
check = failures.check
BAND = common_pb2.FrequencyRange(min_hz=144_000_000, max_hz=148_000_000)

with TestHost() as host:
    empty = run_corv(host, "jobs")
    check(empty.returncode == 0, "jobs exits 0: %s" % empty.stderr)
    check(empty.stdout == "WHAT  RANGE  STATE  AGE  DETAIL\n(no jobs; corv scan starts one)\n",
          "the empty table: %r" % empty.stdout)
    check(run_corv(host, "jobs", "--json").stdout == "{}\n", "an empty ListJobsResponse is {}")
    none = run_corv(host, "jobs", "cancel", "1")
    check(none.returncode == 1 and none.stderr == "corv: the daemon has no jobs; corv scan starts one\n",
          "cancel with no jobs: %d %r" % (none.returncode, none.stderr))

    me = identity(label="e2e")
    jobs = jobs_pb2_grpc.JobsStub(host.channel)
    started = jobs.StartJob(jobs_pb2.StartJobRequest(scan=jobs_pb2.ScanConfig(range=BAND)), metadata=me,
                            timeout=TIMEOUT)
    deadline = time.monotonic() + TIMEOUT
    while time.monotonic() < deadline:
        job = jobs.GetJob(jobs_pb2.JobRef(job_id=started.job_id), metadata=me, timeout=TIMEOUT)
        if job.state not in (jobs_pb2.RUNNING, jobs_pb2.DEGRADED):
            break
        time.sleep(0.02)

    table = run_corv(host, "jobs")
    lines = table.stdout.split("\n")
    check(table.returncode == 0 and lines[0].split() == ["WHAT", "RANGE", "STATE", "AGE", "DETAIL"],
          "the header: %r" % table.stdout)
    row = lines[1] if len(lines) > 1 else ""
    check(row.startswith("scan  144.000 MHz to 148.000 MHz  failed  ") and
          row.endswith("no radio here can tune 144.000 MHz to 148.000 MHz"), "the scan's row: %r" % row)
    check(started.job_id not in table.stdout, "the id is left to --wide")
    wide = run_corv(host, "jobs", "--wide")
    check(started.job_id in wide.stdout and "ID" in wide.stdout.split("\n")[0], "--wide adds ID: %r" % wide.stdout)

    listed = json.loads(run_corv(host, "jobs", "--json").stdout)
    check([j["jobId"] for j in listed.get("jobs", [])] == [started.job_id], "the JSON list: %s" % listed)

    cancel = run_corv(host, "jobs", "cancel", "1")
    check(cancel.returncode == 0 and cancel.stdout == "%s failed\n" % started.job_id,
          "a finished job is left as it was: %d %r %r" % (cancel.returncode, cancel.stdout, cancel.stderr))
    by_prefix = run_corv(host, "jobs", "cancel", started.job_id[:8], "--json")
    check(json.loads(by_prefix.stdout).get("state") == "FAILED", "cancel --json prints the Job: %r" % by_prefix.stdout)
    three = run_corv(host, "jobs", "cancel", "3")
    check(three.returncode == 1 and three.stderr.endswith(". Run: corv jobs\n"),
          "a row the list does not hold: %d %r" % (three.returncode, three.stderr))

gone = run_corv(host, "jobs")
check(gone.returncode == 3 and "not running" in gone.stderr, "no daemon: %d %r" % (gone.returncode, gone.stderr))

failures.exit()
