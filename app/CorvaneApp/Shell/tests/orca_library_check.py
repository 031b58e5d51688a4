#!/usr/bin/python3
"""The library as a blind person works it: Orca on the staged app (orca_walk.py), by keys alone, with
corv reading each effect in the daemon. A channel chosen, a day's heading read with what Space does
there, a part's menu opened on its first item, its recording transcribed from that menu and its words
exported through the save dialog, a short part played to its end and a part deleted: each is heard
where the person is, in the words the screen shows, and the focus stays in the library.

By hand, from a built tree:
  cd build && ctest -R app_shell_orca_library --output-on-failure
"""

import os
import re
import sys

import desktop_session as ds
import real_run_check as rr
from desktop_session import corv_json, playing
from hostsupport import wait_until
from orca_walk import TOOLS, heard_stop, named, run_walk

# How long a short part of the fixture plays, with room for a loaded machine.
PLAY_OUT_BOUND = 60
# How long the loopback provider's transcription of a recording takes, with the same room.
TRANSCRIBED_BOUND = 120


def recordings_of(daemon):
    """The job of every recording the daemon's library holds, from corv."""
    return {r.get("originatingJobId") for r in corv_json(daemon, "recordings").get("resources", [])}


def channels(walk):
    """The channel list: the second channel chosen and the first again, each told by the page it shows."""
    stop = walk.tab_to("channel list", named(r"446\.1625$"))
    if stop is None:
        return
    heard_stop(stop)
    other = walk.focus("second channel", "Down")
    rr.check(other is not None and other.name.startswith("145.5"), "↓ reaches the 145.5 MHz channel: %s" % other)
    walk.press("second channel chosen", "space", r"\b145\.5", "the page of 145.5 MHz")
    walk.focus("first channel", "Up")
    walk.press("first channel chosen", "space", r"\b446\.1625\b", "the page of 446.1625 MHz")


def day_heading(walk):
    """Yesterday's heading on the page: heard by its day, with what Space on it does offered in words."""
    if walk.tab_to("library page", named(r"[0-9]{2}:[0-9]{2}:[0-9]{2}, ")) is None:
        return None
    stop = walk.tab_to("day heading", named(r"(?i)yesterday$"), key="Down")
    if stop is None:
        return None
    heard_stop(stop)
    rr.check("Play day" in stop.said, "a day's heading offers Play day in words: %s" % stop)
    return stop


def part_menu(walk):
    """A part row's menu by Shift+F10: it opens on its first item, heard; Escape gives the row back."""
    row = walk.tab_to("part row", named(r"18:02:30, "), key="Down")
    if row is None:
        return None
    heard_stop(row)
    item = walk.focus("part menu opened", "shift+F10")
    rr.check(item is not None and item.role == "menu item", "the part's menu opens on its first item: %s" % item)
    back = walk.focus("part menu closed", "Escape")
    rr.check(back is not None and back.name == row.name, "Escape gives the focus back to the part row: %s" % back)
    return row


def transcribed(walk, row):
    """The part's recording transcribed from its menu: the question asked with Cancel the default, its
    start told in the question's words, and its end in the same words."""
    item = walk.focus("part menu for transcribing", "shift+F10")
    if not rr.check(item is not None and item.name == "Transcribe", "the part's menu offers Transcribe first: %s"
                    % item):
        return False
    opened = walk.orca.mark()
    asked = walk.focus("transcribe asked", "Return")
    rr.check(asked is not None and asked.name == "Cancel", "Transcribe asks first, Cancel the default: %s" % asked)
    question = next((m.group(1) for w in walk.orca.since(opened) for m in [re.search(r"^alert Transcribe (.+)\?$", w)]
                     if m), None)
    rr.check(question is not None, "the question is read as an alert: %s" % walk.orca.since(opened))
    if walk.tab_to("transcribe in the question", named(r"Transcribe$"), limit=4) is None:
        rr.xdotool("key", "Escape")
        return False
    # Orca ends a sentence with its full stop only where the words have none of their own.
    mark = walk.orca.mark()
    said = walk.press("transcription started", "space", r"\bnotification Transcribing .+", "the start")
    subject = next((m.group(1) for w in said or [] for m in [re.search(r"\bnotification Transcribing (.+?)\.?$", w)]
                    if m), None)
    if subject is None:
        return False
    rr.check(subject == question, "the start is told in the question's words: %r, asked %r" % (subject, question))
    # The loopback provider answers at once: the end may come with the start.
    ok = walk.orca.heard(mark, r"\bnotification Transcribed %s\.?$" % re.escape(subject), TRANSCRIBED_BOUND)
    walk.told("transcription ended", walk.orca.since(mark))
    return rr.check(ok, "the transcription's end is heard in the question's words: %s" % walk.orca.since(mark))


