"""corv worker assistant on its pipe, with this script in the daemon's part, against the real daemon
playing the demo recording: a scripted tune and squelch change, an undo and a resume; a fake
Anthropic API on loopback driving get_state, with its usage in corv ai usage; approvals, grants, the
mode switch and the received-text rule; a stop and an end of input in mid-turn; the start-up
failures; and corv worker check against a fake /v1/models. No real provider is ever reached, and the
key shows nowhere in clear."""

import json
import os
import queue
import re
import subprocess
import tempfile
import threading

from google.protobuf.message import DecodeError
from google.protobuf.internal.decoder import _DecodeVarint32
from google.protobuf.internal.encoder import _VarintBytes

from corvane.v1 import ai_pb2, control_pb2
from corvsupport import CORV, Failures, TestHost, corv_env, demo_radio, identity, run_corv
from fake_provider import Answer, FakeProvider, messages_answer
from hostsupport import TIMEOUT, EventReader, key_forms

failures = Failures()
check = failures.check
# A turn on a loaded machine under the sanitizers: tool calls dial the daemon and tune a capture.
TURN_TIMEOUT = 180
KEY = 'sk-e2e/"k3y\\' + "Zq7"
FORMS = key_forms(KEY)


def mhz(hz):
    return "%.4f" % (hz / 1e6)


class Worker:
    """One `corv worker assistant` process: events go in on its standard input, WorkerMessages come
    out of its standard output onto a queue, standard error is kept."""

    def __init__(self, host, work, script=None, key=KEY, **env):
        self.work = work
        self.transcript = os.path.join(work, "transcript.jsonl")
        self.record = os.path.join(work, "record.jsonl")
        extra = {"CORVANE_KEY_ON_STDIN": "1"}
        if script is not None:
            path = os.path.join(work, "script.jsonl")
            with open(path, "w") as out:
                out.write("".join(json.dumps(line) + "\n" for line in script))
            extra.update(CORV_ASSISTANT_SCRIPT=path, CORV_ASSISTANT_RECORD=self.record)
        extra.update(env)
        self.stderr_path = os.path.join(work, "worker-%d.log" % len(os.listdir(work)))
        self.stderr = open(self.stderr_path, "wb")
        self.process = subprocess.Popen([CORV, "worker", "assistant", "--conversation", "conv_x"],
                                        env=corv_env(host, **extra), stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=self.stderr)
        self.messages = queue.Queue()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        if key is not None:
            self.send(ai_pb2.SetCredentialRequest(provider="anthropic", secret=key))

    def _read(self):
        buffer = b""
        while True:
            chunk = self.process.stdout.read1(65536)
            if not chunk:
                break
            buffer += chunk
            while buffer:
                try:
                    size, start = _DecodeVarint32(buffer, 0)
                except (IndexError, DecodeError):  # the varint is not all here yet
                    break
                if len(buffer) < start + size:
                    break
                self.messages.put(ai_pb2.WorkerMessage.FromString(buffer[start:start + size]))
                buffer = buffer[start + size:]
        self.messages.put(None)

    def send(self, message):
        body = message.SerializeToString()
        self.process.stdin.write(_VarintBytes(len(body)) + body)
        self.process.stdin.flush()

    def event(self, **fields):
        self.send(ai_pb2.WorkerEvent(**fields))

    def start(self, provider="anthropic", model="", endpoint="", resume=False, mode=ai_pb2.APPROVAL_MODE_ASK,
              conversation="conv_x"):
        self.event(start=ai_pb2.WorkerStart(conversation_id=conversation, provider=provider, model=model,
                                            endpoint=endpoint, transcript_path=self.transcript, resume=resume,
                                            mode=mode))

    def user(self, turn_id, text):
        self.event(user=ai_pb2.UserMessage(turn_id=turn_id, text=text))

    def next(self, timeout=TURN_TIMEOUT):
        try:
            return self.messages.get(timeout=timeout)
        except queue.Empty:
            raise AssertionError("no WorkerMessage within %ss" % timeout)

    def until(self, match, timeout=TURN_TIMEOUT):
        """Messages up to the first that match accepts; the last is None when the output ended first."""
        seen = []
        while True:
            message = self.next(timeout)
            seen.append(message)
            if message is None or match(message):
                return seen

    def done(self):
        last = self.until(lambda m: m.HasField("failure") or m.turn.done)[-1]
        check(last is not None and last.HasField("turn"), "the turn ends: %s" % last)
        return last.turn if last is not None else ai_pb2.Turn()

    def waiting(self):
        last = self.until(lambda m: m.HasField("failure") or m.turn.done or any(
            t.state == ai_pb2.TOOL_CALL_AWAITING_APPROVAL for t in m.turn.tools))[-1]
        calls = [t for t in last.turn.tools if t.state == ai_pb2.TOOL_CALL_AWAITING_APPROVAL] if last else []
        check(bool(calls), "a call waits for approval: %s" % last)
        return calls[0] if calls else ai_pb2.ToolCall()

    def finish(self):
        """Closes standard input; the exit status and what was left unread."""
        try:
            self.process.stdin.close()
        except BrokenPipeError:
            pass
        status = self.process.wait(timeout=TURN_TIMEOUT)
        self.reader.join(timeout=TIMEOUT)
        rest = []
        while not self.messages.empty():
            message = self.messages.get()
            if message is not None:
                rest.append(message)
        self.stderr.close()
        return status, rest

    def log(self):
        with open(self.stderr_path, "rb") as f:
            return f.read().decode("utf-8", "replace")


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read().decode("utf-8", "replace")
    except OSError:
        return ""


