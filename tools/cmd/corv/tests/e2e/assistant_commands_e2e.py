"""corv ai and corv ask against the real daemon, which starts the real `corv worker assistant` with the
scripted model named in its environment: the refusals before any dial, the empty usage ledger, key
adds checked against a fake /v1/models on loopback, the prompt in tmux keeping the pasted key off
screen and echo back after Ctrl-C; corv ask --yes tuning the demo's CTCSS channel, a declined
approval, two Ctrl-C in tmux ending the conversation with 130, and --delete refusing a shared
prefix."""

import json
import os
import re
import shutil
import signal
import subprocess
import sys

from corvane.v1 import control_pb2
from corvsupport import CORV, Failures, TestHost, corv_env, demo_radio, identity, run_corv
from fake_provider import Answer, FakeProvider
from hostsupport import EventReader, key_forms, wait_until
from tune_e2e import Pane, wait_file

failures = Failures()
check = failures.check
KEY = "sk-cmd-" + "Vx93pQ"
# A conversation's turn dials the daemon and tunes a capture: slow under the sanitizers.
TURN_TIMEOUT = 180


def mhz(hz):
    return "%.4f" % (hz / 1e6)


def write_script(path, lines):
    with open(path, "w") as out:
        out.write("".join(json.dumps(line) + "\n" for line in lines))


def ndjson(text):
    out = []
    for line in text.splitlines():
        try:
            out.append(json.loads(line))
        except ValueError:
            check(False, "a line that is not JSON: %r" % line)
    return out


def refusals(host, fake):
    """Bad arguments exit 2 before any dial; the ledger starts empty."""
    nobody = corv_env(host, CORVANE_SOCKET=os.path.join(host.dir, "nobody.sock"))
    r = run_corv(host, "ai", "add", "OpenAI", env=nobody, input=KEY)
    check(r.returncode == 2, "ai add OpenAI exits 2 before any dial: %d %r" % (r.returncode, r.stderr))
    r = run_corv(host, "ask", "--list", "--delete", "conv_x", env=nobody)
    check(r.returncode == 2 and "--list and --delete" in r.stderr, "ask --list --delete exits 2: %r" % r.stderr)

    empty = run_corv(host, "ai", "usage")
    heads = empty.stdout.splitlines()[0].split() if empty.stdout else []
    check(empty.returncode == 0 and heads[:1] == ["DAY"] and "(no usage reported;" in empty.stdout,
          "an empty ledger prints the heads and the no-usage line: %r" % empty.stdout)
    month = run_corv(host, "ai", "usage", "--by", "month")
    check(month.returncode == 0 and month.stdout.split()[:1] == ["MONTH"], "--by month heads MONTH: %r" % month.stdout)

    r = run_corv(host, "ai", "add", "openai", "--endpoint", fake.url, input="  \n")
    check(r.returncode == 2 and "stdin held no key" in r.stderr, "a blank piped key exits 2: %r" % r.stderr)
    check(not fake.requests, "a refused add checks nothing")


def key_prompt(host, fake):
    """In tmux: the prompt, the pasted key off screen, and echo back on after Ctrl-C."""
    env = corv_env(host, TERM="xterm")
    pane = Pane(host.dir, "keys", 120, "/bin/sh", env)
    try:
        pane.tmux("send-keys", "-t", "keys", "%s ai add openai --endpoint %s" % (CORV, fake.url), "Enter")
        check(pane.wait_for(r"Paste the openai key and press Enter:") is not None, "the prompt: %s" % pane.text())
        pane.tmux("send-keys", "-t", "keys", "-l", KEY)
        pane.tmux("send-keys", "-t", "keys", "Enter")
        screen = pane.wait_for(r"openai key \S+ added; the provider accepted it", TURN_TIMEOUT)
        check(screen is not None, "the key is added: %s" % pane.text())
        check(KEY not in pane.text() and KEY[:-4] not in pane.text(), "the pasted key stays off screen")
        check(fake.requests and fake.requests[-1]["headers"].get("authorization") == "Bearer " + KEY,
              "the daemon's check took the pasted key to the fake")

        pane.tmux("send-keys", "-t", "keys", "clear; %s ai add openai --endpoint %s" % (CORV, fake.url), "Enter")
        check(pane.wait_for(r"Paste the openai key and press Enter:") is not None, "the second prompt")
        pane.tmux("send-keys", "-t", "keys", "C-c")
        modes = os.path.join(host.dir, "stty.txt")
        pane.tmux("send-keys", "-t", "keys", "stty -a > %s; echo stty-done" % modes, "Enter")
        check(pane.wait_for(r"^stty-done") is not None, "the shell is back after Ctrl-C: %s" % pane.text())
        shown = open(modes).read() if os.path.exists(modes) else ""
        check(re.search(r"(^|\s)echo(\s|$)", shown) is not None, "echo is on again after Ctrl-C: %r" % shown)
    finally:
        pane.close()


