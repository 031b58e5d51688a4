#!/usr/bin/python3
"""The assistant and Settings' keys as a blind person works them: Orca on the staged app (orca_walk.py),
by keys alone, typing at a person's pace, with corv reading each effect in the daemon. Ctrl+Shift+A
takes the focus to the assistant's field; a question asked, the scripted model's reply told, its
approval card told with what Allow and Decline answer, Allow pressed and its outcome heard with the
focus kept in the panel. In Settings a key added (typed with nothing of it spoken), checked and
removed, each outcome heard naming the key, and a provider changed in its combo box heard alone.

By hand, from a built tree:
  cd build && ctest -R app_shell_orca_assistant --output-on-failure
"""

import json
import os
import re
import subprocess
import sys

import desktop_session as ds
import real_run_check as rr
from desktop_session import corv_json
from hostsupport import wait_until
from orca_session import type_words
from orca_walk import TOOLS, bad, named, nothing_spoken_of, run_walk

QUESTION = "delete the last one"
REPLY = "Deleted the recording you asked for."
KEY = "sk-Orca4Walk9xyz"
LAST_FOUR = "\u2026" + KEY[-4:]
# Orca's words for each of the approval card's controls, as it meets them.
CARD = {
    "told": ["notification The assistant wants to delete a recording. Its files go with it, and this cannot "
             "be undone."],
    "Allow": ["Allow push button.", "Allow: delete a recording."],
    "Decline": ["Decline push button.", "Decline: delete a recording."],
}
# A small CHIRP export the import reads: two channels, each a bookmark of its own.
CHIRP_FILE = "walk.csv"
CHIRP_CSV = ("Location,Name,Frequency,Duplex,Offset,Tone,rToneFreq,cToneFreq,DtcsCode,DtcsPolarity,CrossMode,Mode,"
             "Comment\n"
             "1,Walk One,146.520000,,0.000000,,88.5,88.5,023,NN,,FM,\n"
             "2,Walk Two,446.006250,,0.000000,,88.5,88.5,023,NN,,FM,\n")
CHIRP_NAMES = ["Walk One", "Walk Two"]
# Orca's words for Qt's own file dialog's name field as it opens: empty, so no text follows.
CHIRP_CHOOSER = ["File name: text."]
CHIRP_SUMMARY = "notification Imported 2 from %s: 2 added, 0 updated, 0 skipped." % CHIRP_FILE
# The most words a combo box's change may take: its new value, not the window read again.
CHANGE_WORDS = 2


def said_exactly(step, words, expected):
    return rr.check(words == expected, "%s: Orca says exactly %r; it said %r" % (step, expected, words))


def keys_listed(daemon):
    """(provider, last four, endpoint) of each key the daemon stores, from corv ai."""
    return [(c.get("provider"), c.get("lastFour"), c.get("endpoint", "")) for c in
            corv_json(daemon, "ai").get("credentials", [])]


def checked_at(daemon):
    """When the daemon last checked the walk's key, from corv ai; 0 before."""
    return max([int(c.get("lastCheck", {}).get("atNs", 0)) for c in corv_json(daemon, "ai").get("credentials", [])
                if c.get("lastFour") == KEY[-4:]] or [0])


def script_for(recording):
    """The scripted model's turns: a delete that waits for approval, then the reply."""
    with open(os.environ["CORV_ASSISTANT_SCRIPT"], "w") as out:
        out.write(json.dumps({"tool": "delete_recording", "args": {"recording": recording}}) + "\n")
        out.write(json.dumps({"text": REPLY}) + "\n")


def press_heard(walk, step, key, expected, pattern, bound=rr.STEP_BOUND):
    """Presses key, waits for words that match pattern, and checks they are exactly expected (a list,
    or a function of the words). The words."""
    mark = walk.orca.mark()
    rr.xdotool("key", key)
    walk.orca.heard(mark, pattern, bound)
    words = walk.told(step, walk.orca.since(mark))
    if callable(expected):
        rr.check(expected(words), "%s: Orca's words after %s: %r%s" % (step, key, words, bad(walk.orca, mark)))
    else:
        said_exactly(step, words, expected)
    return words


def assistant(walk, daemon):
    """Asked by keys; the card told when it comes, Allow and Decline heard with what they answer, Allow
    pressed: the delete done in corv, the reply heard, the focus still in the panel."""
    recordings = [r.get("originatingJobId") for r in corv_json(daemon, "recordings").get("resources", [])]
    if not rr.check(bool(recordings), "corv recordings lists the fixture's recordings"):
        return
    script_for(recordings[-1])
    stop = walk.focus("assistant shown", "ctrl+shift+a")
    if stop is None:
        return
    said_exactly("assistant shown", stop.words, ["Ask the assistant text."])
    walk.typed("question", QUESTION)
    press_heard(walk, "question sent", "Return", CARD["told"], r"\bwants to\b")
    allow = walk.focus("card's Allow", "shift+Tab")
    if allow is None:
        return
    said_exactly("card's Allow", allow.words, CARD["Allow"])
    decline = walk.focus("card's Decline", "shift+Tab")
    said_exactly("card's Decline", decline.words if decline else None, CARD["Decline"])
    back = walk.focus("back to Allow", "Tab")
    said_exactly("back to Allow", back.words if back else None, CARD["Allow"])
    # The card goes; its place is the field's, and the reply is told there.
    press_heard(walk, "allowed", "space", ["Ask the assistant text.", "notification " + REPLY], re.escape(REPLY),
                rr.STEP_BOUND * 2)
    rr.check(wait_until(lambda: recordings[-1] not in [r.get("originatingJobId") for r in corv_json(
        daemon, "recordings").get("resources", [])], rr.STEP_BOUND),
             "corv recordings no longer lists %s once Allow is pressed" % recordings[-1])
    # The focus kept in the panel: the next Tab is the person's own line there.
    after = walk.focus("after Allow, Tab", "Tab")
    said_exactly("after Allow, Tab", after.words if after else None,
                 ["%s read only text." % QUESTION, "%s." % QUESTION])


