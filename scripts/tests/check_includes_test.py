#!/usr/bin/env python3
"""scripts/check-includes on small checkouts: the rooms of tools/internal/cli/shell/ include one way."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "check-includes")
SHELL = "tools/internal/cli/shell"

# The files of a checkout that passes: one per room and one of shell/'s own, each using what it may.
CLEAN = {
    f"{SHELL}/parser/App.hpp": [],
    f"{SHELL}/plots/Charts.cpp": ["parser/App.hpp"],
    f"{SHELL}/tuning/VerbSession.cpp": ["parser/App.hpp", "plots/Charts.hpp"],
    f"{SHELL}/records/RecordTable.cpp": ["parser/App.hpp", "plots/Charts.hpp"],
    f"{SHELL}/Root.cpp": ["parser/App.hpp", "tuning/VerbSession.hpp", "records/RecordTable.hpp"],
    f"{SHELL}/tests/root_test.cpp": ["Root.hpp", "tuning/VerbSession.hpp"],
    f"{SHELL}/tuning/tests/wording_test.cpp": ["tuning/Wording.hpp", "parser/Output.hpp"],
    "tools/internal/cli/tune/Tune.cpp": ["Root.hpp", "tuning/TuneFlags.hpp", "records/Ages.hpp"],
}


def write_tree(root, files):
    for path, used in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as f:
            for inc in used:
                f.write(f'#include "internal/cli/shell/{inc}"\n')


def run(files, script_edit=None):
    root = tempfile.mkdtemp(prefix="check-includes-")
    try:
        write_tree(root, files)
        script = os.path.join(root, "check-includes")
        with open(SCRIPT, encoding="utf-8") as f:
            text = f.read()
        if script_edit:
            text = script_edit(text)
        with open(script, "w", encoding="utf-8") as f:
            f.write(text)
        done = subprocess.run([sys.executable, script, root], capture_output=True, text=True, timeout=60)
        return done.returncode, done.stderr
    finally:
        shutil.rmtree(root)


class ShellRooms(unittest.TestCase):
    def test_clean_checkout_passes(self):
        code, err = run(CLEAN)
        self.assertEqual((code, err), (0, ""))

    def test_includes_against_the_rooms(self):
        # (file, its include below shell/, the words its finding must hold)
        cases = [
            (f"{SHELL}/parser/Output.cpp", "plots/Charts.hpp", "the parser/ room may use no other room"),
            (f"{SHELL}/plots/Charts.cpp", "tuning/Wording.hpp", "the plots/ room may use parser/"),
            (f"{SHELL}/tuning/GainStaging.cpp", "records/Ages.hpp", "the tuning/ room may use parser/, plots/"),
            (f"{SHELL}/records/Ages.cpp", "tuning/VerbSession.hpp", "the records/ room may use parser/, plots/"),
            (f"{SHELL}/records/RecordTable.cpp", "Topics.hpp", "may not use shell/'s own files"),
            (f"{SHELL}/plots/tests/charts_test.cpp", "Root.hpp", "may not use shell/'s own files"),
            (f"{SHELL}/Root.cpp", "gone/Root.hpp", "which is in no room of shell/"),
        ]
        for path, inc, words in cases:
            with self.subTest(path=path, include=inc):
                files = dict(CLEAN)
                files[path] = files.get(path, []) + [inc]
                code, err = run(files)
                self.assertEqual(code, 1, err)
                self.assertIn(f'{path}:', err)
                self.assertIn(f'includes "internal/cli/shell/{inc}"', err)
                self.assertIn(words, err)
                self.assertIn("check-includes: 1 finding(s)", err)

    def test_unknown_room_folder(self):
        files = dict(CLEAN)
        files[f"{SHELL}/extras/Thing.cpp"] = ["parser/App.hpp"]
        code, err = run(files)
        self.assertEqual(code, 1, err)
        self.assertIn(f"{SHELL}/extras: a room scripts/check-includes does not know", err)

    def test_table_with_a_cycle(self):
        def plots_over_tuning(text):
            edited = re.sub(r'"plots": \["parser"\]', '"plots": ["parser", "tuning"]', text, count=1)
            self.assertNotEqual(edited, text)
            return edited

        code, err = run(CLEAN, plots_over_tuning)
        self.assertEqual(code, 1, err)
        self.assertIn("SHELL_ROOM_USES holds a cycle: plots/ -> tuning/ -> plots/", err)


if __name__ == "__main__":
    unittest.main()
