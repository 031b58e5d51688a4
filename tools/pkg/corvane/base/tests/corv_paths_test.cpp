/*
 * Checks how default file locations follow from environment variables, and how the pid and log
 * paths follow from a socket path. The path tests change the real process environment through
 * env() and do not restore it, so each one sets the variables it depends on. The last test makes
 * IDs in a tight loop and compares neighbours.
 */
#include "pkg/corvane/base/Paths.hpp"
#include "pkg/corvane/base/Ulid.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

namespace {

namespace ct = corvane::tools;

// Sets or clears the variables for one case; the test is single-threaded.
void env(const char* name, const char* value) {
    // Null and "" are different inputs: null removes the variable, "" leaves it present but empty.
    // The cases below expect the same fallback for both.
    if (value == nullptr) {
        ::unsetenv(name);
    } else {
        ::setenv(name, value, 1);
    }
}

// The socket variable wins over the data directory but does not move the log. A trailing slash in
// HOME must not give a double slash.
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
    };
    for (const auto& c : cases) {
        // All four variables are written in every round, so nothing is left over from the case
        // before.
        env("CORVANE_SOCKET", c.socketVar);
        env("XDG_DATA_HOME", c.dataHome);
        env("XDG_STATE_HOME", c.stateHome);
        env("HOME", c.home);
        EXPECT_EQ(ct::DefaultSocketPath(), c.socket);
        EXPECT_EQ(ct::DefaultLogPath(), c.log);
    }
    env("HOME", "");
    EXPECT_FALSE(ct::HomeDirectory().empty()); // the password database, or TMPDIR, or /tmp
}

TEST(Paths, DataDirectoryChildren) {
    env("XDG_DATA_HOME", "/d/");
    EXPECT_EQ(ct::DefaultStorePath(), "/d/Corvane/store");
    EXPECT_EQ(ct::DefaultRecordingsPath(), "/d/Corvane/recordings");
    EXPECT_EQ(ct::DefaultDecodersDirectory(), "/d/Corvane/decoders");
    env("XDG_DATA_HOME", nullptr);
    // DefaultSocketAndLog ends with HOME empty, so the fallback needs it set here.
    env("HOME", "/home/u");
    EXPECT_EQ(ct::DefaultStorePath(), "/home/u/.local/share/Corvane/store");
}

// The pid file has a fixed name in the socket's directory; the log swaps the last extension of the
// file name. The dot in "b.c" belongs to a directory and does not count, and "a.b.sock" loses only
// ".sock".
TEST(Paths, SiblingsOfTheSocket) {
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {"/a/b.c/corvane.sock", "/a/b.c/corvaned.pid", "/a/b.c/corvane.log"},
        {"/a/b.c/sock", "/a/b.c/corvaned.pid", "/a/b.c/sock.log"},
        {"rel.sock", "corvaned.pid", "rel.log"},
        {"/x/a.b.sock", "/x/corvaned.pid", "/x/a.b.log"},
    };
    for (const auto& [socket, pid, log] : cases) {
        EXPECT_EQ(ct::PidPathFor(socket), pid);
        EXPECT_EQ(ct::LogPathFor(socket), log);
    }
}

TEST(Paths, SocketLengthLimit) {
    // On Linux a socket address holds 108 bytes with the closing NUL, so 107 characters is the
    // longest path that fits.
    EXPECT_FALSE(ct::SocketPathProblem(std::string(107, 'a')));
    const std::string tooLong = "/tmp/" + std::string(115, 'b');
    const auto problem = ct::SocketPathProblem(tooLong);
    ASSERT_TRUE(problem);
    EXPECT_NE(problem->find(tooLong), std::string::npos);
}

TEST(Ulid, CrockfordTextStrictlyIncreasing) {
    // An empty string sorts before any ID, so the first round passes the order check.
    std::string previous;
    std::set<std::string> seen;
    for (int i = 0; i < 5000; ++i) {
        const std::string id = ct::NewID("bm_");
        ASSERT_EQ(id.size(), 3u + 26u);
        EXPECT_EQ(id.substr(0, 3), "bm_");
        EXPECT_EQ(id.find_first_not_of("0123456789ABCDEFGHJKMNPQRSTVWXYZ", 3), std::string::npos) << id;
        // The alphabet is in ascending ASCII order, so comparing the text compares the numbers
        // behind it, even for IDs made within the same millisecond.
        EXPECT_LT(previous, id);
        previous = id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 5000u);
    // The first character carries only the top 3 bits of the time.
    EXPECT_LE(previous[3], '7');
    EXPECT_EQ(ct::ProcessClientID(), ct::ProcessClientID());
    EXPECT_EQ(ct::ProcessClientID().substr(0, 4), "cli_");
}

} // namespace
