/*
 * Exercises EngineAgent, which reads, registers and restarts a systemd user unit, with
 * FakeSystemctl answering in place of systemctl and recording each call. The early tests hand
 * canned text or a small file tree to static functions; the later ones take their config from
 * AgentTree and go through registerUnit, status or kickstart. For restarts, prepare puts the
 * daemon's socket into one of four states, and the outcome depends on that state together with the
 * MainPID that show reports. The last two tests run the same restart through a session, to see
 * which calls it makes and which error it shows.
 */
#include "Session/EngineAgent.hpp"
#include "FakeSystemctl.hpp"
#include "SessionHarness.hpp"
#include "TempDir.hpp"
#include "TestEnvironment.hpp"
#include "TestProcess.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace corvane::app {
namespace {

namespace fs = std::filesystem;
using Status = DaemonAgent::Status;
using testing::AgentTree;
using testing::FakeSystemctl;

// Builds the outcome of a finished systemctl show without running one; the fields not set here
// keep their defaults. Status 0 means show succeeded, so a table row needs a second argument only
// when show itself fails.
RunOutcome shown(std::string output, int status = 0) {
    RunOutcome r;
    r.output = std::move(output);
    r.status = status;
    return r;
}

// The rows fix which fact wins. A failed show gives notFound even with a shipped unit, and a mask
// gives requiresApproval whether LoadState or UnitFileState reports it. Otherwise FragmentPath has
// to be one of our own paths before UnitFileState counts: the same "enabled" is enabled for our
// file and notRegistered for one under /home/u/.config.
TEST(EngineAgentTest, StatusFromShow) {
    // The unit paths that count as the app's own. The comparison has to survive different
    // spellings of one path: /data//systemd/./user/ in the table is still this file.
    const std::vector<std::string> ours = {"/data/systemd/user/com.quenlo.daemon.service"};
    struct Case {
        const char* what;
        RunOutcome show;
        // Whether the app has a unit it could register. In the two not-found rows, which share the
        // same show text, this alone decides between notRegistered and notFound.
        bool shipped;
        Status status;
    } cases[] = {
        {"no user manager", shown("", 1), true, Status::notFound},
        {"masked", shown("LoadState=masked\nUnitFileState=masked\n"), true, Status::requiresApproval},
        {"masked at run time", shown("LoadState=loaded\nUnitFileState=masked-runtime\n"), true,
         Status::requiresApproval},
        {"ours, enabled",
         shown("LoadState=loaded\nUnitFileState=enabled\nFragmentPath=/data/systemd/user/"
               "com.quenlo.daemon.service\n"
               "MainPID=42\n"),
         true, Status::enabled},
        {"ours, linked",
         shown("LoadState=loaded\nUnitFileState=linked\nFragmentPath=/data/systemd/user/"
               "com.quenlo.daemon.service\n"),
         true, Status::enabled},
        {"ours, disabled",
         shown("LoadState=loaded\nUnitFileState=disabled\nFragmentPath=/data/systemd/user/"
               "com.quenlo.daemon.service\n"),
         true, Status::notRegistered},
        {"ours by another spelling, enabled",
         shown("LoadState=loaded\nUnitFileState=enabled\nFragmentPath=/data//systemd/./user/"
               "com.quenlo.daemon.service\n"),
         true, Status::enabled},
        {"corv's unit, enabled",
         shown("LoadState=loaded\nUnitFileState=enabled\nFragmentPath=/home/u/.config/systemd/user/"
               "com.quenlo.daemon.service\n"),
         true, Status::notRegistered},
        {"not found, nothing shipped", shown("LoadState=not-found\nUnitFileState=\nFragmentPath=\n"), false,
         Status::notFound},
        {"not found, shipped", shown("LoadState=not-found\nUnitFileState=\nFragmentPath=\n"), true,
         Status::notRegistered},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EngineAgent::statusFrom(c.show, ours, c.shipped), c.status) << c.what;
    }
    // MainPID=0 is how systemd says the unit has no running main process, so it must become
    // nullopt and not pid 0. The whole value has to be a number: 12x is refused, not read as 12.
    EXPECT_EQ(EngineAgent::mainPid(shown("MainPID=4242\n")), 4242);
    EXPECT_EQ(EngineAgent::mainPid(shown("MainPID=0\n")), std::nullopt);
    EXPECT_EQ(EngineAgent::mainPid(shown("MainPID=12x\n")), std::nullopt);
}