def ask_yes(host, script, freq):
    """corv ask --yes tunes: NDJSON Conversations ending idle, the tune done."""
    write_script(script, [{"tool": "tune", "args": {"frequency": freq}}, {"text": "Tuned %s MHz." % freq}])
    shell = "set -o pipefail; %s ask --yes 'tune to %s' | jq -c '{state, tools: [.turns[]?.tools[]? | {tool, state}]}'" % (
        CORV, freq)
    r = subprocess.run(["bash", "-c", shell], env=corv_env(host), capture_output=True, text=True,
                       timeout=TURN_TIMEOUT)
    lines = ndjson(r.stdout)
    check(r.returncode == 0 and lines and lines[-1]["state"] == "CONVERSATION_IDLE" and
          {"tool": "tune", "state": "TOOL_CALL_DONE"} in lines[-1]["tools"],
          "ask --yes ends idle with the tune done: %r %r" % (r.stdout[-600:], r.stderr))
    state = run_corv(host, "--json", "state", "--wide")
    channels = json.loads(state.stdout).get("channels", []) if state.returncode == 0 else []
    check(len(channels) == 1, "the tune left one channel: %s" % channels)
    return channels[0]["channelId"] if len(channels) == 1 else ""


def ask_declined(host, script, channel):
    """Without --yes the take-over is declined once and the run ends idle."""
    write_script(script, [{"tool": "set", "args": {"param": "squelch", "value": "-40", "channel": channel,
                                                   "take_over": True}},
                          {"text": "I was not allowed to."}])
    r = run_corv(host, "ask", "take the squelch", timeout=TURN_TIMEOUT)
    lines = ndjson(r.stdout)
    waiting = [l for l in lines if l.get("state") == "CONVERSATION_WAITING"]
    last = lines[-1] if lines else {}
    calls = [t for turn in last.get("turns", []) for t in turn.get("tools", [])]
    check(r.returncode == 0 and waiting and last.get("state") == "CONVERSATION_IDLE" and
          [t.get("state") for t in calls] == ["TOOL_CALL_REFUSED"],
          "the approval is declined once and the run ends idle: %d %r" % (r.returncode, r.stdout[-800:]))


def wait_joined(pane, pattern, timeout=TURN_TIMEOUT):
    """The screen with wrapped lines joined, once pattern shows in it; None if it never does."""
    found = wait_until(lambda: re.search(pattern, pane.tmux("capture-pane", "-p", "-J", "-t", pane.name).stdout,
                                         re.M) is not None, timeout)
    return pane.tmux("capture-pane", "-p", "-J", "-t", pane.name).stdout if found else None


def signal_pending(pid, number):
    """Whether signal `number` is still pending for the process (not yet taken by its handler)."""
    try:
        with open("/proc/%d/status" % pid) as f:
            status = f.read()
    except OSError:
        return False
    bit = 1 << (number - 1)
    return any(int(m.group(1), 16) & bit for m in re.finditer(r"^(?:SigPnd|ShdPnd):\s+([0-9a-f]+)$", status, re.M))


