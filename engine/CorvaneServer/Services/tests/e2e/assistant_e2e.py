"""Assistant conversations against the real daemon and a fake `corv worker assistant`: a start
answers seq 1 and writes a private record; a message streams a reply to every watcher; calls wait
for an approval or the client; a stop the worker ignores closes the turn after 2 s; end stops the
worker and delete removes the files; a worker killed mid-turn fails the conversation, a daemon stopped
or killed with SIGKILL mid-turn has the turn closed with a note at the next start; a hundred stored
conversations of 500 KiB load, list and trim; and no form of the key shows anywhere but the key file.
"""

import json
import os
import queue
import random
import shutil
import signal
import stat
import string
import sys
import tempfile
import threading
import time

import grpc

from google.protobuf import json_format

from corvane.v1 import ai_pb2, ai_pb2_grpc, control_pb2
from hostsupport import TIMEOUT, Daemon, EventReader, Failures, failure_of, identity, key_forms

failures = Failures()
check = failures.check
FAKE = os.environ["CORVANE_FAKE_CORV"]
KEY = 'sk-sweep/"' + "".join(random.choice(string.ascii_letters) for _ in range(24))


FORMS = key_forms(KEY)
TEXTS = []  # every reply and event, swept for the key at the end


def sweep(text, where):
    hits = [name for name, form in FORMS.items() if form in text]
    check(not hits, "a form of the key (%s) shows in %s" % (", ".join(hits), where))


def script(record, **content):
    path = os.path.join(record, "script.json")
    with open(path, "w") as out:
        json.dump(content, out)
    os.environ["FAKE_ASSISTANT_SCRIPT"] = path
    os.environ["FAKE_CORV_RECORD"] = record
    os.environ["FAKE_CORV_MODE"] = "accept"


class Watch:
    """WatchConversation read on a thread into a queue; start() returns once the watch is live."""

    def __init__(self, assistant, conversation_id, me, since=0):
        self.call = assistant.WatchConversation(
            ai_pb2.WatchConversationRequest(conversation_id=conversation_id, since_seq=since), metadata=me)
        self.items = queue.Queue()
        self.ended = threading.Event()
        self.thread = threading.Thread(target=self._read, daemon=True)

    def start(self):
        self.call.initial_metadata()
        self.thread.start()
        return self

    def _read(self):
        try:
            for conversation in self.call:
                TEXTS.append(str(conversation))
                self.items.put(conversation)
        except grpc.RpcError:
            pass
        self.ended.set()
        self.items.put(None)

    def until(self, match, timeout=TIMEOUT):
        seen = []
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                item = self.items.get(timeout=0.2)
            except queue.Empty:
                continue
            if item is None:
                raise AssertionError("the watch ended; saw %s" % [c.seq for c in seen])
            seen.append(item)
            if match(item):
                return seen
        raise AssertionError("no matching snapshot; saw %s" % [(c.seq, c.state) for c in seen])


def worker_pids(record):
    try:
        with open(os.path.join(record, "pids")) as f:
            return [int(line) for line in f if line.strip()]
    except OSError:
        return []


def events_of(record):
    try:
        with open(os.path.join(record, "events.jsonl")) as f:
            return [json.loads(line) for line in f if line.strip()]
    except OSError:
        return []


def alive(pid):
    return os.path.exists("/proc/%d" % pid)


def wait_for(condition, timeout=TIMEOUT):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.05)
    return False


def add_key(host, me):
    keys = ai_pb2_grpc.CredentialsStub(host.channel)
    TEXTS.append(str(keys.SetCredential(ai_pb2.SetCredentialRequest(provider="openai", secret=KEY),
                                        metadata=me, timeout=TIMEOUT)))


def sweep_files(host, record):
    for root, _, files in os.walk(host.dir):
        for name in files:
            path = os.path.join(root, name)
            if not os.path.isfile(path) or os.path.islink(path):
                continue
            if path == os.path.join(host.data, "secrets", "credentials.json"):
                continue
            with open(path, "rb") as f:
                sweep(f.read().decode("utf-8", "replace"), path)
    for name in os.listdir(record):
        with open(os.path.join(record, name), "rb") as f:
            sweep(f.read().decode("utf-8", "replace"), "the fake's " + name)