def sweep(text, where):
    hits = [name for name, form in FORMS.items() if form in text]
    check(not hits, "a form of the key (%s) shows in %s" % (", ".join(hits), where))


def near(shown, said):
    """Whether two squelch texts name the same level, to half a dB."""
    try:
        return abs(float(shown) - float(said)) < 0.5
    except ValueError:
        return False


def squelch_of(host, channel_id):
    """The channel's squelch as corv state --json | jq tells it; None when the channel is not there."""
    jq = ".channels[] | select(.channelId == \"%s\") | (.squelchDb // \"off\")" % channel_id
    shown = subprocess.run("%s --json state --wide | jq -r '%s'" % (CORV, jq), shell=True, env=corv_env(host),
                           capture_output=True, text=True, timeout=TIMEOUT).stdout.strip()
    return shown or None


def scripted(host, work, freq):
    """A tune of the CTCSS channel and a squelch change, the undo of it, and a resume."""
    script = [
        {"tool": "tune", "args": {"frequency": freq}},
        {"tool": "set", "args": {"param": "squelch", "value": "-45"}},
        {"text": "Tuned %s MHz; squelch -45 dBFS." % freq, "usage": {"input_tokens": 7, "output_tokens": 2}},
        {"tool": "undo"},
        {"text": "Put the squelch back."},
        {"tool": "get_state"},
        {"text": "resumed"},
    ]
    w = Worker(host, work, script)
    w.start()
    w.user("t1", "tune the CTCSS channel at %s; my key is %s" % (freq, KEY))
    turn = w.done()
    calls = [(t.call_id, t.tool, t.state) for t in turn.tools]
    check(calls == [("c1", "tune", ai_pb2.TOOL_CALL_DONE), ("c2", "set", ai_pb2.TOOL_CALL_DONE)],
          "c1 tune and c2 set are done: %s" % turn)
    check(turn.stop_reason == ai_pb2.STOP_REASON_COMPLETED and turn.turn_id == "t2", "t2 completes")
    tune = turn.tools[0] if turn.tools else ai_pb2.ToolCall()
    check(json.loads(tune.arguments_json or "{}").get("keep") is True, "the tune is kept: %r" % tune.arguments_json)
    check("kept: it runs on" in tune.result_text, "the tune's result says it is kept: %r" % tune.result_text)
    check(not any(t.is_error for t in turn.tools), "no call failed: %s" % [t.result_text for t in turn.tools])
    state = host.control().GetState(control_pb2.GetStateRequest(), metadata=identity(), timeout=TIMEOUT)
    check(len(state.channels) == 1, "the tune made one channel: %s" % state.channels)
    channel = state.channels[0].channel_id if state.channels else ""
    check(squelch_of(host, channel) == "-45", "the squelch is -45: %s" % squelch_of(host, channel))

    w.user("t3", "undo that")
    undone = w.done()
    check([t.call_id for t in undone.tools] == ["c3"] and
          undone.tools[0].result_text.startswith("undid the squelch change: put back"),
          "the undo puts the squelch back: %s" % undone)
    restored = squelch_of(host, channel)
    said = re.match(r"undid the squelch change: put back (-?[0-9.]+)", undone.tools[0].result_text if undone.tools else "")
    check(restored not in (None, "-45") and (said is None or near(restored, said.group(1))),
          "corv state shows the channel, its squelch restored: %s (%s)" % (restored, said and said.group(1)))
    status, rest = w.finish()
    check(status == 0 and not rest, "the end of input ends the worker with 0: %s %s" % (status, rest))

    transcript, record = read(w.transcript), read(w.record)
    for text, where in ((transcript, "the transcript"), (record, "the record file")):
        check("my key is [key]" in text, "%s shows [key] for the quoted key" % where)
        sweep(text, where)
    sweep(w.log(), "the worker's standard error")

    again = Worker(host, work, script)
    again.start(resume=True)
    again.user("t5", "where are we")
    resumed = again.done()
    check([(t.call_id, t.tool) for t in resumed.tools] == [("c4", "get_state")] and resumed.text == "resumed",
          "the resumed worker goes on at c4: %s" % resumed)
    status, _ = again.finish()
    check(status == 0, "the resumed worker ends with 0")
    sweep(again.log(), "the resumed worker's standard error")
    return channel