// writableByOthers returns the path that somebody else could change, or nullopt when there is
// none. Each loosened mode is put back before the next one is tried, so the returned path can be
// traced to a single change.
TEST(EngineAgentTest, ATreeOthersCanChangeIsRefused) {
    corvane::testing::TempDir dir("corv-agent-tree");
    // Used only in the root branch, because giving a file to another user needs root. There
    // tree/bin goes to 4322 and the last check runs on behalf of 4321.
    const uid_t me =
        4321; // not the owner of the test's files (root or the test user): they count as others' unless root
    const bool root = ::geteuid() == 0;
    fs::create_directories(dir.path() + "/tree/bin");
    const std::string program = dir.path() + "/tree/bin/corvaned";
    // The chmod calls that follow set each mode outright, since what creation leaves depends on
    // the umask. Under umask 002 the new directories would be 0775, and the first check would
    // already report one.
    std::ofstream(program) << "#!/bin/sh\n";
    ::chmod((dir.path() + "/tree").c_str(), 0755);
    ::chmod((dir.path() + "/tree/bin").c_str(), 0755);
    ::chmod(program.c_str(), 0755);
    ::chmod(dir.path().c_str(), 0700);
    const uid_t owner = ::geteuid();
    // The baseline: with 0755 and 0700 only the owner can write, so nothing is reported.
    EXPECT_EQ(EngineAgent::writableByOthers(program, owner), std::nullopt);

    ::chmod((dir.path() + "/tree").c_str(), 0775);
    // 0775 adds the group's write bit. The directory is reported although the program's own mode
    // is strict, because whoever can write to a directory can replace what lies in it.
    EXPECT_EQ(EngineAgent::writableByOthers(program, owner), dir.path() + "/tree");
    ::chmod((dir.path() + "/tree").c_str(), 0755);
    ::chmod(program.c_str(), 0757);
    // 0757 adds the write bit for everyone else, this time on the program itself, so the check
    // covers the file as well as its directories.
    EXPECT_EQ(EngineAgent::writableByOthers(program, owner), program);
    ::chmod(program.c_str(), 0755);

    // A sticky world-writable directory passes while the entry below is the user's or root's.
    ::chmod((dir.path() + "/tree").c_str(), 01777);
    // In a sticky directory an entry can be renamed or removed only by its owner, the directory's
    // owner or root. Since bin belongs to the user, mode 01777 on tree gives nobody else a way to
    // swap it.
    EXPECT_EQ(EngineAgent::writableByOthers(program, owner), std::nullopt);
    if (root) {
        ::chown((dir.path() + "/tree/bin").c_str(), me + 1, 0);
        // The tree is still 01777, but bin now belongs to 4322, who may rename it in spite of the
        // sticky bit. The path reported is that entry, not the sticky directory above it.
        EXPECT_EQ(EngineAgent::writableByOthers(program, owner), dir.path() + "/tree/bin");
        // Another user's own directory, however strict its mode.
        ::chmod((dir.path() + "/tree").c_str(), 0755);
        // Mode 0755 does not help here: an owner can change the mode at will, so a directory of
        // user 4322 counts as changeable by others when the check is made for 4321.
        EXPECT_EQ(EngineAgent::writableByOthers(program, me), dir.path() + "/tree/bin");
    }
}

