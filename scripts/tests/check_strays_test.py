#!/usr/bin/env python3
"""scripts/check-strays on small git checkouts: merge and patch leftovers fail, committed or not, and
so does a test that sets the program's locale (setlocale or a global C++ locale) other than through
the helper that puts it back; what comments and strings say does not count."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "check-strays")


def git(root, *args):
    subprocess.run(["git", "-C", root, *args], check=True, capture_output=True,
                   env={**os.environ, "GIT_AUTHOR_NAME": "t", "GIT_AUTHOR_EMAIL": "t@t",
                        "GIT_COMMITTER_NAME": "t", "GIT_COMMITTER_EMAIL": "t@t"})


def write(root, path, text="x\n"):
    full = os.path.join(root, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "w", encoding="utf-8") as f:
        f.write(text)


class Strays(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="check-strays-")
        git(self.root, "init", "-q")
        write(self.root, ".gitignore", "build/\n")
        write(self.root, "app/Session/Mirror.cpp")
        git(self.root, "add", ".")
        git(self.root, "commit", "-q", "-m", "start")

    def tearDown(self):
        shutil.rmtree(self.root)

    def check(self):
        done = subprocess.run([sys.executable, SCRIPT, self.root], capture_output=True, text=True, timeout=60)
        return done.returncode, done.stderr

    def test_a_clean_checkout_and_ignored_trees_pass(self):
        write(self.root, "build/gen/Mirror.cpp.orig")
        self.assertEqual(self.check(), (0, ""))

    def test_leftovers_fail_and_are_named(self):
        # (what the checkout gets, the leftover named)
        cases = [
            ("committed", "app/Session/Mirror.cpp.orig"),
            ("staged", "app/Session/tests/mirror_test.cpp.rej"),
            ("untracked", "Mirror.cpp.rej"),
            # Names git quotes in its plain listing: a letter outside ASCII, a quote, a tab.
            ("committed", "app/sub/caf\u00e9.cpp.orig"),
            ("untracked", 'app/sub/say "hi".cpp.rej'),
            ("staged", "app/sub/a\tb.cpp.orig"),
        ]
        for how, path in cases:
            with self.subTest(how=how, path=path):
                write(self.root, path)
                if how != "untracked":
                    git(self.root, "add", path)
                if how == "committed":
                    git(self.root, "commit", "-q", "-m", "leftover")
                code, err = self.check()
                self.assertEqual(code, 1)
                self.assertIn(f"{path}: a merge or patch leftover", err)
                git(self.root, "rm", "-q", "-f", "--cached", "--ignore-unmatch", path)
                os.remove(os.path.join(self.root, path))
                if how == "committed":
                    git(self.root, "commit", "-q", "-m", "gone")
                self.assertEqual(self.check(), (0, ""))

    def test_a_test_that_sets_the_locale_itself_fails_and_is_named(self):
        # (the file, its text, the line named, or None where the check lets it be)
        cases = [
            ("tools/cli/ai/tests/usage_test.cpp",
             'const bool kSet = [] {\n    std::setlocale(LC_ALL, "");\n    return true;\n}();\n', 2),
            ("app/Shell/testing/QtMain.cpp", 'int main() {\n    setlocale (LC_NUMERIC, "C");\n}\n', 2),
            ("engine/DSP/tests/support/Locale.hpp", 'inline void c() { ::setlocale(LC_ALL, "C"); }\n', 1),
            ("proto/tests/support/ScopedLocale.hpp", "std::setlocale(category, name);\n", None),
            ("app/Shell/AppEntry.cpp", 'std::setlocale(LC_NUMERIC, "C");\n', None),
            ("app/Shell/tests/notes.md", 'call setlocale(LC_ALL, "") in a test\n', None),
            ("app/Shell/tests/words_test.cpp", 'const ScopedLocale locale(LC_ALL, "");\n', None),
            # A global C++ locale sets the C one too.
            ("app/Shell/tests/format_test.cpp", 'void f() {\n    std::locale::global(std::locale(""));\n}\n', 2),
            ("engine/DSP/tests/Wide_test.cpp", "using std::locale;\nconst auto l = locale :: global (loc);\n", 2),
            # Only code counts; a comment spanning lines still leaves the call its own line.
            ("app/Shell/tests/said_test.cpp",
             '// never setlocale(LC_ALL, "") here\nconst char* s = "setlocale(LC_ALL, x)";\n'
             'auto r = R"(std::locale::global(l))";\nchar c = \'(\';\n', None),
            ("app/Shell/tests/later_test.cpp", '/* a note\n   on setlocale( */\nint x = 1\'000;\nsetlocale(LC_ALL, "");\n', 4),
            ("app/Shell/tests/Macro.hpp", '#define ALL_C() setlocale(LC_ALL, "C")\n', 1),
        ]
        for path, text, line in cases:
            with self.subTest(path=path):
                write(self.root, path, text)
                code, err = self.check()
                if line is None:
                    self.assertEqual((code, err), (0, ""))
                else:
                    self.assertEqual(code, 1)
                    self.assertIn(f"{path}:{line}: a test sets the program's locale", err)
                os.remove(os.path.join(self.root, path))

if __name__ == "__main__":
    unittest.main()
