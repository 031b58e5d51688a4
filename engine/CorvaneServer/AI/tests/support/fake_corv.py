#!/usr/bin/python3
"""A stand-in for `corv worker check` and `corv worker assistant`, run by the daemon through --corv.

The daemon passes its own environment on, so variables set on the daemon (or on the test) pick what
this fake does:
  FAKE_CORV_MODE    accept (default), reject, reject-quiet (no message), capital ("Accepted"),
                    not-json, blank, exit2 (a usage error quoting the key on standard error),
                    silence (never answers, never exits), stubborn (silence, and SIGTERM is
                    ignored), print-sleep (answers, then sleeps),
                    never-read (never reads its input, never answers)
  FAKE_CORV_DELAY   seconds to wait before answering (default 0)
  FAKE_CORV_ECHO    "1": the key goes to standard error and into the answer's message as it is
  FAKE_CORV_RECORD  a directory: each run appends its argv and environment there as JSON lines,
                    and its process id to "pids"
  FAKE_CORV_USAGE   "1": after answering, books a "check" usage report on CORVANE_SOCKET
  FAKE_CORV_CHECKED a file: each check appends the endpoint it was given and the key it read, a line
                    "<endpoint> <key>" (apart from FAKE_CORV_RECORD's folder, which tests sweep for keys)

`worker assistant --conversation <id>` speaks the framed pipe protocol (see fake_assistant.py) and
follows the JSON script named by FAKE_ASSISTANT_SCRIPT.
"""

import json
import os
import signal
import sys
import time


def record():
    directory = os.environ.get("FAKE_CORV_RECORD")
    if not directory:
        return
    with open(os.path.join(directory, "argv.jsonl"), "a") as out:
        out.write(json.dumps(sys.argv[1:]) + "\n")
    with open(os.path.join(directory, "environ.jsonl"), "a") as out:
        out.write(json.dumps(dict(os.environ)) + "\n")
    with open(os.path.join(directory, "pids"), "a") as out:
        out.write("%d\n" % os.getpid())


def answer(outcome, message):
    sys.stdout.write(json.dumps({"outcome": outcome, "message": message}) + "\n")
    sys.stdout.flush()


def book_usage(provider):
    import grpc
    from corvane.v1 import ai_pb2, ai_pb2_grpc

    with grpc.insecure_channel("unix:" + os.environ["CORVANE_SOCKET"]) as channel:
        ai_pb2_grpc.UsageStub(channel).ReportUsage(
            ai_pb2.UsageReport(provider=provider, model="/v1/models", feature="check", requests=1),
            metadata=(("corvane-client-kind", "cli"), ("corvane-client-label", "corv worker check")),
            timeout=2)


def main():
    # Before the record: once the test sees the process id, SIGTERM no longer ends it.
    if os.environ.get("FAKE_CORV_MODE") == "stubborn":
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
    record()
    if sys.argv[1:3] == ["worker", "assistant"]:
        sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
        import fake_assistant
        fake_assistant.run()
        return
    mode = os.environ.get("FAKE_CORV_MODE", "accept")
    provider = next((a.split("=", 1)[1] for a in sys.argv if a.startswith("--provider=")), "")
    if mode in ("never-read", "silence", "stubborn"):
        if mode != "never-read":
            sys.stdin.readline()
        while True:
            time.sleep(60)
    key = sys.stdin.readline().strip()
    checked = os.environ.get("FAKE_CORV_CHECKED")
    if checked:
        endpoint = next((a.split("=", 1)[1] for a in sys.argv if a.startswith("--endpoint=")), "")
        with open(checked, "a") as out:
            out.write(endpoint + " " + key + "\n")
    echo = os.environ.get("FAKE_CORV_ECHO") == "1"
    if echo:
        print("checking key " + key, file=sys.stderr, flush=True)
    if mode == "exit2":
        print("worker check cannot use the key " + key, file=sys.stderr, flush=True)
        sys.exit(2)
    time.sleep(float(os.environ.get("FAKE_CORV_DELAY", "0")))
    said = (" " + key) if echo else ""
    if mode == "accept" or mode == "print-sleep":
        answer("accepted", "the key works" + said)
    elif mode == "reject":
        answer("rejected", "invalid api key" + said)
    elif mode == "reject-quiet":
        sys.stdout.write('{"outcome": "rejected"}\n')
    elif mode == "capital":
        answer("Accepted", "")
    elif mode == "not-json":
        sys.stdout.write("the key works\n")
    elif mode == "blank":
        sys.stdout.write("   \n")
    sys.stdout.flush()
    if os.environ.get("FAKE_CORV_USAGE") == "1":
        book_usage(provider)
    if mode == "print-sleep":
        while True:
            time.sleep(60)


main()