def conversation_flow():
    record = tempfile.mkdtemp(prefix="corvane-fake-assistant-", dir="/tmp")
    script(record, echo_key=True, turns=[
        {"kind": "reply", "chunks": ["hel", "lo"]},
        {"kind": "approval", "tool": "tune", "offers": [1, 2]},
        {"kind": "approval", "tool": "tune", "offers": [1]},
        {"kind": "view", "tool": "screen"},
        {"kind": "approval", "tool": "tune", "offers": [1]},
        {"kind": "hang", "ignore_stop": True, "late_after": 3},
    ])
    with Daemon("--corv", FAKE, "--log-level", "trace") as host:
        me = identity(label="assistant-e2e")
        assistant = ai_pb2_grpc.AssistantStub(host.channel)
        add_key(host, me)
        events = EventReader(host.control(), control_pb2.EventScope(daemon=True), me).start()

        started = assistant.StartConversation(ai_pb2.StartConversationRequest(provider="openai", model="m1"),
                                              metadata=me, timeout=TIMEOUT)
        TEXTS.append(str(started))
        cid = started.conversation_id
        check(started.seq == 1 and started.state == ai_pb2.CONVERSATION_IDLE and not started.turns,
              "a start answers seq 1, idle, no turns: %s" % started)
        check(started.mode == ai_pb2.APPROVAL_MODE_ASK, "an unspecified mode is stored as ask")
        folder = os.path.join(host.data, "conversations", cid)
        record_path = os.path.join(folder, "conversation.json")
        with open(record_path) as f:
            check(json.load(f)["seq"] == "1", "the record on disk has seq 1")
        check(stat.S_IMODE(os.stat(folder).st_mode) == 0o700, "the conversation's directory is 0700")
        check(stat.S_IMODE(os.stat(record_path).st_mode) == 0o600, "the record is 0600")

        # Talking: the user's turn, the streamed reply, then idle.
        watch = Watch(assistant, cid, me).start()
        watch.until(lambda c: c.seq == 1)
        TEXTS.append(str(assistant.SendMessage(ai_pb2.SendMessageRequest(conversation_id=cid, text="  hello \n"),
                                               metadata=me, timeout=TIMEOUT)))
        seen = watch.until(lambda c: c.state == ai_pb2.CONVERSATION_IDLE)
        check(seen[0].turns[0].turn_id == "t1" and seen[0].turns[0].role == ai_pb2.ROLE_USER and
              seen[0].turns[0].text == "hello", "the first message is the user's t1, trimmed")
        streaming = [c for c in seen if len(c.turns) == 2 and not c.turns[1].done]
        check(len(streaming) >= 1 and all(c.state == ai_pb2.CONVERSATION_THINKING for c in streaming),
              "the reply streams in while the assistant thinks")
        done = seen[-1]
        check(done.turns[1].turn_id == "t2" and done.turns[1].done and "[key]" in done.turns[1].text,
              "t2 is done, the echoed key replaced: %r" % done.turns[1].text)
        check([c.seq for c in seen] == list(range(seen[0].seq, seen[-1].seq + 1)), "every change is numbered once")
        def saved_seq():
            with open(record_path) as f:
                return json.load(f)["seq"]
        # Watchers see a snapshot before it is saved.
        check(wait_for(lambda: saved_seq() == str(done.seq)), "the finished turn is saved")
        caused = [(e.caused_by.client_id, e.conversation.seq) for e in events.until(
            lambda e: e.WhichOneof("body") == "conversation" and e.conversation.seq == done.seq)
                  if e.WhichOneof("body") == "conversation"]
        check(any(who == me[0][1] for who, _ in caused) and any(who == "daemon" for who, _ in caused),
              "the session's events carry the snapshots, caused by the client and by the daemon: %s" % caused)

        # A call awaiting approval, approved for the conversation.
        assistant.SendMessage(ai_pb2.SendMessageRequest(conversation_id=cid, text="tune"), metadata=me,
                              timeout=TIMEOUT)
        waiting = watch.until(lambda c: c.state == ai_pb2.CONVERSATION_WAITING)[-1]
        check(waiting.pending.call_id == "call_1" and not waiting.pending.view_tool and
              list(waiting.pending.offers) == [1, 2], "the waiting call is pending with its offers")
        TEXTS.append(str(assistant.ResolveAction(ai_pb2.ResolveActionRequest(
            conversation_id=cid, call_id="call_1", approve=True, scope=ai_pb2.APPROVAL_SCOPE_CONVERSATION),
            metadata=me, timeout=TIMEOUT)))
        error, detail = failure_of(lambda: assistant.ResolveAction(ai_pb2.ResolveActionRequest(
            conversation_id=cid, call_id="call_1", approve=True), metadata=me, timeout=TIMEOUT))
        check(error is not None and error.code() == grpc.StatusCode.FAILED_PRECONDITION,
              "a second resolve of the same call fails")
        watch.until(lambda c: c.state == ai_pb2.CONVERSATION_IDLE)
        resolved = [e["resolved"] for e in events_of(record) if "resolved" in e]
        check(resolved and resolved[0].get("scope") == "APPROVAL_SCOPE_CONVERSATION" and resolved[0]["approved"],
              "the worker is told the approval and its scope: %s" % resolved)

        # Declining, and a scope the call does not offer.
        assistant.SendMessage(ai_pb2.SendMessageRequest(conversation_id=cid, text="again"), metadata=me,
                              timeout=TIMEOUT)
        watch.until(lambda c: c.state == ai_pb2.CONVERSATION_WAITING)
        error, detail = failure_of(lambda: assistant.ResolveAction(ai_pb2.ResolveActionRequest(
            conversation_id=cid, call_id="call_1", approve=True, scope=ai_pb2.APPROVAL_SCOPE_CONVERSATION),
            metadata=me, timeout=TIMEOUT))
        check(detail is not None and detail.message == "call call_1 cannot be allowed for the conversation; it offers once",
              "a scope the call does not offer is refused: %s" % detail)
        declined = assistant.ResolveAction(ai_pb2.ResolveActionRequest(conversation_id=cid, call_id="call_1",
                                                                       approve=False), metadata=me, timeout=TIMEOUT)
        check(declined.turns[-1].tools[0].state == ai_pb2.TOOL_CALL_REFUSED, "a declined call is refused")
        watch.until(lambda c: c.state == ai_pb2.CONVERSATION_IDLE)

        # A view tool answered by the client.
        assistant.SendMessage(ai_pb2.SendMessageRequest(conversation_id=cid, text="look"), metadata=me,
                              timeout=TIMEOUT)
        waiting = watch.until(lambda c: c.state == ai_pb2.CONVERSATION_WAITING)[-1]
        check(waiting.pending.view_tool, "a view tool is pending for the client")
        answered = assistant.AnswerViewTool(ai_pb2.AnswerViewToolRequest(
            conversation_id=cid, call_id="call_1", result_text="14.2 MHz"), metadata=me, timeout=TIMEOUT)
        check(answered.state == ai_pb2.CONVERSATION_THINKING and
              answered.turns[-1].tools[0].state == ai_pb2.TOOL_CALL_DONE, "the answer completes the call")
        watch.until(lambda c: c.state == ai_pb2.CONVERSATION_IDLE)

        # The mode set to auto while an approval waits runs the call at once.
        assistant.SendMessage(ai_pb2.SendMessageRequest(conversation_id=cid, text="tune once"), metadata=me,
                              timeout=TIMEOUT)
        watch.until(lambda c: c.state == ai_pb2.CONVERSATION_WAITING)
        auto = assistant.SetApprovalMode(ai_pb2.SetApprovalModeRequest(conversation_id=cid,
                                                                        mode=ai_pb2.APPROVAL_MODE_AUTO),
                                         metadata=me, timeout=TIMEOUT)
        check(auto.state == ai_pb2.CONVERSATION_THINKING and auto.mode == ai_pb2.APPROVAL_MODE_AUTO and
              auto.turns[-1].tools[0].state == ai_pb2.TOOL_CALL_RUNNING, "auto mode runs the waiting call")
        watch.until(lambda c: c.state == ai_pb2.CONVERSATION_IDLE)

        # A stop the worker ignores: the store closes the turn after 2 s; the late write changes nothing.
        sent = assistant.SendMessage(ai_pb2.SendMessageRequest(conversation_id=cid, text="hang"), metadata=me,
                                     timeout=TIMEOUT)
        watch.until(lambda c: len(c.turns) == len(sent.turns) + 1)
        before = time.monotonic()
        stopped = assistant.StopTurn(ai_pb2.ConversationRef(conversation_id=cid), metadata=me, timeout=TIMEOUT)
        took = time.monotonic() - before
        check(1.8 <= took <= 4, "the stop waits about 2 s for the worker: %.2f s" % took)
        check(stopped.state == ai_pb2.CONVERSATION_IDLE and stopped.turns[-1].stop_reason == ai_pb2.STOP_REASON_STOPPED
              and stopped.turns[-1].done, "the ignored stop closes the turn: %s" % stopped.turns[-1])
        time.sleep(3.5)
        later = assistant.ListConversations(ai_pb2.ListConversationsRequest(), metadata=me, timeout=TIMEOUT)
        check(later.conversations[0].seq == stopped.seq, "the worker's late write changes nothing")
        check("after it was stopped; ignoring it" in host.output(), "the late write is logged and ignored")

        # Ending stops the worker; a second end answers the same conversation.
        pid = worker_pids(record)[-1]
        check(alive(pid), "the worker runs")
        TEXTS.append(open("/proc/%d/cmdline" % pid, "rb").read().decode("utf-8", "replace"))
        TEXTS.append(open("/proc/%d/environ" % pid, "rb").read().decode("utf-8", "replace"))
        ended = assistant.EndConversation(ai_pb2.ConversationRef(conversation_id=cid), metadata=me, timeout=TIMEOUT)
        check(ended.state == ai_pb2.CONVERSATION_ENDED and not alive(pid), "the end stops the worker")
        check(watch.ended.wait(TIMEOUT), "the end finishes the watch")
        again = assistant.EndConversation(ai_pb2.ConversationRef(conversation_id=cid), metadata=me, timeout=TIMEOUT)
        check(again.seq == ended.seq, "a second end changes nothing")

        # Deleting removes the files and the listing.
        second = assistant.StartConversation(ai_pb2.StartConversationRequest(provider="openai"), metadata=me,
                                             timeout=TIMEOUT)
        watch2 = Watch(assistant, second.conversation_id, me).start()
        assistant.DeleteConversation(ai_pb2.ConversationRef(conversation_id=second.conversation_id), metadata=me,
                                     timeout=TIMEOUT)
        check(not os.path.exists(os.path.join(host.data, "conversations", second.conversation_id)),
              "the deleted conversation's directory is gone")
        listed = assistant.ListConversations(ai_pb2.ListConversationsRequest(), metadata=me, timeout=TIMEOUT)
        check([c.conversation_id for c in listed.conversations] == [cid], "the list lacks the deleted one")
        check(watch2.ended.wait(TIMEOUT), "the delete ends its watch")
        error, detail = failure_of(lambda: assistant.SendMessage(ai_pb2.SendMessageRequest(
            conversation_id=second.conversation_id, text="hi"), metadata=me, timeout=TIMEOUT))
        check(error is not None and error.code() == grpc.StatusCode.INVALID_ARGUMENT and detail is not None and
              detail.message == "there is no conversation called %s; ListConversations lists them" %
              second.conversation_id and detail.target == second.conversation_id,
              "an unknown conversation is refused with its id")

        TEXTS.extend(str(e) for e in events.quiet(0.5))
        events.cancel()
        check("[key]" in host.output(), "the key echoed on standard error is logged redacted")
        sweep(host.output(), "the daemon log")
        sweep_files(host, record)
    for text in TEXTS:
        sweep(text, "a reply, an event or the worker's process")
    shutil.rmtree(record, ignore_errors=True)


