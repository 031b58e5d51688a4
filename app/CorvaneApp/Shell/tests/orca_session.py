"""Orca, the screen reader, on the run's private buses, silent, with what it would speak read from its
debug log.

Orca 43 opens its --debug-file block-buffered and never flushes it, and /usr/bin/orca refuses to start
while any other process of the user is called orca (it looks with pgrep; --replace would kill that
one). So it is started here by a launcher of a few lines that does what /usr/bin/orca does, with the
log line-buffered. A settings file naming a speech server that does not exist, and no fallback, keeps
it silent; it still logs each utterance as SPEECH OUTPUT. It does not end on SIGTERM under its main
loop, so it is killed.
"""

import json
import os
import re
import subprocess

import real_run_check as rr
from hostsupport import wait_until

LAUNCHER = """
import sys
log_path, prefs = sys.argv[1], sys.argv[2]
sys.argv = ["orca"]
from orca import debug, settings
debug.debugLevel = debug.LEVEL_INFO
debug.eventDebugLevel = debug.LEVEL_INFO
debug.debugFile = open(log_path, "w", buffering=1, encoding="utf-8")
settings.speechFactoryModules = []
from orca import orca
manager = orca.getSettingsManager()
manager.activate(prefs, {})
sys.path.insert(0, manager.getPrefsDir())
sys.exit(orca.main())
"""
DEFAULT = ["Default", "default"]
# No key echo: a typed character is spoken from the app's text change alone (echo by character).
SETTINGS = {"general": {"speechServerFactory": "corvane-no-speech-server", "speechServerInfo": None,
                        "enableKeyEcho": False, "enableEchoByCharacter": True, "enableBraille": False,
                        "enableSound": False,
                        "activeProfile": DEFAULT, "startingProfile": DEFAULT},
            "profiles": {"default": {"profile": DEFAULT, "pronunciations": {}, "keybindings": {}}},
            "pronunciations": {}, "keybindings": {}}
READY = "ORCA: Starting ATSPI registry"
# "16:00:19.098398 - SPEECH OUTPUT: 'words'{'established': False}", a voice named before the voice's
# settings when it is not the default one; a single character spoken has a blank before them.
UTTERANCE = re.compile(r"^[0-9:.]+ - SPEECH OUTPUT: '(.*?)'(?: voice=\w+)? ?(?:\{.*\})?$")
BAD = re.compile(r"^[0-9:.]+ - SPEECH: bad content sent to speak\(\): '(.*)'$")
# Each event Orca handles: its type and first detail, then the end of its handling, after which all
# it said for the event is logged.
EVENT = re.compile(r"^(?:[0-9:.]+ - )?OBJECT EVENT: ([a-z:-]+) \((-?[0-9]+), -?[0-9]+, (.*)\)$")
# Orca takes in events as they come and handles them in turn, later when it has many to handle.
QUEUED = re.compile(r"^[0-9:.]+ - EVENT MANAGER: Queueing object:state-changed:focused (\[.*?\]) \(1,")
HANDLED = re.compile(r"^\^\^\^\^\^ PROCESS OBJECT EVENT ([a-z:-]+) \^\^\^\^\^")
# An event Orca drops unspoken: a later focus of the same kind came before it got to this one.
SKIPPED = "SCRIPT: Skipping object event"
# A key press Orca handled: the app hands each key to the bus before it acts on it.
KEY = re.compile(r"^\^\^\^\^\^ PROCESS ATSPI_KEY_PRESSED_EVENT: '(.*)' \([0-9]+\) \^\^\^\^\^")
# In a password field Orca logs no key's name.
OBSCURED_KEY = "^^^^^ PROCESS ATSPI_KEY_PRESSED_EVENT: (obscured) ^^^^^"


