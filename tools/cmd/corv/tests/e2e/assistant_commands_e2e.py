"""corv ai and corv ask against the real daemon, which starts the real `corv worker assistant` with the
scripted model named in its environment: the refusals before any dial, the empty usage ledger, key
adds checked against a fake /v1/models on loopback, the prompt in tmux keeping the pasted key off
screen and the shell's terminal as it was after Ctrl-C; corv ask --yes tuning the demo's CTCSS
channel, a declined approval, one Ctrl-C in tmux stopping the turn and the run ending as usual, two
ending the conversation with 130, and --delete refusing a shared prefix."""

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
from tune_e2e import Pane

failures = Failures()
check = failures.check
KEY = "sk-cmd-" + "Vx93pQ"
# A conversation's turn dials the daemon and tunes a capture: slow under the sanitizers.
TURN_TIMEOUT = 180
# The start of a screen line where the terminal may have echoed a Ctrl-C before the output.
CTRL_C = r"^(?:\^C)*"


def mhz(hz):
    return "%.4f" % (hz / 1e6)


def write_script(path, lines):
    with open(path, "w") as out:
        out.write("".join(json.dumps(line) + "\n" for line in lines))


def ndjson_lines(text):
    """The lines of text that are JSON objects (a screen holds prompts and prose too)."""
    out = []
    for line in text.splitlines():
        try:
            value = json.loads(re.sub(CTRL_C, "", line))
        except ValueError:
            continue
        if isinstance(value, dict):
            out.append(value)
    return out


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


def prompt(pane, add, name):
    """Clears the pane and runs add at its shell until the key prompt shows. The marker line keeps an
    earlier prompt still on the screen from counting: a signal sent before corv is up would meet
    none of its handling."""
    pane.tmux("send-keys", "-t", pane.name, "clear; echo %s-add; %s" % (name, add), "Enter")
    check(pane.wait_for(r"^%s-add\nPaste the openai key and press Enter:" % name, TURN_TIMEOUT) is not None,
          "the %s prompt: %s" % (name, pane.text()))


def key_prompt(host, fake):
    """In tmux: the prompt, the pasted key off screen, and the terminal's modes back after Ctrl-C."""
    env = corv_env(host, TERM="xterm")
    pane = Pane(host.dir, "keys", 120, "/bin/sh", env)
    try:
        before = os.path.join(host.dir, "stty-before.txt")
        # Keys typed before the shell's first prompt are echoed ahead of it, and the prompt then lands
        # at the start of the answer's line.
        check(pane.wait_for(r"^[#$]\s*$", TURN_TIMEOUT) is not None, "the shell prompts: %s" % pane.text())
        pane.tmux("send-keys", "-t", "keys", "stty -g > %s; echo modes-kept" % before, "Enter")
        check(pane.wait_for(r"^modes-kept", TURN_TIMEOUT) is not None, "the shell runs: %s" % pane.text())
        add = "%s ai add openai --endpoint %s; echo add-exit=$?" % (CORV, fake.url)
        pane.tmux("send-keys", "-t", "keys", add, "Enter")
        check(pane.wait_for(r"Paste the openai key and press Enter:", TURN_TIMEOUT) is not None,
              "the prompt: %s" % pane.text())
        pane.tmux("send-keys", "-t", "keys", "-l", KEY)
        pane.tmux("send-keys", "-t", "keys", "Enter")
        screen = pane.wait_for(r"^add-exit=0$", TURN_TIMEOUT)
        check(screen is not None and re.search(r"openai key \S+ added; the provider accepted it", screen),
              "the key is added: %s" % pane.text())
        check(KEY not in pane.text() and KEY[:-4] not in pane.text(), "the pasted key stays off screen")
        check(fake.requests and fake.requests[-1]["headers"].get("authorization") == "Bearer " + KEY,
              "the daemon's check took the pasted key to the fake")

        prompt(pane, add, "second")
        pane.tmux("send-keys", "-t", "keys", "C-c")
        check(pane.wait_for(CTRL_C + r"add-exit=130$", TURN_TIMEOUT) is not None,
              "Ctrl-C at the prompt ends corv with 130: %s" % pane.text())
        after = os.path.join(host.dir, "stty-after.txt")
        shown = os.path.join(host.dir, "stty-shown.txt")
        pane.tmux("send-keys", "-t", "keys", "stty -g > %s; stty -a > %s; echo stty-done" % (after, shown), "Enter")
        check(pane.wait_for(r"^stty-done", TURN_TIMEOUT) is not None, "the shell is back after Ctrl-C: %s" % pane.text())
        modes = open(shown).read() if os.path.exists(shown) else ""
        check(re.search(r"(^|\s)echo(\s|$)", modes) is not None, "echo is on again after Ctrl-C: %r" % modes)
        check(os.path.exists(after) and open(after).read() == open(before).read(),
              "the terminal's modes are as before the prompt")

        # SIGTERM at the prompt puts the modes back the same way.
        prompt(pane, add, "third")
        adding = wait_until(lambda: process_of([b"ai", b"add", b"openai"]) is not None, TURN_TIMEOUT)
        check(adding, "corv ai add is running")
        if adding:
            os.kill(process_of([b"ai", b"add", b"openai"]), signal.SIGTERM)
        check(pane.wait_for(r"^add-exit=130$", TURN_TIMEOUT) is not None,
              "SIGTERM at the prompt ends corv with 130: %s" % pane.text())
        pane.tmux("send-keys", "-t", "keys", "stty -g > %s; echo term-done" % after, "Enter")
        check(pane.wait_for(r"^term-done", TURN_TIMEOUT) is not None, "the shell is back after SIGTERM")
        check(os.path.exists(after) and open(after).read() == open(before).read(),
              "the terminal's modes are as before the prompt after SIGTERM")
    finally:
        pane.close()


