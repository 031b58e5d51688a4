#!/usr/bin/python3
"""The staged Corvane as a blind person meets it: Orca, the screen reader, on a private session bus and
AT-SPI registry on a virtual X screen, and the app worked by key presses alone (xdotool), against a
corvaned on the demo recording with the library's recordings kept and a loopback rtl_tcp radio beside
it (desktop_session.py). The app is started without QT_LINUX_ACCESSIBILITY_ALWAYS_ON: Orca turns the
bus on. What Orca says is read from its debug log (orca_session.py), and corv reads each effect in the
daemon.

The walk: the start (nothing announced as focused that is not); Tab round the radio place (every stop
heard by its name, none a nameless group, the places as radio buttons with the current one selected,
the record switch as a check box, Mode and Width with their values); the device menu (it opens with the
focus inside; the other radio chosen there takes the capture; its sample rate heard with its value,
and a rate chosen in the closed list heard and set); a band (GMRS, found through the filter on the
other radio, which tunes it, pressed: its notice heard, the channel tuned into it); Mute (its state heard, the audio
detached and attached again); the library (the focus moves into it; its record switch heard and
toggled; Tab into the page heard on a part row, ↓ to a part row and a transcript line pressed, each
heard and played); Settings (Tab in reading
order with no nameless stop, every combo box with its value; Escape closes it, and the window manager
hands the keyboard back to the control left focused, which Orca tells). Words are typed at a person's
pace and every character's echo is heard. A focus that moves is waited for as Orca handles it, and
speech as Orca logs it: no step waits for a time.

Environment: as atspi_real_run_check.py. Exits 77 (skipped) where Orca, the bus, pyatspi, xvfb-run,
xdotool, espeak-ng or sox is missing; under CI=true a missing one is a failure. By hand, from a built
tree:
  cd build && ctest -R app_shell_orca_real_run --output-on-failure
CORVANE_KEEP_SHOTS=1 keeps the run's folder with Orca's debug log and the app's log.
"""

import re
import sys

import desktop_session as ds
import real_run_check as rr
from desktop_session import WORDS, capture_of, corv_json, hertz, part_uri, playing, recording, tuned
from hostsupport import wait_until
from orca_session import type_words
from orca_walk import TOOLS, Stop, bad, choose_radio, heard_stop, named, run_walk
RING_LIMIT = 64
GMRS = (462_550_000, 467_725_000)
NOTICE = r"GMRS [0-9.]+ MHz: NFM at [0-9.]+ kHz"
SELECTED = r"(?<!not )selected radio button"
CHECKED = r"(?<!not )\bchecked\b"
# The exclusive segments met on the way besides the places: each is heard as a radio button.
SEGMENTS = ("Auto", "Manual", "By day", "By month")


def radio_ring(walk, start_mark):
    """Tab round the radio place until its first stop comes round again."""
    first = walk.focus("radio place, Tab 1", "Tab")
    if first is None:
        return []
    # Everything Orca said before it handled the first Tab's focus: the window, and no focus of its own.
    early = [w for w in walk.orca.between(start_mark, walk.orca.last_focus)
             if not re.search(r"\bCorvane\b|Screen reader on", w)]
    walk.told("start, before any key", early)
    rr.check(not early, "nothing is announced as focused before the first key: Orca said %s" % early)
    stops = [first]
    for n in range(2, RING_LIMIT + 1):
        stop = walk.focus("radio place, Tab %d" % n, "Tab")
        if stop is None or (stop.role, stop.name) == (first.role, first.name):
            break
        stops.append(stop)
    else:
        rr.check(False, "Tab comes round to the radio place's first stop within %d presses" % RING_LIMIT)
    for stop in stops:
        heard_stop(stop)

    def find(name):
        return next((s for s in stops if s.name == name), None)

    for name, state in (("Radio", SELECTED), ("Library", r"not selected radio button")):
        found = find(name)
        rr.check(found is not None and re.search(state, found.said) is not None,
                 "the place %s is heard as a radio button (%s): %s" % (name, state, found))
    found = find("Record transmissions")
    rr.check(found is not None and found.role == "check box", "the record switch is heard as a check box: %s" % found)
    for name, value in (("Mode", r"\b(NFM|AM|WFM|FM|USB|LSB|CW)\b"), ("Width", r"[0-9.]+ kHz")):
        found = find(name)
        rr.check(found is not None and re.search(value, found.said) is not None,
                 "%s is heard with its value: %s" % (name, found))
    return stops