def bookmark_names(daemon, work):
    """The names of the bookmarks in the app's own files, from corv bookmarks run with its home."""
    out = subprocess.run([os.environ["CORV"], "bookmarks", "--json"], env=rr.app_environment(work, daemon.socket, "orca"),
                         capture_output=True, text=True, timeout=rr.STEP_BOUND)
    try:
        return sorted(b.get("name", "") for b in json.loads(out.stdout or "[]")) if out.returncode == 0 else []
    except ValueError:
        return []


def chirp_import(walk, daemon, work):
    """File ▸ Import CHIRP… by keys: Qt's own file dialog with its name field read whole, a path typed
    there with each letter echoed, Return, the summary heard in the window's words, the focus back where
    it was, and corv seeing the bookmarks imported."""
    path = os.path.join(work, CHIRP_FILE)
    with open(path, "w") as out:
        out.write(CHIRP_CSV)
    before = walk.stops[-1] if walk.stops else None
    # The File menu opens on its first item; Orca is told of no key of the shortcut.
    # Alt held until f is let go: an Alt let go first may reach the menu bar as Alt alone, which
    # closes the menu it has just opened.
    mark = walk.orca.mark()
    rr.xdotool("keydown", "alt")
    rr.xdotool("key", "f")
    rr.xdotool("keyup", "alt")
    walk.orca.heard(mark, r"\bRecord Transmissions\b")
    said_exactly("File menu", walk.told("File menu", walk.orca.since(mark)), ["Record Transmissions."])
    if walk.tab_to("Import CHIRP", named(r"Import CHIRP"), key="Down", limit=4) is None:
        return
    field = walk.focus("CHIRP chooser", "Return")
    if field is None:
        return
    said_exactly("CHIRP chooser", field.words, CHIRP_CHOOSER)
    walk.typed("CHIRP file name", path)
    mark = walk.orca.mark()
    rr.xdotool("key", "Return")
    walk.orca.heard(mark, re.escape(CHIRP_SUMMARY), rr.STEP_BOUND * 2)
    words = walk.told("CHIRP imported", walk.orca.since(mark))
    # The window comes back with the focus where it was, read as Orca met it before; then the summary.
    back = ["Corvane frame."] + (before.words if before else [])
    rr.check(words in (back + [CHIRP_SUMMARY], [CHIRP_SUMMARY] + back),
             "CHIRP imported: Orca says exactly %r and %r; it said %r" % (back, CHIRP_SUMMARY, words))
    rr.check(wait_until(lambda: all(n in bookmark_names(daemon, work) for n in CHIRP_NAMES), rr.STEP_BOUND),
             "corv bookmarks lists the channels imported: %s" % bookmark_names(daemon, work))


def secret_typed(walk):
    """The key typed at a person's pace into the key field: nothing of it spoken, and no text change
    Orca was sent carries any of it."""
    mark = walk.orca.mark()
    type_words(KEY)
    rr.check(wait_until(lambda: walk.orca.keys_handled(mark) >= len(KEY), rr.STEP_BOUND),
             "Orca takes in the key typed")
    nothing_spoken_of(walk, KEY, mark, "key typed")