def crashes():
    record = tempfile.mkdtemp(prefix="corvane-fake-assistant-", dir="/tmp")
    script(record, turns=[{"kind": "hang"}])
    saved = tempfile.mkdtemp(prefix="corvane-saved-", dir="/tmp")
    with Daemon("--corv", FAKE) as host:
        me = identity()
        assistant = ai_pb2_grpc.AssistantStub(host.channel)
        add_key(host, me)
        # A worker killed mid-turn fails its conversation.
        first = assistant.StartConversation(ai_pb2.StartConversationRequest(provider="openai"), metadata=me,
                                            timeout=TIMEOUT)
        watch = Watch(assistant, first.conversation_id, me).start()
        assistant.SendMessage(ai_pb2.SendMessageRequest(conversation_id=first.conversation_id, text="hi"),
                              metadata=me, timeout=TIMEOUT)
        watch.until(lambda c: len(c.turns) == 2)
        os.kill(worker_pids(record)[-1], signal.SIGKILL)
        failed = watch.until(lambda c: c.state == ai_pb2.CONVERSATION_FAILED)[-1]
        check(failed.error.message == "the assistant stopped unexpectedly (status 137)" and
              failed.error.code == "INTERNAL", "a killed worker fails the conversation: %s" % failed.error)

        # SIGTERM during a turn saves it thinking and ends the watches.
        second = assistant.StartConversation(ai_pb2.StartConversationRequest(provider="openai"), metadata=me,
                                             timeout=TIMEOUT)
        watch = Watch(assistant, second.conversation_id, me).start()
        assistant.SendMessage(ai_pb2.SendMessageRequest(conversation_id=second.conversation_id, text="hi"),
                              metadata=me, timeout=TIMEOUT)
        thinking = watch.until(lambda c: len(c.turns) == 2)[-1]
        status = host.stop()
        check(status == 0, "SIGTERM during a turn exits 0, not %s" % status)
        check(watch.ended.wait(TIMEOUT), "the stop ends the watch")
        path = os.path.join(host.data, "conversations", second.conversation_id, "conversation.json")
        with open(path) as f:
            stored = json.load(f)
        check(stored["state"] == "CONVERSATION_THINKING" and stored["seq"] == str(thinking.seq),
              "the turn is saved as it stood: %s" % stored.get("state"))
        shutil.copytree(host.data, os.path.join(saved, "data"), symlinks=True)

    with Daemon("--corv", FAKE, prepare=restored_from(saved)) as host:
        me = identity()
        assistant = ai_pb2_grpc.AssistantStub(host.channel)
        listed = check_restarted(assistant, me, record, second.conversation_id, thinking.seq)
        check(listed[first.conversation_id].state == ai_pb2.CONVERSATION_FAILED, "a failed one stays failed")
    shutil.rmtree(record, ignore_errors=True)
    shutil.rmtree(saved, ignore_errors=True)