def ask_interrupted(host, script):
    """Two Ctrl-C in tmux: the first stops the turn, the second ends the conversation; status 130.
    The daemon is held stopped (SIGSTOP) between the two, so the stop that the first asks for cannot
    finish the turn, and with it the run, before the second arrives."""
    write_script(script, [{"text": "thinking", "sleep_ms": 600000}])
    rc = os.path.join(host.dir, "ask.rc")
    pid_file = os.path.join(host.dir, "ask.pid")
    env = corv_env(host, TERM="xterm")
    command = "sh -c 'echo $$ > %s; exec %s ask think'; echo $? > %s; sleep 600" % (pid_file, CORV, rc)
    pane = Pane(host.dir, "ask", 200, command, env)
    try:
        check(wait_joined(pane, r'"state":"CONVERSATION_THINKING"') is not None, "the turn runs: %s" % pane.text())
        ask = int(wait_file(pid_file) or 0)
        os.kill(host.process.pid, signal.SIGSTOP)
        try:
            pane.tmux("send-keys", "-t", "ask", "C-c")
            check(wait_joined(pane, r"^Stopping the assistant; Ctrl-C again ends the conversation$") is not None,
                  "the first Ctrl-C stops the turn: %s" % pane.text())
            # The second as Ctrl-C gives it, but sent straight to corv: a kill has made the signal pending
            # when it returns, so once it is no longer pending corv's handler has it.
            os.kill(ask, signal.SIGINT)
            check(wait_until(lambda: not signal_pending(ask, signal.SIGINT)), "the second Ctrl-C is taken")
        finally:
            os.kill(host.process.pid, signal.SIGCONT)
        check(wait_file(rc, TURN_TIMEOUT) == "130", "two Ctrl-C exit 130: %s" % pane.text())
        check(wait_joined(pane, r"^Ended the conversation\.$") is not None, "the end is said: %s" % pane.text())
    finally:
        pane.close()
    listed = run_corv(host, "--json", "ask", "--list")
    conversations = json.loads(listed.stdout).get("conversations", []) if listed.returncode == 0 else []
    thinking = [c for c in conversations if any(t.get("text") == "think" for t in c.get("turns", []))]
    check(len(thinking) == 1 and thinking[0].get("state") == "CONVERSATION_ENDED",
          "corv ask --list shows the conversation ended: %s" % [(c["conversationId"], c.get("state"))
                                                                for c in conversations])
    table = run_corv(host, "ask", "--list")
    check(thinking and re.search(r"^%s\s.*\sended\s+think$" % re.escape(thinking[0]["conversationId"]),
                                 table.stdout, re.M) is not None, "the table says ended:\n%s" % table.stdout)


def delete_shared_prefix(host):
    listed = run_corv(host, "--json", "ask", "--list")
    ids = sorted(c["conversationId"] for c in json.loads(listed.stdout).get("conversations", []))
    check(len(ids) >= 2, "two conversations at least: %s" % ids)
    if len(ids) < 2:
        return
    # The longest prefix two ids share, and every id that has it.
    prefix = max((os.path.commonprefix([a, b]) for a, b in zip(ids, ids[1:])), key=len)
    named = [i for i in ids if i.startswith(prefix)]
    r = run_corv(host, "ask", "--delete", prefix, "--yes")
    check(r.returncode == 2 and all(i in r.stderr for i in named) and
          "names %d conversations" % len(named) in r.stderr, "a shared prefix names both: %r" % r.stderr)
    after = run_corv(host, "--json", "ask", "--list")
    check(len(json.loads(after.stdout).get("conversations", [])) == len(ids), "nothing was deleted")


def main():
    if shutil.which("tmux") is None or shutil.which("jq") is None:
        print("tmux or jq is missing", file=sys.stderr)
        sys.exit(1)
    fake = FakeProvider(answers=[Answer(200, {"object": "list", "data": []})])
    host = TestHost("--corv", CORV)
    # The daemon's environment reaches every worker it starts; the file is rewritten before each run.
    script = os.path.join(host.dir, "script.jsonl")
    write_script(script, [])
    os.environ["CORV_ASSISTANT_SCRIPT"] = script
    try:
        with host:
            me = identity(label="e2e")
            presence = EventReader(host.control(), control_pb2.EventScope(daemon=True), me).start()
            _, sidecar = demo_radio(host, 3)
            entry = next(c for c in sidecar["generator"]["channels"] if c.get("ctcss_hz"))
            freq = mhz(sidecar["center_hz"] + entry["offset_hz"])

            refusals(host, fake)
            key_prompt(host, fake)
            r = run_corv(host, "ai", "use", "openai", "gpt-5")
            check(r.returncode == 2 and "say which: corv ai use assistant openai gpt-5" in r.stderr and
                  ", or corv ai use" not in r.stderr, "ai use openai gpt-5 names the single form: %r" % r.stderr)
            r = run_corv(host, "ai", "use", "assistant", "openai", "gpt-5")
            check(r.returncode == 0, "ai use assistant openai gpt-5: %r" % r.stderr)

            channel = ask_yes(host, script, freq)
            if channel:
                ask_declined(host, script, channel)
            ask_interrupted(host, script)
            delete_shared_prefix(host)
            presence.cancel()
            forms = key_forms(KEY)
            log = host.output()
            check(not [n for n, f in forms.items() if f in log], "the key shows nowhere in the daemon's log")
    finally:
        fake.close()
    failures.exit()


if __name__ == "__main__":
    main()
