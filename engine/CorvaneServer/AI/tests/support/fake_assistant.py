"""`corv worker assistant` as the daemon's tests need it: framed WorkerEvents in, WorkerMessages out.

FAKE_ASSISTANT_SCRIPT names a JSON object; every key is optional:
  turns       one action per user message, in order (the last repeats), each an object with "kind":
              reply     {"chunks": [...]}: streams the chunks as one reply turn, then marks it done
              approval  {"tool", "offers": [scope numbers]}: a call awaiting approval
              view      {"tool"}: a view-tool call awaiting the client
              hang      {"ignore_stop": bool, "late_after": seconds}: a partial reply that waits for a
                        stop; one that ignores it writes a late "done" after late_after seconds
              fail      {"code", "message"}: a WorkerFailure, then exit 1
              exit      {"status"}: a partial reply, then exit mid-turn
              garbage   {}: an undecodable frame, then a reply
  echo_key    true: the key goes into the reply text, tool results, failures and standard error
  linger      true: keeps running after its input ends
FAKE_CORV_RECORD (a directory) receives events.jsonl: every WorkerEvent as JSON (the key is never
written; the credential is recorded as its provider alone).
"""

import json
import os
import sys
import time
from pathlib import Path

from google.protobuf import json_format

from corvane.v1 import ai_pb2

sys.path.insert(0, str(Path(__file__).resolve().parents[5] / "scripts" / "lib"))
from framing import framed, read_whole, varint  # noqa: E402


class Worker:
    def __init__(self):
        path = os.environ.get("FAKE_ASSISTANT_SCRIPT")
        self.script = json.load(open(path)) if path else {}
        self.record_dir = os.environ.get("FAKE_CORV_RECORD")
        self.input = sys.stdin.buffer
        self.output = sys.stdout.buffer
        self.key = ""
        self.users = 0
        self.turn = None  # the reply being worked on
        self.action = None

    def record(self, entry):
        if self.record_dir:
            with open(os.path.join(self.record_dir, "events.jsonl"), "a") as out:
                out.write(json.dumps(entry) + "\n")

    def read(self, message):
        body = read_whole(self.input)
        if body is None:
            return False
        message.ParseFromString(body)
        return True

    def write(self, message):
        self.output.write(framed(message))
        self.output.flush()

    def said(self, text):
        return text + (" " + self.key if self.script.get("echo_key") else "")

    def write_turn(self):
        self.write(ai_pb2.WorkerMessage(turn=self.turn))

    def reply_id(self, user_id):
        if user_id.startswith("t") and user_id[1:].isdigit():
            return "t%d" % (int(user_id[1:]) + 1)
        return user_id + "-a"

    def next_action(self):
        turns = self.script.get("turns") or [{"kind": "reply", "chunks": ["hello", " there"]}]
        action = turns[min(self.users, len(turns) - 1)]
        self.users += 1
        return action

    def finish(self, reason=ai_pb2.STOP_REASON_COMPLETED):
        self.turn.done = True
        self.turn.stop_reason = reason
        self.write_turn()
        self.turn = None
        self.action = None

    def on_user(self, user):
        action = self.next_action()
        self.action = action
        self.turn = ai_pb2.Turn(turn_id=self.reply_id(user.turn_id), role=ai_pb2.ROLE_ASSISTANT)
        kind = action.get("kind", "reply")
        if kind == "reply" or kind == "garbage":
            if kind == "garbage":
                self.output.write(varint(3) + b"\xff\xff\xff")
                self.output.flush()
            for chunk in action.get("chunks", ["hello"]):
                self.turn.text += chunk
                self.write_turn()
            self.turn.text = self.said(self.turn.text)
            self.finish()
        elif kind in ("approval", "view"):
            self.turn.text = "let me look"
            call = self.turn.tools.add(call_id="call_1", tool=action.get("tool", "tune"),
                                       arguments_json='{"hz": 7100000}')
            if kind == "approval":
                call.state = ai_pb2.TOOL_CALL_AWAITING_APPROVAL
                call.reason = "it changes the radio"
                call.offers.extend(action.get("offers", [1, 2]))
            else:
                call.state = ai_pb2.TOOL_CALL_AWAITING_CLIENT
            self.write_turn()
        elif kind == "hang":
            self.turn.text = "thinking"
            self.write_turn()
        elif kind == "fail":
            failure = ai_pb2.WorkerFailure()
            failure.error.code = action.get("code", "")
            failure.error.message = self.said(action.get("message", "it broke"))
            self.write(ai_pb2.WorkerMessage(failure=failure))
            sys.exit(1)
        elif kind == "exit":
            self.turn.text = "half"
            self.write_turn()
            sys.exit(int(action.get("status", 3)))

    def complete_call(self, result):
        call = self.turn.tools[-1]
        call.state = ai_pb2.TOOL_CALL_DONE
        call.result_text = self.said(result)
        self.turn.text += " done"
        self.finish()

    def on_event(self, event):
        which = event.WhichOneof("event")
        if which == "user":
            self.on_user(event.user)
        elif which == "resolved" and self.turn is not None:
            call = self.turn.tools[-1]
            if event.resolved.approved:
                call.state = ai_pb2.TOOL_CALL_RUNNING
                self.write_turn()
                self.complete_call("tuned")
            else:
                call.state = ai_pb2.TOOL_CALL_REFUSED
                self.finish()
        elif which == "view_answer" and self.turn is not None:
            self.complete_call(event.view_answer.result_text)
        elif which == "set_mode" and self.turn is not None and self.action.get("kind") == "approval":
            if event.set_mode.mode == ai_pb2.APPROVAL_MODE_AUTO:
                self.turn.tools[-1].state = ai_pb2.TOOL_CALL_RUNNING
                self.write_turn()
                self.complete_call("tuned")
        elif which == "stop" and self.turn is not None:
            if self.action.get("ignore_stop"):
                time.sleep(float(self.action.get("late_after", 3)))
                self.turn.text = "late"
                self.finish()
            else:
                self.finish(ai_pb2.STOP_REASON_STOPPED)

    def run(self):
        credential = ai_pb2.SetCredentialRequest()
        if os.environ.get("CORVANE_KEY_ON_STDIN") == "1":
            if not self.read(credential):
                return
            self.key = credential.secret
            self.record({"credential": credential.provider})
        if self.script.get("echo_key"):
            print("starting with key " + self.key, file=sys.stderr, flush=True)
        event = ai_pb2.WorkerEvent()
        if not self.read(event):
            return
        self.record(json_format.MessageToDict(event))
        while True:
            event = ai_pb2.WorkerEvent()
            if not self.read(event):
                break
            self.record(json_format.MessageToDict(event))
            self.on_event(event)
        if self.script.get("linger"):
            while True:
                time.sleep(60)


def run():
    Worker().run()
