"""corv record on the demo recording, through the real daemon: a timed audio recording (the banner on
standard error, only the URI on standard output, a mono WAV of the asked length), the APRS channel
recorded and decoded by multimon-ng and atest, raw IQ, a squelch gate over noise that never opens,
Ctrl-C, --json, --listen, a channel already open and one that does not exist; --detach and
the running job in corv jobs, at full width, --wide and 40 columns, then cancelled."""

import json
import os
import re
import signal
import subprocess
import time
import wave

from corvsupport import CORV, Failures, TestHost, corv_env, demo_radio, run_corv
from tune_e2e import Pane

# One loop of the file holds one whole APRS packet.
SECONDS = 3
RUN_TIMEOUT = 120
NOISE = "446.3"  # between voice-b and the band's edge: nothing keyed

failures = Failures()
check = failures.check


def mhz(hz):
    return "%.4f" % (hz / 1e6)


def job_of(uri):
    m = re.fullmatch(r"corv://recordings/(job_[0-9A-Za-z]+)", uri)
    return m.group(1) if m else None


def manifest(host, job):
    with open(os.path.join(host.data, "recordings", job, "recording.json"), encoding="utf-8") as f:
        return json.load(f)


def first_part(host, job):
    parts = manifest(host, job).get("parts", [])
    return os.path.join(host.data, "recordings", job, parts[0]["file"]) if parts else None


def check_detach(host, freq):
    """--detach leaves the recording running for corv jobs to show and cancel; run first, so that
    it is the list's only job."""
    r = run_corv(host, "record", freq, "--detach", timeout=RUN_TIMEOUT)
    lines = r.stdout.split("\n")
    job = lines[0] if r.returncode == 0 and len(lines) == 3 else None
    check(job is not None and job.startswith("job_") and lines[1:] == ["corv://recordings/" + job, ""],
          "--detach prints the job id and the URI: %d %r %r" % (r.returncode, r.stdout, r.stderr))
    check("Left running; corv jobs cancel 1 stops it" in r.stderr, "how to stop it: %r" % r.stderr)
    if job is None:
        return
    # The detail says "starting" until the first part is open.
    running = r"record +%s MHz +running +\d+ [smh] +recording audio: " % re.escape(freq)
    table = ""
    deadline = time.monotonic() + RUN_TIMEOUT
    while re.search(running, table, re.M) is None and time.monotonic() < deadline:
        table = run_corv(host, "jobs").stdout
        time.sleep(0.2)
    check(re.search(running, table, re.M) is not None, "the running record job's row: %r" % table)
    check(job not in table, "the id is left to --wide: %r" % table)
    wide = run_corv(host, "jobs", "--wide").stdout
    check(wide.split("\n", 1)[0].split()[-1] == "ID" and job in wide, "--wide adds the ID: %r" % wide)
    pane = Pane(host.dir, "jobs", 40, "%s jobs; sleep 60" % CORV, corv_env(host, TERM="xterm-256color",
                                                                            LANG="C.UTF-8"))
    try:
        screen = pane.wait_for(r"^corv jobs --wide") or pane.text()
        check("DETAIL" not in screen.split("\n", 1)[0] and "recording audio" not in screen
              and "corv jobs --wide  adds DETAIL, ID" in screen, "40 columns drop DETAIL: %r" % screen)
    finally:
        pane.close()
    for attempt in ("first", "again"):
        cancel = run_corv(host, "jobs", "cancel", "1")
        check(cancel.returncode == 0 and cancel.stdout == job + " cancelled\n",
              "cancel (%s): %d %r %r" % (attempt, cancel.returncode, cancel.stdout, cancel.stderr))
    manifest_path = os.path.join(host.data, "recordings", job, "recording.json")
    check(os.path.exists(manifest_path), "the cancelled recording is kept: %s" % manifest_path)


def sinks(host):
    return json.loads(run_corv(host, "state", "--json").stdout).get("sinks", [])