// Follows the unit from not registered to enabled. The three calls are one show from status() and
// two from registerUnit(), where daemon-reload has to come before enable so that the user manager
// knows the newly written unit file.
TEST(EngineAgentTest, RegistersTheUnitWhereSystemdLooks) {
    AgentTree t;
    FakeSystemctl fake("LoadState=not-found\nUnitFileState=\nFragmentPath=\nMainPID=0\n");
    EngineAgent agent(t.config);
    EXPECT_TRUE(agent.bundledUnitExists());
    EXPECT_EQ(agent.status(), Status::notRegistered);
    agent.registerUnit();
    EXPECT_EQ(fake.calls(),
              (std::vector<std::string>{
                  "--user show -p LoadState,UnitFileState,FragmentPath,MainPID com.quenlo.daemon.service",
                  "--user daemon-reload",
                  "--user enable --now com.quenlo.daemon.service",
              }));
    const std::string unitPath = t.dir.path() + "/data/systemd/user/com.quenlo.daemon.service";
    EXPECT_EQ(agent.registeredUnitPath(), unitPath);
    std::ifstream in(unitPath);
    std::stringstream unit;
    unit << in.rdbuf();
    // Each argument stands in its own quotes, so that a path with a space in it stays one argument
    // when systemd splits the line.
    EXPECT_NE(unit.str().find("ExecStart=\"" + t.dir.path() + "/tree/bin/corvaned\" \"--socket\" \"" +
                              t.config.socketPath + "\" \"--corv\" \"" + t.dir.path() + "/tree/bin/corv\""),
              std::string::npos)
        << unit.str();
    // systemd does not apply the Restart setting when the service exits with a status listed here,
    // so exits 2 and 64 leave it stopped.
    EXPECT_NE(unit.str().find("RestartPreventExitStatus=2 64"), std::string::npos);
    // Nothing may be written to the home configuration directory: statusFrom takes a unit loaded
    // from there as not the app's own, as the row for corv's unit shows.
    EXPECT_FALSE(fs::exists(t.dir.path() + "/home/.config/systemd/user/com.quenlo.daemon.service"));

    // Now loaded from the app's unit.
    std::ofstream(fake.dir.path() + "/show.txt")
        << "LoadState=loaded\nUnitFileState=enabled\nFragmentPath=" << unitPath << "\nMainPID=77\n";
    // The same agent object gives a new answer after show.txt has been rewritten, so status() has
    // to ask systemctl again instead of keeping its earlier notRegistered.
    EXPECT_EQ(agent.status(), Status::enabled);
}

// systemd-analyze verify's exit status and everything it said. It warns on standard error and still
// exits 0 for a line it ignores, so a clean unit has both.
std::pair<int, std::string> verified(const std::string& unitPath, const std::string& scratch) {
    const std::string out = scratch + "/verify.txt";
    corvane::testing::ChildStreams streams;
    streams.inputFromNull = true;
    // Both streams share one descriptor, so warnings on standard error and normal output end up in
    // the same file, and an empty file proves that both were silent.
    streams.output = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    streams.error = streams.output;
    int status = -1;
    {
        // The inner scope ends the process object before the file is read back. The parent closes
        // its own copy of the descriptor as soon as the object is constructed.
        corvane::testing::TestProcess verify({"/usr/bin/systemd-analyze", "verify", unitPath},
                                             corvane::testing::inheritedEnvironment({}, {}), streams);
        ::close(streams.output);
        status = verify.wait(std::chrono::seconds(120));
    }
    std::ifstream in(out);
    std::stringstream said;
    said << in.rdbuf();
    return {status, said.str()};
}

TEST(EngineAgentTest, TheRegisteredUnitPassesSystemdsOwnCheck) {
    if (::access("/usr/bin/systemd-analyze", X_OK) != 0) {
        GTEST_SKIP() << "no systemd-analyze";
    }
    AgentTree t;
    FakeSystemctl fake("LoadState=not-found\nUnitFileState=\nFragmentPath=\nMainPID=0\n");
    EngineAgent agent(t.config);
    agent.registerUnit();
    const std::string unitPath = t.dir.path() + "/data/systemd/user/com.quenlo.daemon.service";
    // Stops the test here if registration wrote nothing; otherwise the verifier's complaint about
    // a missing file would hide the real cause.
    ASSERT_TRUE(fs::exists(unitPath));
    const auto [status, said] = verified(unitPath, t.dir.path());
    EXPECT_EQ(status, 0) << said;
    EXPECT_EQ(said, "");
}

