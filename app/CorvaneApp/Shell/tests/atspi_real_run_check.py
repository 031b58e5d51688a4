#!/usr/bin/python3
"""The staged Corvane as a screen reader meets it: through the desktop accessibility bus (AT-SPI) of a
private session bus on a virtual X screen, read and worked with pyatspi alone, against a corvaned on the
demo recording with the library's recordings kept, one of them transcribed by the speech decoder from a
service on 127.0.0.1 whose key also sets up the assistant, and a radio on fake-rtltcp beside the demo's
(a file radio has one rate and tunes one frequency).

It walks the radio place, the device menu, the band-plan picker, the library place, the Settings window
(every tab) and the assistant column, and fails on each showing element whose Name spells an
identifier (an objectName the sources set, or a group's identifier) or whose Description holds markup,
and each showing, enabled element of an interactive role
with no Name, or a control among them with neither an action nor a value. Then, through the bus alone,
it opens the device chip's menu, chooses the other radio and one of its sample rates there, opens
GMRS's plan picker, presses a sidebar band and the assistant toggle, toggles the library's
record switch and presses a part row and a transcript line; corv, a second client, reads each effect
in the daemon. Switches read as check boxes and the toolbar's places as radio buttons, the current one
checked: Orca speaks no state for a push button. AT-SPI carries no identifier (Qt 6.4's bridge gives no accessibleIdentifier and no
attributes), so elements are found by role, by the words of their Name and by their place in the tree, and a
problem is told by its role, Name and path. Popups are met through the bus's events, as Orca meets them.

Environment: as real_run_check.py, with the fake provider and library_real_run_check on PYTHONPATH; the
shared setup is desktop_session.py.
Exits 77 (skipped) where the bus, pyatspi, xvfb-run, espeak-ng or sox is missing; under CI=true a
missing one is a failure. By hand, from a built tree:
  cd build && ctest -R app_shell_atspi_real_run --output-on-failure
CORVANE_ATSPI_DUMP=STEM writes every element the bus shows to STEM.radio, .menu, .picker and .library;
CORVANE_KEEP_SHOTS=1 keeps the run's folder with the app's log.
"""

import json
import os
import re
import sys

import desktop_session as ds
import real_run_check as rr
from desktop_session import WORDS, capture_of, corv_json, hertz, part_uri, playing, recording, tuned
from hostsupport import wait_until

# Roles a person works; of them, those worked by typing or picking rather than by an action.
INTERACTIVE = {"push button", "toggle button", "check box", "radio button", "combo box", "slider",
               "spin button", "text", "entry", "password text", "list item", "menu item", "check menu item",
               "radio menu item", "page tab", "push button menu"}
WORKED_BY_TEXT = {"combo box", "spin button", "text", "entry", "password text", "list item"}
DOTTED = re.compile(r"^[A-Za-z][A-Za-z0-9_-]*(\.[A-Za-z0-9_-]+)+$")
# What rich text leaves behind, as the in-process audit has it: a typed name with angle brackets is words.
MARKUP = re.compile(r"<\s*/?\s*(qt|p|br|html|body|span|div|nobr|table|tr|td|ul|ol|li|font)\b[^>]*>|&(nbsp|lt|gt|amp|quot|#[0-9]+);",
                    re.I)
# A literal identifier the app's code sets, found in its sources: the words that are no Name. A
# group's identifier is set through identifiedGroup.
SET_NAME = re.compile(r'setObjectName\(QStringLiteral\("([^"]+)"\)\)')
GROUP_NAME = re.compile(r'(?:identifiedGroup|pressableGroup)\([^;]*?QStringLiteral\("([^"]+)"\)')
WALK_LIMIT = 6000


def identifiers():
    """The identifiers the app's sources set as literal objectNames, directly or as a group's."""
    found = set()
    top = os.path.join(os.environ["CORVANE_SOURCE_DIR"], "app", "CorvaneApp")
    for root, _, names in os.walk(top):
        for name in names:
            if name.endswith(".cpp") and "tests" not in root.split(os.sep):
                with open(os.path.join(root, name), encoding="utf-8", errors="replace") as f:
                    source = f.read()
                    found.update(SET_NAME.findall(source))
                    found.update(GROUP_NAME.findall(source))
    return found


