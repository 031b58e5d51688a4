"""corv transcribe against the daemon on the demo recording: a squelch-gated recording of the keyed
voice channel transcribed by the scripted speech decoder (the statement, one line an over, the
closing line and the records it names), and by the speech decoder against a transcription service
played on 127.0.0.1 (the statement names the endpoint stored with the key, where the overs are
uploaded, not the manifest's hosts); the
refusals of an IQ recording, an ungated one, a part and a pipe without --yes; and --model with a job
the daemon refuses, which leaves the speech model as it was."""

import json
import os
import re

from corvane.v1 import ai_pb2, ai_pb2_grpc
from corvsupport import Failures, TestHost, demo_radio, identity, run_corv
from fake_provider import Answer, FakeProvider

SECONDS = 30
RUN_TIMEOUT = 240  # a 20 s recording, or a whole recording's overs, under the sanitizers
WORDS = "CQ CQ this is N0CALL"
KEY = "sk-e2e-transcribe-0123456789"

failures = Failures()
check = failures.check


def recorded(host, *args):
    r = run_corv(host, "record", *args, timeout=RUN_TIMEOUT)
    m = re.fullmatch(r"corv://recordings/(job_[0-9A-Za-z]+)\n", r.stdout)
    check(r.returncode == 0 and m is not None, "record %s: %d %r %r" % (args, r.returncode, r.stdout, r.stderr))
    return m.group(1) if m else None


def statement(lead, parts, hosts_words):
    return re.compile(r"^%s %s, \d+\.\d min of squelch-open audio from 446\.1625 MHz (?i:nfm), with %s$" % (
        lead, re.escape(parts), hosts_words), re.M)


def check_refusals(host, gated, ungated, iq):
    r = run_corv(host, "transcribe", iq, "--yes")
    check(r.returncode == 1 and "is an IQ recording, and speech is decoded from audio" in r.stderr
          and "--gate squelch makes an audio one" in r.stderr, "an IQ recording: %d %r" % (r.returncode, r.stderr))
    r = run_corv(host, "transcribe", ungated, "--yes")
    check(r.returncode == 1 and "lists no squelch openings, so there is nothing to transcribe" in r.stderr
          and "corv record 446.1625 --gate squelch makes one" in r.stderr,
          "an ungated recording: %d %r" % (r.returncode, r.stderr))
    r = run_corv(host, "transcribe", "corv://recordings/%s/1" % gated)
    check(r.returncode == 2 and ("give corv://recordings/%s\n" % gated) in r.stderr, "a part: %r" % r.stderr)
    r = run_corv(host, "transcribe", gated, "--engine", "speech-scripted", input="")
    lines = r.stderr.splitlines()
    check(r.returncode == 2 and len(lines) == 2 and lines[0].startswith("Transcribe 1 part, ")
          and lines[0].endswith("(on this computer; no audio leaves it).")
          and "stdin is not a terminal, so nobody can confirm sending the audio. Run: corv transcribe %s --yes"
          % gated in lines[1], "from a pipe without --yes: %d %r" % (r.returncode, r.stderr))


def check_scripted(host, gated):
    r = run_corv(host, "transcribe", gated, "--yes", "--engine", "speech-scripted", timeout=RUN_TIMEOUT)
    overs = r.stdout.splitlines()
    check(r.returncode == 0 and overs and all(re.search(r"part 1 over \d+", o) for o in overs),
          "scripted: one line an over: %d %r %r" % (r.returncode, r.stdout, r.stderr))
    check(statement("Transcribing", "1 part",
                    r"speech-scripted \(on this computer; no audio leaves it\)\.").search(r.stderr) is not None,
          "the statement: %r" % r.stderr)
    m = re.search(r"^Transcribed (\d+) records?, kept as corv://records/(job_\w+)\nNext: (corv records .*)\n$",
                  r.stderr, re.M)
    check(m is not None and int(m.group(1)) == len(overs), "the closing line counts the overs: %r" % r.stderr)
    if not m:
        return
    again = run_corv(host, *m.group(3).split()[1:] + ["--json"])
    stored = json.loads(again.stdout).get("records", []) if again.returncode == 0 else []
    check(len(stored) == len(overs), "the Next command reads them again: %r %r" % (again.stdout[:300],
                                                                                  again.stderr))
    jobs = json.loads(run_corv(host, "jobs", "--json").stdout).get("jobs", [])
    state = {j["jobId"]: j.get("state") for j in jobs}.get(m.group(2))
    check(state == "COMPLETED", "the transcription job completed: %s" % state)