class Orca:
    """One Orca; heard() waits for what it speaks."""

    def __init__(self, work):
        prefs = os.path.join(os.environ["XDG_DATA_HOME"], "orca")
        os.makedirs(prefs, exist_ok=True)
        with open(os.path.join(prefs, "user-settings.conf"), "w", encoding="utf-8") as out:
            json.dump(SETTINGS, out)
        self.log_path = os.path.join(work, "orca-debug.log")
        self.out = open(os.path.join(work, "orca.out"), "wb")
        self.process = subprocess.Popen(["/usr/bin/python3", "-c", LAUNCHER, self.log_path, prefs], stdout=self.out,
                                        stderr=subprocess.STDOUT)
        self.offset = 0
        self.partial = ""
        self.lines = 0
        self.utterances = []  # (line, words)
        self.bad = []  # (line, what Orca could not speak)
        self.handled = []  # (line, event type, detail1, source, first line) of each event handled
        self.queued = []  # (line, source) of each focus Orca took in
        self.skipped = set()  # the first line of each event Orca dropped unspoken
        self.event = None
        self.last_focus = 0
        self.source = ""  # the focused element as Orca names it: "[push button | Radio]"
        self.ready = wait_until(lambda: self.read() and self.started or self.ended(), rr.START_BOUND) and not self.ended()

    started = False

    def ended(self):
        return self.process.poll() is not None

    def read(self):
        """Takes in what the log holds past what was read; True."""
        try:
            with open(self.log_path, encoding="utf-8", errors="replace") as f:
                f.seek(self.offset)
                chunk = f.read()
                self.offset = f.tell()
        except OSError:
            return True
        complete, _, self.partial = (self.partial + chunk).rpartition("\n")
        for line in complete.split("\n") if complete else []:
            self.lines += 1
            self.started = self.started or READY in line
            for pattern, into in ((UTTERANCE, self.utterances), (BAD, self.bad)):
                found = pattern.match(line)
                if found:
                    into.append((self.lines, found.group(1)))
            event = EVENT.match(line)
            if event:
                self.event = (event.group(1), int(event.group(2)), event.group(3), self.lines)
            if self.event and SKIPPED in line:
                self.skipped.add(self.event[3])
            queued = QUEUED.match(line)
            if queued:
                self.queued.append((self.lines, queued.group(1)))
            key = KEY.match(line)
            if key:
                self.handled.append((self.lines, "key", key.group(1), None, self.lines))
            elif line.startswith(OBSCURED_KEY):
                self.handled.append((self.lines, "key", None, None, self.lines))
            handled = HANDLED.match(line)
            if handled and self.event and self.event[0] == handled.group(1):
                self.handled.append((self.lines, *self.event))
                self.event = None
        return True

    def mark(self):
        """Where the next step's speech starts."""
        self.read()
        return self.lines

    def since(self, mark):
        self.read()
        return [words for line, words in self.utterances if line > mark]

    def bad_since(self, mark):
        self.read()
        return [what for line, what in self.bad if line > mark]

    def heard(self, mark, match, bound=rr.STEP_BOUND):
        """Whether Orca speaks, from mark on, words that match accepts (a pattern searched in the
        words spoken since mark, joined by " | ", or a function of that list), waited for."""
        test = match if callable(match) else (lambda said: re.search(match, " | ".join(said)) is not None)
        return wait_until(lambda: test(self.since(mark)) or self.ended(), bound) and test(self.since(mark))

    def key_handled(self, mark, key):
        """The line where Orca handled the press of key (its X name: Tab, space; modifiers left out)
        after mark, or None."""
        self.read()
        return next((line for line, kind, what, _, _ in self.handled if line > mark and kind == "key" and what == key),
                    None)

    def keys_handled(self, mark):
        """How many key presses Orca handled after mark, obscured ones too."""
        self.read()
        return sum(1 for line, kind, _, _, _ in self.handled if line > mark and kind == "key")

    def text_changes(self, mark):
        """What each text insertion or removal that Orca handled after mark carried."""
        self.read()
        return [data for line, kind, _, data, _ in self.handled
                if line > mark and kind.startswith("object:text-changed:")]

    def focus_told(self, mark, key, bound=rr.STEP_BOUND):
        """What Orca said for the focus that a press of key after mark moved: the words it spoke while
        it handled the first focus it took in after mark and did not drop for a later one, once it has
        handled the key too. None if no focus came within bound. A shortcut's key (key None) never
        reaches Orca. The key is no bound: on a loaded machine the registry hands Orca the key after
        the app has acted on it, so the focus it moved is queued before the key is handled."""
        def handling():
            # A shortcut's wait reads no key, so the log is read here, else it is never read again.
            self.read()
            if key is not None and self.key_handled(mark, key) is None:
                return None
            came = next(((line, source) for line, source in self.queued if line > mark), None)
            if came is None:
                return None
            # The focus Orca spoke for: a burst of focuses (a list, then its item) is heard on the
            # last, the earlier ones dropped.
            return next(((first, line) for line, kind, detail, source, first in self.handled
                         if line > came[0] and kind == "object:state-changed:focused" and detail == 1
                         and first not in self.skipped), None)

        if not wait_until(lambda: handling() is not None or self.ended(), bound) or handling() is None:
            return None
        first, end = handling()
        self.last_focus = first
        self.source = next((source for line, kind, _, source, start in self.handled if start == first), "")
        return [words for line, words in self.utterances if first < line <= end]

    def focus_dropped(self, mark, source):
        """Whether Orca took in a focus on source (as Orca names it: "[password text | Key]") after mark
        and dropped it unspoken for a later one: a focus that moves on before Orca reaches it is never
        spoken, by Orca's own design."""
        self.read()
        return any(line > mark and kind == "object:state-changed:focused" and detail == 1 and src == source
                   and first in self.skipped for line, kind, detail, src, first in self.handled)

    def between(self, mark, end):
        """The words spoken after mark and before the line end."""
        return [words for line, words in self.utterances if mark < line < end]

    def end(self):
        if not self.ended():
            self.process.kill()
        self.process.wait()
        self.out.close()


class WindowManager:
    """metacity on the run's screen, as a desktop has a window manager: a dialog that closes hands the
    keyboard back to the window it came from, and a window shown is given the keyboard."""

    def __init__(self, work):
        self.out = open(os.path.join(work, "metacity.out"), "wb")
        self.process = None
        # A loaded machine may still be bringing the virtual screen up: it is waited for first.
        self.ready = wait_until(lambda: self.root() is not None, rr.START_BOUND) and self.start()

    def start(self):
        self.process = subprocess.Popen(["metacity", "--sm-disable", "--replace", "--compositor=none"],
                                        stdout=self.out, stderr=subprocess.STDOUT)
        return wait_until(lambda: self.managing() or self.process.poll() is not None,
                          rr.START_BOUND) and self.process.poll() is None

    @staticmethod
    def root():
        """What the screen's root window says of its window manager, or None while the screen is not up."""
        out = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], capture_output=True, text=True,
                             timeout=rr.STEP_BOUND)
        return out.stdout if out.returncode == 0 else None

    def managing(self):
        return "window id" in (self.root() or "")

    def end(self):
        if self.process is not None and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=rr.QUIT_BOUND)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.out.close()


# A person's pace at the keyboard: Orca echoes each character before the next comes.
TYPING_DELAY_MS = 200


def type_words(words):
    """Types words at a person's pace."""
    rr.xdotool("type", "--delay", str(TYPING_DELAY_MS), words,
               timeout=rr.STEP_BOUND + len(words) * TYPING_DELAY_MS / 1000)
