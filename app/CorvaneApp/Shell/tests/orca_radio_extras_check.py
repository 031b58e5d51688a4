#!/usr/bin/python3
"""The radio place's other controls as a blind person works them: Orca on the staged app (orca_walk.py),
by keys alone, on the demo radio, with corv reading each effect in the daemon. Tune up and down, the
zoom, max hold and its Clear, Measurements, the bands out of range shown and hidden, a rename ended
by Escape and a bookmark added by Ctrl+D: each is heard by what it now is and did, and the focus stays
on the control pressed or comes back to it.

By hand, from a built tree:
  cd build && ctest -R app_shell_orca_radio_extras --output-on-failure
"""

import re
import sys

import desktop_session as ds
import real_run_check as rr
from desktop_session import corv_json, tuned
from hostsupport import wait_until
from orca_walk import TOOLS, choose_radio, heard_stop, joined, named, run_walk

CHECKED = r"(?<!not )\bchecked\b"


def demo_radio(daemon):
    devices = corv_json(daemon, "devices").get("devices", [])
    return next((d for d in devices if d.get("driver") == "file"), {}).get("deviceId")


def mhz(hz):
    """Hz as the app writes a frequency: MHz with at least three decimals, no trailing zeros past them."""
    text = "%.6f" % (hz / 1e6)
    whole, _, decimals = text.partition(".")
    decimals = decimals.rstrip("0")
    return "%s.%s" % (whole, decimals.ljust(3, "0"))


def stays(walk, step, mark, name):
    """The focus did not move off the control pressed."""
    moved = [source for line, source in walk.orca.queued if line > mark and name not in source]
    rr.check(not moved, "%s: the focus stays on %s; Orca heard it move to %s" % (step, name, moved))


def tune_steps(walk, daemon, demo):
    """Tune up and Tune down: the new frequency heard, as corv state shows it."""
    for name, sign in (("Tune up", 1), ("Tune down", -1)):
        stop = walk.tab_to(name, named(name + r"\b"))
        if stop is None:
            continue
        heard_stop(stop)
        before = tuned(daemon, demo)
        mark = walk.orca.mark()
        words = walk.press("%s pressed" % name, "space", r"[0-9]+\.[0-9]{3,} MHz", "the frequency tuned")
        ok = wait_until(lambda: (tuned(daemon, demo) or 0) - (before or 0) != 0, rr.STEP_BOUND)
        now = tuned(daemon, demo)
        rr.check(ok and (now - before) * sign > 0, "%s: corv state shows the channel tuned %s from %s Hz: %s Hz"
                 % (name, "up" if sign > 0 else "down", before, now))
        if now:
            rr.check(walk.orca.heard(mark, re.escape(mhz(now)) + r" MHz"),
                     "%s: Orca says the frequency corv state shows, %s MHz: %s" % (name, mhz(now), words))
        stays(walk, name, mark, name)


def zoom(walk):
    """Zoom in: the span the view now shows heard; the button keeps the focus."""
    stop = walk.tab_to("zoom in", named(r"Zoom in\b"))
    if stop is None:
        return
    span = re.search(r"([0-9.]+ [kM]Hz) across", stop.name)
    mark = walk.orca.mark()
    words = walk.press("zoomed in", "space", r"[0-9.]+ [kM]Hz", "the span now shown")
    rr.check(span is None or span.group(1) not in " | ".join(words) or len(words) > 1,
             "zoomed in: Orca says the new span, not the old %s: %s" % (span and span.group(1), words))
    stays(walk, "zoom in", mark, "Zoom")


def toggles(walk):
    """Max hold and Measurements are check boxes whose state Orca speaks as it flips."""
    for name in ("Max hold", "Measurements"):
        stop = walk.tab_to(name, named(re.escape(name) + r"$"))
        if stop is None:
            continue
        rr.check(stop.role == "check box", "%s is heard as a check box: %s" % (name, stop))
        on = re.search(CHECKED, stop.said) is not None
        mark = walk.orca.mark()
        walk.press("%s flipped" % name, "space", r"not checked" if on else CHECKED, "its state flipped")
        walk.press("%s flipped back" % name, "space", CHECKED if on else r"not checked", "its state back")
        stays(walk, name, mark, name)


