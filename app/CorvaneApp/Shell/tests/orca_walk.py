"""The walk of the Orca checks: a person's keys pressed on the staged app under Orca (orca_session.py),
each focus it moves heard as a Stop with its role, name, words and a field's text, and the run that
sets up the screen's window manager, the bus, Orca, the daemon and the app around a drive."""

import re
import sys

import desktop_session as ds
import real_run_check as rr
from hostsupport import wait_until
from orca_session import Orca, WindowManager, type_words

TOOLS = ds.TOOLS + ("orca", "metacity", "xprop")
# The roles of a group, a stop that is no control.
GROUPS = {"panel", "filler", "grouping", "layered pane", "scroll pane", "section", "tool bar"}
SOURCE = re.compile(r"^\[(.*?) \| (.*)\]$")
# A place with every band of a wide radio listed holds about fifty stops.
SEARCH_LIMIT = 64
# Orca handles a focus within a second or two even with a queue to work through; a bound, not an
# expectation, kept short since a missing focus stops only that step.
FOCUS_BOUND = 15
# The key Orca is told of for each key pressed; a shortcut's is not told at all.
KEY_NAMES = {"shift+Tab": "Backtab", "shift+F10": "F10"}
# The roles of a field one types into, whose text Orca reads on its focus.
TEXT_ROLES = {"text", "entry", "password text"}


class Stop:
    """A focused control as Orca met it (its role and name, from the focus event it handled), the words
    it spoke for it, and for a text field the text it held then, read off the bus."""

    def __init__(self, source, words, text=None):
        found = SOURCE.match(source or "")
        self.role, self.name = (found.group(1), found.group(2)) if found else ("", "")
        self.words = words
        self.said = " | ".join(words)
        self.text = text

    def __repr__(self):
        return "%s %r: %s" % (self.role, self.name, self.words)


def focused_text(bus, pid):
    """The text of the app's focused field, read through the bus as Orca reads it, or None."""
    atspi = bus.connect()
    roles = {atspi.ROLE_TEXT, atspi.ROLE_ENTRY, atspi.ROLE_PASSWORD_TEXT}
    todo = [bus.application(pid)]
    while todo:
        acc = todo.pop()
        try:
            if acc is None:
                continue
            states = acc.getState()
            if acc.getRole() in roles and states.contains(atspi.STATE_FOCUSED):
                return acc.queryText().getText(0, -1)
            # What is not shown holds no focus a person meets.
            if acc.getRole() == atspi.ROLE_APPLICATION or states.contains(atspi.STATE_SHOWING):
                todo += [acc.getChildAtIndex(i) for i in range(acc.childCount)]
        except Exception:  # an element gone meanwhile
            continue
    return None


class Walk:
    """The keys pressed, and what Orca said for each step, kept for the report."""

    def __init__(self, orca, text_of_focus=lambda: None):
        self.orca = orca
        self.text_of_focus = text_of_focus
        self.heard = []  # (step, words)
        self.stops = []

    def told(self, step, words):
        self.heard.append((step, words))
        shown = words if words is None else [w if len(w) <= 200 else w[:200] + "…" for w in words]
        print("heard %s: %s" % (step, shown), flush=True)
        return words

    def focus(self, step, key):
        """Presses key; the Stop Orca heard the focus move to, or None (checked) if none came."""
        mark = self.orca.mark()
        rr.xdotool("key", key)
        told = KEY_NAMES.get(key, None if "ctrl+" in key else key)
        words = self.orca.focus_told(mark, told, FOCUS_BOUND)
        self.told(step, words)
        if not rr.check(words is not None, "%s: Orca heard a focus move on %s" % (step, key)):
            return None
        stop = Stop(self.orca.source, words)
        if stop.role in TEXT_ROLES:
            stop.text = self.text_of_focus()
        self.stops.append(stop)
        return stop

    def press(self, step, key, match, what):
        """Presses key and waits for Orca to say words that match (a pattern); checked. The words."""
        mark = self.orca.mark()
        rr.xdotool("key", key)
        ok = self.orca.heard(mark, match)
        words = self.orca.since(mark)
        self.told(step, words)
        rr.check(ok, "%s: Orca says %s (%r) after %s; it said %s%s" % (step, what, match, key, words, bad(self.orca, mark)))
        return words

    def typed(self, step, words):
        """Types words at a person's pace and waits for Orca to echo each character, in order; checked.
        What it said. Each key waits for the echo of the one before: a loaded machine hands Orca the
        keys in a bunch, and Orca echoes only an insertion its last key made, so a key sent before
        Orca took in the last insertion would take that echo with it."""
        mark = self.orca.mark()
        at = 0
        for char in words:
            type_words(char)
            if char == " ":  # no letter Orca echoes: its word is said, or nothing, by Orca's settings
                continue
            found = []

            def echoed():
                said = self.orca.since(mark)
                found[:] = [n + 1 for n in range(at, len(said)) if said[n].strip() == char][:1]
                return bool(found)

            if not wait_until(lambda: echoed() or self.orca.ended(), rr.STEP_BOUND) or not found:
                break
            at = found[0]
        else:
            found = [True]
        said = self.orca.since(mark)
        self.told("%s, %r typed" % (step, words), said)
        rr.check(bool(found), "%s: Orca echoes every character of %r as it is typed; it said %s" % (step, words, said))
        # Orca takes in the typed keys after the app has acted on them; a key pressed before it has
        # would be paired with a focus it queued earlier.
        rr.check(wait_until(lambda: self.orca.key_handled(mark, words[-1]) is not None, rr.STEP_BOUND),
                 "%s: Orca takes in the last key typed" % step)
        return said

    def tab_to(self, step, match, key="Tab", limit=SEARCH_LIMIT):
        """Presses key until the focus is on a Stop that match accepts; the Stop, or None (checked)
        once the stops come round again. Along a list (↓, ↑) items may share their words, so there the
        search ends where the focus stops moving, or at limit."""
        seen = []
        along = key in ("Down", "Up")
        for _ in range(limit):
            stop = self.focus(step + " (seeking)", key)
            if stop is None:
                return None
            if match(stop):
                return stop
            if (stop.role, stop.name) in seen and not along:
                break
            seen.append((stop.role, stop.name))
        rr.check(False, "%s: no such stop by %s; it goes round %s" % (step, key, seen))
        return None