// The unit the build stages beside bin/ is the one the app finds as its own and systemd accepts: it
// starts the staged corvaned, restarts it on a crash but not on a refusal.
TEST(EngineAgentTest, TheStagedUnitIsTheAppsOwnAndPassesSystemdsOwnCheck) {
    const std::string unitPath = CORVANE_STAGED_UNIT;
    std::ifstream in(unitPath);
    ASSERT_TRUE(in) << unitPath;
    std::stringstream text;
    text << in.rdbuf();
    // The newline at the end of each string pins the end of the line: "RestartPreventExitStatus=2
    // 64" followed by a third status would not match. Unlike the unit that registerUnit writes,
    // this ExecStart goes straight from corvaned to --corv, with no --socket.
    for (const std::string& line :
         {std::string("ExecStart=\"") + CORVANE_STAGE_BIN + "/corvaned\" \"--corv\" \"" + CORVANE_STAGE_BIN +
              "/corv\"\n",
          std::string("Restart=on-failure\n"), std::string("RestartPreventExitStatus=2 64\n"),
          std::string("StateDirectory=Corvane\n")}) {
        EXPECT_NE(text.str().find(line), std::string::npos) << line << text.str();
    }
    AgentTree t;
    EngineAgent::Config config = t.config;
    // Only the executable directory is changed, in a copy of the tree's config. That is enough for
    // bundledUnitExists to find the staged unit.
    config.executableDir = CORVANE_STAGE_BIN;
    EXPECT_TRUE(EngineAgent(config).bundledUnitExists());

    // The skip comes after the text checks, so these still run on a machine without
    // systemd-analyze.
    if (::access("/usr/bin/systemd-analyze", X_OK) != 0) {
        GTEST_SKIP() << "no systemd-analyze";
    }
    const auto [status, said] = verified(unitPath, t.dir.path());
    EXPECT_EQ(status, 0) << said;
    EXPECT_EQ(said, "");
}

TEST(EngineAgentTest, ARefusedEnableThrowsSystemctlsWords) {
    AgentTree t;
    // The arguments are the text show prints, the shell command for restart and the shell command
    // for enable. Only enable fails here, with its reason on standard error.
    FakeSystemctl fake("", "exit 0", "echo 'Failed to enable unit: Unit file is masked.' >&2; exit 1");
    EngineAgent agent(t.config);
    try {
        agent.registerUnit();
        FAIL() << "registered";
    } catch (const std::runtime_error& e) {
        // The match is exact: the newline that echo adds has to be gone, and no prefix may be put
        // before systemctl's words.
        EXPECT_STREQ(e.what(), "Failed to enable unit: Unit file is masked.");
    }
}

// A process answering on a Unix socket: this test's own, so its pid is getpid().
struct Answering {
    int fd = -1;
    explicit Answering(const std::string& path) {
        fs::create_directories(fs::path(path).parent_path());
        // bind fails with EADDRINUSE when the path already exists, even if nobody listens on it,
        // so a leftover file has to go first.
        fs::remove(path);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The copy leaves out the last byte of sun_path, which the zeroed struct keeps as the
        // terminator.
        std::memcpy(address.sun_path, path.data(), std::min(path.size(), sizeof address.sun_path - 1));
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << path;
        // The kernel completes a connect as long as the backlog has room, so a client can connect
        // and read the peer's pid with no thread here accepting. The backlog is small so that fill
        // reaches its end after a few connects.
        EXPECT_EQ(::listen(fd, 4), 0);
    }
    // Closing the listener does not unlink its file. The stale state relies on this, and it is why
    // the tests remove the path themselves.
    ~Answering() {
        for (const int waiting : queued) {
            ::close(waiting);
        }
        ::close(fd);
    }
    // Connections nobody accepts until the backlog is full: a further connect cannot read the pid.
    void fill(const std::string& path) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.data(), std::min(path.size(), sizeof address.sun_path - 1));
        for (int i = 0; i < 64; ++i) {
            // Non-blocking, because a blocking connect to a full backlog would wait for an accept
            // that never comes. This way it fails at once with EAGAIN, which is the sign that the
            // backlog is full.
            const int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
                EXPECT_EQ(errno, EAGAIN);
                ::close(client);
                return;
            }
            queued.push_back(client);
        }
        ADD_FAILURE() << "the backlog never filled";
    }
    // Client ends opened by fill; this object owns them and closes them in its destructor.
    std::vector<int> queued;
};

// What the socket holds when the restart is asked for.
enum class Socket { none, stale, answering, full };

// The caller owns the listener and has to keep it alive while the agent runs. It stays empty for
// none and stale. Answering is built in place, because a copy would close the same descriptors
// twice.
void prepare(Socket socket, const std::string& path, std::optional<Answering>& listener) {
    if (socket == Socket::answering || socket == Socket::full) {
        listener.emplace(path);
        if (socket == Socket::full) {
            listener->fill(path);
        }
    } else if (socket == Socket::stale) {
        // A socket file whose daemon is gone: nobody answers.
        { Answering gone(path); }
        // An ASSERT in a helper returns from the helper only, so the calling test goes on after
        // this failure.
        ASSERT_TRUE(fs::exists(path));
    }
}