def anthropic(host, work, me):
    """A fake Messages API: a tool_use of get_state, then end_turn; the usage reaches the ledger."""
    fake = FakeProvider(answers=[
        messages_answer([{"type": "tool_use", "id": "toolu_1", "name": "get_state", "input": {}}], "tool_use",
                        {"input_tokens": 11, "output_tokens": 3}),
        messages_answer([{"type": "text", "text": "One channel is open."}], "end_turn",
                        {"input_tokens": 13, "output_tokens": 5}),
    ])
    try:
        w = Worker(host, work)
        w.start(provider="anthropic", model="claude-fake", endpoint=fake.url, conversation="conv_anthropic")
        w.user("t1", "what is on?")
        turn = w.done()
        check(turn.done and turn.stop_reason == ai_pb2.STOP_REASON_COMPLETED and turn.text == "One channel is open.",
              "the final turn is done and completed: %s" % turn)
        check([(t.tool, t.state) for t in turn.tools] == [("get_state", ai_pb2.TOOL_CALL_DONE)],
              "get_state ran: %s" % turn.tools)
        status, _ = w.finish()
        check(status == 0, "the worker ends with 0")
        check(len(fake.requests) == 2, "two requests reached the fake: %d" % len(fake.requests))
        for request in fake.requests:
            check(request["path"] == "/v1/messages" and request["headers"].get("x-api-key") == KEY and
                  request["headers"].get("anthropic-version") == "2023-06-01",
                  "a Messages request with its key and version: %s" % request["path"])
        sweep(w.log(), "the worker's standard error")
    finally:
        fake.close()
    usage = run_corv(host, "--json", "ai", "usage", "--since", "0")
    lines = json.loads(usage.stdout).get("lines", []) if usage.returncode == 0 else []
    mine = [l for l in lines if l.get("scopeId") == "conv_anthropic"]
    total = lambda field: sum(int(l.get(field, 0)) for l in mine)
    check(mine and all(l.get("provider") == "anthropic" and l.get("feature") == "assistant" for l in mine) and
          (total("requests"), total("inputTokens"), total("outputTokens")) == (2, 24, 8),
          "corv ai usage --json shows the conversation's usage: %s %s" % (usage.stderr, lines))