def clear_max_hold(walk):
    """Clear max hold keeps the focus, with nothing left to clear, so the next Space never reaches a
    notice's Dismiss."""
    stop = walk.tab_to("clear max hold", named(r"Clear max hold\b"))
    if stop is None:
        return
    mark = walk.orca.mark()
    for _ in range(2):
        rr.xdotool("key", "space")
    rr.check(wait_until(lambda: walk.orca.keys_handled(mark) >= 2, rr.STEP_BOUND), "Orca takes in both presses")
    stays(walk, "Clear max hold", mark, "Clear max hold")


def rename_escape(walk):
    """The inspector's Rename: a name typed at a person's pace, then Escape: Orca hears the focus back
    on Rename."""
    stop = walk.tab_to("rename", named(r"Rename$"))
    if stop is None:
        return
    opened = walk.focus("rename opened", "space")
    rr.check(opened is not None and opened.role == "text" and opened.name == "Name",
             "Rename opens the Name field to type into: %s" % opened)
    walk.typed("rename", "Gate")
    walk.press("rename abandoned", "Escape", r"\bRename push button\b", "the focus back on Rename")


def bookmark(walk):
    """Ctrl+D, pressed on Rename, bookmarks the tuned frequency and opens its row's Name field, heard
    with the name it has; Escape keeps the bookmark under that name, says so, and gives the focus back
    to Rename."""
    mark = walk.orca.mark()
    rr.xdotool("key", "ctrl+d")
    ok = walk.orca.heard(mark, r"\bName text\. \| 446\.1625 MHz\b")
    walk.told("bookmarked", walk.orca.since(mark))
    rr.check(ok, "Ctrl+D: Orca hears the bookmark's Name field with its name: %s" % walk.orca.since(mark))
    walk.press("bookmark name kept", "Escape",
               r"\bRename push button\b.* \| notification Bookmark kept as 446\.1625 MHz\b",
               "the focus back on Rename, then the bookmark kept under its frequency")


def out_of_range(walk):
    """The bands out of range shown and hidden again: a check box whose state Orca speaks."""
    stop = walk.tab_to("out of range", named(r"[0-9]+ bands? out of range"))
    if stop is None:
        return
    rr.check(stop.role == "check box", "the bands out of range are a check box: %s" % stop)
    mark = walk.orca.mark()
    walk.press("out of range shown", "space", r"(?<!not )\bchecked\b", "the bands shown")
    walk.press("out of range hidden", "space", r"\bnot checked\b", "the bands hidden")
    stays(walk, "out of range", mark, "out of range")


def device_menu(walk, daemon):
    """The device chip's menu by keys: Orca says the menu's focused control, the sample rate with its
    value, and never the window under the menu after it, so the person knows they are in the menu;
    Escape gives the focus back to the chip."""
    devices = corv_json(daemon, "devices").get("devices", [])
    demo = next((d for d in devices if d.get("driver") == "file"), {}).get("model", "?")
    if walk.tab_to("device chip", named(re.escape(demo) + "$")) is None:
        return
    mark = walk.orca.mark()
    stop = walk.focus("device menu opened", "space")
    if stop is None:
        return
    rr.check(re.search(r"\bSample rate combo box\. \| [0-9.]+ (kHz|MHz)\.$", joined(stop.words)) is not None,
             "the device menu opens heard on its sample rate and its value: %s" % stop.words)
    # The app sends what the opening brought before it takes in the next key, so the words up to the
    # next control's focus hold all the opening said.
    after = walk.focus("device menu, the next control", "Tab")
    framed = [w for w in walk.orca.since(mark) if re.search(r"\bframe\b", w)]
    rr.check(after is not None and not framed,
             "the device menu's opening is heard on its control, not the window under it: %s" % walk.orca.since(mark))
    walk.press("device menu closed", "Escape", r"\b%s push button\.$" % re.escape(demo), "the chip again")