// kickstart returns nullopt when the restart succeeded and otherwise the words to show. It refuses
// only when the pid behind the socket can be read and differs from MainPID, so 0 and 77 are both
// refused while this process answers. With nobody answering, or the pid hidden, it restarts, even
// if show fails.
TEST(EngineAgentTest, RestartsUnlessADaemonTheUnitDidNotStartAnswersAndWithinTheBound) {
    AgentTree t;
    // Limits both show and restart, as the two hanging rows show: each sleeps for 30 s but is
    // given up after 1 s.
    t.config.statusBound = std::chrono::seconds(1);
    // The listener lives in this process, so MainPID with this pid stands for the unit's own
    // daemon, and 77 for some other process.
    const std::string me = std::to_string(::getpid());
    const std::string handStarted = "the daemon on " + t.config.socketPath +
                                    " was not started by the systemd unit; stop it with corv daemon stop";
    struct Case {
        const char* what;
        std::string show;
        Socket socket;
        const char* restart;
        std::optional<std::string> words;
        // What show runs instead of printing `show`.
        const char* showRun = "";
    } cases[] = {
        {"the unit's daemon answers", "MainPID=" + me + "\n", Socket::answering, "exit 0", std::nullopt},
        {"the unit's daemon answers, restart fails", "MainPID=" + me + "\n", Socket::answering, "exit 5",
         "systemctl restart exited 5"},
        {"the unit's daemon exited, its socket left", "MainPID=0\n", Socket::stale, "exit 0", std::nullopt},
        {"the unit never ran, no socket", "MainPID=0\n", Socket::none, "exit 0", std::nullopt},
        {"the unit's daemon runs but does not answer yet", "MainPID=77\n", Socket::none, "exit 0",
         std::nullopt},
        {"a hand-started daemon answers beside the unit's", "MainPID=77\n", Socket::answering, "exit 0",
         handStarted},
        {"a hand-started daemon answers, the unit stopped", "MainPID=0\n", Socket::answering, "exit 0",
         handStarted},
        {"restart hangs", "MainPID=0\n", Socket::none, "exec sleep 30",
         "systemctl restart did not finish in 1 s"},
        // A listener whose pid cannot be read is no proof of a daemon the unit did not start.
        {"a full backlog hides the pid, the unit stopped", "MainPID=0\n", Socket::full, "exit 0",
         std::nullopt},
        {"a full backlog hides the pid, the unit's daemon runs", "MainPID=77\n", Socket::full, "exit 0",
         std::nullopt},
        // Without the unit's pid an answering daemon cannot be told apart: show's own words.
        {"show fails while a daemon answers", "", Socket::answering, "exit 0",
         "Failed to connect to bus: No medium found",
         "echo 'Failed to connect to bus: No medium found' >&2; exit 1"},
        {"show fails without a word while a daemon answers", "", Socket::answering, "exit 0",
         "systemctl show exited 4", "exit 4"},
        {"show hangs while a daemon answers", "", Socket::answering, "exit 0",
         "systemctl show did not finish in 1 s", "exec sleep 30"},
        {"show fails and nothing answers", "", Socket::stale, "exit 0", std::nullopt, "exit 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<Answering> listener;
        prepare(c.socket, t.config.socketPath, listener);
        FakeSystemctl fake(c.show, c.restart, "exit 0", c.showRun);
        EXPECT_EQ(EngineAgent(t.config).kickstart(), c.words);
        const auto calls = fake.calls();
        const bool restarted =
            std::find(calls.begin(), calls.end(), "--user restart com.quenlo.daemon.service") != calls.end();
        // A refusal or a failed show must leave the unit alone. The restart call may be on record
        // only when there are no words or the words come from restart itself: "systemctl restart
        // exited 5" expects the call, "systemctl show exited 4" expects none.
        EXPECT_EQ(restarted, !c.words || c.words->starts_with("systemctl restart"));
        // The listener goes first, then its file, so that a later row with Socket::none really
        // finds no socket.
        listener.reset();
        fs::remove(t.config.socketPath);
    }
    EXPECT_EQ(EngineAgent::answeringPid(t.config.socketPath), std::nullopt);
    {
        Answering here(t.config.socketPath);
        EXPECT_EQ(EngineAgent::answeringPid(t.config.socketPath), ::getpid());
    }
    // The scope has closed the listener but left its file: a path nobody answers on gives nullopt,
    // just like the missing path before it.
    EXPECT_EQ(EngineAgent::answeringPid(t.config.socketPath), std::nullopt);
}

// The button is offered when the daemon cannot be reached: the session restarts whatever pid the
// mirror last saw, and refuses only for a daemon the unit did not start.
TEST(EngineAgentTest, TheSessionsRestartWorksWithoutAReachableDaemon) {
    AgentTree t;
    struct Case {
        const char* what;
        // The pid the session's mirror holds. In the first row it is 4242 while show reports 0,
        // and the restart must still go ahead.
        int64_t mirroredPid;
        const char* show;
        Socket socket;
        bool refused;
    } cases[] = {
        {"the unit's daemon exited", 4242, "MainPID=0\n", Socket::stale, false},
        {"no snapshot was ever seen", 0, "MainPID=0\n", Socket::none, false},
        {"a hand-started daemon answers", 0, "MainPID=0\n", Socket::answering, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<Answering> listener;
        prepare(c.socket, t.config.socketPath, listener);
        FakeSystemctl fake(c.show);
        testing::SessionHarness h;
        h.agent = std::make_shared<EngineAgent>(t.config);
        testing::OpenSession& s = h.open();
        MirrorState m;
        m.daemon.set_pid(c.mirroredPid);
        s.store(Field::state, s.f_.state, m);
        h.settle();
        Task<> restart = s.restartEngine();
        ASSERT_TRUE(h.queue->runUntil([&] { return restart.done(); }, std::chrono::seconds(20)));
        const auto calls = fake.calls();
        // Counts the calls instead of looking for one, so a restart sent twice fails as well.
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "--user restart com.quenlo.daemon.service"),
                  c.refused ? 0 : 1);
        if (c.refused) {
            ASSERT_TRUE(s.fields().lastError);
            EXPECT_EQ(s.fields().lastError->message(),
                      "Could not restart the engine: the daemon on " + t.config.socketPath +
                          " was not started by the systemd unit; stop it with corv "
                          "daemon stop");
        } else {
            // The streamed text is evaluated only when the expectation fails, which is when
            // lastError is set and can be dereferenced.
            EXPECT_FALSE(s.fields().lastError) << s.fields().lastError->description();
        }
        s.stop();
        listener.reset();
        fs::remove(t.config.socketPath);
    }
}