def device_menu(walk, daemon, radio):
    """The device chip's menu by keys: it opens with the focus inside, the loopback radio chosen there,
    then its sample rate heard and a rate chosen in the closed list."""
    devices = corv_json(daemon, "devices").get("devices", [])
    demo = next((d for d in devices if d.get("driver") == "file"), {}).get("model", "?")
    other = next((d for d in devices if d.get("deviceId") == radio), {})
    model = other.get("model", "?")
    if walk.tab_to("device chip", named(re.escape(demo))) is None:
        return
    stop = walk.focus("device menu opened", "space")
    rr.check(stop is not None and stop.name != demo and stop.words,
             "the device menu opens with the focus inside it, heard: %s" % stop)
    if not choose_radio(walk, daemon, radio, model):
        return
    stop = walk.focus("device menu opened again", "space")
    rr.check(stop is not None and stop.name != model and stop.words,
             "the device menu opens again with the focus inside it, heard: %s" % stop)
    mark = walk.orca.mark()
    # Qt names a combo box by its value on Linux; the label is its relation.
    stop = walk.tab_to("sample rate", lambda stop: stop.role == "combo box", limit=8)
    if stop is None:
        rr.xdotool("key", "Escape")
        return
    held = int(capture_of(daemon, radio).get("sampleRate", 0))
    rr.check(re.search(r"Sample rate combo box\b.*[0-9.]+ (kHz|MHz)", stop.said) is not None,
             "the sample rate is heard with its label and its value: %s%s" % (stop, bad(walk.orca, mark)))
    for key in ("Down", "Up"):
        words = walk.press("rate chosen by %s" % key, key, r"[0-9.]+ (kHz|MHz)", "the rate chosen")
        # Told as a notification of the item picked: "notification 2.560 MHz."
        picked = [w.rstrip(".").removeprefix("notification ") for w in words]
        rates = [hertz(w) for w in picked if hertz(w)]
        if wait_until(lambda: int(capture_of(daemon, radio).get("sampleRate", 0)) != held, rr.STEP_BOUND):
            now = int(capture_of(daemon, radio).get("sampleRate", 0))
            rr.check(now in rates, "Orca names the rate corv state shows, %d S/s: %s" % (now, words))
            break
    else:
        rr.check(False, "corv state shows the capture's rate changed from %d S/s by a key in the closed list" % held)
    walk.press("device menu closed", "Escape", re.escape(model), "the chip again")


def band(walk, daemon, radio):
    """GMRS found through the filter and pressed: its notice heard, the channel tuned into the band."""
    filter_named = named(r"Band, bookmark or channel")
    stop = walk.focus("filter", "ctrl+g")
    if not rr.check(stop is not None and filter_named(stop), "ctrl+g focuses the filter: %s" % stop):
        # Reached by Tab instead, so that the band is pressed all the same.
        if walk.tab_to("filter by Tab", filter_named) is None:
            return
    walk.typed("filter", "GMRS")
    if walk.tab_to("GMRS row", named(r"GMRS\b")) is None:
        return
    before = tuned(daemon, radio)
    walk.press("GMRS pressed", "space", NOTICE, "the band's notice")
    rr.check(wait_until(lambda: GMRS[0] <= (tuned(daemon, radio) or 0) <= GMRS[1], rr.STEP_BOUND),
             "corv state shows the channel tuned into GMRS from %s Hz: %s Hz" % (before, tuned(daemon, radio)))