def approvals(host, work, freq, channel):
    """A take-over waits with two offers; granted for the conversation it writes a grant line and
    allows the next; AUTO while waiting approves once; a change after query_records asks."""
    take_over = {"tool": "set", "args": {"param": "squelch", "value": "-50", "channel": channel, "take_over": True}}
    script = [
        take_over, {"text": "taken"},
        take_over, {"text": "again"},
        {"tool": "query_records"},
        {"tool": "set", "args": {"param": "squelch", "value": "-52", "channel": channel}},
        {"text": "done"},
    ]
    w = Worker(host, work, script)
    w.start()
    w.user("t1", "take the radio")
    waiting = w.waiting()
    check(waiting.call_id == "c1" and list(waiting.offers) == [ai_pb2.APPROVAL_SCOPE_ONCE,
                                                               ai_pb2.APPROVAL_SCOPE_CONVERSATION],
          "c1 waits with two offers: %s" % waiting)
    w.event(resolved=ai_pb2.ActionResolved(call_id="c1", approved=True, scope=ai_pb2.APPROVAL_SCOPE_CONVERSATION))
    first = w.done()
    check(first.tools and first.tools[0].state == ai_pb2.TOOL_CALL_DONE, "the approved call ran: %s" % first)
    grants = [json.loads(l) for l in read(w.transcript).splitlines() if '"role":"grant"' in l]
    check(grants and grants[-1].get("grant", {}).get("call_id") == "c1", "a grant line names c1: %s" % grants)

    w.user("t3", "again")
    second = w.done()
    check(second.tools and second.tools[0].allowed_by == "c1" and second.tools[0].state == ai_pb2.TOOL_CALL_DONE,
          "the next take-over is allowed by c1: %s" % second)

    w.user("t5", "what was heard, then set the squelch")
    asked = w.waiting()
    check(asked.tool == "set" and
          asked.reason == "the assistant read text received over the air earlier in this conversation",
          "a change after query_records asks with the received-text rule: %s" % asked)
    w.event(set_mode=ai_pb2.SetMode(mode=ai_pb2.APPROVAL_MODE_AUTO))
    ran = w.done()
    check(ran.tools and ran.tools[-1].state == ai_pb2.TOOL_CALL_DONE and ran.tools[-1].allowed_by == "",
          "AUTO while waiting runs the call once: %s" % ran)
    status, _ = w.finish()
    check(status == 0, "the worker ends with 0")
    grants = [l for l in read(w.transcript).splitlines() if '"role":"grant"' in l]
    check(len(grants) == 1, "the AUTO approval wrote no grant: %s" % grants)


def stops(host, work):
    """A stop during a sleep ends the turn STOPPED; the end of input in mid-turn exits 0, writing no more."""
    w = Worker(host, work, [{"text": "thinking", "sleep_ms": 600000}, {"text": "after"},
                            {"tool": "get_state", "sleep_ms": 600000}])
    w.start()
    w.user("t1", "think")
    first = w.next()
    check(first is not None and first.HasField("turn"), "the turn starts: %s" % first)
    w.event(stop=ai_pb2.WorkerStop())
    stopped = w.done()
    check(stopped.stop_reason == ai_pb2.STOP_REASON_STOPPED, "the stopped turn: %s" % stopped)
    w.user("t3", "go on")
    check(w.done().text == "after", "the next turn runs")
    w.user("t5", "once more")
    started = w.next()
    check(started is not None and started.HasField("turn") and not started.turn.done, "the third turn starts")
    status, rest = w.finish()
    check(status == 0 and not rest, "the end of input in mid-turn exits 0 with nothing more: %s %s" % (status, rest))


def start_failures(host, work):
    cases = [
        ("empty input", None, {}, "CREDENTIAL_MISSING", "the assistant worker did not get its key"),
        ("an unknown provider", KEY, {"provider": "mystery"}, "PROVIDER_UNAVAILABLE",
         'the assistant cannot call "mystery"'),
        ("a compatible provider without a model", KEY,
         {"provider": "ollama", "endpoint": "http://localhost:11434"}, "FAILED_PRECONDITION",
         "the assistant has no model for ollama"),
    ]
    for name, key, start, code, text in cases:
        w = Worker(host, work, key=key)
        if start:
            w.start(**start)
        status, rest = w.finish()
        failed = [m.failure.error for m in rest if m.HasField("failure")]
        check(status == 1 and len(failed) == 1 and failed[0].code == code and text in failed[0].message,
              "%s: status %s, %s" % (name, status, failed))


