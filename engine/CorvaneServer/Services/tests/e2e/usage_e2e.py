"""Usage: reports booked through ReportUsage come back as usage events and from GetUsage, a report
naming both a job and a conversation is refused, and usage.jsonl holds one compact line per report
with mode 600."""

import calendar
import json
import os
import subprocess
import time

import grpc

from corvane.v1 import ai_pb2, ai_pb2_grpc, control_pb2
from hostsupport import TIMEOUT, EventReader, Failures, TestHost, error_detail, identity

failures = Failures()
check = failures.check

DAY_NS = 86400 * 10**9


def report(**fields):
    base = dict(provider="anthropic", model="claude-test", feature="assistant", conversation_id="conv_e2e")
    base.update(fields)
    return ai_pb2.UsageReport(**base)


def noon_of(ns):
    """12:00 UTC of the UTC day that contains ns."""
    day = time.gmtime(ns // 10**9)
    return calendar.timegm((day.tm_year, day.tm_mon, day.tm_mday, 12, 0, 0)) * 10**9


def main():
    with TestHost() as host:
        me = identity(label="usage-e2e")
        usage = ai_pb2_grpc.UsageStub(host.channel)
        events = EventReader(host.control(), control_pb2.EventScope(daemon=True), me).start()

        usage.ReportUsage(report(requests=1, input_tokens=100, output_tokens=20, at_ns=1), metadata=me,
                          timeout=TIMEOUT)
        usage.ReportUsage(report(requests=2, input_tokens=50, output_tokens=5, audio_seconds=1.5),
                          metadata=me, timeout=TIMEOUT)
        seen = []
        seen += events.until(lambda e: e.WhichOneof("body") == "usage")
        seen += events.until(lambda e: e.WhichOneof("body") == "usage")
        lines = [e for e in seen if e.WhichOneof("body") == "usage"]
        check(len(lines) == 2, "two reports give two usage events, got %d" % len(lines))
        if len(lines) == 2:
            first, second = lines[0].usage, lines[1].usage
            check(first.requests == 1 and first.input_tokens == 100, "the first event carries the first report")
            check(second.requests == 3 and second.input_tokens == 150 and second.output_tokens == 25
                  and second.audio_seconds == 1.5, "the second event carries the summed totals: %s" % second)
            check(second.scope_id == "conv_e2e", "the line's scope is the conversation")
            check(lines[1].caused_by.client_id == me[0][1], "the events name the reporting client")
            # The reporter's at_ns (1970) is not used: the report counts for the day it was booked.
            booked_day = time.strftime("%Y-%m-%d", time.gmtime(second.last_at_ns // 10**9))
            check(second.day == booked_day and second.last_at_ns > DAY_NS,
                  "the report is booked at the daemon's time: %s %d" % (second.day, second.last_at_ns))

            noon = noon_of(second.last_at_ns)
            answer = usage.GetUsage(ai_pb2.GetUsageRequest(since_ns=noon), metadata=me, timeout=TIMEOUT)
            check([l.day for l in answer.lines] == [second.day],
                  "since_ns at noon returns that whole day: %s" % [l.day for l in answer.lines])
            check(len(answer.lines) == 1 and answer.lines[0].requests == 3, "GetUsage gives the folded line")
            later = usage.GetUsage(ai_pb2.GetUsageRequest(since_ns=noon + DAY_NS), metadata=me, timeout=TIMEOUT)
            check(len(later.lines) == 0, "since_ns on the next day returns nothing")
            other = usage.GetUsage(ai_pb2.GetUsageRequest(provider="openai"), metadata=me, timeout=TIMEOUT)
            check(len(other.lines) == 0, "a provider filter leaves out the other providers")

        job = "job_01J0000000000000000000E2E0"
        try:
            usage.ReportUsage(report(job_id=job), metadata=me, timeout=TIMEOUT)
            check(False, "a report naming a job and a conversation is refused")
        except grpc.RpcError as error:
            check(error.code() == grpc.StatusCode.INVALID_ARGUMENT, "both ids: INVALID_ARGUMENT, got %s" % error.code())
            detail = error_detail(error)
            check(detail is not None and detail.target == job, "both ids: the target is the job id")
            check(detail is not None and detail.message == "a usage report names a job or a conversation, not both",
                  "both ids: the message")
        check(not [e for e in events.quiet(0.5) if e.WhichOneof("body") == "usage"],
              "a refused report publishes nothing")
        events.cancel()

        path = os.path.join(host.data, "store", "usage.jsonl")
        mode = subprocess.run(["stat", "-c", "%a", path], capture_output=True, text=True).stdout.strip()
        check(mode == "600", "usage.jsonl has mode 600, got %r" % mode)
        with open(path, encoding="utf-8") as ledger:
            text = ledger.read()
        rows = text.split("\n")
        check(len(rows) == 3 and rows[2] == "", "one line per booked report, each ended by a newline")
        for row in rows[:2]:
            obj = json.loads(row)
            check(row == json.dumps(obj, separators=(",", ":")), "a compact JSON object: %s" % row)
            check("conversationId" in obj and "inputTokens" in obj and "atNs" in obj
                  and "conversation_id" not in obj, "lowerCamelCase member names: %s" % row)
            check(isinstance(obj["inputTokens"], str), "64-bit integers are strings: %s" % row)
        check("audioSeconds" not in json.loads(rows[0]), "zero fields are left out")

    failures.exit()


if __name__ == "__main__":
    main()