def sinks_live(daemon, radio):
    """Whether the channel on the radio's capture has a live audio sink, from corv state."""
    state = corv_json(daemon, "state")
    captures = {c["captureId"] for c in state.get("captures", []) if c.get("deviceId") == radio}
    channels = {c["channelId"] for c in state.get("channels", []) if c.get("captureId") in captures}
    return any(s.get("channelId") in channels and s.get("state") == "SINK_ACTIVE" for s in state.get("sinks", []))


def mute(walk, daemon, radio):
    """Mute, reached by Tab, heard with its state; Space detaches the audio and attaches it again."""
    stop = walk.tab_to("Mute", named(r"(Mute|Unmute)\b"))
    if stop is None:
        return
    rr.check(stop.role in ("check box", "toggle button") and "not checked" in stop.said,
             "Mute is heard as a control whose state Orca speaks, off: %s" % stop)
    rr.check(wait_until(lambda: sinks_live(daemon, radio), rr.STEP_BOUND), "corv state shows the channel's audio live")
    walk.press("muted", "space", CHECKED + r"|\b[Mm]uted\b", "the muted state")
    rr.check(wait_until(lambda: not sinks_live(daemon, radio), rr.STEP_BOUND),
             "corv state shows the channel's audio detached once muted")
    walk.press("unmuted", "space", r"not checked|\b[Uu]nmuted\b", "the state back")
    rr.check(wait_until(lambda: sinks_live(daemon, radio), rr.STEP_BOUND),
             "corv state shows the channel's audio attached again once unmuted")


def frequency_entry(walk, daemon, radio):
    """The frequency field by keys: Tab reaches it as a text under its frequency's words; each digit
    typed is heard; Return tunes the channel and is heard as the new frequency; a second entry's Escape
    is heard as the frequency kept. The focus stays on the field after each."""
    field = named(r"[0-9.]+ MHz$")
    stop = walk.tab_to("frequency field", field)
    if stop is None:
        return
    rr.check(stop.role == "text" and re.search(r"[0-9.]+ MHz\b", stop.said) is not None,
             "the frequency field is heard as a text one types into, under its frequency: %s" % stop)
    shown = "%.4f" % float(stop.name.split()[0])
    rr.check(any(w.rstrip(".") == shown for w in stop.words),
             "the field's digits are read whole, %s: %s" % (shown, stop))

    def typed(step, keys, told):
        # Each key typed is heard as the character it puts in: "4", "." (an overwrite alike).
        for key, char in zip(keys, told):
            walk.press("%s, %s typed" % (step, char), key, lambda said, char=char: char in said, "the %r typed" % char)

    def stays(step, mark):
        moved = [source for line, source in walk.orca.queued if line > mark and not field(Stop(source, []))]
        rr.check(not moved, "%s: the focus stays on the field; Orca heard it move to %s" % (step, moved))

    digits = "446.1250"
    keys = ["period" if c == "." else c for c in digits]
    mark = walk.orca.mark()
    typed("first entry", keys, digits)
    walk.press("entry committed", "Return", r"\b446\.125 MHz\b", "the new frequency")
    rr.check(wait_until(lambda: tuned(daemon, radio) == 446_125_000, rr.STEP_BOUND),
             "corv state shows the channel tuned to the typed 446.125 MHz: %s Hz" % tuned(daemon, radio))
    stays("entry committed", mark)
    mark = walk.orca.mark()
    typed("second entry", ["4", "5", "0"], "450")
    walk.press("entry abandoned", "Escape", r"\b446\.125 MHz\b", "the frequency kept")
    rr.check(tuned(daemon, radio) == 446_125_000,
             "corv state shows the channel still on 446.125 MHz after Escape: %s Hz" % tuned(daemon, radio))
    stays("entry abandoned", mark)