class Reader:
    """What a screen reader reads of an element, fresh from the app (the client's cache is dropped)."""

    def __init__(self, atspi):
        self.atspi = atspi

    def read(self, acc):
        acc.clearCache()
        states = acc.getState()
        interfaces = acc.get_interfaces()
        actions = []
        if "Action" in interfaces:
            a = acc.queryAction()
            actions = [a.getName(i) for i in range(a.nActions)]
        return {"role": acc.getRoleName(), "name": acc.name or "", "description": acc.description or "",
                "showing": states.contains(self.atspi.STATE_SHOWING),
                "enabled": states.contains(self.atspi.STATE_ENABLED) and states.contains(self.atspi.STATE_SENSITIVE),
                "checked": states.contains(self.atspi.STATE_CHECKED), "actions": actions,
                "value": "Value" in interfaces, "selection": "Selection" in interfaces}

    def children(self, acc):
        acc.clearCache()
        return [c for c in (acc.getChildAtIndex(i) for i in range(acc.childCount)) if c is not None]

    def walk(self, acc, path=None):
        """(element, reading, path) of acc and every showing element under it, depth first; a hidden
        element's parts are hidden with it."""
        path = path or describe(self.read(acc))
        stack = [(acc, path)]
        seen = 0
        while stack and seen < WALK_LIMIT:
            element, where = stack.pop()
            seen += 1
            try:
                r = self.read(element)
            except Exception as error:  # gone while read: a view rebuilt meanwhile
                yield element, {"role": "gone", "error": str(error)}, where
                continue
            yield element, r, where
            if not r["showing"]:
                continue
            try:
                kids = [(k, k.getRoleName()) for k in self.children(element)]
            except Exception:  # a part gone while listed: the view rebuilt, read again on the next look
                continue
            for i in reversed(range(len(kids))):
                stack.append((kids[i][0], where + " > " + "%s[%d]" % (kids[i][1], i)))

    def find(self, acc, match, bound=rr.STEP_BOUND):
        """The first showing element under acc whose reading match accepts, looked for until bound."""
        found = []

        def look():
            for element, r, where in self.walk(acc):
                if r.get("showing") and match(r):
                    found[:] = [(element, r, where)]
                    return True
            return False

        return found[0] if wait_until(look, bound) else (None, None, None)

    def act(self, acc, names):
        """Runs the first of the actions names the element lists; the one run, or None."""
        r = self.read(acc)
        for name in names:
            if name in r["actions"]:
                acc.queryAction().doAction(r["actions"].index(name))
                return name
        return None


def describe(r):
    return "%s %s" % (r["role"], json.dumps(r["name"], ensure_ascii=False))


def problems_of(r, objectnames):
    """What a screen reader stumbles on in one reading, as the in-process audit has it."""
    if r.get("role") == "gone" or not r["showing"]:
        return []
    found = []
    if r["name"] and (DOTTED.match(r["name"]) or r["name"] in objectnames):
        found.append("Name spells an identifier")
    if MARKUP.search(r["description"]):
        found.append("Description holds markup: %s" % json.dumps(r["description"][:120], ensure_ascii=False))
    if r["enabled"] and r["role"] in INTERACTIVE:
        if not r["name"].strip():
            found.append("no Name")
        if r["role"] not in WORKED_BY_TEXT and not r["actions"] and not r["value"]:
            found.append("no action")
    return found


class Audit:
    """Every problem the walks met, each once, under the place where it was first met."""

    def __init__(self, reader, objectnames):
        self.reader = reader
        self.objectnames = objectnames
        self.seen = {}
        self.walked = {}

    def walk(self, place, acc):
        n = 0
        for _, r, where in self.reader.walk(acc):
            n += 1
            for problem in problems_of(r, self.objectnames):
                key = (where, problem)
                if key not in self.seen:
                    self.seen[key] = place
                    rr.check(False, "%s: %s at %s: %s" % (place, describe(r), where, problem))
        self.walked[place] = n
        print("walked %s: %d elements" % (place, n), flush=True)


def dump(reader, acc, tag):
    if os.environ.get("CORVANE_ATSPI_DUMP"):
        with open(os.environ["CORVANE_ATSPI_DUMP"] + "." + tag, "w") as out:
            for _, r, where in reader.walk(acc):
                out.write("%s | %s\n" % (where, json.dumps(r, ensure_ascii=False)))


