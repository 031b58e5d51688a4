#!/usr/bin/env python3
"""scripts/check-batches on small trees: helpers of one library's anonymous namespaces need names of
their own."""

import itertools
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "check-batches")
# Numbers the first helper of each file, so that no two files share its name.
FIRST = itertools.count()


def source(*helpers, named=False, first_body="    return 0;\n", after=""):
    """A file whose namespace holds a helper of its own first, then each of helpers; every body has a
    block of its own inside, so its first closing brace is not the function's."""
    head = "namespace corvane {\n" + ("namespace detail {\n" if named else "namespace {\n") + "\n"
    block = "    if (true) {\n        return 1;\n    }\n"
    first = f"int first{next(FIRST)}(int x) {{\n{first_body}{block}    return x;\n}}\n\n"
    body = "".join(f"{h} {{\n{block}    return 0;\n}}\n\n" for h in helpers)
    return head + first + body + "} // namespace\n\n" + after + "} // namespace corvane\n"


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

    def test_braces_that_close_nothing_do_not_end_the_namespace(self):
        # Each first helper holds a brace that closes or opens nothing; the second helpers still count.
        bodies = [
            ("a string", '    const char* s = "}{";\n'),
            ("an escaped quote in a string", '    const char* s = "\\"}";\n'),
            ("a character", "    char c = '}';\n    char d = '\\'';\n"),
            ("a raw string", '    const char* s = R"(}")";\n'),
            ("a raw string with a delimiter", '    const char* s = R"x(}\n)"{\n)x";\n'),
            ("a prefixed raw string", '    auto s = u8R"(})";\n'),
            ("a line comment", "    // the loop ends at }\n"),
            ("a block comment", "    /* {\n    } } */\n"),
            ("a preprocessor line", "#define CLOSE }\n"),
            ("digit separators", "    x += 1'000 + '}';\n"),
        ]
        for label, first_body in bodies:
            with self.subTest(label):
                done = self.tree({"lib": {"a.cpp": source("int same(int x)", first_body=first_body),
                                          "b.cpp": source("int other()", "int same(double y)")}})
                self.assertEqual(done.returncode, 1, done.stderr)
                self.assertIn("lib: same() is a helper of", done.stderr)

    def test_every_helper_of_a_namespace_counts(self):
        cases = [
            ("the second helpers", source("int one()", "int same(int x)"), source("int two()", "int same(int y)")),
            ("a declaration before its definition",
             "namespace {\nint same(int);\nint one() {\n    return same(1);\n}\n}\n", source("int same(int y)")),
            ("a template and an attribute",
             source("template <class T> std::vector<std::pair<T, int>> one(T v)", "[[nodiscard]] bool same(int x)"),
             source("static std::function<int(int)> same(double v)")),
            ("a namespace inside the anonymous one",
             "namespace {\nnamespace detail {\nint same() {\n    return 0;\n}\n} // namespace detail\n}\n",
             source("auto same(int x) -> int")),
            ("an indented anonymous namespace",
             "namespace corvane::app {\n    namespace {\n    int one() { return 0; }\n"
             "    int same() { return 1; }\n    }\n}\n", source("int same(int y)")),
            ("after a macro's call", "namespace {\nQ_LOGGING_CATEGORY(lc, \"corvane\")\nint same() {\n    return 0;\n}\n}\n",
             source("int same(int y)")),
            # The call ends no statement, so the namespace's head starts with it.
            ("a namespace after a macro's call",
             "Q_LOGGING_CATEGORY(lc, \"corvane\")\nnamespace {\nint one() {\n    return 0;\n}\nint same() {\n"
             "    return 1;\n}\n} // namespace\n", source("int same(int y)")),
            ("a namespace after two calls inside a named one",
             "namespace corvane::app {\nQ_LOGGING_CATEGORY(lc, \"a\")\nQ_DECLARE_LOGGING_CATEGORY(other)\n"
             "namespace {\nint same() {\n    return 0;\n}\n}\n}\n", source("int same(int y)")),
            # A lone all-caps word is a macro written without parentheses: it ends no statement either.
            ("a namespace after a macro without parentheses",
             "namespace corvane {\nQ_NAMESPACE\nnamespace {\nint same() {\n    return 0;\n}\n}\n}\n",
             source("int same(int y)")),
            ("a namespace after Qt's closing macro",
             "QT_BEGIN_NAMESPACE\nclass QLabel;\nQT_END_NAMESPACE\nnamespace {\nint one() {\n    return 0;\n}\n"
             "int same() {\n    return 1;\n}\n}\n", source("int same(int y)")),
        ]
        for label, a, b in cases:
            with self.subTest(label):
                done = self.tree({"lib": {"a.cpp": a, "b.cpp": b}})
                self.assertEqual(done.returncode, 1, done.stderr)
                self.assertIn("lib: same() is a helper of", done.stderr)

    def test_braces_that_do_not_pair_up_fail(self):
        done = self.tree({"lib": {"a.cpp": source("int one()", after="#if 1\nvoid f() {\n#else\nvoid f(int) {\n#endif\n}\n"),
                                  "b.cpp": source("int two()")}})
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertIn("a.cpp: its braces do not pair up", done.stderr)

    def test_a_namespace_opened_where_no_statement_ended_fails(self):
        cases = [
            ("a declaration with no ';'", "int count = twice(3)\nnamespace {\nint same() {\n    return 0;\n}\n}\n"),
            ("a word not all in capitals", "namespace corvane {\nQNamespace\nnamespace {\nint same() {\n    return 0;\n}\n}\n}\n"),
        ]
        for label, text in cases:
            with self.subTest(label):
                done = self.tree({"lib": {"a.cpp": text, "b.cpp": source("int same(int y)")}})
                self.assertEqual(done.returncode, 1, done.stderr)
                self.assertIn("a.cpp: a namespace follows what is neither a declaration's end nor a macro's call, "
                              "so its helpers cannot be checked", done.stderr)

    def test_what_cannot_meet_in_a_batch_passes(self):
        cases = [
            ("other names", {"lib": {"a.cpp": source("int one()"), "b.cpp": source("int two()")}}),
            ("two libraries", {"one": {"a.cpp": source("int same()")}, "two": {"b.cpp": source("int same()")}}),
            ("a named namespace", {"lib": {"a.cpp": source("int same()", named=True),
                                           "b.cpp": source("int same()", named=True)}}),
            ("members of classes", {"lib": {
                "a.cpp": "namespace {\nstruct A {\n    int same() { return 0; }\n};\n} // namespace\n",
                "b.cpp": "namespace {\nstruct B {\n    int same() { return 1; }\n};\n} // namespace\n"}}),
            ("a function after the namespace's end", {"lib": {
                "a.cpp": source("int one()", after="int same() {\n    if (true) {\n    }\n    return 0;\n}\n"),
                "b.cpp": source("int two()", "int same(int y)")}}),
            ("calls and variables", {"lib": {
                "a.cpp": source("int one()", after="") + "namespace {\nconst int same = twice(3);\n"
                         "const auto also = [](int x) { return same(x); };\nFoo::Foo(int x) : same(x) {}\n}\n",
                "b.cpp": source("int same(int y)", "int also()")}}),
            ("printers gtest finds by the type", {"lib": {
                "a.cpp": source("void PrintTo(const ACase& c, std::ostream* out)"),
                "b.cpp": source("void PrintTo(const BCase& c, std::ostream* out)")}}),
            ("a string that looks like a helper", {"lib": {
                "a.cpp": source("int one()", first_body='    const char* s = R"(\n}\nint same() {\n)";\n'),
                "b.cpp": source("int same(int y)")}}),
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