def window_space(walk, daemon, radio):
    """Space with the window holding the focus (Escape in the filter gives it back): the Mute button's
    state heard in words, the audio detached and attached again; Tab then hands a control the focus."""
    stop = walk.focus("filter, to leave", "ctrl+g")
    if not rr.check(stop is not None, "ctrl+g focuses the filter: %s" % stop):
        return
    heard_stop(stop)
    mark = walk.orca.mark()
    rr.xdotool("key", "Escape")
    rr.check(wait_until(lambda: walk.orca.key_handled(mark, "Escape") is not None, rr.STEP_BOUND),
             "Orca takes in the Escape that leaves the filter")
    for step, muted, words in (("muted by the window's Space", True, r"notification Muted\b"),
                               ("unmuted by the window's Space", False, r"notification Unmuted\b")):
        walk.press(step, "space", words, "the Mute button's state in words")
        rr.check(wait_until(lambda: sinks_live(daemon, radio) != muted, rr.STEP_BOUND),
                 "%s: corv state shows the channel's audio %s" % (step, "detached" if muted else "attached"))
    walk.focus("after the window's Space, Tab", "Tab")


def library(walk, daemon):
    """ctrl+2 moves the focus into the library; its record switch, a part and a transcript line, by
    keys."""
    # What the player bar tells once the daemon plays the first recording's first part: the channel,
    # its day, the part's clock time and its place, as the bar shows them.
    part_told = r"\bnotification Playing %s446\.1625, [^|]*09:14:05, part 1 of [0-9]+\b"
    stop = walk.focus("library shown", "ctrl+2")
    rr.check(stop is not None and stop.name not in ("Radio", "Library"),
             "ctrl+2 moves the focus into the library, not onto the toolbar: %s" % stop)
    stop = walk.tab_to("library record switch", named(r"Record transmissions\b"))
    if stop is not None:
        rr.check(stop.role == "check box" and "not checked" in stop.said,
                 "the record switch is heard as a check box, off: %s" % stop)
        walk.press("record switch on", "space", CHECKED, "the switch checked")
        rr.check(wait_until(lambda: recording(daemon, 446_162_500), rr.STEP_BOUND),
                 "corv jobs shows the app's record job on 446.1625 MHz running: %s" % recording(daemon, None))
    # Tab into the page lands on its current part row, heard by its words; ↓ goes along its rows.
    stop = walk.tab_to("library page", named(r"[0-9]{2}:[0-9]{2}:[0-9]{2}, "))
    if stop is not None:
        heard_stop(stop)
        if not named(r"09:14:05")(stop):
            stop = walk.tab_to("part row", named(r"09:14:05"), key="Down")
    if stop is not None:
        heard_stop(stop)
        walk.press("part played", "space", part_told % "", "the part playing in the player's words")
        rr.check(wait_until(lambda: [u for _, u in playing(daemon)] == [part_uri(1)], rr.STEP_BOUND),
                 "corv state shows %s playing: %s" % (part_uri(1), playing(daemon)))
    before = playing(daemon)
    stop = walk.tab_to("transcript line", lambda stop: WORDS in stop.name, key="Down")
    if stop is not None:
        pressed = walk.orca.mark()
        walk.press("transcript line pressed", "space", part_told % "over 1, ",
                   "the over playing in the player's words")
        rr.check(wait_until(lambda: playing(daemon) and playing(daemon) != before and all(
            u.startswith(part_uri(1)[:-1]) for _, u in playing(daemon)), rr.STEP_BOUND),
            "corv state shows the line's over playing: %s, before %s" % (playing(daemon), before))
        # The over is a few seconds long; its end is told as the over's, not the whole part's.
        ended = (part_told % "over 1, ").replace("Playing ", "Stopped at the end of ")
        rr.check(walk.orca.heard(pressed, ended), "the over played out is told: %s" % walk.orca.since(pressed))
        walk.told("over played out", walk.orca.since(pressed))
        rr.check(wait_until(lambda: not playing(daemon), rr.STEP_BOUND),
                 "corv state shows nothing playing once the over ended: %s" % playing(daemon))


# A key as a person pastes or types one; none of it may be spoken.
SECRET = "sk-Orca7Secret"


