/*
 * Checks how the default socket, log and data paths follow from environment variables, and how the
 * pid and log names follow from a socket path. The tables list variable values beside the expected
 * paths, and env() applies them to the process before each lookup. Since the environment is shared
 * by the tests and not restored, each test sets the variables its results depend on.
 */
#include "common/Paths.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <tuple>

namespace {

namespace cc = corvane::common;

// Sets or clears the variables for one case; the test is single-threaded.
void env(const char* name, const char* value) {
    // Null and "" are different states: the first removes the variable, the second leaves it set
    // but empty. The tables use both to show that an empty value counts as unset.
    if (value == nullptr) {
        ::unsetenv(name);
    } else {
        ::setenv(name, value, 1);
    }
}

// An explicit socket variable wins for the socket and leaves the log path alone. The data and
// state directories are judged separately, so a relative "./d" falls back to home while "/s"
// beside it is still used. A trailing slash on home does not double the separator.
TEST(Paths, DefaultSocketAndLog) {
    struct Case {
        const char *socketVar, *dataHome, *stateHome, *home;
        std::string socket, log;
    } cases[] = {
        {"/run/x.sock", nullptr, nullptr, "/home/u", "/run/x.sock",
         "/home/u/.local/state/Corvane/corvaned.log"},
        {"", nullptr, nullptr, "/home/u", "/home/u/.local/share/Corvane/corvane.sock",
         "/home/u/.local/state/Corvane/corvaned.log"},
        {nullptr, "/d", "/s", "/home/u", "/d/Corvane/corvane.sock", "/s/Corvane/corvaned.log"},
        {nullptr, "", "", "/home/u/", "/home/u/.local/share/Corvane/corvane.sock",
         "/home/u/.local/state/Corvane/corvaned.log"},
        // Relative values are ignored, as if unset.
        {nullptr, "d", "s", "/home/u", "/home/u/.local/share/Corvane/corvane.sock",
         "/home/u/.local/state/Corvane/corvaned.log"},
        {nullptr, "./d", "/s", "/home/u", "/home/u/.local/share/Corvane/corvane.sock",
         "/s/Corvane/corvaned.log"},
        {nullptr, "/d", "~/s", "/home/u", "/d/Corvane/corvane.sock",
         "/home/u/.local/state/Corvane/corvaned.log"},
    };
    for (const auto& c : cases) {
        // Null cannot be appended to a std::string, so unset variables need a printable
        // substitute.
        SCOPED_TRACE(std::string("XDG_DATA_HOME=") + (c.dataHome ? c.dataHome : "(unset)") +
                     " XDG_STATE_HOME=" + (c.stateHome ? c.stateHome : "(unset)"));
        env("CORVANE_SOCKET", c.socketVar);
        env("XDG_DATA_HOME", c.dataHome);
        env("XDG_STATE_HOME", c.stateHome);
        env("HOME", c.home);
        EXPECT_EQ(cc::DefaultSocketPath(), c.socket);
        EXPECT_EQ(cc::DefaultLogPath(), c.log);
    }
    env("HOME", "");
    EXPECT_FALSE(cc::HomeDirectory().empty()); // the password database, or TMPDIR, or /tmp
}

// All of these share one base: "/d/" gives "/d/Corvane" without a double slash, and a relative
// base is replaced by the one under home.
TEST(Paths, DataDirectoryChildren) {
    struct Case {
        const char* dataHome;
        std::string store, recordings, decoders;
    } cases[] = {
        {"/d/", "/d/Corvane/store", "/d/Corvane/recordings", "/d/Corvane/decoders"},
        {nullptr, "/home/u/.local/share/Corvane/store", "/home/u/.local/share/Corvane/recordings",
         "/home/u/.local/share/Corvane/decoders"},
        {"rel/d", "/home/u/.local/share/Corvane/store", "/home/u/.local/share/Corvane/recordings",
         "/home/u/.local/share/Corvane/decoders"},
    };
    // The test above ends with HOME empty, so it has to be set again for the rows that fall back
    // to home.
    env("HOME", "/home/u");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dataHome ? c.dataHome : "(unset)");
        env("XDG_DATA_HOME", c.dataHome);
        EXPECT_EQ(cc::DefaultStorePath(), c.store);
        EXPECT_EQ(cc::DefaultRecordingsPath(), c.recordings);
        EXPECT_EQ(cc::DefaultDecodersDirectory(), c.decoders);
    }
}

// Only a leading slash makes a value usable. Nothing is trimmed or expanded, so " /x" and "~/x"
// are refused.
TEST(Paths, UsableXdgBase) {
    const std::tuple<std::string, bool> cases[] = {
        {"/x", true}, {"/", true}, {"", false}, {"x", false}, {"./x", false}, {"~/x", false}, {" /x", false},
    };
    for (const auto& [value, usable] : cases) {
        EXPECT_EQ(cc::UsableXdgBase(value), usable) << '"' << value << '"';
    }
}

// The pid file has a fixed name in the socket's directory, while the log swaps the last extension
// of the file name: "a.b.sock" gives "a.b.log". The dot in the directory "b.c" does not count, so
// "sock" just gains ".log". A bare name yields bare names.
TEST(Paths, SiblingsOfTheSocket) {
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {"/a/b.c/corvane.sock", "/a/b.c/corvaned.pid", "/a/b.c/corvane.log"},
        {"/a/b.c/sock", "/a/b.c/corvaned.pid", "/a/b.c/sock.log"},
        {"rel.sock", "corvaned.pid", "rel.log"},
        {"/x/a.b.sock", "/x/corvaned.pid", "/x/a.b.log"},
    };
    for (const auto& [socket, pid, log] : cases) {
        EXPECT_EQ(cc::PidPathFor(socket), pid);
        EXPECT_EQ(cc::LogPathFor(socket), log);
    }
}

TEST(Paths, SocketLengthLimit) {
    // On Linux a socket address holds 108 bytes of path, which leaves 107 beside the terminating
    // zero.
    EXPECT_FALSE(cc::SocketPathProblem(std::string(107, 'a')));
    // 5 + 115 gives the 120 bytes that the message has to state.
    const std::string tooLong = "/tmp/" + std::string(115, 'b');
    const auto problem = cc::SocketPathProblem(tooLong);
    ASSERT_TRUE(problem);
    EXPECT_NE(problem->find(tooLong), std::string::npos);
    EXPECT_NE(problem->find("120 bytes"), std::string::npos) << *problem;
}

} // namespace
