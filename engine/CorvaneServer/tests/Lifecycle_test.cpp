/*
 * Exercises the daemon's process-level pieces: paths and lists taken from environment variables,
 * log redirection, the pidfile, signal waiting, and the call that serves until a stop is
 * requested. The tests work on real files, descriptors and signals, so they touch process-wide
 * state such as variables and signal handlers. File tests each run in a fresh temporary directory.
 * The outcome table near the end joins two pieces: a SignalWatcher acts as the stop request of
 * serveUntilStopped, which hands it a descriptor that reports the end of serving.
 */
#include "CorvaneServer/DaemonEnvironment.hpp"
#include "CorvaneServer/DaemonPaths.hpp"
#include "CorvaneServer/Lifecycle.hpp"
#include "CorvaneServer/LogFile.hpp"
#include "CorvaneServer/Pidfile.hpp"
#include "CorvaneServer/SignalWatcher.hpp"
#include "EngineCore/EngineError.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace {

namespace cs = corvane::server;
namespace fs = std::filesystem;

// Sets or clears one variable; these tests are single-threaded.
void setVariable(const char* name, const char* value) {
    // Null removes the variable, while "" sets it to an empty text. The tests need both states,
    // since getenv tells them apart.
    if (value == nullptr) {
        ::unsetenv(name);
    } else {
        ::setenv(name, value, 1);
    }
}

// A file that cannot be opened reads as an empty string, so the caller's comparison fails instead
// of an exception being thrown.
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Gives each test its own directory and removes it with its contents afterwards. LogFile and
// Pidfile are aliases of this class, so both suites share the fixture under their own names.
class TempDir : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable array,
        // and dir_ is copied from it only after the call has succeeded.
        char pattern[] = "/tmp/corvane-life-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string dir_;
};

TEST(DaemonPaths, DefaultsFollowTheDataDirectory) {
    setVariable("XDG_DATA_HOME", nullptr);
    setVariable("HOME", "/home/u");
    // An empty CORVANE_SOCKET counts as unset. The cast gives both list elements the type const
    // char*; a bare nullptr would leave the loop's list without a common type.
    for (const char* socketVariable : {static_cast<const char*>(nullptr), ""}) {
        setVariable("CORVANE_SOCKET", socketVariable);
        EXPECT_EQ(cs::defaultSocketPath(), "/home/u/.local/share/Corvane/corvane.sock");
    }
    setVariable("CORVANE_SOCKET", "/run/c.sock");
    EXPECT_EQ(cs::defaultSocketPath(), "/run/c.sock");
    setVariable("CORVANE_SOCKET", nullptr);
    EXPECT_EQ(cs::defaultDataDirectory(), "/home/u/.local/share/Corvane");
    EXPECT_EQ(cs::defaultStorePath(), "/home/u/.local/share/Corvane/store");
    EXPECT_EQ(cs::defaultRecordingsPath(), "/home/u/.local/share/Corvane/recordings");
}

