/*
 * Runs real shell commands through runAndWait and checks the collected output, the exit status and
 * how failures are told apart. It covers normal ends, programs that cannot start, and programs
 * that outlive their bound. It needs /bin/sh and the usual small tools.
 */
#include "pkg/systemd/RunAndWait.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace corvane::tools::systemd {
namespace {

using namespace std::chrono_literals;

struct Ran {
    const char* name;
    std::string script;
    int status;
    std::string output;
    std::string errors;
};

TEST(RunAndWait, CollectsEachStreamAndTheExit) {
    // The 200000 bytes are more than a Linux pipe holds by default, so the child would block
    // forever if the streams were read only after its exit.
    const Ran cases[] = {
        {"both streams apart", "echo out; echo err >&2; exit 3", 3, "out\n", "err\n"},
        {"a signal is 128 + its number", "kill -TERM $$", 128 + 15, "", ""},
        {"standard input is empty", "cat; echo done", 0, "done\n", ""},
        {"more than a pipe holds", "head -c 200000 /dev/zero | tr '\\0' x", 0, std::string(200000, 'x'), ""},
    };
    for (const Ran& c : cases) {
        // Both overloads must agree for programs that end by themselves; 60 s is far more than
        // these need.
        for (const bool bounded : {true, false}) {
            const std::vector<std::string> argv = {"/bin/sh", "-c", c.script};
            const RunOutcome r = bounded ? runAndWait(argv, 60s) : runAndWait(argv);
            EXPECT_FALSE(r.startError) << c.name;
            EXPECT_FALSE(r.timedOut) << c.name;
            EXPECT_EQ(r.status, c.status) << c.name;
            EXPECT_EQ(r.output, c.output) << c.name;
            EXPECT_EQ(r.errors, c.errors) << c.name;
            EXPECT_EQ(r.succeeded(), c.status == 0) << c.name;
        }
    }
}

TEST(RunAndWait, AProgramThatCannotStartSaysWhy) {
    const RunOutcome missing = runAndWait({"/nonexistent/corvane-no-such-program"}, 5s);
    EXPECT_EQ(missing.startError, std::optional<int>(ENOENT));
    EXPECT_FALSE(missing.succeeded());
    // argv[0] without a slash is looked up on PATH.
    EXPECT_EQ(runAndWait({"corvane-no-such-program-on-path"}).startError, std::optional<int>(ENOENT));
    // An empty argv has no program to name and must fail as a start error, not crash.
    EXPECT_TRUE(runAndWait({}).startError);
    EXPECT_TRUE(runAndWait({"sh", "-c", "exit 0"}).succeeded());
}

TEST(RunAndWait, AtTheBoundTheChildIsKilledAndReaped) {
    // Still writing, and with both streams closed but the program still running.
    for (const char* script : {"echo started; exec sleep 60", "exec >&- 2>&-; exec sleep 60"}) {
        const RunOutcome r = runAndWait({"/bin/sh", "-c", script}, 100ms);
        EXPECT_TRUE(r.timedOut) << script;
        // 9 is SIGKILL, so the status shows that the child was reaped after the kill.
        EXPECT_EQ(r.status, 128 + 9) << script;
        EXPECT_FALSE(r.succeeded()) << script;
    }
}

} // namespace
} // namespace corvane::tools::systemd