def restored_from(saved):
    """A Daemon's prepare that puts the data directory saved under `saved` in place."""
    def restore(daemon):
        shutil.rmtree(daemon.data)
        shutil.copytree(os.path.join(saved, "data"), daemon.data, symlinks=True)
    return restore


def check_restarted(assistant, me, record, cid, saved_seq):
    """The turn a daemon stopped during is closed with the restart note, one seq after the record it
    left; the next message resumes the worker. Returns the listing by id."""
    listed = {c.conversation_id: c for c in assistant.ListConversations(
        ai_pb2.ListConversationsRequest(), metadata=me, timeout=TIMEOUT).conversations}
    restarted = listed[cid]
    check(restarted.state == ai_pb2.CONVERSATION_IDLE and restarted.seq == saved_seq + 1 and
          restarted.turns[1].turn_id == "t2" and restarted.turns[1].done and
          restarted.turns[1].stop_reason == ai_pb2.STOP_REASON_RESTARTED and
          restarted.turns[1].text.endswith("(the daemon restarted during this turn)"),
          "the interrupted turn is closed with the restart note: %s" % restarted)
    open(os.path.join(record, "events.jsonl"), "w").close()
    resumed = assistant.SendMessage(ai_pb2.SendMessageRequest(conversation_id=cid, text="again"), metadata=me,
                                    timeout=TIMEOUT)
    check(resumed.turns[-1].turn_id == "t3", "the next message follows the closed turn")
    starts = lambda: [e["start"] for e in events_of(record) if "start" in e]
    check(wait_for(lambda: starts() and starts()[-1].get("resume") is True),
          "the resumed worker starts with resume: %s" % starts())
    return listed