class Shown:
    """The elements the app says are shown or focused, as the bus's events bring them. Qt lists no popup
    among the application's children, so a screen reader meets a popup (the device menu, the plan
    picker) through these events alone; so does this."""

    EVENTS = ("object:state-changed:showing", "object:state-changed:focused", "window:activate", "window:create")

    def __init__(self, bus):
        from gi.repository import GLib
        self.context = GLib.MainContext.default()
        self.bus = bus
        self.sources = []
        self.popups = []
        for kind in self.EVENTS:
            bus.atspi.Registry.registerEventListener(self.heard, kind)

    def heard(self, event):
        if event.source is not None and (event.detail1 or event.type.startswith("window:")):
            self.sources.append(event.source)

    def close_popups(self, reader):
        """Escape closes each popup opened() found that still shows, as it does for a person."""
        for acc, what in reversed(self.popups):
            try:
                still = reader.read(acc)["showing"]
            except Exception:  # destroyed with its window
                still = False
            if still:
                closed(reader, acc, what)
        self.popups = []

    def mark(self, reader, app_root):
        """What opened() compares with: the windows showing now and the events heard so far."""
        self.pump()
        return windows(reader, app_root), len(self.sources)

    def pump(self):
        while self.context.iteration(False):
            pass

    def end(self):
        for kind in self.EVENTS:
            self.bus.atspi.Registry.deregisterEventListener(self.heard, kind)


def top_of(acc):
    """The window an element lies in: the last of its ancestors below the application."""
    for _ in range(64):
        parent = acc.parent
        if parent is None or parent.getRoleName() == "application":
            return acc
        acc = parent
    return acc


def windows(reader, app_root):
    """The app's top-level elements that show, by their place under the application."""
    return {e.path: e for e in reader.children(app_root) if reader.read(e)["showing"]}


def opened(reader, app_root, before, what, shown):
    """The window that shows now and did not before (the windows and the events heard before, from
    shown.mark()), waited for; None, checked, if none. The bus's events name it when the application's
    children do not."""
    found = []
    tops = []
    known, heard = before

    def new():
        shown.pump()
        tops[:] = list(windows(reader, app_root).values())
        for source in shown.sources[heard:]:
            try:
                tops.append(top_of(source))
            except Exception:  # gone meanwhile
                continue
        found[:] = [e for e in tops if e.path not in known and reader.read(e)["showing"]]
        return bool(found)

    rr.check(wait_until(new, rr.STEP_BOUND), "%s shows on the bus; it shows only %s" % (
        what, [describe(reader.read(e)) for e in tops]))
    if found:
        shown.popups.append((found[0], what))
    return found[0] if found else None