def scan(walk):
    """Scan band: its start heard, then what it found, the focus kept on its row."""
    stop = walk.tab_to("scan band", named(r"Scan band\b"))
    if stop is None:
        return
    mark = walk.orca.mark()
    walk.press("scan started", "space", r"\bnotification Sweeping 70 cm amateur\b", "the sweep's start")
    ok = walk.orca.heard(mark, r"\bnotification 70 cm amateur: [0-9]+ found\b|\bNothing on the air\b",
                         rr.START_BOUND)
    walk.told("scan ended", walk.orca.since(mark))
    rr.check(ok, "the sweep's end is heard with what it found: %s" % walk.orca.since(mark))
    stays(walk, "Scan band", mark, "Scan band")


def plan_picker(walk, daemon, radio):
    """The band-plan picker by keys, on the loopback radio (the demo reaches no band with channels):
    2 m amateur reached by Tab and pressed, its Channels row opens the picker heard on its
    filter; a letter typed at a person's pace is echoed and moves the highlight, heard; Return picks
    the channel, heard as what it tunes, the focus back on the Channels row, and the daemon tunes it."""
    model = next((d for d in corv_json(daemon, "devices").get("devices", []) if d.get("deviceId") == radio),
                 {}).get("model", "?")
    if walk.tab_to("device chip", named(r"Corvane demo$")) is None:
        return
    if walk.focus("device menu opened", "space") is None:
        return
    if not choose_radio(walk, daemon, radio, model):
        return
    if walk.tab_to("2 m amateur row", named(r"2 m amateur\b")) is None:
        return
    walk.press("2 m amateur pressed", "space", r"\b14[4-8]\.[0-9]+ MHz\b", "the band tuned")
    rr.check(wait_until(lambda: 144e6 <= (tuned(daemon, radio) or 0) <= 148e6, rr.STEP_BOUND),
             "corv state shows the channel tuned into 2 m amateur: %s Hz" % tuned(daemon, radio))
    if walk.tab_to("Channels row", named(r"Channels\b")) is None:
        return
    mark = walk.orca.mark()
    opened = walk.focus("picker opened", "space")
    rr.check(opened is not None and opened.role == "text" and opened.name == "Filter 2 m amateur channels",
             "the picker opens on its filter, heard by its name: %s" % opened)
    typing = walk.orca.mark()
    walk.typed("picker filter", "c")
    moved = walk.orca.heard(typing, r"\bnotification calling, 146\.5200 MHz\b")
    rr.check(moved, "the letter brings calling under the highlight, heard: %s" % walk.orca.since(typing))
    # The app sends what the opening brought before it takes in the letter.
    framed = [w for w in walk.orca.since(mark) if re.search(r"\bframe\b", w)]
    rr.check(not framed, "the picker's opening is heard on its filter, not the window under it: %s"
             % walk.orca.since(mark))
    walk.press("channel picked", "Return", r"\bnotification Tuning calling, 146\.5200 MHz\. \|.*\bChannels push button\b",
               "what the pick tunes, then the focus back on the Channels row")
    rr.check(wait_until(lambda: tuned(daemon, radio) == 146_520_000, rr.STEP_BOUND),
             "corv state shows the channel on 146.52 MHz: %s Hz" % tuned(daemon, radio))


def drive(walk, daemon, app, radio, window, start_mark):
    demo = demo_radio(daemon)
    device_menu(walk, daemon)
    tune_steps(walk, daemon, demo)
    zoom(walk)
    toggles(walk)
    clear_max_hold(walk)
    out_of_range(walk)
    rename_escape(walk)
    bookmark(walk)
    scan(walk)
    plan_picker(walk, daemon, radio)


def run(work):
    run_walk(work, drive)


if __name__ == "__main__":
    sys.exit(ds.main(__file__, run, "Orca radio extras", "orca-radio", tools=TOOLS))