def killed_daemon():
    """SIGKILL of corvaned mid-turn: nothing runs at its end, and the next daemon keeps what was saved."""
    record = tempfile.mkdtemp(prefix="corvane-fake-assistant-", dir="/tmp")
    script(record, turns=[{"kind": "hang"}])
    saved = tempfile.mkdtemp(prefix="corvane-saved-", dir="/tmp")
    first = Daemon("--corv", FAKE)
    first.__enter__()
    try:
        me = identity()
        assistant = ai_pb2_grpc.AssistantStub(first.channel)
        add_key(first, me)
        started = assistant.StartConversation(ai_pb2.StartConversationRequest(provider="openai"), metadata=me,
                                              timeout=TIMEOUT)
        cid = started.conversation_id
        watch = Watch(assistant, cid, me).start()
        assistant.SendMessage(ai_pb2.SendMessageRequest(conversation_id=cid, text="hi"), metadata=me,
                              timeout=TIMEOUT)
        thinking = watch.until(lambda c: len(c.turns) == 2)[-1]
        path = os.path.join(first.data, "conversations", cid, "conversation.json")

        def stored():
            try:
                with open(path) as f:
                    return json.load(f)
            except (OSError, ValueError):
                return {}
        # The reply's first piece adds a turn, which is saved; its later text would not be.
        check(wait_for(lambda: len(stored().get("turns", [])) == 2 and stored()["seq"] == str(thinking.seq)),
              "the reply's turn is saved before the kill: %s" % stored())
        worker = worker_pids(record)[-1]
        os.kill(first.process.pid, signal.SIGKILL)
        first.process.wait()
        check(first.process.returncode == -signal.SIGKILL, "the daemon died of SIGKILL: %s" %
              first.process.returncode)
        # The worker reads the end of its input when the daemon's end of the pipe goes.
        check(wait_for(lambda: not alive(worker)), "the orphaned worker ends with its input")
        if alive(worker):
            os.kill(worker, signal.SIGKILL)
        at_kill = stored()
        check(at_kill.get("state") == "CONVERSATION_THINKING", "the record stands as it was saved: %s" % at_kill)
        shutil.copytree(first.data, os.path.join(saved, "data"), symlinks=True)
    finally:
        if first.process.poll() is None:
            first.process.kill()
            first.process.wait()
        first.channel.close()
        first.log.close()
        shutil.rmtree(first.dir, ignore_errors=True)

    with Daemon("--corv", FAKE, prepare=restored_from(saved)) as host:
        me = identity()
        assistant = ai_pb2_grpc.AssistantStub(host.channel)
        check_restarted(assistant, me, record, cid, int(at_kill["seq"]))
        check("was on a turn when the last daemon stopped; that turn is closed" in host.output(),
              "the load says it closed the turn")
    shutil.rmtree(record, ignore_errors=True)
    shutil.rmtree(saved, ignore_errors=True)


