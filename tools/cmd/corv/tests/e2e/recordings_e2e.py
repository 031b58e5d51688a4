"""corv recordings against the daemon, on a squelch-gated recording the daemon made of the demo's
keyed voice channel: the list and its filters, show (the Radio, Gate and part lines, the listen hint,
--json as the manifest compacted), path of a part read by sox, delete refused from a pipe before
dialling, refused with the cancel command while its record job runs, and done with what it freed."""

import json
import os
import re
import subprocess

from corvsupport import CORV, Failures, TestHost, corv_env, demo_radio, run_corv
from hostsupport import wait_until

SECONDS = 30
RUN_TIMEOUT = 240

failures = Failures()
check = failures.check


def compact(text):
    """The JSON text without white space outside its strings."""
    out, in_string, escaped = [], False, False
    for ch in text:
        if in_string:
            out.append(ch)
            if escaped:
                escaped = False
            elif ch == "\\":
                escaped = True
            elif ch == '"':
                in_string = False
        elif ch == '"':
            in_string = True
            out.append(ch)
        elif ch not in " \t\r\n":
            out.append(ch)
    return "".join(out)


def size_words(n):
    if n >= 1 << 30:
        return "%.1f GB" % (n / (1 << 30))
    if n >= 1 << 20:
        return "%.1f MB" % (n / (1 << 20))
    if n < 1024:
        return "%d B" % n
    return "%.0f KB" % (n / 1024)


def check_list(host, job):
    r = run_corv(host, "recordings")
    check(r.returncode == 0 and "446.1625 MHz" in r.stdout, "recordings lists it: %r %r" % (r.stdout, r.stderr))
    r = run_corv(host, "recordings", "--kind", "AUDIO")
    check(r.returncode == 2, "--kind AUDIO is refused: %d %r" % (r.returncode, r.stderr))
    for args in (["--freq", "446.1625"], ["--since", "1h", "--limit", "1"]):
        r = run_corv(host, "recordings", *args, "--json")
        found = [x.get("originatingJobId") for x in json.loads(r.stdout).get("resources", [])] if r.returncode == 0 else []
        check(found == [job], "recordings %s keeps only it: %s %r" % (args, found, r.stderr))
    r = run_corv(host, "recordings", "--freq", "146.52", "--json")
    check(r.returncode == 0 and not json.loads(r.stdout).get("resources"), "another frequency keeps none: %r" % r.stdout)


def check_show(host, job, directory):
    r = run_corv(host, "recordings", "show", job)
    for line in (r"^Recording +446\.1625 MHz NFM audio", r"^Radio +", r"^Gate +squelch", r"^PART"):
        check(re.search(line, r.stdout, re.M) is not None, "show holds %r: %r" % (line, r.stdout))
    check(r.returncode == 0 and ("Listen: corv play " + job) in r.stderr, "the listen hint: %r" % r.stderr)
    with open(os.path.join(directory, "recording.json"), encoding="utf-8") as f:
        text = f.read()
    r = run_corv(host, "recordings", "show", job, "--json")
    check(r.returncode == 0 and r.stdout == compact(text) + "\n", "show --json is the file compacted: %r" % r.stdout[:300])
    return json.loads(text)


def check_path(host, job, manifest):
    shell = "'%s' recordings path %s --part 1 | xargs sox --i -r" % (CORV, job)
    r = subprocess.run(["sh", "-c", shell], env=corv_env(host), capture_output=True, text=True, timeout=60)
    check(r.returncode == 0 and r.stdout.strip() == str(manifest["sample_rate"]),
          "sox reads the part's rate: %r %r (%s)" % (r.stdout, r.stderr, manifest["sample_rate"]))


def check_delete_while_recording(host):
    run = subprocess.Popen([CORV, "record", "446.1625", "--for", "10m"], env=corv_env(host),
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        banner = ""
        while "Ctrl-C stops" not in banner:
            line = run.stderr.readline()
            if not line:
                break
            banner += line
        m = re.search(r"recordings/(job_\w+)", banner)
        check(m is not None, "the running recording's banner: %r" % banner)
        if not m:
            return
        r = run_corv(host, "recordings", "delete", m.group(1), "--yes")
        check(r.returncode == 1 and ("corv jobs cancel " + m.group(1)) in r.stderr
              and "[FAILED_PRECONDITION]" in r.stderr, "delete while it records: %d %r" % (r.returncode, r.stderr))
    finally:
        run.terminate()
        run.communicate(timeout=RUN_TIMEOUT)


def check_delete(host, job, directory):
    nowhere = corv_env(host, CORVANE_SOCKET=os.path.join(host.dir, "nothing.sock"))
    r = run_corv(host, "recordings", "delete", job, env=nowhere, input="")
    check(r.returncode == 2 and "stdin is not a terminal" in r.stderr, "delete from a pipe, undialled: %d %r" % (
        r.returncode, r.stderr))
    total = sum(os.path.getsize(os.path.join(directory, name)) for name in os.listdir(directory))
    r = run_corv(host, "recordings", "delete", job, "--yes")
    check(r.returncode == 0 and r.stderr == "Deleted %s, %s freed\n" % (job, size_words(total)),
          "delete --yes: %d %r (%d bytes on disk)" % (r.returncode, r.stderr, total))
    check(not os.path.exists(directory), "the directory is gone: %s" % directory)


def main():
    with TestHost() as host:
        demo_radio(host, SECONDS)
        r = run_corv(host, "record", "446.1625", "--gate", "squelch", "--for", "20s", timeout=RUN_TIMEOUT)
        m = re.fullmatch(r"corv://recordings/(job_\w+)\n", r.stdout)
        check(r.returncode == 0 and m is not None, "a gated recording: %d %r %r" % (r.returncode, r.stdout, r.stderr))
        if not m:
            failures.exit()
        job = m.group(1)
        directory = os.path.join(host.data, "recordings", job)
        check(wait_until(lambda: os.path.exists(os.path.join(directory, "recording.json"))), "its manifest")
        check_list(host, job)
        manifest = check_show(host, job, directory)
        check_path(host, job, manifest)
        check_delete_while_recording(host)
        check_delete(host, job, directory)
    failures.exit()


if __name__ == "__main__":
    main()