def nothing_spoken_of(walk, secret, mark, step):
    """Checks that nothing Orca said or was sent since mark holds any of secret: no character of it
    alone, no four of them in a row, no text change with a letter or digit in it."""
    said = walk.told(step, walk.orca.since(mark))
    pieces = {secret[i:i + 4].lower() for i in range(len(secret) - 3)}
    spoken = [w for w in said if (len(w.strip()) == 1 and w.strip() in secret) or any(p in w.lower() for p in pieces)]
    rr.check(not spoken, "%s: no utterance holds any of the secret: Orca said %s" % (step, spoken))
    carried = [data for data in walk.orca.text_changes(mark) if any(c.isalnum() for c in data)]
    rr.check(not carried, "%s: no text change carries any of the secret: the bus told Orca %s" % (step, carried))


def choose_radio(walk, daemon, radio, model):
    """In the open device menu, the radio named for model reached by Tab and chosen by Space; True once
    corv state shows a capture on it (checked). Escape closes the menu when no such row is there."""
    if walk.tab_to("device menu, the other radio", named(".*" + re.escape(model)), limit=8) is None:
        rr.xdotool("key", "Escape")
        return False
    walk.press("other radio chosen", "space", re.escape(model), "the chip now named for %r" % model)
    return rr.check(wait_until(lambda: ds.capture_of(daemon, radio), rr.START_BOUND),
                    "corv state shows a capture on the chosen radio %s" % radio)


def named(pattern):
    return lambda stop: re.match(pattern, stop.name) is not None


def bad(orca, mark):
    spoiled = orca.bad_since(mark)
    return "; Orca could not speak %s" % spoiled if spoiled else ""


def joined(words):
    return " | ".join(words or [])


def start(walk, app):
    """The window shows and Orca says so; the window has the keyboard."""
    mark = walk.orca.mark()
    rr.check(walk.orca.heard(mark, r"\bCorvane\b", rr.START_BOUND), "Orca says the window's title at the start: %s"
             % walk.orca.since(mark))
    rr.check(app.logged("session: adopted capture ", rr.START_BOUND), "app.log: adopted capture")
    rr.check(app.logged("shown: words cleared", rr.START_BOUND), "the connecting words are cleared")
    window = rr.visible_window("Corvane")
    rr.check(window is not None and rr.focused(window), "the window has the keyboard")
    return mark, window


def heard_stop(stop):
    """What a person must hear of any control: its name, and it is a control, not a group."""
    rr.check(bool(stop.words), "every stop is heard: %s said nothing" % stop)
    rr.check(bool(stop.name.strip()), "a stop is heard by its name, not its role alone: %s" % stop)
    rr.check(stop.role not in GROUPS, "a stop is a control, not a group: %s" % stop)
    rr.check(stop.name in stop.said, "a stop's name is spoken whole: %s" % stop)
    if stop.text and stop.role != "password text":
        # A field's text is read whole, its last character too, as it stands or as the selection.
        whole = any(w.rstrip(".").removesuffix(" selected") == stop.text for w in stop.words)
        rr.check(whole, "a text field's text, %r, is read whole: %s" % (stop.text, stop))


def run_walk(work, drive, **daemon):
    """Sets up the window manager, the bus, Orca, the daemon and the app, and once Orca has heard the
    window runs drive(walk, daemon, app, radio, window, start_mark) on them: radio is the loopback
    rtl_tcp radio beside the demo, start_mark where Orca's words began; daemon goes to with_daemon."""
    bus = ds.Bus(work, a11y=False)
    # After the bus: the window manager would start one of its own.
    manager = WindowManager(work)
    orca = Orca(work)
    try:
        if not rr.check(manager.ready, "metacity manages the screen"):
            return
        if not rr.check(orca.ready, "Orca starts and listens on the bus: see %s" % orca.log_path):
            return

        def body(daemon, radio):
            app = ds.start_app(work, daemon, "orca", drop=("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "QT_ACCESSIBILITY"))
            try:
                walk = Walk(orca, lambda: focused_text(bus, app.process.pid))
                start_mark, window = start(walk, app)
                if window is not None:
                    drive(walk, daemon, app, radio, window, start_mark)
            finally:
                app.end()
                if rr.failures:
                    print("Orca's log: %s; the app's: %s" % (orca.log_path, app.log_path), file=sys.stderr)

        ds.with_daemon(work, body, **daemon)
    finally:
        orca.end()
        bus.end()
        manager.end()


