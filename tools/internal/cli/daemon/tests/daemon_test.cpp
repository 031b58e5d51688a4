// corv daemon: the log reader, the systemd unit writer, the /proc pid rules and the command edges
// that need no daemon.

#include "TestApp.hpp"
#include "ThreadRefusals.hpp"

#include "internal/cli/daemon/DaemonLifecycle.hpp"
#include "internal/cli/daemon/LaunchAgent.hpp"
#include "internal/cli/daemon/LogReader.hpp"
#include "internal/cli/shell/ProcPid.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>

// posix_spawn takes the environment as an argument, and POSIX leaves the declaration of environ to
// the program.
extern char** environ;

namespace corvane::tools::cli {
namespace {

using namespace std::chrono_literals;

// A fresh directory under /tmp, removed with everything in it.
struct Scratch {
    std::string path;
    Scratch() {
        // mkdtemp overwrites the X's in place, so it needs a writable string rather than a
        // literal.
        std::string p = "/tmp/corv-daemon-XXXXXX";
        path = ::mkdtemp(p.data());
    }
    ~Scratch() { std::filesystem::remove_all(path); }
    std::string file(const std::string& name, const std::string& text) const {
        const std::string p = path + "/" + name;
        // The temporary stream closes at the end of this statement, so the text is in the file
        // before the path is returned.
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }
};

// A child that sleeps until killed; reaped by the destructor.
struct Sleeper {
    pid_t pid = -1;
    // The program can be chosen so that a copy of sleep named corvaned can stand in for the
    // daemon.
    explicit Sleeper(const std::string& program = "/bin/sleep") {
        const char* argv[] = {program.c_str(), "60", nullptr};
        EXPECT_EQ(::posix_spawn(&pid, program.c_str(), nullptr, nullptr, const_cast<char**>(argv), environ),
                  0);
    }
    bool alive() const {
        int raw = 0;
        // With WNOHANG, 0 means the child is still running. A child that has ended is reaped by
        // this call and reads as not alive.
        return ::waitpid(pid, &raw, WNOHANG) == 0;
    }
    ~Sleeper() {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
};

// ---- the log line parser and the relay ----

TEST(LogLineParse, Shapes) {
    struct Case {
        std::string line;
        LogLine want;
    };
    // The rows cover a zone offset, a timestamp in two tokens with an upper-case level, a missing
    // label, leading blanks with a detached colon, and brackets that do and do not repeat the
    // label. "corvane." is its own subsystem because nothing follows its dot.
    const Case cases[] = {
        {"2026-03-01T09:15:02+0100 info corvane.daemon: [CorvaneDaemon] listening on /tmp/x.sock",
         {"2026-03-01", "09:15:02", "info", "corvane.daemon", "daemon", "listening on /tmp/x.sock"}},
        {"2026-03-01 09:15:02 INFO corvane.store: saved",
         {"2026-03-01", "09:15:02", "info", "corvane.store", "store", "saved"}},
        {"2026-03-01T09:15:02Z info hello world", {"2026-03-01", "09:15:02", "info", "", "", "hello world"}},
        {" \t2026-03-01T09:15:02.123Z  warning corvane.devices : [devices]   unplugged",
         {"2026-03-01", "09:15:02", "warning", "corvane.devices", "devices", "unplugged"}},
        {"2026-03-01T09:15:02Z error corvane.store: [sql] failed",
         {"2026-03-01", "09:15:02", "error", "corvane.store", "store", "[sql] failed"}},
        {"2026-03-01T09:15:02Z error corvane.store: [store] failed",
         {"2026-03-01", "09:15:02", "error", "corvane.store", "store", "failed"}},
        {"2026-03-01T09:15:02Z Critical corvane.: x",
         {"2026-03-01", "09:15:02", "critical", "corvane.", "corvane.", "x"}},
        {"2026-03-01T09:15:02Z notice [orphan] bracket",
         {"2026-03-01", "09:15:02", "notice", "", "", "[orphan] bracket"}},
    };
    for (const auto& c : cases) {
        LogLine got;
        ASSERT_TRUE(parseLogLine(c.line, got)) << c.line;
        EXPECT_EQ(got, c.want) << c.line;
    }
    // In order: no blank after the level, an unknown level, no timestamp, X where T belongs, a
    // date alone, and an empty line.
    for (const char* bad : {"2026-03-01T09:15:02Z info", "2026-03-01T09:15:02Z verbose x y", "plain text",
                            "2026-03-01X09:15:02 info x", "2026-03-01", ""}) {
        LogLine got;
        EXPECT_FALSE(parseLogLine(bad, got)) << bad;
    }
}

TEST(LogLineParse, Identity) {
    EXPECT_TRUE(repeatsLabel("CorvaneDaemon", "corvane.daemon"));
    EXPECT_TRUE(repeatsLabel("devices", "corvane.devices"));
    EXPECT_FALSE(repeatsLabel("sql", "corvane.store"));
    // An empty label has one empty piece, which matches nothing.
    EXPECT_FALSE(repeatsLabel("x", ""));
    EXPECT_TRUE(sameIdentity("Stor", "store"));    // a prefix of four
    EXPECT_TRUE(sameIdentity("gestore", "store")); // a suffix
    // A prefix too, but three characters are below the minimum of four.
    EXPECT_FALSE(sameIdentity("sto", "store"));
    EXPECT_FALSE(sameIdentity("", ""));
    // The ä is two UTF-8 bytes, neither of them an ASCII letter or digit, so it vanishes along
    // with the dash and the underscore.
    EXPECT_EQ(identityKey("Corvane-Däemon_1"), "corvanedemon1");
    EXPECT_EQ(lastSegment("a.b.c"), "c");
    EXPECT_EQ(lastSegment("abc"), "abc");
    EXPECT_EQ(lastSegment("abc."), "abc.");
}

// Renders bytes at the given width through a real file and a single copy. The plain style adds no
// ink, so expected texts can be written out literally.
std::string relayAll(const std::string& bytes, int width) {
    Scratch s;
    const std::string path = s.file("log", bytes);
    std::ostringstream out;
    ui::Style st = ui::plainStyle();
    st.width = width;
    LogRelay relay(st, out);
    const int fd = ::open(path.c_str(), O_RDONLY);
    EXPECT_FALSE(relay.copy(fd).has_value());
    ::close(fd);
    return out.str();
}

TEST(LogRelay, Rendering) {
    // The lines bring a CRLF ending, trailing blanks, a change of date, a line of another shape,
    // and an escape sequence that would set the terminal's title.
    const std::string log =
        "2026-03-01T09:15:02+0100 info corvane.daemon: [CorvaneDaemon] listening on /s\r\n"
        "2026-03-01T23:59:59+0100 critical corvane.subsystemlong: x   \n"
        "2026-03-02T00:00:01+0100 debug corvane.store: y\n"
        "not a log line\n"
        "2026-03-02T00:00:02+0100 info \x1b]0;title\x07 done\n";
    // ESC and BEL each come out as U+FFFD, the bytes EF BF BD, and the rest of the sequence is
    // plain text. "subsystemlong" is cut to eight columns, a line without a label keeps a blank
    // column, and the odd line does not bring the date heading back.
    EXPECT_EQ(relayAll(log, 80), "2026-03-01\n"
                                 "09:15:02  info      daemon    listening on /s\n"
                                 "23:59:59  critical  subsy...  x\n"
                                 "2026-03-02\n"
                                 "00:00:01  debug     store     y\n"
                                 "not a log line\n"
                                 "00:00:02  info                \xEF\xBF\xBD]0;title\xEF\xBF\xBD done\n");
    // At 40 columns the subsystem is left out; the next check shows that exactly 60 keeps it.
    EXPECT_EQ(relayAll("2026-03-01T09:15:02Z info corvane.daemon: up\n", 40),
              "2026-03-01\n09:15:02  info      up\n");
    EXPECT_EQ(relayAll("2026-03-01T09:15:02Z info corvane.daemon: up\n", 60),
              "2026-03-01\n09:15:02  info      daemon    up\n");
    EXPECT_EQ(relayAll("2026-03-01T09:15:02Z info corvane.daemon: up\n", 0),
              "2026-03-01\n09:15:02  info      daemon    up\n");
}

TEST(LogRelay, UnfinishedLastLineWaitsForItsNewline) {
    Scratch s;
    // The second record stops in the middle of a word, as when the daemon's write is caught
    // halfway.
    const std::string path =
        s.file("log", "2026-03-01T09:15:02Z info a: one\n2026-03-01T09:15:03Z info a: tw");
    const int fd = ::open(path.c_str(), O_RDONLY);
    std::ostringstream out;
    LogRelay relay(ui::plainStyle(), out);
    ASSERT_FALSE(relay.copy(fd).has_value());
    EXPECT_EQ(out.str(), "2026-03-01\n09:15:02  info      a         one\n");
    // Appended through another stream, while fd keeps the offset at which the first copy stopped.
    std::ofstream(path, std::ios::app) << "o\n";
    ASSERT_FALSE(relay.copy(fd).has_value());
    // This copy finds no new bytes and must print nothing, so the finished line appears once.
    ASSERT_FALSE(relay.copy(fd).has_value());
    ::close(fd);
    EXPECT_EQ(out.str(),
              "2026-03-01\n09:15:02  info      a         one\n09:15:03  info      a         two\n");
}

TEST(LogRelay, FollowLine) {
    ui::Style st = ui::plainStyle();
    st.width = 40;
    // The text with its final blank takes 27 columns, which leaves 13 for the rule.
    EXPECT_EQ(LogRelay(st, std::cout).followLine("/l"), "following /l; Ctrl-C stops -------------");
    st.width = 10;
    // The text is wider than 10 columns, so it gets no rule and is not cut; only its final blank
    // goes.
    EXPECT_EQ(LogRelay(st, std::cout).followLine("/l"), "following /l; Ctrl-C stops");
}

// ---- the systemd unit ----

TEST(UnitFile, ExactText) {
    auto unit = unitFile("/opt/c/corvaned", "/opt/c/corv", "/d/c.sock", "/s/corvaned.log");
    ASSERT_TRUE(unit.ok());
    // The whole text is compared, so a change of order or quoting shows up.
    // RestartPreventExitStatus makes exits 2 and 64 final, though Restart=on-failure would
    // otherwise start the daemon again.
    EXPECT_EQ(unit.value(),
              "[Unit]\n"
              "Description=Corvane radio daemon\n"
              "\n"
              "[Service]\n"
              "ExecStart=\"/opt/c/corvaned\" \"--socket\" \"/d/c.sock\" \"--corv\" \"/opt/c/corv\"\n"
              "Restart=on-failure\n"
              "RestartPreventExitStatus=2 64\n"
              "StandardOutput=append:/s/corvaned.log\n"
              "StandardError=append:/s/corvaned.log\n"
              "\n"
              "[Install]\n"
              "WantedBy=default.target\n");
    auto noCorv = unitFile("/b", "", "/s", "/l");
    ASSERT_TRUE(noCorv.ok());
    // The newline in the searched text proves that nothing follows the socket: an empty corv path
    // drops the --corv flag together with its value.
    EXPECT_NE(noCorv.value().find("ExecStart=\"/b\" \"--socket\" \"/s\"\n"), std::string::npos);
}

TEST(UnitFile, EscapingAndRefusals) {
    auto unit = unitFile("/t/a b%$x\"\\/corvaned", "", "/t/%s$x.sock", "/t/100%.log");
    ASSERT_TRUE(unit.ok());
    // Percent signs are doubled in every word, because systemd expands specifiers such as %s. The
    // dollar sign stays single in the program's path and is doubled in the argument after it,
    // where systemd would substitute a variable. Quotes and backslashes get a backslash, as the
    // words are quoted.
    EXPECT_NE(
        unit.value().find("ExecStart=\"/t/a b%%$x\\\"\\\\/corvaned\" \"--socket\" \"/t/%%s$$x.sock\"\n"),
        std::string::npos)
        << unit.value();
    EXPECT_NE(unit.value().find("StandardOutput=append:/t/100%%.log\n"), std::string::npos);
    // names is the wording that tells the user which of the four paths was refused.
    struct Refusal {
        std::string bin, corv, socket, log, names;
    };
    // A newline in a path would begin a directive of its own. The other rows hold control
    // characters, a byte that is not UTF-8, and U+0085 in its two-byte form. The log path stands
    // unquoted at the end of its line, where a backslash would join the next line and a blank
    // would be stripped.
    const Refusal refusals[] = {
        {"/t/x\nExecStartPre=/bin/evil", "", "/s", "/l", "daemon path"},
        {"/b", "/c\r", "/s", "/l", "corv path"},
        {"/b", "", "/s\x1b[0m", "/l", "socket path"},
        {"/b", "", "/s", "/l\t", "log path"},
        {"/b", "", "/s", "/l\xff", "log path"},
        {"/b", "", "/s", "/l\xc2\x85", "log path"},
        {"/b", "", "/s", "/l\\", "log path"},
        {"/b", "", "/s", "/l ", "log path"},
    };
    for (const auto& r : refusals) {
        auto u = unitFile(r.bin, r.corv, r.socket, r.log);
        ASSERT_FALSE(u.ok()) << r.names;
        EXPECT_NE(u.error().message().find(r.names), std::string::npos) << u.error().message();
        EXPECT_NE(u.error().message().find("a systemd unit cannot hold"), std::string::npos);
    }
}

TEST(UnitFile, ShowProperties) {
    // A unit of the same name whose FragmentPath is not the file corv writes, which is what marks
    // it as the app's.
    const std::string app = "LoadState=loaded\nUnitFileState=enabled\nActiveState=active\n"
                            "FragmentPath=/usr/lib/systemd/user/com.quenlo.daemon.service\n"
                            "ExecStart={ path=/usr/bin/corvaned ; argv[]=/usr/bin/corvaned --socket /s ; "
                            "ignore_errors=no }\n";
    const std::string ours = "/h/.config/systemd/user/com.quenlo.daemon.service";
    EXPECT_EQ(appProgram(parseShow(app), ours), "/usr/bin/corvaned");
    // Loaded from corv's own file, so it does not count as the app's and the program is empty.
    EXPECT_EQ(
        appProgram(parseShow("LoadState=loaded\nUnitFileState=enabled\nFragmentPath=" + ours + "\n"), ours),
        "");
    // LoadState decides first: with not-found there is no unit, whatever the FragmentPath says.
    EXPECT_EQ(appProgram(parseShow("LoadState=not-found\nFragmentPath=/x\n"), ours), "");
    struct Presence {
        std::string text;
        bool present;
    };
    // A loaded unit is present when it is enabled or active; either is enough. Disabled and
    // failed, or disabled and inactive, counts as absent.
    for (const auto& p : {Presence{"LoadState=loaded\nUnitFileState=enabled\nActiveState=inactive", true},
                          Presence{"LoadState=loaded\nUnitFileState=disabled\nActiveState=active", true},
                          Presence{"LoadState=loaded\nUnitFileState=disabled\nActiveState=failed", false},
                          Presence{"LoadState=loaded\nUnitFileState=disabled\nActiveState=inactive", false},
                          Presence{"LoadState=not-found\nUnitFileState=\nActiveState=inactive", false}}) {
        EXPECT_EQ(unitPresent(parseShow(p.text)), p.present) << p.text;
    }
    // The split is at the first equals sign, so the value keeps the second one, and the carriage
    // return is dropped. The lines without a key or an equals sign must not upset the parse.
    EXPECT_EQ(parseShow("A=b=c\r\nnoequals\n=x\n").at("A"), "b=c");
}

// ---- pids ----

TEST(ProcPid, Texts) {
    struct Case {
        std::string text;
        pid_t pid;
    };
    // Blanks and line ends after the number are accepted, but not before or inside it. All else
    // gives 0, including a number too large for pid_t. A zero or negative value must not pass for
    // a pid, since kill takes those as process groups.
    for (const auto& c :
         {Case{"4242\n\r ", 4242}, Case{"4242", 4242}, Case{"0\n", 0}, Case{"-5", 0}, Case{"word", 0},
          Case{"", 0}, Case{"12 34", 0}, Case{" 7", 0}, Case{"99999999999", 0}}) {
        EXPECT_EQ(parsePidText(c.text), c.pid) << c.text;
    }
    // The program name in parentheses may contain parentheses and blanks itself, so the state is
    // the letter after the last closing one.
    EXPECT_EQ(statState("123 (a) b) c) S 1 2"), 'S');
    EXPECT_EQ(statState("1 (x)   Z 0"), 'Z');
    EXPECT_EQ(statState("garbage"), 0);
    // Linux adds this suffix to the exe link once the running file is unlinked, as happens when a
    // binary is replaced under a live daemon.
    EXPECT_EQ(exeBaseNameOf("/usr/bin/corvaned (deleted)"), "corvaned");
    EXPECT_EQ(exeBaseNameOf("/x/corvaned"), "corvaned");
}

TEST(ProcPid, LiveProcesses) {
    Scratch s;
    Sleeper sleeper;
    EXPECT_EQ(exeBaseName(sleeper.pid), "sleep");
    EXPECT_EQ(processUid(sleeper.pid), static_cast<long>(::getuid()));
    // The user is right but the program's name is not, and both are needed.
    EXPECT_FALSE(PidHandle(sleeper.pid).isOurDaemon());
    const std::string pidfile = s.path + "/p.pid";
    ASSERT_FALSE(writePidFile(pidfile, sleeper.pid).has_value());
    EXPECT_EQ(readPidFile(pidfile), sleeper.pid);
    struct stat st {};
    ASSERT_EQ(::stat(pidfile.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    // The same program under the daemon's name is taken for one.
    const std::string named = s.path + "/corvaned";
    // A copy rather than a symlink, because the exe link in /proc names the resolved file and
    // would still say sleep.
    std::filesystem::copy_file("/bin/sleep", named);
    std::filesystem::permissions(named, std::filesystem::perms::owner_all);
    Sleeper daemon(named);
    EXPECT_TRUE(PidHandle(daemon.pid).isOurDaemon());

    // A child that ended and was not reaped is a zombie; once reaped its pid reads as none.
    pid_t done = -1;
    const char* argv[] = {"/bin/true", nullptr};
    ASSERT_EQ(::posix_spawn(&done, "/bin/true", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    // Waits up to 1000 times 10 ms, ten seconds, for the child to end, without reaping it.
    for (int i = 0; i < 1000 && !isZombie(done); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(isZombie(done));
    ::waitpid(done, nullptr, 0);
    // Writing does not check that the process lives; reading does, so a stale pidfile gives 0.
    ASSERT_FALSE(writePidFile(pidfile, done).has_value());
    EXPECT_EQ(readPidFile(pidfile), 0);
    EXPECT_FALSE(PidHandle(done).valid());
}

// An App for the lifecycle with a socket in the scratch directory and no service manager.
struct LifecycleApp {
    Scratch s;
    std::ostringstream out, err;
    App app;
    DaemonFlags flags;
    // The arguments of each systemctl call that reaches the stub, so a test can prove that none
    // was made.
    std::vector<std::vector<std::string>> systemctlCalls;
    LifecycleApp() {
        // The app points at this object's own streams, and a stub below captures this, so a
        // LifecycleApp must stay where it was built.
        app.Stdout = &out;
        app.Stderr = &err;
        app.Socket = s.path + "/c.sock";
        app.launchAgentPlist = s.path + "/unit.service";
        // A variable looked up through the app reads as unset, so settings in the tester's
        // environment cannot change the paths.
        app.LookupEnv = [](const std::string&) { return std::nullopt; };
        // Fails the way a machine without a user manager does; tests that need an answer replace
        // it.
        app.launchctlPrint = [](const Context&, const std::string&) -> Result<std::string> {
            return Error::text("no user manager");
        };
        app.launchctlRun = [this](const Context&, const std::vector<std::string>& args) -> Status {
            systemctlCalls.push_back(args);
            return Status();
        };
    }
    // Each call builds a new lifecycle over references to app and flags, so changes made to either
    // between calls take effect.
    DaemonLifecycle life() { return DaemonLifecycle(app, flags); }
};

// The unit goes under XDG_CONFIG_HOME only when that is absolute; relative counts as unset.
TEST(UnitFile, PathUnderAnAbsoluteConfigHome) {
    const char* savedHome = std::getenv("HOME");
    // Copied, because the setenv below may invalidate the pointer getenv returned.
    const std::string home = savedHome ? savedHome : "";
    ::setenv("HOME", "/h", 1);
    struct Case {
        std::optional<std::string> configHome;
        std::string unit;
    } cases[] = {
        {"/c", "/c/systemd/user/com.quenlo.daemon.service"},
        {std::nullopt, "/h/.config/systemd/user/com.quenlo.daemon.service"},
        {"", "/h/.config/systemd/user/com.quenlo.daemon.service"},
        {"c", "/h/.config/systemd/user/com.quenlo.daemon.service"},
        {"./c", "/h/.config/systemd/user/com.quenlo.daemon.service"},
    };
    for (const auto& c : cases) {
        LifecycleApp a;
        // The fixed path set by the constructor would win over the one under test, so it is
        // cleared.
        a.app.launchAgentPlist.clear();
        a.app.LookupEnv = [&c](const std::string& name) -> std::optional<std::string> {
            return name == "XDG_CONFIG_HOME" ? c.configHome : std::nullopt;
        };
        EXPECT_EQ(a.life().launchAgentPath(), c.unit) << c.configHome.value_or("(unset)");
    }
    // HOME belongs to the whole process, so later tests need it back, or unset again if it was
    // unset before.
    if (savedHome)
        ::setenv("HOME", home.c_str(), 1);
    else
        ::unsetenv("HOME");
}

TEST(DaemonPids, ForeignProcessesAreNeverSignalled) {
    LifecycleApp a;
    Sleeper sleeper;
    // A pidfile naming another program is removed.
    ASSERT_FALSE(writePidFile(a.life().pidPath(), sleeper.pid).has_value());
    // Without a DaemonInfo to compare with, the pid counts only if its program is a corvaned, and
    // this one is sleep.
    EXPECT_EQ(a.life().ownedPid(nullptr), 0);
    EXPECT_FALSE(std::filesystem::exists(a.life().pidPath()));
    // A pid that the socket names but that is not a corvaned of ours is refused.
    const auto refused = a.life().stopPid(Context(), sleeper.pid);
    ASSERT_TRUE(refused.has_value());
    // The message names both the pid and the socket, so the user can find the process corv would
    // not signal.
    EXPECT_NE(refused->message().find("pid " + std::to_string(sleeper.pid)), std::string::npos);
    EXPECT_NE(refused->message().find(a.app.Socket), std::string::npos);
    EXPECT_TRUE(sleeper.alive());
    // Nothing answers: stop reports not running and signals nothing.
    ASSERT_FALSE(writePidFile(a.life().pidPath(), sleeper.pid).has_value());
    // Nothing to stop is not an error. The pidfile was written again because ownedPid removed the
    // first one.
    EXPECT_FALSE(a.life().stop(Context()).has_value());
    EXPECT_EQ(a.out.str(), "not running. Start it with: corv daemon start\n");
    EXPECT_TRUE(sleeper.alive());
}

TEST(DaemonPids, StopsOurDaemonByItsPidfile) {
    LifecycleApp a;
    const std::string named = a.s.path + "/corvaned";
    std::filesystem::copy_file("/bin/sleep", named);
    std::filesystem::permissions(named, std::filesystem::perms::owner_all);
    Sleeper daemon(named);
    ASSERT_FALSE(writePidFile(a.life().pidPath(), daemon.pid).has_value());
    EXPECT_EQ(a.life().ownedPid(nullptr), daemon.pid);
    ASSERT_FALSE(a.life().stopPid(Context(), daemon.pid).has_value());
    // stopPid clears the pidfile itself once the process has gone, so a later start does not find
    // a stale one.
    EXPECT_FALSE(std::filesystem::exists(a.life().pidPath()));
    int raw = 0;
    // The daemon is this test's child, and it is still there to reap. So stopPid took an ended but
    // unreaped process as gone instead of waiting out its limit.
    ASSERT_EQ(::waitpid(daemon.pid, &raw, 0), daemon.pid);
    // Ended by SIGTERM, the signal a daemon can catch to shut down in order, and not by SIGKILL.
    EXPECT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == SIGTERM);
}

// Who has the daemon: the user manager only when one answers; a unit file alone does not make it so.
TEST(DaemonOwner, TheUserManagerOnlyWhenOneAnswers) {
    const std::string loaded = "LoadState=loaded\nUnitFileState=enabled\nActiveState=active\n";
    // The manager's answer for a unit it does not know: a successful reply, unlike the error when
    // no manager answers.
    const std::string missing = "LoadState=not-found\nUnitFileState=\nActiveState=inactive\n";
    struct Case {
        const char* name;
        bool unitFile;
        std::optional<std::string> show; // none: no user manager answers
        bool owned;
    } cases[] = {
        {"nothing at all", false, std::nullopt, false},
        {"a unit file and no user manager", true, std::nullopt, false},
        {"a unit file the manager has not loaded yet", true, missing, true},
        {"a unit the manager runs from elsewhere", false, loaded, true},
        {"a manager without the unit", false, missing, false},
    };
    for (const Case& c : cases) {
        LifecycleApp a;
        if (c.unitFile) {
            // The same name as the path the fixture sets for the unit, so launchAgentInstalled has
            // a file to find.
            a.s.file("unit.service", "[Service]\n");
        }
        a.app.launchctlPrint = [&c](const Context&, const std::string&) -> Result<std::string> {
            // An empty show stands for a failed systemctl call. The unit file then counts for
            // nothing, while with a manager that answers not-found it is enough.
            if (!c.show) {
                return Error::text("systemctl [--user show]: exit status 1: Failed to connect to bus");
            }
            return *c.show;
        };
        EXPECT_EQ(a.life().launchdOwnsDaemon(Context()), c.owned) << c.name;
    }
}

// A unit file left by an install that found no user manager: start spawns the daemon itself and
// stop signals it through the pidfile; systemctl is never asked to do either.
TEST(DaemonOwner, AUnitFileWithoutAUserManagerLeavesStartAndStopToCorv) {
    LifecycleApp a;
    a.s.file("unit.service", "[Service]\n");
    // No such file exists, so start has to fail, and the text of the error shows which way it
    // went.
    a.flags.bin = a.s.path + "/nothing";
    a.flags.log = a.s.path + "/d.log";
    const auto started = a.life().start(Context());
    ASSERT_TRUE(started.has_value());
    // Only the beginning is compared, as the system's own reason follows. These words mean that
    // start tried to run the binary itself rather than hand over to systemctl.
    EXPECT_EQ(started->message().rfind("cannot run the daemon binary " + a.flags.bin + ": ", 0), 0u)
        << started->message();

    const std::string named = a.s.path + "/corvaned";
    std::filesystem::copy_file("/bin/sleep", named);
    std::filesystem::permissions(named, std::filesystem::perms::owner_all);
    Sleeper daemon(named);
    ASSERT_FALSE(writePidFile(a.life().pidPath(), daemon.pid).has_value());
    // Covers the start above; the same check at the end covers stop.
    EXPECT_TRUE(a.systemctlCalls.empty());
    ASSERT_FALSE(a.life().stop(Context()).has_value());
    ASSERT_EQ(a.out.str(), "stopped\n");
    int raw = 0;
    ASSERT_EQ(::waitpid(daemon.pid, &raw, 0), daemon.pid);
    EXPECT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == SIGTERM);
    EXPECT_TRUE(a.systemctlCalls.empty());
}

// A daemon that nobody could reap is not left running: start fails in words, and no process, pidfile
// or socket of it stays behind.
TEST(DaemonCommands, StartWhoseReaperCannotStartLeavesNothingBehind) {
    // Each refusal makes the start of the waiting thread fail in its own way, and the outcome must
    // be the same for all of them.
    for (const auto& refusal : corvane::testing::threadRefusals()) {
        SCOPED_TRACE(refusal.name);
        LifecycleApp a;
        // exec keeps the shell's pid for sleep, so the process corv spawned is the one that would
        // linger for 60 seconds.
        a.flags.bin = a.s.file("corvaned", "#!/bin/sh\nexec sleep 60\n");
        std::filesystem::permissions(a.flags.bin, std::filesystem::perms::owner_all);
        a.flags.log = a.s.path + "/d.log";
        a.app.threadStart = [&](std::function<void()> entry) {
            refusal.refuse();
            return std::thread(std::move(entry));
        };
        const auto started = a.life().start(Context());
        ASSERT_TRUE(started.has_value());
        EXPECT_EQ(started->message(), "corvaned was not started: the thread that waits for " + a.flags.bin +
                                          " could not start: " + refusal.what);
        int status = 0;
        // -1 with ECHILD means that this process has no child at all, running or zombie: the
        // daemon was both ended and reaped. A child left over from another test would make this
        // check fail.
        EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1) << "a daemon is still there";
        EXPECT_EQ(errno, ECHILD);
        EXPECT_FALSE(std::filesystem::exists(a.life().pidPath()));
        EXPECT_FALSE(std::filesystem::exists(a.app.Socket));
        EXPECT_EQ(a.out.str(), "");
    }
}

TEST(DaemonPids, StaleSocketRemovalNeedsADeadSocketOfOurs) {
    LifecycleApp a;
    // A plain file at the socket path stays.
    a.s.file("c.sock", "notes");
    EXPECT_FALSE(a.life().reportNotRunningForStop().has_value());
    // The path is the socket's but the file is not a socket, so cleaning up after a dead daemon
    // must not touch it.
    EXPECT_TRUE(std::filesystem::exists(a.app.Socket));
    EXPECT_EQ(a.out.str(), "not running. Start it with: corv daemon start\n");
}

TEST(DaemonCommands, EdgesWithoutADaemon) {
    Scratch s;
    const std::string socket = s.path + "/none.sock";
    for (const char* verb : {"install", "uninstall", "logs"}) {
        const auto r = testing::runCorv({"daemon", verb, "--json"});
        // The flag is refused as a usage error, status 2, before the command does any work.
        EXPECT_EQ(r.status, 2) << verb;
        EXPECT_NE(
            r.err.find(std::string("daemon ") + verb +
                       " has no --json output; drop the flag (corv daemon status --json reports the daemon)"),
            std::string::npos)
            << r.err;
    }
    const auto logs = testing::runCorv({"daemon", "logs", "--log", s.path + "/missing.log"});
    // A missing log is an ordinary failure, status 1, unlike the usage errors above.
    EXPECT_EQ(logs.status, 1);
    EXPECT_NE(
        logs.err.find("there is no file at " + s.path +
                      "/missing.log; the daemon writes it once started with: corv daemon start (or pass "
                      "the file it logs to with --log)"),
        std::string::npos)
        << logs.err;
    const auto status = testing::runCorv({"--socket", socket, "daemon", "status"});
    // Status 3 lets a script tell a daemon that is not running from a failed command. The sentence
    // is the answer asked for, so it goes to stdout and stderr stays empty.
    EXPECT_EQ(status.status, 3);
    EXPECT_EQ(status.out, "the Corvane daemon is not running (socket " + socket +
                              "). Start it with: corv daemon start\n");
    EXPECT_EQ(status.err, "");
    const auto json = testing::runCorv({"--socket", socket, "--json", "daemon", "status"});
    EXPECT_EQ(json.status, 3);
    // Without a daemon the JSON holds the socket path alone, and the exit status carries the rest.
    EXPECT_EQ(json.out, "{\"socketPath\":\"" + socket + "\"}\n");
    const auto bad = testing::runCorv(
        {"--socket", socket, "daemon", "start", "--bin", s.path + "/nothing", "--log", s.path + "/d.log"});
    EXPECT_EQ(bad.status, 1);
    // The message gives the path it tried, the system's reason and the three ways to name another
    // binary.
    EXPECT_NE(bad.err.find("cannot run the daemon binary " + s.path +
                           "/nothing: no such file or directory. Pass --bin, set $CORVANE_DAEMON_BIN, or put "
                           "corvaned on PATH"),
              std::string::npos)
        << bad.err;
}

TEST(DaemonCommands, Uptime) {
    EXPECT_EQ(DaemonLifecycle::uptimeText(0), "0s");
    EXPECT_EQ(DaemonLifecycle::uptimeText(45), "45s");
    // 125 seconds is 2 times 60 plus 5.
    EXPECT_EQ(DaemonLifecycle::uptimeText(125), "2m5s");
    // Leading units that are zero are left out, but a zero between two others stays, here as 0m.
    EXPECT_EQ(DaemonLifecycle::uptimeText(3 * 3600 + 7), "3h0m7s");
    v1::GetStateResponse s;
    s.mutable_daemon()->set_version("0.1.0");
    s.mutable_daemon()->set_pid(4242);
    s.mutable_daemon()->set_socket_path("/s");
    // Started at second 1 and read at second 126, so the line must show 125 seconds, or 2m5s.
    s.mutable_daemon()->set_started_at_ns(1'000'000'000);
    EXPECT_EQ(DaemonLifecycle::statusLine(ui::plainStyle(), s, 126'000'000'000),
              "running  0.1.0  pid 4242  up 2m5s  socket /s");
    // A response without daemon details still gives a line, rather than an empty version, pid 0
    // and an uptime counted from zero.
    EXPECT_EQ(DaemonLifecycle::statusLine(ui::plainStyle(), v1::GetStateResponse(), 0), "running  (no info)");
}

} // namespace
} // namespace corvane::tools::cli
