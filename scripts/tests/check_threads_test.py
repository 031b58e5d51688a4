#!/usr/bin/env python3
"""scripts/check-threads on small git checkouts: a program's thread started other than through the seam
fails, named by file and line; starts through the seam, what tests and comments say, declarations and
threads that run nothing pass, and so does a start marked with its reason. The checkout itself passes."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "..", "check-threads")
CHECKOUT = os.path.normpath(os.path.join(HERE, "..", ".."))


def git(root, *args):
    subprocess.run(["git", "-C", root, *args], check=True, capture_output=True)


def write(root, path, text):
    full = os.path.join(root, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "w", encoding="utf-8") as f:
        f.write(text)


def check(root):
    done = subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True, timeout=120)
    return done.returncode, done.stderr


class Threads(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="check-threads-")
        git(self.root, "init", "-q")
        write(self.root, ".gitignore", "build/\n")

    def tearDown(self):
        shutil.rmtree(self.root)

    def test_bare_starts_fail_and_are_named(self):
        # (the file, its text, the line named)
        cases = [
            ("engine/Core/Pump.cpp", "void Pump::start() {\n    thread_ = std::jthread([this] { run(); });\n}\n", 2),
            ("engine/Core/Pump.cpp", "void f() {\n  std::thread t([] {});\n  t.join();\n}\n", 2),
            ("engine/Core/Pump.cpp", "void f() {\n  std::thread  worker {run, 3};\n}\n", 2),
            ("tools/cmd/corv/main.cpp", "int main() {\n  std::thread([&] { watch(); }).detach();\n}\n", 2),
            ("tools/pkg/x/Read.hpp", "inline auto f() {\n  return std::async(std::launch::async, g);\n}\n", 2),
            ("app/Client/Link/Pool.cpp", "void f() {\n  auto t = std::make_unique<std::thread>(g);\n}\n", 2),
            ("app/Client/Link/Pool.cpp", "void f() {\n  auto* t = new std::thread(g);\n}\n", 2),
            # A member that starts where it is declared.
            ("common/Ticker.hpp", "class Ticker {\n    std::jthread thread_{[](std::stop_token) {}};\n};\n", 2),
            # A container of threads declared in the header, filled in its source.
            ("engine/Server/Pool.hpp", "class Pool {\n    std::vector<std::thread> threads_;\n};\n", None),
            ("engine/Server/Pool.cpp", "Pool::Pool() {\n    for (int i = 0; i < 3; ++i)\n"
             "        threads_.emplace_back([this] { work(); });\n}\n", 3),
            ("engine/Server/Stop.cpp", "void stop() {\n  std::vector<std::jthread> ending;\n"
             "  ending.emplace_back(&Stop::drain, this);\n}\n", 3),
            # The app's control channel is a program's code.
            ("app/App/testing/control/Channel.cpp", "void f() {\n  reader_ = std::thread(g);\n}\n", 2),
            # A marker with no reason lets nothing be.
            ("engine/Core/Pump.cpp", "void f() {\n  // thread-seam-exempt:\n  std::thread t(g);\n}\n", 3),
        ]
        for path, text, line in cases:
            with self.subTest(path=path, line=line):
                write(self.root, path, text)
                if line is None:
                    continue
                code, err = check(self.root)
                self.assertEqual(code, 1, err)
                self.assertIn(f"{path}:{line}: ", err)
                self.assertIn("startThread or startJThread", err)
                os.remove(os.path.join(self.root, path))
                self.assertEqual(check(self.root), (0, ""))

    def test_what_starts_nothing_or_goes_through_the_seam_passes(self):
        files = {
            # The seam itself.
            "common/ThreadStart.hpp": "inline std::thread startThread(F f) { return std::thread(std::move(f)); }\n",
            "engine/Core/Pump.cpp": "\n".join([
                "std::jthread Pump::follow(int id) {",
                "    return startJThread(start_, [id](std::stop_token) { run(id); });",
                "}",
                "void Pump::start() {",
                "    // std::thread([] {}) was here before the seam",
                '    log("std::thread t(f) is not code");',
                "    thread_ = common::startThread(start_, [this] { run(); });",
                "    auto n = std::thread::hardware_concurrency();",
                "    std::jthread none;",
                "    std::thread empty{};",
                "    thread_ = std::thread();",
                "}",
                "",
            ]),
            # A function that returns a thread, declared in a class and at namespace scope.
            "engine/Core/Pump.hpp": "class Pump {\n    std::jthread follow(const CaptureID& id,\n"
                                    "                        std::function<void()> f);\n    std::jthread thread_;\n};\n"
                                    "std::jthread startFollower(Pump& p);\n",
            "tools/internal/mcp/Pool.hpp": "struct Pool {\n    std::vector<std::jthread> threads_;\n};\n",
            "tools/internal/mcp/Pool.cpp": "void Pool::grow(std::jthread t) {\n"
                                           "    threads_.emplace_back(startJThread(start_, [this](std::stop_token s) { work(s); }));\n"
                                           "    threads_.emplace_back(std::move(t));\n}\n",
            # A start with its reason beside it, on its line or the one above.
            "engine/Daemon/Main.cpp": "void f() {\n    // thread-seam-exempt: the process has not started its seams yet\n"
                                      "    std::thread t(g);\n    std::thread u(g); // thread-seam-exempt: as above\n}\n",
            # Tests, fixtures, benchmarks and folders outside the programs' own are not the programs'.
            "engine/Core/tests/pump_test.cpp": "TEST(P, Q) { std::thread t([] {}); t.join(); }\n",
            "app/App/testing/Fixture.hpp": "inline void f() { std::thread t([] {}); t.join(); }\n",
            "bench/pump_bench.cpp": "void f() { std::thread t([] {}); t.join(); }\n",
            "scripts/gen.cpp": "void f() { std::thread t([] {}); t.join(); }\n",
            # A build tree git ignores.
            "build/gen/engine/Gen.cpp": "void f() { std::thread t(g); }\n",
        }
        for path, text in files.items():
            write(self.root, path, text)
        self.assertEqual(check(self.root), (0, ""))

    def test_the_checkout_starts_every_thread_through_the_seam(self):
        code, err = check(CHECKOUT)
        self.assertEqual((code, err), (0, ""))


if __name__ == "__main__":
    unittest.main()