def settings(walk, daemon):
    """Settings by Ctrl+comma: the provider changed by ↓, heard alone; a key added, checked and removed,
    each outcome heard naming the key; corv ai sees each change."""
    before = keys_listed(daemon)
    endpoint = before[0][2] if before else ""
    press_heard(walk, "Settings shown", "ctrl+comma", ["Settings frame."], r"\bSettings\b")
    stop = walk.tab_to("provider", lambda s: s.said.startswith("Provider combo box."))
    if stop is None:
        return
    said_exactly("provider", stop.words, ["Provider combo box.", "Anthropic."])
    press_heard(walk, "provider changed", "Down", ["notification OpenAI."], r"\bOpenAI\b")
    stop = walk.focus("label", "Tab")
    said_exactly("label", stop.words if stop else None, ["Label text.", "optional, such as home."])
    walk.typed("label", "walk")
    stop = walk.focus("key field", "Tab")
    said_exactly("key field", stop.words if stop else None, ["Key password text.", "paste the key."])
    secret_typed(walk)
    stop = walk.focus("endpoint", "Tab")
    said_exactly("endpoint", stop.words if stop else None, ["Endpoint text.", "empty for the provider's own API."])
    walk.typed("endpoint", endpoint)
    stop = walk.focus("add", "Tab")
    said_exactly("add", stop.words if stop else None, ["Add push button."])
    # Add goes grey with the key it sent, the focus to the emptied key field beside it; once stored,
    # the focus goes on to the key added, its row's Check, and the outcome is heard once, before or
    # after the row.
    added = "notification OpenAI-compatible key %s added; the provider accepted it." % LAST_FOUR
    check = ["Check push button.", "Checks the OpenAI-compatible key %s with its provider." % LAST_FOUR]
    field = ["Key password text.", "paste the key."]
    mark = walk.orca.mark()
    rr.xdotool("key", "space")
    rr.check(wait_until(lambda: added in walk.orca.since(mark) and check[1] in walk.orca.since(mark),
                        rr.STEP_BOUND), "Add's outcome and the key added heard%s" % bad(walk.orca, mark))
    words = walk.told("key added", walk.orca.since(mark))
    # The field is spoken unless the focus has gone on to the Check before Orca reached it, which its log
    # shows as that focus taken in and dropped.
    heard = [field + check + [added], field + [added] + check]
    if walk.orca.focus_dropped(mark, "[password text | Key]"):
        heard += [check + [added], [added] + check]
    rr.check(words in heard,
             "key added: Orca says the field (unless it dropped that focus for the Check's), the key added's "
             "Check and the outcome once, each whole: %r" % words)
    rr.check(wait_until(lambda: ("openai", KEY[-4:], endpoint) in keys_listed(daemon), rr.STEP_BOUND),
             "corv ai lists the key added, in place of the one before: %s" % keys_listed(daemon))
    rr.check(len(keys_listed(daemon)) == 1, "corv ai lists one key: %s" % keys_listed(daemon))
    added_at = checked_at(daemon)
    checked = "notification OpenAI-compatible key %s: the provider accepted it." % LAST_FOUR
    press_heard(walk, "key checked", "space", [checked], re.escape(checked))
    rr.check(wait_until(lambda: checked_at(daemon) > added_at, rr.STEP_BOUND),
             "corv ai shows the key checked again: %s" % corv_json(daemon, "ai"))
    stop = walk.tab_to("remove", lambda s: s.name == "Remove")
    said_exactly("remove", stop.words if stop else None,
                 ["Remove push button.", "Removes the OpenAI-compatible key %s, after asking." % LAST_FOUR])
    mark = walk.orca.mark()
    cancel = walk.focus("remove asked", "space")
    asked = walk.told("remove asked, the question", walk.orca.since(mark))
    rr.check(cancel is not None and cancel.name == "Cancel", "Remove asks first, Cancel the default: %s" % cancel)
    said_exactly("remove asked, the question", asked, ["alert Remove the OpenAI-compatible key?",
                                                        "Every job and conversation using it stops.",
                                                        "Cancel push button."])
    stop = walk.focus("remove in the question", "shift+Tab")
    said_exactly("remove in the question", stop.words if stop else None, ["Remove push button."])
    # The row goes as the question's Remove is pressed, its focus handed to the neighbour, the provider's
    # picker, before the question's window goes: Settings read again there, never the removed Remove;
    # the assistant, left with no key, hides; the outcome names the key.
    removed = "notification OpenAI-compatible key %s removed; anything that was using it has stopped." % LAST_FOUR
    back = ["Settings frame.", "Provider combo box.", "OpenAI."]
    told = ["notification Assistant hidden.", removed]
    mark = walk.orca.mark()
    rr.xdotool("key", "space")
    rr.check(wait_until(lambda: all(t in walk.orca.since(mark) for t in [back[-1]] + told), rr.STEP_BOUND),
             "the removal heard%s" % bad(walk.orca, mark))
    words = walk.told("key removed", walk.orca.since(mark))
    # The window and the focus come back before or after the daemon's answer; each told whole, once.
    rr.check(sorted(words) == sorted(back + told) and [w for w in words if w in back] == back and
             "Remove push button." not in words,
             "key removed: Orca says %r in the window's order and %r once each; it said %r" % (back, told, words))
    rr.check(wait_until(lambda: keys_listed(daemon) == [], rr.STEP_BOUND), "corv ai lists no key: %s"
             % keys_listed(daemon))


def drive(walk, daemon, app, radio, window, start_mark):
    assistant(walk, daemon)
    chirp_import(walk, daemon, os.path.dirname(app.log_path))
    settings(walk, daemon)


def run(work):
    script = os.path.join(work, "script.jsonl")
    with open(script, "w") as out:
        out.write(json.dumps({"text": REPLY}) + "\n")
    # The daemon's environment reaches the assistant's worker it starts.
    os.environ["CORV_ASSISTANT_SCRIPT"] = script
    run_walk(work, drive, daemon_args=("--corv", os.environ["CORV"]))


if __name__ == "__main__":
    sys.exit(ds.main(__file__, run, "Orca assistant", "orca-assistant", tools=TOOLS))