def ai_state(credentials):
    return credentials.GetAIState(ai_pb2.GetAIStateRequest(), metadata=identity(), timeout=30)


def check_model_restored(host, gated, credentials):
    """No key is stored for the speech decoder's provider: the daemon refuses the job, and the model
    set for it is put back."""
    before = ai_state(credentials)
    r = run_corv(host, "transcribe", gated, "--yes", "--model", "m", timeout=RUN_TIMEOUT)
    check(r.returncode == 1 and r.stdout == "" and re.search(r"\[[A-Z_]+\]\n$", r.stderr) is not None,
          "a refused job: %d %r" % (r.returncode, r.stderr))
    check(ai_state(credentials) == before, "the speech model is as it was: %s" % ai_state(credentials))


def check_provider(host, gated, credentials):
    fake = FakeProvider(answers=[Answer(200, {"text": WORDS, "language": "en", "duration": 2.0})])
    try:
        credentials.SetCredential(ai_pb2.SetCredentialRequest(provider="openai", secret=KEY,
                                                              endpoint=fake.url + "/v1"),
                                  metadata=identity(), timeout=60)
        listed = json.loads(run_corv(host, "decoders", "--json").stdout).get("decoders", [])
        hosts = next((d.get("contactsHosts", []) for d in listed if d.get("name") == "speech"), [])
        check(hosts, "the speech decoder names the hosts it sends to: %s" % listed)
        fake.answer_with(Answer(200, {"text": WORDS, "language": "en", "duration": 2.0}))
        r = run_corv(host, "transcribe", gated, "--yes", "--json", timeout=RUN_TIMEOUT)
        records = [json.loads(line) for line in r.stdout.splitlines()]
        check(r.returncode == 0 and records
              and all(rec.get("fields", {}).get("text", {}).get("text") == WORDS for rec in records),
              "the service's words, one DecodeRecord a line: %d %r %r" % (r.returncode, r.stdout[:400], r.stderr))
        check(statement("Transcribing", "1 part", re.escape("speech (sends the audio to %s/v1)." % fake.url))
              .search(r.stderr) is not None and not any(h in r.stderr for h in hosts),
              "the statement names the key's endpoint %s/v1, not %s: %r" % (fake.url, hosts, r.stderr))
        uploads = [q for q in fake.requests if q["method"] == "POST" and q["path"].endswith("/audio/transcriptions")]
        check(len(uploads) == len(records) and all(KEY in q["headers"].get("authorization", "") for q in uploads),
              "one upload an over, with the key: %d uploads, %d records" % (len(uploads), len(records)))
        check(KEY not in r.stdout + r.stderr, "the key is in no output")
    finally:
        fake.close()


def main():
    with TestHost() as host:
        _, sidecar = demo_radio(host, SECONDS)
        plan = {c["name"]: c for c in sidecar["generator"]["channels"]}
        voice = "%.4f" % ((sidecar["center_hz"] + plan["voice-ctcss"]["offset_hz"]) / 1e6)
        check(voice == "446.1625", "the keyed voice channel: %s" % voice)
        gated = recorded(host, voice, "--gate", "squelch", "--for", "20s")
        ungated = recorded(host, voice, "--for", "3s")
        iq = recorded(host, "446.1", "--iq", "--for", "2s")
        if not (gated and ungated and iq):
            failures.exit()
        credentials = ai_pb2_grpc.CredentialsStub(host.channel)
        check_refusals(host, gated, ungated, iq)
        check_scripted(host, gated)
        check_model_restored(host, gated, credentials)
        check_provider(host, gated, credentials)
    failures.exit()


if __name__ == "__main__":
    main()