def exported(walk, app, row):
    """The part's words exported as text through the save dialog: its name field read whole, Return, the
    export told by the file's name, the file written, and the focus back on the part row."""
    item = walk.focus("part menu for exporting", "shift+F10")
    if item is None:
        return
    if item.name != "Export words…":
        item = walk.tab_to("export in the menu", named(r"Export words…$"), key="Down", limit=4)
        if item is None:
            rr.xdotool("key", "Escape")
            return
    as_text = walk.tab_to("export as text", named(r"As text…$"), key="Right", limit=1)
    if as_text is None:
        as_text = walk.tab_to("export as text", named(r"As text…$"), key="Down", limit=3)
    if as_text is None:
        rr.xdotool("key", "Escape")
        return
    field = walk.focus("save dialog", "Return")
    if not rr.check(field is not None and field.text, "the save dialog opens on its name field: %s" % field):
        return
    heard_stop(field)
    name = field.text
    folder = os.readlink("/proc/%d/cwd" % app.process.pid)
    path = os.path.join(folder, name)
    mark = walk.orca.mark()
    walk.press("words exported", "Return", r"\bnotification Words exported to %s\.$" % re.escape(name),
               "the export by the file's name")
    rr.check(os.path.isfile(path) and os.path.getsize(path) > 0, "the export is written to %s" % path)
    back = wait_until(lambda: any(row.name in w for w in walk.orca.since(mark)), rr.STEP_BOUND)
    walk.told("focus back from the save dialog", walk.orca.since(mark))
    rr.check(back, "the focus is back on the part row: %s" % walk.orca.since(mark))
    if os.path.isfile(path):
        os.remove(path)


def played_out(walk, daemon):
    """The short part played by Space and left to play to its end: its end heard."""
    walk.press("short part played", "space", r"\bnotification Playing\b.*\b18:02:30\b", "the part playing")
    rr.check(wait_until(lambda: playing(daemon), rr.STEP_BOUND), "corv state shows the part playing")
    mark = walk.orca.mark()
    ok = walk.orca.heard(mark, r"\bStopped at the end of\b", PLAY_OUT_BOUND)
    walk.told("part played out", walk.orca.since(mark))
    rr.check(ok, "a part played to its end is heard: %s" % walk.orca.since(mark))
    rr.check(wait_until(lambda: not playing(daemon), rr.STEP_BOUND), "corv state shows nothing playing")


def deleted(walk, daemon):
    """The played part's recording deleted from the inspector by keys: asked first, with Cancel the
    default; Delete pressed, the delete heard in the question's words, the recording gone in corv."""
    before = recordings_of(daemon)
    if walk.tab_to("delete recording", named(r"Delete recording\b")) is None:
        return
    question = walk.focus("delete asked", "space")
    rr.check(question is not None and question.name == "Cancel", "Delete asks first, Cancel the default: %s"
             % question)
    if walk.tab_to("delete in the question", named(r"Delete$"), limit=4) is None:
        rr.xdotool("key", "Escape")
        return
    walk.press("delete answered", "space", r"\bnotification Deleted 446\.1625, Yesterday\b", "the delete done")
    rr.check(wait_until(lambda: len(recordings_of(daemon)) == len(before) - 1, rr.STEP_BOUND),
             "corv recordings shows one recording fewer: %s, before %s" % (recordings_of(daemon), before))


def drive(walk, daemon, app, radio, window, start_mark):
    # The window holds the keyboard at the start: the place switch leaves it there and is told.
    walk.press("library shown", "ctrl+2", r"\bLibrary\b", "the place shown")
    channels(walk)
    if day_heading(walk) is None:
        return
    row = part_menu(walk)
    if row is None:
        return
    if transcribed(walk, row):
        exported(walk, app, row)
    played_out(walk, daemon)
    deleted(walk, daemon)


def run(work):
    run_walk(work, drive)


if __name__ == "__main__":
    sys.exit(ds.main(__file__, run, "Orca library", "orca-library", tools=TOOLS))