def secret_typed(walk):
    """A key typed into the key field at a person's pace, then selected and deleted: Orca says nothing
    of it, at most that a character came or went, and no text change it is sent carries any of it."""
    mark = walk.orca.mark()
    type_words(SECRET)
    rr.check(wait_until(lambda: walk.orca.keys_handled(mark) >= len(SECRET), rr.STEP_BOUND),
             "Orca takes in the key typed")
    deleting = walk.orca.mark()
    rr.xdotool("key", "ctrl+a")
    rr.xdotool("key", "BackSpace")
    rr.check(wait_until(lambda: walk.orca.key_handled(deleting, "BackSpace") is not None, rr.STEP_BOUND),
             "Orca takes in the BackSpace that deletes the key")
    said = walk.orca.since(mark)
    walk.told("key typed and deleted", said)
    # A character of the key alone, or four of them in a row.
    pieces = {SECRET[i:i + 4].lower() for i in range(len(SECRET) - 3)}
    spoken = [w for w in said if (len(w.strip()) == 1 and w.strip() in SECRET) or any(p in w.lower() for p in pieces)]
    rr.check(not spoken, "no utterance holds any of the key typed into the key field: Orca said %s" % spoken)
    carried = [data for data in walk.orca.text_changes(mark) if any(c.isalnum() for c in data)]
    rr.check(not carried, "no text change of the key field carries any of the key: the bus told Orca %s" % carried)


def settings(walk, window):
    """ctrl+comma shows Settings; Tab in reading order with no nameless stop, each combo box with its
    value; Escape closes it."""
    before = walk.stops[-1] if walk.stops else None
    mark = walk.orca.mark()
    rr.xdotool("key", "ctrl+comma")
    rr.check(walk.orca.heard(mark, r"\bSettings\b"), "Orca says the Settings window: %s" % walk.orca.since(mark))
    walk.told("Settings shown", walk.orca.since(mark))
    first = None
    typed_secret = False
    for n in range(1, RING_LIMIT + 1):
        mark = walk.orca.mark()
        stop = walk.focus("Settings, Tab %d" % n, "Tab")
        if stop is None or (stop.role, stop.name) == first:
            break
        first = first or (stop.role, stop.name)
        heard_stop(stop)
        if stop.role == "password text" and not typed_secret:
            typed_secret = True
            secret_typed(walk)
        if stop.role == "combo box":
            rr.check(re.search(r"combo box\.? \| %s\b" % re.escape(stop.name), stop.said) is not None,
                     "a Settings combo box is heard with its value: %s%s" % (stop, bad(walk.orca, mark)))
    mark = walk.orca.mark()
    rr.xdotool("key", "Escape")
    gone = rr.check(wait_until(lambda: rr.xdotool("search", "--onlyvisible", "--name", "^Settings$",
                                                  timeout=rr.STEP_BOUND) is None, rr.STEP_BOUND),
                    "Escape closes Settings")
    if gone and before is not None:
        # The window manager hands the keyboard back to the window; Orca reads it and the control the
        # person left there.
        rr.check(walk.orca.heard(mark, r"\bCorvane frame\b.* \| %s\b" % re.escape(before.name)),
                 "Orca tells the window and the control left focused there, %s, once Settings closes: %s"
                 % (before, walk.orca.since(mark)))
        rr.check(window is not None and wait_until(lambda: rr.xdotool("getwindowfocus") == window, rr.STEP_BOUND),
                 "the window has the keyboard again once Settings closes")
    walk.told("Settings closed", walk.orca.since(mark))


def segments(walk):
    """Every exclusive segment met on the way is heard as a radio button."""
    for name in SEGMENTS:
        met = [stop for stop in walk.stops if stop.name == name]
        for stop in met[:1]:
            rr.check(stop.role == "radio button" and "radio button" in stop.said,
                     "the segment %s is heard as a radio button: %s" % (name, stop))


def drive(walk, daemon, app, radio, window, start_mark):
    radio_ring(walk, start_mark)
    device_menu(walk, daemon, radio)
    band(walk, daemon, radio)
    mute(walk, daemon, radio)
    frequency_entry(walk, daemon, radio)
    window_space(walk, daemon, radio)
    library(walk, daemon)
    settings(walk, window)
    segments(walk)


def run(work):
    run_walk(work, drive)


if __name__ == "__main__":
    sys.exit(ds.main(__file__, run, "Orca", "orca", tools=TOOLS))
