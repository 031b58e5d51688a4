#!/usr/bin/python3
"""The library as a blind person works it: Orca on the staged app (orca_walk.py), by keys alone, with
corv reading each effect in the daemon. A channel chosen, a day's heading read with what Space does
there, a part's menu opened on its first item, a short part played to its end and a part deleted:
each is heard where the person is, in the words the screen shows, and the focus stays in the library.

By hand, from a built tree:
  cd build && ctest -R app_shell_orca_library --output-on-failure
"""

import sys

import desktop_session as ds
import real_run_check as rr
from desktop_session import corv_json, playing
from hostsupport import wait_until
from orca_walk import TOOLS, heard_stop, named, run_walk

# How long a short part of the fixture plays, with room for a loaded machine.
PLAY_OUT_BOUND = 60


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
    if part_menu(walk) is None:
        return
    played_out(walk, daemon)
    deleted(walk, daemon)


def run(work):
    run_walk(work, drive)


if __name__ == "__main__":
    sys.exit(ds.main(__file__, run, "Orca library", "orca-library", tools=TOOLS))