// Only a leading "~/" is expanded; "~" alone, "~x" and a tilde further along stay as they are. The
// home directory may end in a slash or not: "/Users/u/" and "/Users/u" both lead to "/Users/u/x",
// without a doubled slash.
TEST(DaemonPaths, ExpandingTilde) {
    const struct {
        std::string path, home, expanded;
    } cases[] = {
        {"~/x", "/Users/u/", "/Users/u/x"},
        {"~/x", "/Users/u", "/Users/u/x"},
        {"~/", "/h", "/h/"},
        {"~x", "/h", "~x"},
        {"~", "/h", "~"},
        {"/a/~/b", "/h", "/a/~/b"},
        {"rel/x", "/h", "rel/x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cs::expandingTilde(c.path, c.home), c.expanded) << c.path;
    }
}

// An explicit pidfile path is used as given. Otherwise the name is fixed and the directory is the
// socket's, made absolute against the current directory, so the result still points to the same
// place if the process changes directory later.
TEST(DaemonPaths, PidfileBesideTheSocket) {
    const std::string cwd = fs::current_path().string();
    EXPECT_EQ(cs::pidfilePath("/tmp/x/d.sock", std::nullopt), "/tmp/x/corvaned.pid");
    EXPECT_EQ(cs::pidfilePath("/tmp/x/d.sock", "/elsewhere/p"), "/elsewhere/p");
    EXPECT_EQ(cs::pidfilePath("d.sock", std::nullopt), cwd + "/corvaned.pid");
    EXPECT_EQ(cs::pidfilePath("sub/d.sock", std::nullopt), cwd + "/sub/corvaned.pid");
}

TEST(DaemonPaths, DecoderSearchPathOrder) {
    setVariable("XDG_DATA_HOME", "/data");
    setVariable("CORVANE_DECODERS", ":/a: :/b:");
    // "/a" appears here and in CORVANE_DECODERS, and the expected list holds it twice: duplicates
    // are kept. The order is configured paths, the variable's entries, the data directory, then
    // libexec beside the executable's bin directory.
    const std::vector<std::string> configured{"/c1", "/c2", "/a"};
    EXPECT_EQ(cs::decoderSearchPath(configured, std::string("/opt/corvane/bin/corvaned")),
              (std::vector<std::string>{"/c1", "/c2", "/a", "/a", "/b", "/data/Corvane/decoders",
                                        "/opt/corvane/libexec/corvane/decoders"}));
    // An empty variable adds no entry, and std::nullopt for the executable drops the libexec
    // entry, which leaves the data directory alone.
    setVariable("CORVANE_DECODERS", "");
    EXPECT_EQ(cs::decoderSearchPath({}, std::nullopt), (std::vector<std::string>{"/data/Corvane/decoders"}));
    // The running executable supplies the fourth entry.
    const auto withExecutable = cs::decoderSearchPath({});
    // With nothing configured and the variable empty, the data directory and the executable's
    // entry remain. Only the ending of the latter is checked, as its start depends on where the
    // test binary lies.
    ASSERT_EQ(withExecutable.size(), 2u);
    EXPECT_TRUE(withExecutable[1].ends_with("/libexec/corvane/decoders"));
    setVariable("XDG_DATA_HOME", nullptr);
    setVariable("CORVANE_DECODERS", nullptr);
}

// Pieces are trimmed of blanks and dropped when nothing is left, so ":/a: :/b:" gives two pieces,
// not five. Blanks include multi-byte ones such as U+00A0 and U+3000, so trimming has to recognise
// whole characters rather than single bytes. Blanks inside a piece stay.
TEST(DaemonEnvironment, Lists) {
    const struct {
        const char* text;
        char separator;
        std::vector<std::string> pieces;
    } cases[] = {
        {" a:1 \t, , b:2", ',', {"a:1", "b:2"}},
        {":/a: :/b:", ':', {"/a", "/b"}},
        {"", ',', {}},
        {" \t ", ',', {}},
        {"\u00A0a:1\u3000,\u2009b:2\u202F", ',', {"a:1", "b:2"}},
        {"a:1\n, b:2", ',', {"a:1\n", "b:2"}}, // line breaks are not blanks
        {"in side", ',', {"in side"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cs::splitEnvironmentList(c.text, c.separator), c.pieces) << c.text;
    }
}

TEST(DaemonEnvironment, Variables) {
    setVariable("CORVANE_RTLTCP", "  a:1 ,, b:2");
    EXPECT_EQ(cs::rtltcpEndpointsFromEnvironment(), (std::vector<std::string>{"a:1", "b:2"}));
    setVariable("CORVANE_RTLTCP", nullptr);
    EXPECT_TRUE(cs::rtltcpEndpointsFromEnvironment().empty());

    setVariable("CORVANE_DECODERS", "/x: /y");
    EXPECT_EQ(cs::decoderPathsFromEnvironment(), (std::vector<std::string>{"/x", "/y"}));
    setVariable("CORVANE_DECODERS", nullptr);

    setVariable("CORVANE_CORV", " ~/bin/corv");
    EXPECT_EQ(cs::corvPathFromEnvironment(), " ~/bin/corv"); // unchanged, not even trimmed
    setVariable("CORVANE_CORV", "");
    EXPECT_FALSE(cs::corvPathFromEnvironment());
    setVariable("CORVANE_CORV", nullptr);

    // The kind is matched without regard to case and returned in lower case, so "KeyChain" gives
    // "keychain". An unknown word and an empty value both read as no kind.
    const struct {
        const char* value;
        std::optional<std::string> kind;
    } kinds[] = {{"file", "file"}, {"KeyChain", "keychain"}, {"vault", std::nullopt}, {"", std::nullopt}};
    for (const auto& k : kinds) {
        setVariable("CORVANE_SECRETS", k.value);
        EXPECT_EQ(cs::secretsKindFromEnvironment(), k.kind) << k.value;
    }
    setVariable("CORVANE_SECRETS", nullptr);
    EXPECT_FALSE(cs::secretsKindFromEnvironment());
}

using LogFile = TempDir;

// Both descriptors start on /dev/null; appendOutput points the same numbers at the log, creating
// the missing directories on the way. The second write must land after the first rather than over
// it, although it goes through another descriptor.
TEST_F(LogFile, AppendsEveryDescriptor) {
    const std::string path = dir_ + "/logs/deeper/d.log";
    { std::ofstream(dir_ + "/existing.log") << "kept\n"; }
    const int first = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const int second = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    cs::appendOutput(path, {first, second});
    ASSERT_EQ(::write(first, "one\n", 4), 4);
    ASSERT_EQ(::write(second, "two\n", 4), 4);
    EXPECT_EQ(readFile(path), "one\ntwo\n");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask can only be read by setting it, so it is set to 0 and put back at once. It decides
    // the expected mode: a mask of 077 turns 0644 into 0600.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0644 & ~mask);

    // A descriptor that already leads to a log can be redirected again: first leaves d.log for
    // this file.
    cs::appendOutput(dir_ + "/existing.log", {first});
    ASSERT_EQ(::write(first, "more\n", 5), 5);
    EXPECT_EQ(readFile(dir_ + "/existing.log"), "kept\nmore\n"); // appended, never truncated
    ::close(first);
    ::close(second);
}

TEST_F(LogFile, TildeIsTheHomeDirectory) {
    const char* savedHome = std::getenv("HOME");
    // The value is copied because changing HOME may invalidate the pointer from getenv. Afterwards
    // savedHome is only compared with null, to tell an unset HOME from an empty one.
    const std::string home = savedHome == nullptr ? "" : savedHome;
    setVariable("HOME", dir_.c_str());
    const int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    cs::appendOutput("~/state/d.log", {fd});
    ASSERT_EQ(::write(fd, "x", 1), 1);
    ::close(fd);
    setVariable("HOME", savedHome == nullptr ? nullptr : home.c_str());
    EXPECT_EQ(readFile(dir_ + "/state/d.log"), "x");
}

TEST_F(LogFile, Failures) {
    { std::ofstream(dir_ + "/plain") << "x"; }
    fs::create_directory(dir_ + "/adir");
    // The rows fail for different reasons: a parent directory that cannot be made because "plain"
    // is a file, a target that is itself a directory, and a descriptor that is not open although
    // the path is good. The error carries path and reason separately, and what() joins them.
    const struct {
        std::string path;
        std::vector<int> descriptors;
        std::string reason;
    } cases[] = {
        {dir_ + "/plain/sub/d.log", {1}, "cannot create " + dir_ + "/plain/sub"},
        {dir_ + "/adir", {1}, std::strerror(EISDIR)},
        {dir_ + "/ok.log", {-1}, std::strerror(EBADF)},
    };
    for (const auto& c : cases) {
        try {
            cs::appendOutput(c.path, c.descriptors);
            ADD_FAILURE() << "no error for " << c.path;
        } catch (const cs::LogFileError& error) {
            EXPECT_EQ(error.path(), c.path);
            EXPECT_EQ(error.reason(), c.reason);
            EXPECT_EQ(std::string(error.what()), "cannot write the log file " + c.path + ": " + c.reason);
        }
    }
}

using Pidfile = TempDir;

TEST_F(Pidfile, ReplacedAtomicallyAndRemoved) {
    const std::string path = dir_ + "/run/deep/corvaned.pid";
    cs::writePidfile(path, 4242);
    EXPECT_EQ(readFile(path), "4242\n");
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    EXPECT_EQ(before.st_mode & 0777, 0644u);
    // The directories made for the pidfile are private to the owner (0700), although the file
    // itself is readable by others.
    EXPECT_EQ(fs::status(dir_ + "/run").permissions() & fs::perms::all, fs::perms::owner_all);

    // A reader holding the old file keeps seeing it whole: the new one is a new inode.
    std::ifstream old(path);
    cs::writePidfile(path, ::getpid());
    EXPECT_EQ(readFile(path), std::to_string(::getpid()) + "\n");
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    // The inode numbers can be compared because the old stream still holds the first file open.
    // Were that file freed, its number could be given to the new one and the check would fail by
    // chance.
    EXPECT_NE(before.st_ino, after.st_ino);
    std::string oldText;
    old >> oldText;
    EXPECT_EQ(oldText, "4242");
    // One entry means that no temporary file stays beside the pidfile after two writes.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ + "/run/deep"), fs::directory_iterator{}), 1);

    cs::removePidfile(path);
    EXPECT_FALSE(fs::exists(path));
    cs::removePidfile(path); // already gone: ignored
}

// The first path fails because its parent is a regular file. The second has a usable parent and
// fails at the final rename, when a temporary file already exists and has to be cleaned up.
TEST_F(Pidfile, FailureNamesThePath) {
    { std::ofstream(dir_ + "/plain") << "x"; }
    fs::create_directory(dir_ + "/taken");
    fs::create_directory(dir_ + "/taken/corvaned.pid"); // a directory cannot be renamed over
    for (const std::string& path : {dir_ + "/plain/corvaned.pid", dir_ + "/taken/corvaned.pid"}) {
        try {
            cs::writePidfile(path, 1);
            ADD_FAILURE() << "no error for " << path;
        } catch (const corvane::engine::EngineError& error) {
            EXPECT_EQ(error.code(), "INTERNAL");
            EXPECT_EQ(error.target(), path);
            EXPECT_TRUE(error.message().starts_with("cannot write the pidfile: ")) << error.message();
        }
    }
    // The one entry is the directory named corvaned.pid that was created above.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ + "/taken"), fs::directory_iterator{}), 1)
        << "the temporary file is left behind";
}

// wait returns true for a signal and false when the cancel descriptor is readable. The signals are
// sent before the first wait, so the watcher has to catch them from its construction on; if they
// were lost, that wait would block.
TEST(SignalWatcher, SignalBeforeWaitIsKept) {
    cs::SignalWatcher watcher({SIGTERM, SIGINT});
    ASSERT_EQ(::kill(::getpid(), SIGINT), 0);
    ASSERT_EQ(::kill(::getpid(), SIGINT), 0);
    ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
    EXPECT_TRUE(watcher.wait()); // the process is still here: the default action was replaced
    // A cancel that is ready wins, and the signal stays pending for the next wait.
    int cancel[2];
    // The unread byte makes the pipe's read end ready before the wait begins, so cancel and signal
    // compete in the same call.
    ASSERT_EQ(::pipe(cancel), 0);
    ASSERT_EQ(::write(cancel[1], "x", 1), 1);
    ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
    EXPECT_FALSE(watcher.wait(cancel[0]));
    EXPECT_TRUE(watcher.wait());
    ::close(cancel[0]);
    ::close(cancel[1]);
}

// SIGUSR1 is first set to be ignored, a state that differs from the default. The watcher's
// destructor must therefore bring back the handler it found; resetting to the default action would
// fail the last check.
TEST(SignalWatcher, RestoresThePreviousHandlers) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction saved {};
    ASSERT_EQ(::sigaction(SIGUSR1, &ignore, &saved), 0);
    {
        cs::SignalWatcher watcher({SIGUSR1});
        struct sigaction now {};
        ::sigaction(SIGUSR1, nullptr, &now);
        // Calling sigaction with a null new action only queries, so this looks at the handler the
        // watcher installed without disturbing it.
        EXPECT_NE(now.sa_handler, SIG_IGN);
    }
    struct sigaction restored {};
    ::sigaction(SIGUSR1, nullptr, &restored);
    EXPECT_EQ(restored.sa_handler, SIG_IGN);
    ::sigaction(SIGUSR1, &saved, nullptr);
}

// An error from serve reaches the caller when serve ends on its own. After a stop it is dropped
// and the outcome stays Stop::stopped. Teardown runs in the stopped rows alone, since a server
// that has already ended needs no shutdown.
TEST(ServeUntilStopped, OutcomeTable) {
    // serve waits on `release` when a stop comes first; only teardown releases it, as the daemon's
    // shutdown ends the server, so teardown must run while serve is still running.
    struct Case {
        const char* name;
        bool stopFirst;
        bool serveThrows;
        // Not compared in the row where the error escapes, because the call returns no value
        // there.
        cs::Stop expected;
        bool teardownRuns;
        bool errorEscapes;
    } cases[] = {
        {"served", false, false, cs::Stop::served, false, false},
        {"serve threw first", false, true, cs::Stop::served, false, true},
        {"stopped", true, false, cs::Stop::stopped, true, false},
        {"stopped, serve threw afterwards", true, true, cs::Stop::stopped, true, false},
    };
    for (const auto& c : cases) {
        // Made anew for each row, since a promise can be fulfilled only once.
        std::promise<void> release;
        auto released = release.get_future().share();
        bool teardownRan = false;
        std::atomic<bool> serveReturned{false};
        auto serve = [&] {
            if (c.stopFirst) {
                released.wait();
            }
            // Set before the throw, so the rows where serve fails can also show that it ran to its
            // end.
            serveReturned = true;
            if (c.serveThrows) {
                throw std::runtime_error("serve failed");
            }
        };
        cs::SignalWatcher watcher({SIGTERM});
        // The signal is pending before serving starts, and serve blocks until teardown. The stop
        // therefore comes first in these rows whatever the thread timing.
        if (c.stopFirst) {
            ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
        }
        auto teardown = [&] {
            teardownRan = true;
            release.set_value();
        };
        // The descriptor becomes readable when serve ends. The watcher treats it as a cancel and
        // returns false, which is how the call learns that no stop was requested.
        auto stopRequested = [&](int served) { return watcher.wait(served); };
        bool escaped = false;
        cs::Stop outcome{};
        try {
            outcome = cs::serveUntilStopped(serve, stopRequested, teardown);
        } catch (const std::runtime_error&) {
            escaped = true;
        }
        EXPECT_EQ(escaped, c.errorEscapes) << c.name;
        if (!escaped) {
            EXPECT_EQ(outcome, c.expected) << c.name;
        }
        EXPECT_EQ(teardownRan, c.teardownRuns) << c.name;
        // serve captures this loop's locals by reference, so it must have finished before the call
        // returns, on the error path too.
        EXPECT_TRUE(serveReturned) << c.name << ": serve was waited for";
    }
}

// No thread can start for serve, as at the process's thread limit: the call fails in words, runs
// neither serve nor teardown, and keeps no descriptor open.
TEST(ServeUntilStopped, AServeThatCannotHaveAThreadFailsInWordsAndRunsNothing) {
    // Listing /proc/self/fd opens a descriptor of its own. It is counted in both calls alike, so
    // the two totals remain comparable.
    const auto openDescriptors = [] {
        return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                             std::filesystem::directory_iterator());
    };
    // Throws the error std::thread itself raises when the system refuses a thread (EAGAIN). Its
    // system text forms the end of the expected message.
    const corvane::engine::ThreadStart refuse = [](std::function<void()>) -> std::thread {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    };
    bool served = false;
    bool askedToStop = false;
    bool tornDown = false;
    const auto before = openDescriptors();
    try {
        cs::serveUntilStopped([&] { served = true; },
                              [&](int) {
                                  askedToStop = true;
                                  return false;
                              },
                              [&] { tornDown = true; }, refuse);
        ADD_FAILURE() << "served without a thread";
    } catch (const corvane::engine::EngineError& error) {
        EXPECT_EQ(error.code(), "INTERNAL");
        EXPECT_EQ(error.message(),
                  "cannot serve: the serving thread could not start: Resource temporarily unavailable");
    }
    EXPECT_FALSE(served);
    EXPECT_FALSE(askedToStop);
    EXPECT_FALSE(tornDown);
    EXPECT_EQ(openDescriptors(), before) << "the descriptor serve's end was to be told on is left open";
}

} // namespace