CROCKFORD = "0123456789ABCDEFGHJKMNPQRSTVWXYZ"


def stored_conversation(index, now_ns):
    """A finished conversation of over 500 KiB: 256 turns of 2048 characters, active index seconds
    after an hour ago."""
    cid = "conv_01J" + "".join(random.choice(CROCKFORD) for _ in range(23))
    at = now_ns - 3600 * 10**9 + index * 10**9
    conversation = ai_pb2.Conversation(conversation_id=cid, state=ai_pb2.CONVERSATION_IDLE, provider="openai",
                                       model="m1", started_at_ns=at - 10**9, last_turn_at_ns=at, seq=500,
                                       mode=ai_pb2.APPROVAL_MODE_ASK)
    for n in range(1, 257):
        conversation.turns.add(turn_id="t%d" % n, role=ai_pb2.ROLE_USER if n % 2 else ai_pb2.ROLE_ASSISTANT,
                               text=string.ascii_letters[n % 52] * 2048, at_ns=at, done=True)
    return conversation


def many_stored():
    """A hundred stored conversations of 500 KiB: all load before serving, GetState and the listing
    carry them, and a new conversation trims the oldest."""
    now_ns = time.time_ns()
    conversations = [stored_conversation(i, now_ns) for i in range(100)]

    def plant(daemon):
        root = os.path.join(daemon.data, "conversations")
        os.makedirs(root, mode=0o700)
        for conversation in conversations:
            folder = os.path.join(root, conversation.conversation_id)
            os.makedirs(folder, mode=0o700)
            with open(os.path.join(folder, "conversation.json"), "w") as out:
                out.write(json_format.MessageToJson(conversation, indent=None) + "\n")

    sizes = [c.ByteSize() for c in conversations]
    check(min(sizes) >= 500 * 1024, "each stored conversation holds 500 KiB: %d" % min(sizes))
    record = tempfile.mkdtemp(prefix="corvane-fake-assistant-", dir="/tmp")
    script(record)
    # 50 MiB of records are read before the daemon listens, which takes a while under the sanitizers.
    with Daemon("--corv", FAKE, prepare=plant, ready_timeout=5 * TIMEOUT) as host:
        me = identity()
        check("loaded 100 conversations from " in host.output(), "all hundred load before serving")
        state = host.control().GetState(control_pb2.GetStateRequest(), metadata=me, timeout=TIMEOUT)
        check(len(state.conversations) == 100 and all(len(c.turns) == 256 for c in state.conversations),
              "GetState carries every conversation whole: %d" % len(state.conversations))
        assistant = ai_pb2_grpc.AssistantStub(host.channel)
        listed = assistant.ListConversations(ai_pb2.ListConversationsRequest(), metadata=me,
                                             timeout=TIMEOUT).conversations
        by_start = sorted(conversations, key=lambda c: c.started_at_ns, reverse=True)
        check([c.conversation_id for c in listed] == [c.conversation_id for c in by_start],
              "the listing holds all hundred, newest start first")
        check(listed and listed[0] == by_start[0], "a listed conversation is the stored one")

        add_key(host, me)
        fresh = assistant.StartConversation(ai_pb2.StartConversationRequest(provider="openai"), metadata=me,
                                            timeout=TIMEOUT)
        oldest = conversations[0].conversation_id
        listed = assistant.ListConversations(ai_pb2.ListConversationsRequest(), metadata=me,
                                             timeout=TIMEOUT).conversations
        ids = [c.conversation_id for c in listed]
        check(len(ids) == 100 and ids[0] == fresh.conversation_id and oldest not in ids,
              "a new conversation trims the oldest: %d listed" % len(ids))
        check(not os.path.exists(os.path.join(host.data, "conversations", oldest)), "the oldest's files are gone")
        check("%s is older than the newest 100 conversations; deleting it" % oldest in host.output(),
              "the trim is logged")
    shutil.rmtree(record, ignore_errors=True)


