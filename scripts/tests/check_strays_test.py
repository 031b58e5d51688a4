#!/usr/bin/env python3
"""scripts/check-strays on small git checkouts: merge and patch leftovers fail, committed or not, and
so does a test that sets the program's locale (setlocale or a global C++ locale) other than through
the helper that puts it back, or through a locale macro of a header outside the test folders that
it includes; what comments and strings say, and what the preprocessor drops, does not count."""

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
    def test_what_the_preprocessor_drops_and_a_test_includes(self):
        # (what, the files, the places named and the helper's macro named there): a helper outside the
        # test folders is read for its macros where a test includes it; what the preprocessor drops is
        # not code.
        sets_c = '#pragma once\n#define ALL_C() setlocale(LC_ALL, "C")\n'
        cases = [
            ("a helper's macro used in a test",
             {"app/Shell/LocaleMacros.hpp": sets_c,
              "app/Shell/tests/words_test.cpp": '#include "Shell/LocaleMacros.hpp"\nvoid f() {\n    ALL_C();\n}\n'},
             ["app/Shell/tests/words_test.cpp:3 through ALL_C, a macro of app/Shell/LocaleMacros.hpp"]),
            ("through a test's own header and a helper's macro built on another's",
             {"common/Locale.hpp": '#define C_LOCALE(c) std::setlocale(c, "C")\n',
              "common/AllC.hpp": '#include "Locale.hpp"\n#define EVERY_C C_LOCALE(LC_ALL)\n',
              "engine/DSP/tests/support/Fixture.hpp": '#pragma once\n#include "common/AllC.hpp"\n',
              "engine/DSP/tests/fir_test.cpp": '#include "support/Fixture.hpp"\n\nint x = (EVERY_C, 0);\n'},
             ["engine/DSP/tests/fir_test.cpp:3 through EVERY_C, a macro of common/AllC.hpp"]),
            ("a test's own macro on a helper's",
             {"app/Shell/LocaleMacros.hpp": sets_c,
              "app/Shell/tests/Macro.hpp": '#include "../LocaleMacros.hpp"\n#define SET_UP() ALL_C()\n',
              "app/Shell/tests/setup_test.cpp": '#include "Macro.hpp"\nvoid f() { SET_UP(); }\n'},
             ["app/Shell/tests/Macro.hpp:2 through ALL_C, a macro of app/Shell/LocaleMacros.hpp"]),
            ("a helper's macro a test names but does not expand, or does not include",
             {"app/Shell/LocaleMacros.hpp": sets_c,
              "app/Shell/tests/named_test.cpp":
                  '#include "Shell/LocaleMacros.hpp"\n#ifdef ALL_C\n#undef ALL_C\n#endif\n'
                  '// ALL_C() is not for tests\nconst char* s = "ALL_C()";\nint ALL_C = 0;\n',
              "app/Shell/tests/apart_test.cpp": 'void ALL_C() {}\nvoid f() { ALL_C(); }\n'},
             []),
            ("a helper whose setting macro the preprocessor drops, or whose include it drops",
             {"app/Shell/LocaleMacros.hpp":
                  '#if 0\n#define ALL_C() setlocale(LC_ALL, "C")\n#else\n#define ALL_C() (void)0\n#endif\n',
              "app/Shell/Other.hpp": '#define OTHER_C() setlocale(LC_ALL, "C")\n',
              "app/Shell/tests/kept_test.cpp":
                  '#include "Shell/LocaleMacros.hpp"\n#if 0\n#include "Shell/Other.hpp"\n#endif\n'
                  'void f() { ALL_C(); OTHER_C(); }\n'},
             []),
            ("a helper's macro under a condition the build decides",
             {"app/Shell/LocaleMacros.hpp":
                  '#ifdef CORVANE_C\n#define ALL_C() setlocale(LC_ALL, "C")\n#else\n#define ALL_C() (void)0\n#endif\n',
              "app/Shell/tests/either_test.cpp": '#include "Shell/LocaleMacros.hpp"\nvoid f() { ALL_C(); }\n'},
             ["app/Shell/tests/either_test.cpp:2 through ALL_C, a macro of app/Shell/LocaleMacros.hpp"]),
            ("#if 0, its nested groups and a false #elif drop; the #else and what follows #endif stay",
             {"app/Shell/tests/groups_test.cpp":
                  '#if 0\n#  if 1\nsetlocale(LC_ALL, "");\n#  endif\n#elif false // off\n'
                  'std::locale::global(l);\n#else\nsetlocale(LC_ALL, "C");\n#endif\nsetlocale(LC_ALL, "");\n'},
             ["app/Shell/tests/groups_test.cpp:8", "app/Shell/tests/groups_test.cpp:10"]),
            ("#if 1 keeps its group and drops the rest",
             {"app/Shell/tests/one_test.cpp":
                  '#if (1) /* on */\nsetlocale(LC_ALL, "");\n#elif CORVANE_X\nsetlocale(LC_ALL, "");\n'
                  '#else\nsetlocale(LC_ALL, "");\n#endif\n'},
             ["app/Shell/tests/one_test.cpp:2"]),
            ("conditions only the build decides keep every group",
             {"app/Shell/tests/build_test.cpp":
                  '#ifdef CORVANE_X\nsetlocale(LC_ALL, "");\n#else\nsetlocale(LC_ALL, "C");\n#endif\n'
                  '#if CORVANE_Y || 0\nstd::locale::global(l);\n#endif\n'},
             ["app/Shell/tests/build_test.cpp:2", "app/Shell/tests/build_test.cpp:4",
              "app/Shell/tests/build_test.cpp:7"]),
            ("a helper's function called in a test, or called by another helper's function",
             {"common/CLocale.hpp": '#pragma once\n#include <clocale>\n'
                                    'inline void useC() { std::setlocale(LC_ALL, "C"); }\n'
                                    'inline int plain(int c) { return c; }\n',
              "common/Numbers.hpp": '#include "CLocale.hpp"\nstruct Numbers {\n'
                                    '    static void reset(int category) noexcept { useC(); }\n};\n',
              "app/Shell/tests/c_test.cpp": '#include "common/Numbers.hpp"\nvoid f() {\n    useC();\n'
                                            '    plain(1);\n    // useC() is not for tests\n'
                                            '    Numbers::reset(LC_ALL);\n}\n'},
             ["app/Shell/tests/c_test.cpp:3 through useC, a function of common/CLocale.hpp",
              "app/Shell/tests/c_test.cpp:6 through reset, a function of common/Numbers.hpp"]),
            ("a helper's function a test does not include",
             {"common/CLocale.hpp": 'inline void useC() { std::setlocale(LC_ALL, "C"); }\n',
              "app/Shell/tests/apart_test.cpp": 'void f() { useC(); }\n'},
             []),
            ("#if 0 whose comment closes on a later line drops its group",
             {"app/Shell/tests/off_test.cpp":
                  '#if 0 /* kept for\n   later */\nsetlocale(LC_ALL, "");\n#endif\nint x = 0;\n'},
             []),
            ("the words of #error and #warning lines, one of them continued",
             {"app/Shell/tests/said_test.cpp":
                  '#ifndef LC_ALL\n#error this test must not setlocale(LC_ALL, "") itself\n#endif\n'
                  '#warning nor call \\\n    std::locale::global(l)\nint x = 0;\n'},
             []),
        ]
        for what, files, named in cases:
            with self.subTest(what=what):
                for path, text in files.items():
                    write(self.root, path, text)
                try:
                    code, err = self.check()
                finally:
                    for path in files:
                        os.remove(os.path.join(self.root, path))
                found = sorted(line.split(";")[0].replace(": a test sets the program's locale", "")
                               for line in err.splitlines() if "a test sets the program's locale" in line)
                self.assertEqual((code, found), (1 if named else 0, sorted(named)), err)


if __name__ == "__main__":
    unittest.main()