def key_check(host):
    """corv worker check against a fake /v1/models: each answer, a refused address, a blank key."""
    def usage_checks():
        usage = run_corv(host, "--json", "ai", "usage", "--since", "0")
        lines = json.loads(usage.stdout).get("lines", []) if usage.returncode == 0 else []
        return sum(int(l.get("requests", 0)) for l in lines if l.get("feature") == "check")

    fake = FakeProvider()
    elsewhere = FakeProvider(host="127.0.0.2")
    proxy = FakeProvider()
    # A proxy from the environment is never used for a loopback endpoint in the clear.
    proxied = corv_env(host, http_proxy=proxy.url, HTTP_PROXY=proxy.url, all_proxy=proxy.url)
    try:
        cases = [
            ("200", Answer(200, {"object": "list", "data": []}), {"outcome": "accepted", "message": ""}),
            ("401", Answer(401, {"error": {"message": "Incorrect API key provided"}}),
             {"outcome": "rejected", "message": "Incorrect API key provided"}),
            ("302", Answer(302, b"", {"Location": "https://elsewhere.example/v1/models"}),
             {"outcome": "unavailable", "message": "redirected to elsewhere.example"}),
        ]
        for name, answer, expected in cases:
            fake.answer_with(answer)
            before = usage_checks()
            r = run_corv(host, "worker", "check", "--provider", "openai", "--endpoint", fake.url, input=KEY,
                         env=proxied)
            line = json.loads(r.stdout) if r.returncode == 0 and r.stdout.strip() else {}
            check(r.returncode == 0 and line == expected, "a %s check: %d %r %r" % (name, r.returncode, r.stdout,
                                                                                  r.stderr))
            check(len(fake.requests) == 1 and fake.requests[0]["path"] == "/v1/models" and
                  fake.requests[0]["headers"].get("authorization") == "Bearer " + KEY,
                  "the %s check asked /v1/models with the key" % name)
            check(usage_checks() == before + 1, "the %s check's request is reported" % name)
            sweep(r.stderr, "the check's standard error")
        url = "http://127.0.0.2:%s" % elsewhere.url.rsplit(":", 1)[1]
        before = usage_checks()
        r = run_corv(host, "worker", "check", "--provider", "openai", "--endpoint", url, input=KEY)
        line = json.loads(r.stdout) if r.returncode == 0 and r.stdout.strip() else {}
        check(r.returncode == 0 and line.get("outcome") == "unavailable" and
              "would send the key in the clear" in line.get("message", ""), "127.0.0.2 is refused: %r" % r.stdout)
        check(not elsewhere.requests, "nothing reached the fake on 127.0.0.2")
        check(not proxy.requests, "nothing went through the proxy")
        check(usage_checks() == before, "a refused check reports no usage")
        blank = run_corv(host, "worker", "check", "--provider", "openai", "--endpoint", fake.url, input=" \n")
        check(blank.returncode == 2 and blank.stdout == "", "a blank key exits 2: %d %r" % (blank.returncode,
                                                                                          blank.stdout))
    finally:
        for server in (fake, elsewhere, proxy):
            server.close()


with TestHost() as host:
    me = identity(label="e2e")
    # A stream of ours keeps the capture's client present through the whole run.
    presence = EventReader(host.control(), control_pb2.EventScope(daemon=True), me).start()
    device, sidecar = demo_radio(host, 3)
    entry = next(c for c in sidecar["generator"]["channels"] if c.get("ctcss_hz"))
    freq = mhz(sidecar["center_hz"] + entry["offset_hz"])
    channel = scripted(host, tempfile.mkdtemp(prefix="scripted-", dir=host.dir), freq)
    anthropic(host, tempfile.mkdtemp(prefix="anthropic-", dir=host.dir), me)
    if channel:
        approvals(host, tempfile.mkdtemp(prefix="approvals-", dir=host.dir), freq, channel)
    stops(host, tempfile.mkdtemp(prefix="stops-", dir=host.dir))
    start_failures(host, tempfile.mkdtemp(prefix="failures-", dir=host.dir))
    key_check(host)
    presence.cancel()
    sweep(host.output(), "the daemon's log")
failures.exit()