TEST(EngineAgentTest, TheSessionsRestartShowsItsFailure) {
    AgentTree t;
    // Nothing listens on the socket in this test, so MainPID=77 is no ground for a refusal: the
    // restart is tried and exits 5.
    FakeSystemctl fake("MainPID=77\n", "exit 5");
    testing::SessionHarness h;
    h.agent = std::make_shared<EngineAgent>(t.config);
    testing::OpenSession& s = h.open();
    s.store(Field::engineUpdatePending, s.f_.engineUpdatePending, true);
    MirrorState m;
    m.daemon.set_pid(77);
    s.store(Field::state, s.f_.state, m);
    h.settle();
    Task<> restart = s.restartEngine();
    // Checked before the queue is run: both flags change inside the restartEngine call itself, not
    // when the restart has finished.
    EXPECT_TRUE(s.fields().engineRestarted);
    EXPECT_FALSE(s.fields().engineUpdatePending);
    ASSERT_TRUE(h.queue->runUntil([&] { return restart.done(); }, std::chrono::seconds(20)));
    ASSERT_TRUE(s.fields().lastError);
    EXPECT_EQ(s.fields().lastError->code(), "RESTART_FAILED");
    EXPECT_EQ(s.fields().lastError->message(), "Could not restart the engine: systemctl restart exited 5");
    // The empty mirror's version leaves two blanks.
    EXPECT_EQ(h.log->lines(),
              (std::vector<std::string>{
                  "session: restarting corvaned  onto this bundle's build",
                  "shown: error: RESTART_FAILED Could not restart the engine: systemctl restart exited 5",
              }));
}

} // namespace
} // namespace corvane::app