def reading_stdin(pid):
    """Whether one of the process's threads is blocked reading its standard input."""
    try:
        tasks = os.listdir("/proc/%d/task" % pid)
    except OSError:
        return False
    for task in tasks:
        try:
            with open("/proc/%d/task/%s/syscall" % (pid, task)) as f:
                call = f.read().split()
        except OSError:
            continue
        # read(2) is system call 0 on x86-64; its first argument is the descriptor.
        if len(call) > 1 and call[0] == "0" and int(call[1], 16) == 0:
            return True
    return False


def interrupted_pipe(host, fake):
    """Ctrl-C while the key is awaited on a pipe that never ends: corv exits 130 at once, although the
    line reader is still blocked on its standard input."""
    proc = subprocess.Popen([CORV, "ai", "add", "openai", "--endpoint", fake.url], env=corv_env(host),
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        check(wait_until(lambda: reading_stdin(proc.pid), TURN_TIMEOUT), "corv ai add waits on its standard input")
        proc.send_signal(signal.SIGINT)
        # Standard input stays open: an end of input would let the reader go.
        try:
            proc.wait(timeout=TURN_TIMEOUT)
        except subprocess.TimeoutExpired:
            check(False, "corv ai add exits after Ctrl-C with its reader blocked")
            return
        err = proc.stderr.read()
        check(proc.returncode == 130 and "interrupted" in err, "Ctrl-C on a piped key: %d %r" % (proc.returncode, err))
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.communicate()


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
    found = wait_until(lambda: re.search(pattern, pane.tmux("capture-pane", "-p", "-J", "-S", "-", "-t",
                                                            pane.name).stdout, re.M) is not None, timeout)
    return pane.tmux("capture-pane", "-p", "-J", "-S", "-", "-t", pane.name).stdout if found else None


def process_of(words):
    """The pid of the process whose arguments hold every one of words; None while there is none."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                argv = f.read().split(b"\0")
        except OSError:
            continue
        if argv and os.path.basename(argv[0]) == b"corv" and all(w in argv for w in words):
            return int(entry)
    return None


def worker_of(conversation_id):
    """The pid of the worker the daemon started for the conversation; None while there is none."""
    return process_of([b"worker", b"assistant", conversation_id.encode()])


def thinking(pane, text):
    """Starts `corv ask <text>` at the pane's shell and waits for the turn to run; its conversation id."""
    pane.tmux("send-keys", "-t", pane.name, "%s ask %s; echo ask-exit=$?" % (CORV, text), "Enter")
    screen = wait_joined(pane, r'"state":"CONVERSATION_THINKING"')
    check(screen is not None, "the turn runs: %s" % pane.text())
    found = re.search(r'"conversationId":"(conv_[^"]+)"', screen or "")
    return found.group(1) if found else ""


def ask_stopped(host, script):
    """One Ctrl-C in tmux stops the turn; the run then ends as always when the conversation is idle."""
    write_script(script, [{"text": "thinking", "sleep_ms": 600000}])
    pane = Pane(host.dir, "stop", 200, "/bin/sh", corv_env(host, TERM="xterm"))
    try:
        conversation = thinking(pane, "ponder")
        pane.tmux("send-keys", "-t", "stop", "C-c")
        check(wait_joined(pane, CTRL_C + r"Stopping the assistant; Ctrl-C again ends the conversation$") is not None,
              "the first Ctrl-C stops the turn: %s" % pane.text())
        screen = wait_joined(pane, CTRL_C + r"ask-exit=\d+$")
        check(screen is not None and re.search(CTRL_C + r"ask-exit=0$", screen, re.M),
              "the stopped turn ends the run with 0: %s" % pane.text())
        lines = [l for l in ndjson_lines(screen or "") if l.get("conversationId") == conversation]
        last = lines[-1] if lines else {}
        turns = last.get("turns", [])
        check(last.get("state") == "CONVERSATION_IDLE" and turns and
              turns[-1].get("stopReason") == "STOP_REASON_STOPPED",
              "the last state is idle with the turn stopped: %r" % (last,))
    finally:
        pane.close()


def ask_ended(host, script):
    """Two Ctrl-C in tmux end the conversation with 130. The worker is held stopped (SIGSTOP) from
    before the first, so the turn it stops cannot finish, and with it the run, before the second."""
    write_script(script, [{"text": "thinking", "sleep_ms": 600000}])
    pane = Pane(host.dir, "end", 200, "/bin/sh", corv_env(host, TERM="xterm"))
    worker = None
    try:
        conversation = thinking(pane, "think")
        check(wait_until(lambda: worker_of(conversation) is not None, TURN_TIMEOUT), "the worker of %s" % conversation)
        worker = worker_of(conversation)
        if worker is not None:
            os.kill(worker, signal.SIGSTOP)
        pane.tmux("send-keys", "-t", "end", "C-c")
        check(wait_joined(pane, CTRL_C + r"Stopping the assistant; Ctrl-C again ends the conversation$") is not None,
              "the first Ctrl-C stops the turn: %s" % pane.text())
        pane.tmux("send-keys", "-t", "end", "C-c")
        screen = wait_joined(pane, CTRL_C + r"ask-exit=\d+$")
        check(screen is not None and re.search(CTRL_C + r"ask-exit=130$", screen, re.M),
              "two Ctrl-C exit 130: %s" % pane.text())
        check(screen is not None and re.search(CTRL_C + r"Ended the conversation\.$", screen, re.M),
              "the end is said: %s" % pane.text())
    finally:
        if worker is not None:
            try:
                os.kill(worker, signal.SIGCONT)
            except ProcessLookupError:
                pass
        pane.close()
    listed = run_corv(host, "--json", "ask", "--list")
    conversations = json.loads(listed.stdout).get("conversations", []) if listed.returncode == 0 else []
    ended = [c for c in conversations if c["conversationId"] == conversation]
    check(len(ended) == 1 and ended[0].get("state") == "CONVERSATION_ENDED",
          "corv ask --list shows the conversation ended: %s" % [(c["conversationId"], c.get("state"))
                                                                for c in conversations])
    table = run_corv(host, "ask", "--list")
    check(re.search(r"^%s\s.*\sended\s+think$" % re.escape(conversation), table.stdout, re.M) is not None,
          "the table says ended:\n%s" % table.stdout)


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
            interrupted_pipe(host, fake)
            key_prompt(host, fake)
            r = run_corv(host, "ai", "use", "openai", "gpt-5")
            check(r.returncode == 2 and "say which: corv ai use assistant openai gpt-5" in r.stderr and
                  ", or corv ai use" not in r.stderr, "ai use openai gpt-5 names the single form: %r" % r.stderr)
            r = run_corv(host, "ai", "use", "assistant", "openai", "gpt-5")
            check(r.returncode == 0, "ai use assistant openai gpt-5: %r" % r.stderr)

            channel = ask_yes(host, script, freq)
            if channel:
                ask_declined(host, script, channel)
            ask_stopped(host, script)
            ask_ended(host, script)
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