def click_middle(bus, acc):
    """A mouse click at the middle of the element, as the bus places it on the screen: the way in for a
    walk where the bus offers none."""
    x, y, w, h = acc.queryComponent().getExtents(bus.atspi.DESKTOP_COORDS)
    rr.xdotool("mousemove", "--sync", str(x + w // 2), str(y + h // 2), "click", "1")


def open_menu(app_root, frame, bus, reader, shown, model):
    """The device chip, found by the radio's name, pressed through the bus; its menu, or None. Where the
    chip lists no action the mouse opens the menu, so that it is walked all the same."""
    chip, r, where = reader.find(frame, lambda r: model in r["name"])
    if not rr.check(chip is not None, "an element of the frame is named for the radio %r" % model):
        return None
    rr.check(r["role"] in ("push button", "toggle button", "push button menu"),
             "the device chip is a button: %s at %s" % (describe(r), where))
    before = shown.mark(reader, app_root)
    if not rr.check(reader.act(chip, ("Press", "ShowMenu", "Toggle")) is not None,
                    "the device chip lists Press or ShowMenu: %s" % r["actions"]):
        click_middle(bus, chip)
    return opened(reader, app_root, before, "the device menu", shown)


def device_menu(daemon, app_root, frame, bus, reader, audit, shown, radio):
    """The device chip opens its menu; the loopback radio chosen there takes the capture, and one of its
    sample rates chosen there reaches the daemon's capture, each through the bus alone."""
    devices = corv_json(daemon, "devices").get("devices", [])
    demo = next((d for d in devices if d.get("driver") == "file"), {})
    other = next((d for d in devices if d.get("deviceId") == radio), {})
    menu = open_menu(app_root, frame, bus, reader, shown, demo.get("model", "?"))
    if menu is None:
        return
    audit.walk("device menu", menu)
    dump(reader, menu, "menu")
    rows = [(e, r, where) for e, r, where in reader.walk(menu) if r.get("showing") and r["role"] in (
        "push button", "list item", "menu item") and other.get("model", "?") in r["name"]]
    if not rr.check(len(rows) == 1, "the device menu offers the loopback radio %r once: %s" % (
            other.get("model"), [describe(r) for _, r, _ in rows])):
        return
    row, r, where = rows[0]
    if not pressed(reader, row, r, where, "the other radio's row"):
        return
    # A click opens a capture on the chosen radio at the tuned frequency.
    if not rr.check(wait_until(lambda: capture_of(daemon, radio), rr.START_BOUND),
                    "corv state shows a capture on the chosen radio %s" % radio):
        return
    menu = open_menu(app_root, frame, bus, reader, shown, other.get("model", "?"))
    if menu is None:
        return
    audit.walk("device menu", menu)
    rate, r, where = reader.find(menu, lambda r: r["role"] in ("combo box", "list"))
    if not rr.check(rate is not None, "the device menu holds the sample-rate list"):
        return
    rr.check("Sample rate" in r["name"] or "Sample rate" in labels_of(rate),
             "the sample-rate list is labelled \"Sample rate\": %s at %s" % (describe(r), where))
    held = int(capture_of(daemon, radio).get("sampleRate", 0))
    # The widest rate besides the held one: the tuned frequency stays inside the capture.
    target = max((int(x) for x in other.get("sampleRates", []) if int(x) != held), default=None)
    if not rr.check(target is not None, "the radio offers a rate besides %d: %s" % (held, other.get("sampleRates"))):
        return
    # The closed list's items show nowhere: they are read under it all the same, as a screen reader does.
    items = [(e, reader.read(e)) for part in reader.children(rate) for e in reader.children(part)
             if reader.read(e)["role"] in ("list item", "menu item")]
    chosen = [(e, i) for e, i in items if hertz(i["name"]) == target]
    words = chosen[0][1]["name"] if chosen else str(target)
    if not rr.check(chosen, "the sample-rate list offers %d S/s among %s" % (target, [i["name"] for _, i in items])):
        return
    item, i = chosen[0]
    if reader.act(item, ("Press", "Select", "Toggle")) is None:
        listing = item.parent
        rr.check("Selection" in listing.get_interfaces() and listing.querySelection().selectChild(
            item.getIndexInParent()), "the rate %s can be chosen through the bus: %s" % (words, i["actions"]))
    rr.check(wait_until(lambda: int(capture_of(daemon, radio).get("sampleRate", 0)) == target, rr.STEP_BOUND),
             "corv state shows the capture at %d S/s, chosen as %s: %s" % (target, words, capture_of(daemon, radio)))



def closed(reader, acc, what):
    """Escape closes the popup acc, as it does for a person; checked."""
    rr.xdotool("key", "Escape")

    def gone():
        try:
            return not reader.read(acc)["showing"]
        except Exception:  # destroyed with its window
            return True

    return rr.check(wait_until(gone, rr.STEP_BOUND), "Escape closes %s" % what)


def labels_of(acc):
    """The Names of the elements the bus says label acc."""
    import pyatspi  # connected to the bus by the reader already
    names = []
    for relation in acc.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            names += [relation.getTarget(i).name or "" for i in range(relation.getNTargets())]
    return " ".join(names)


def pressed(reader, acc, r, where, what):
    """acc pressed through the bus; False, checked, where it lists no Press."""
    return rr.check(reader.act(acc, ("Press", "Toggle")) is not None,
                    "%s lists Press: %s at %s %s" % (what, describe(r), where, r["actions"]))


def press_found(reader, root, match, what, last=False):
    """The first (or last) showing element under root that match accepts, pressed through the bus. A
    list's elements are made anew when its rows change, and an element read before the change is gone:
    it is then read again, as a screen reader reads a list again when it changes."""
    outcome = []

    def attempt():
        found = [(e, r, where) for e, r, where in reader.walk(root) if r.get("showing") and match(r)]
        if not found:
            return False
        element, r, where = found[-1] if last else found[0]
        try:
            outcome[:] = [pressed(reader, element, r, where, what)]
        except Exception:  # gone between the reading and the press: the list changed, read it again
            return False
        return True

    return rr.check(wait_until(attempt, rr.STEP_BOUND), "%s shows and takes a press" % what) and outcome[0]


def plan_picker(app_root, frame, bus, reader, audit, shown):
    """GMRS's Channels row, the band opened by its chevron, opens the band's plan picker through the bus;
    where it does not, the mouse does, so that the picker is walked all the same."""
    chevron, r, where = reader.find(frame, lambda r: r["name"] == "Open GMRS without tuning it")
    if not (rr.check(chevron is not None, "GMRS shows with its chevron in the sidebar")
            and pressed(reader, chevron, r, where, "GMRS's chevron")):
        return
    channels, r, where = reader.find(frame, lambda r: r["name"] == "Channels")
    if not rr.check(channels is not None, "GMRS opened shows its Channels row"):
        return
    before = shown.mark(reader, app_root)
    picker = None
    if pressed(reader, channels, r, where, "the Channels row"):
        picker = opened(reader, app_root, before, "the band-plan picker, the Channels row pressed", shown)
    if picker is None:
        before = shown.mark(reader, app_root)
        click_middle(bus, channels)
        picker = opened(reader, app_root, before, "the band-plan picker, the Channels row clicked", shown)
    if picker is not None:
        audit.walk("band-plan picker", picker)
        dump(reader, picker, "picker")


def band_pressed(daemon, frame, reader, radio):
    """A sidebar band pressed through the bus tunes the channel into it, as a click does."""
    band, r, where = reader.find(frame, lambda r: r["role"] == "push button" and r["name"].startswith("70 cm amateur"))
    if not rr.check(band is not None, "the sidebar shows the 70 cm band"):
        return
    before = tuned(daemon, radio)
    if not pressed(reader, band, r, where, "the 70 cm band"):
        return
    # A click selects the band's part at the tuned frequency and tunes the channel inside it, off where
    # the demo left it.
    rr.check(wait_until(lambda: tuned(daemon, radio) != before and 420_000_000 <= (tuned(daemon, radio) or 0) <= 450_000_000,
                        rr.STEP_BOUND), "corv state shows the channel tuned into the 70 cm band from %s Hz: %s Hz"
             % (before, tuned(daemon, radio)))


def place_segments(frame, reader, current):
    """The toolbar's places read as radio buttons, the current one checked: Orca speaks a selected
    state for a radio button and none for a push button."""
    for name in ("Radio", "Library"):
        segment, r, where = reader.find(frame, lambda r: r["name"] == name and r["role"] in (
            "radio button", "check box", "toggle button", "push button"))
        if rr.check(segment is not None, "the toolbar shows the place %r" % name):
            rr.check(r["role"] == "radio button", "the place %r reads as a radio button: %s at %s" % (
                name, describe(r), where))
            rr.check(wait_until(lambda: reader.read(segment)["checked"] == (name == current), rr.STEP_BOUND),
                     "the place %r reads %s: %s" % (name, "checked" if name == current else "not checked",
                                                    describe(reader.read(segment))))


def library_place(daemon, frame, reader, audit):
    """The library walked once its first part row shows; then, through the bus, its record switch
    toggled, the part row pressed and a transcript line pressed, corv reading each effect."""
    row, row_reading, row_where = reader.find(frame, lambda r: r["name"].startswith("09:14:05"), rr.START_BOUND)
    rr.check(row is not None, "the library shows the first part row by its time")
    audit.walk("library place", frame)
    dump(reader, frame, "library")
    switch, r, where = reader.find(frame, lambda r: r["name"] == "Record transmissions" and r["role"] in (
        "check box", "toggle button", "push button"))
    if rr.check(switch is not None, "the library shows its record switch"):
        # Orca speaks a checked state only for a check box's, a radio button's or a toggle button's
        # role, and Qt 6.4's bridge has no toggle button: a switch is a check box.
        rr.check(r["role"] == "check box", "the record switch reads as a check box: %s at %s" % (describe(r), where))
        if rr.check(reader.act(switch, ("Toggle", "Press")) is not None, "the record switch lists Toggle"):
            # A click starts the daemon's record job on the page's channel, 446.1625 MHz.
            rr.check(wait_until(lambda: recording(daemon, 446_162_500), rr.STEP_BOUND),
                     "corv jobs shows the app's record job on 446.1625 MHz running: %s" % recording(daemon, None))
            rr.check(wait_until(lambda: reader.read(switch)["checked"], rr.STEP_BOUND),
                     "the record switch reads checked once recording: %s" % describe(reader.read(switch)))
    uri = part_uri(1)
    # The record job just started lists a recording of its own: the page's rows change under the
    # elements read so far, so each press looks for its element afresh.
    if row is not None and press_found(reader, frame, lambda r: r["name"].startswith("09:14:05"), "the part row"):
        rr.check(wait_until(lambda: [u for _, u in playing(daemon)] == [uri], rr.STEP_BOUND),
                 "corv state shows %s playing: %s" % (uri, playing(daemon)))
    before = playing(daemon)
    # Every over says the same words; the last line found lies under the last part. A line is one of
    # the page's list items, its words also readable inside it as texts of their own.
    if press_found(reader, frame, lambda r: r.get("role") == "list item" and WORDS in r.get("name", ""),
                   "the transcript line, a list item named by its words", last=True):
        rr.check(wait_until(lambda: playing(daemon) and playing(daemon) != before and all(
            u.startswith(part_uri(1)[:-1]) for _, u in playing(daemon)),
            rr.STEP_BOUND), "corv state shows the line's over playing: %s, before %s" % (playing(daemon), before))


def settings(app_root, reader, audit, window):
    """Settings, shown by its shortcut, walked tab by tab, each tab chosen through the bus."""
    rr.press(window, "ctrl+comma")
    frame, _, _ = reader.find(app_root, lambda r: r["name"] == "Settings" and r["role"] in ("frame", "dialog", "window",
                                                                                           "filler"))
    if not rr.check(frame is not None, "ctrl+comma shows Settings on the bus"):
        return
    rr.check(reader.read(frame)["role"] in ("frame", "dialog", "window"),
             "Settings reads as a window: %s" % describe(reader.read(frame)))
    tabs = [(e, r) for e, r, _ in reader.walk(frame) if r["role"] == "page tab"]
    print("settings tabs %s" % [(r["name"], r["actions"]) for _, r in tabs], flush=True)
    audit.walk("Settings", frame)
    for tab, r in tabs:
        reader.act(tab, ("Switch", "Press", "Activate"))
        audit.walk("Settings, %s" % r["name"], frame)


def run(work):
    bus = ds.Bus(work)
    reader = Reader(bus.connect())
    audit = Audit(reader, identifiers())

    def body(daemon, radio):
        app = ds.start_app(work, daemon, "atspi", extra_env={"QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
                                                              "QT_ACCESSIBILITY": "1"})
        try:
            drive(daemon, app, bus, reader, audit, radio)
        finally:
            app.end()
            if rr.failures:
                print("---- app.log ----\n" + app.log(), file=sys.stderr)

    try:
        ds.with_daemon(work, body)
    finally:
        bus.end()


def drive(daemon, app, bus, reader, audit, radio):
    root = []
    rr.check(wait_until(lambda: root.append(bus.application(app.process.pid)) or root[-1] is not None,
                        rr.START_BOUND), "the app is on the accessibility bus within %d s" % rr.START_BOUND)
    if root[-1] is None:
        return
    app_root = root[-1]
    frame, _, _ = reader.find(app_root, lambda r: r["role"] == "frame" and r["name"] == "Corvane", rr.START_BOUND)
    if not rr.check(frame is not None, "the bus shows the frame \"Corvane\""):
        return
    rr.check(app.logged("session: adopted capture ", rr.START_BOUND), "app.log: adopted capture")
    rr.check(app.logged("shown: words cleared", rr.START_BOUND), "the connecting words are cleared")
    dump(reader, app_root, "radio")
    audit.walk("radio place", frame)
    place_segments(frame, reader, "Radio")
    shown = Shown(bus)
    device_menu(daemon, app_root, frame, bus, reader, audit, shown, radio)
    shown.close_popups(reader)
    plan_picker(app_root, frame, bus, reader, audit, shown)
    shown.close_popups(reader)
    band_pressed(daemon, frame, reader, radio)
    window = rr.visible_window("Corvane")
    # The assistant toggle, drawn now that a provider is set up, shows the column as a click does.
    toggle, r, where = reader.find(frame, lambda r: r["name"] == "Assistant")
    if rr.check(toggle is not None, "the toolbar shows the assistant toggle") and pressed(
            reader, toggle, r, where, "the assistant toggle"):
        rr.check(app.logged("session: assistant shown"), "the assistant toggle pressed shows the assistant")
    else:
        rr.press(window, "ctrl+shift+a")  # to walk the column all the same
        rr.check(app.logged("session: assistant shown"), "ctrl+shift+a shows the assistant")
    audit.walk("assistant column", frame)
    rr.press(window, "ctrl+2")
    rr.check(app.logged("session: place: library"), "ctrl+2 shows the library")
    place_segments(frame, reader, "Library")
    library_place(daemon, frame, reader, audit)
    settings(app_root, reader, audit, window)
    shown.end()


if __name__ == "__main__":
    sys.exit(ds.main(__file__, run, "accessibility bus", "atspi"))