def check_listen(host, freq):
    """--listen plays the channel while it records (the daemon here accepts a sink and discards its
    audio): the banner's Audio line, and a sink in corv state only while the recording runs."""
    run = subprocess.Popen([CORV, "record", freq, "--listen", "--for", "4s"], env=corv_env(host),
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    during = []
    deadline = time.monotonic() + RUN_TIMEOUT
    while run.poll() is None and not during and time.monotonic() < deadline:
        during = sinks(host)
        time.sleep(0.2)
    out, err = run.communicate(timeout=RUN_TIMEOUT)
    check(run.returncode == 0 and job_of(out.strip()) is not None, "--listen records: %d %r %r" % (
        run.returncode, out, err))
    check(re.search(r"^Audio +playing through the daemon's speakers while it records$", err, re.M) is not None,
          "the Audio line: %r" % err)
    check(len(during) == 1, "one sink while it records: %s" % during)
    check(sinks(host) == [], "no sink once it is done: %s" % sinks(host))


def check_timed_audio(host, freq):
    r = run_corv(host, "record", freq, "--for", "5s", timeout=RUN_TIMEOUT)
    uri = r.stdout.strip()
    job = job_of(uri)
    check(r.returncode == 0 and job is not None and r.stdout == uri + "\n",
          "record --for 5s prints only the URI: %d %r %r" % (r.returncode, r.stdout, r.stderr))
    for line in (r"Recording +%s MHz \(NFM" % re.escape(freq), r"Writing +audio WAV, 48 kHz mono",
                 r"Until +5 s have passed", r"Ctrl-C stops; the recording stays\."):
        check(re.search("^" + line, r.stderr, re.M) is not None, "the banner holds %r: %r" % (line, r.stderr))
    check(re.search(r"^Recorded 5 s in 1 part", r.stderr, re.M) is not None, "the closing line: %r" % r.stderr)
    check(job is not None and ("Next: corv recordings show " + job) in r.stderr, "the next step: %r" % r.stderr)
    if job is None:
        return
    check(os.path.join(host.data, "recordings", job) in r.stderr, "the banner names the directory: %r" % r.stderr)
    wav = first_part(host, job)
    check(wav is not None and wav.endswith(".wav"), "one WAV part: %s" % manifest(host, job))
    if wav:
        with wave.open(wav, "rb") as w:
            seconds = w.getnframes() / w.getframerate()
            check(w.getnchannels() == 1 and w.getsampwidth() == 2, "mono 16-bit: %d %d" % (w.getnchannels(),
                                                                                           w.getsampwidth()))
            check(4.0 <= seconds <= 6.5, "about 5 s of audio: %.2f s" % seconds)


def check_aprs(host, freq, aprs):
    r = run_corv(host, "record", freq, "--for", "5s", timeout=RUN_TIMEOUT)
    job = job_of(r.stdout.strip())
    check(r.returncode == 0 and job is not None, "record of the APRS channel: %d %r" % (r.returncode, r.stderr))
    wav = first_part(host, job) if job else None
    if not wav:
        return
    header = "fm %s to %s-0 via %s" % (aprs["source"], aprs["destination"], ",".join(aprs["path"]))
    shell = "sox '%s' -t raw -r 22050 -e signed -b 16 -c 1 - | multimon-ng -t raw -a AFSK1200 -" % wav
    decoded = subprocess.run(["sh", "-c", shell], capture_output=True, text=True, timeout=60).stdout
    check("AFSK1200: " + header in decoded, "multimon-ng reads the recorded packet:\n%s" % decoded)
    heard = subprocess.run(["atest", wav], capture_output=True, text=True, timeout=60)
    tnc2 = "%s>%s,%s:" % (aprs["source"], aprs["destination"], ",".join(aprs["path"]))
    check(heard.returncode == 0 and tnc2 in heard.stdout, "atest decodes the recording:\n%s" % heard.stdout)


def check_iq(host, center):
    r = run_corv(host, "record", center, "--iq", "--for", "2s", timeout=RUN_TIMEOUT)
    job = job_of(r.stdout.strip())
    check(r.returncode == 0 and job is not None, "record --iq: %d %r" % (r.returncode, r.stderr))
    check("raw samples, cf32 at 0.960 MSPS" in r.stderr, "the IQ banner: %r" % r.stderr)
    check(job is not None and ("Next: corv play " + job) in r.stderr, "IQ plays next: %r" % r.stderr)
    if job:
        check(manifest(host, job).get("kind") == "iq", "the manifest's kind: %s" % manifest(host, job))


def check_gate_over_noise(host):
    r = run_corv(host, "record", NOISE, "--gate", "squelch", "--for", "3s", timeout=RUN_TIMEOUT)
    check(r.returncode == 0 and r.stdout == "", "a gate that never opens prints no URI: %d %r" % (r.returncode,
                                                                                                  r.stdout))
    check(r.stderr.rstrip().endswith("Recorded nothing: the squelch never opened."), "its words: %r" % r.stderr)


def check_interrupt(host, freq):
    run = subprocess.Popen([CORV, "record", freq], env=corv_env(host), stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, text=True)
    # The banner comes once the manifest exists: the recording is under way.
    banner = ""
    deadline = time.monotonic() + RUN_TIMEOUT
    while "Ctrl-C stops" not in banner and time.monotonic() < deadline:
        line = run.stderr.readline()
        if not line:
            break
        banner += line
    # The manifest comes before the first audio; Ctrl-C before any has been written is rightly
    # "Recorded nothing". Wait for the running job's detail to count some bytes.
    wrote = r"^recording audio: .*, (?!0 B)\d+(\.\d)? (B|KB|MB)"
    written, listed = None, []
    while run.poll() is None and written is None and time.monotonic() < deadline:
        listed = json.loads(run_corv(host, "jobs", "--json").stdout).get("jobs", [])
        written = next((j for j in listed if j.get("state") == "RUNNING" and "record" in j
                        and re.search(wrote, j.get("statusDetail", ""))), None)
        if written is None:
            time.sleep(0.1)
    check(written is not None, "the recording writes audio before Ctrl-C: %r" % listed)
    run.send_signal(signal.SIGINT)
    out, err = run.communicate(timeout=RUN_TIMEOUT)
    job = job_of(out.strip())
    check(run.returncode == 0 and job is not None, "Ctrl-C ends with the URI and 0: %d %r %r" % (run.returncode,
                                                                                                out, err))
    check("Stopped; the recording is complete" in err, "the words after Ctrl-C: %r" % err)
    if job:
        listed = json.loads(run_corv(host, "jobs", "--json").stdout)
        states = {j["jobId"]: j.get("state") for j in listed.get("jobs", [])}
        check(states.get(job) == "CANCELLED", "corv jobs shows it cancelled: %s" % states)


def check_json(host, freq):
    r = run_corv(host, "record", freq, "--for", "3s", "--json", timeout=RUN_TIMEOUT)
    lines = [line for line in r.stdout.split("\n") if line]
    last = json.loads(lines[-1]) if lines else {}
    uris = last.get("resultUris", [])
    check(r.returncode == 0 and last.get("state") == "COMPLETED" and uris and job_of(uris[0]),
          "--json ends with the completed job and its URI: %d %r" % (r.returncode, r.stdout[-400:]))


def check_channel(host, freq):
    """A channel already open is recorded as it is: named in the banner, and no tuning flags."""
    r = run_corv(host, "tune", freq, "--no-audio", "--persistent")
    ids = dict(line.split(" ", 1) for line in r.stdout.splitlines() if " " in line)
    chan = ids.get("channel", "").strip()
    check(chan.startswith("chan_"), "tune --persistent: %r %r" % (r.stdout, r.stderr))
    if not chan:
        return
    r = run_corv(host, "record", chan, "--for", "3s", timeout=RUN_TIMEOUT)
    check(r.returncode == 0 and job_of(r.stdout.strip()) is not None, "record of a channel: %d %r %r" % (
        r.returncode, r.stdout, r.stderr))
    check(re.search(r"^Recording .*%s" % re.escape(chan), r.stderr, re.M) is not None,
          "the banner names the channel: %r" % r.stderr)
    r = run_corv(host, "record", chan, "--mode", "am", timeout=RUN_TIMEOUT)
    check(r.returncode == 2 and r.stdout == "", "a channel takes no --mode: %d %r" % (r.returncode, r.stderr))


def check_no_such_channel(host):
    r = run_corv(host, "record", "chan_nosuch", "--for", "3s", timeout=RUN_TIMEOUT)
    check(r.returncode != 0 and "no channel called chan_nosuch; corv state lists the ones open" in r.stderr,
          "an unknown channel: %d %r" % (r.returncode, r.stderr))


def main():
    with TestHost() as host:
        _, sidecar = demo_radio(host, SECONDS)
        center = sidecar["center_hz"]
        plan = {c["name"]: c for c in sidecar["generator"]["channels"]}
        voice = mhz(center + plan["voice-ctcss"]["offset_hz"])
        check_detach(host, voice)
        check_timed_audio(host, voice)
        check_aprs(host, mhz(center + plan["aprs"]["offset_hz"]), plan["aprs"]["aprs"])
        check_iq(host, mhz(center))
        check_gate_over_noise(host)
        check_interrupt(host, voice)
        check_json(host, voice)
        check_listen(host, voice)
        check_channel(host, voice)
        check_no_such_channel(host)
    failures.exit()


if __name__ == "__main__":
    main()