def unusable_corv():
    record = tempfile.mkdtemp(prefix="corvane-fake-assistant-", dir="/tmp")
    script(record)
    plain = os.path.join(record, "corv")
    open(plain, "w").close()
    with Daemon("--corv", plain) as host:
        me = identity()
        assistant = ai_pb2_grpc.AssistantStub(host.channel)
        add_key(host, me)
        error, detail = failure_of(lambda: assistant.StartConversation(
            ai_pb2.StartConversationRequest(provider="openai"), metadata=me, timeout=TIMEOUT))
        check(error is not None and error.code() == grpc.StatusCode.UNAVAILABLE and detail is not None and
              detail.message == "the corv named by --corv or CORVANE_CORV (%s) is not an executable file, so the "
              "assistant cannot start" % plain and detail.target == "openai", "a plain file as corv: %s" % detail)
        listed = assistant.ListConversations(ai_pb2.ListConversationsRequest(), metadata=me, timeout=TIMEOUT)
        check(not listed.conversations and not os.listdir(os.path.join(host.data, "conversations")),
              "a start that fails leaves nothing behind")
    shutil.rmtree(record, ignore_errors=True)


# The hundred stored conversations take minutes under the sanitizers: a test of their own, run beside
# the rest.
if sys.argv[1:] == ["--many"]:
    many_stored()
else:
    conversation_flow()
    crashes()
    killed_daemon()
    unusable_corv()
failures.exit()
