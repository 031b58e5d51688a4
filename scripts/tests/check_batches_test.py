#!/usr/bin/env python3
"""scripts/check-batches on small trees: helpers of one library's anonymous namespaces need names of
their own."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "check-batches")


def source(*helpers, named=False):
    head = "namespace corvane {\n" + ("namespace detail {\n" if named else "namespace {\n") + "\n"
    body = "".join(f"{h} {{\n    return 0;\n}}\n\n" for h in helpers)
    return head + body + "} // namespace\n} // namespace corvane\n"


class CheckBatches(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="check-batches-")
        self.addCleanup(shutil.rmtree, self.root)

    def tree(self, targets, stale=None):
        """targets: {target: {file name: text}}; each target one batch build.ninja names. A stale batch
        lies in the folder without being named."""
        lines = []
        for target, files in list(targets.items()) + list((stale or {}).items()):
            includes = []
            for name, text in files.items():
                path = os.path.join(self.root, "src", target, name)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "w") as f:
                    f.write(text)
                includes.append(f'#include "{path}"\n')
            batch = os.path.join("lib", "batches", f"{target}_0.cxx")
            os.makedirs(os.path.join(self.root, "lib", "batches"), exist_ok=True)
            with open(os.path.join(self.root, batch), "w") as f:
                f.write("".join(includes))
            if target in targets:
                lines.append(f"build lib/{target}.dir/batches/{target}_0.cxx.o: CXX_COMPILER {batch}\n")
        with open(os.path.join(self.root, "build.ninja"), "w") as f:
            f.write("".join(lines))
        return subprocess.run([sys.executable, SCRIPT, self.root], capture_output=True, text=True, timeout=60)

    def test_helpers_named_alike_in_one_library_fail(self):
        cases = [
            ("same parameters", "int trimmed(int x)", "int trimmed(int y)"),
            ("overloads", "std::string words(double hz)", "std::string words(std::uint64_t hz)"),
            ("a template beside a function", "template <class F> std::string shortest(F v)",
             "std::string shortest(double v)"),
        ]
        for label, first, second in cases:
            with self.subTest(label):
                done = self.tree({"corvane_client": {"a.cpp": source(first), "b.cpp": source(second)}})
                self.assertEqual(done.returncode, 1, done.stderr)
                name = first.split("(")[0].split()[-1]
                self.assertIn(f"corvane_client: {name}() is a helper of", done.stderr)
                self.assertIn("a.cpp and of", done.stderr)
                self.assertIn("b.cpp", done.stderr)

    def test_what_cannot_meet_in_a_batch_passes(self):
        cases = [
            ("other names", {"lib": {"a.cpp": source("int one()"), "b.cpp": source("int two()")}}),
            ("two libraries", {"one": {"a.cpp": source("int same()")}, "two": {"b.cpp": source("int same()")}}),
            ("a named namespace", {"lib": {"a.cpp": source("int same()", named=True),
                                           "b.cpp": source("int same()", named=True)}}),
            ("members of classes", {"lib": {
                "a.cpp": "namespace {\nstruct A {\n    int same() { return 0; }\n};\n} // namespace\n",
                "b.cpp": "namespace {\nstruct B {\n    int same() { return 1; }\n};\n} // namespace\n"}}),
        ]
        for label, targets in cases:
            with self.subTest(label):
                done = self.tree(targets)
                self.assertEqual((done.returncode, done.stderr), (0, ""))

    def test_a_batch_the_build_no_longer_names_is_not_read(self):
        done = self.tree({"lib": {"a.cpp": source("int same()")}},
                         stale={"old": {"a.cpp": source("int same()"), "b.cpp": source("int same(int)")}})
        self.assertEqual((done.returncode, done.stderr), (0, ""))


if __name__ == "__main__":
    unittest.main()
