/*
 * Runs a session's start-up against a fake systemctl, a fake daemon and temporary directories. It
 * covers the choice whether to register the engine's systemd unit, a dial that fails and is tried
 * again, a full start up to a live mirror, and the watch on the bookmarks file. Start-up is made
 * of tasks, so a test begins one, runs the harness queue until it is done or a field changes, and
 * then compares fields and log lines. A few checks come before the queue runs, to show what
 * start() sets up at once.
 */
#include "CorvaneClient/Assistant/AssistantController.hpp"
#include "CorvaneClient/Assistant/DefaultAssistantCalls.hpp"
#include "CorvaneClient/Link/DaemonConnection.hpp"
#include "CorvaneClient/Link/DaemonMirror.hpp"
#include "FakeSystemctl.hpp"
#include "Session/BookmarkWatch.hpp"
#include "SessionHarness.hpp"
#include "TuneFakes.hpp"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace corvane::app {
namespace {

namespace fs = std::filesystem;
namespace v1 = corvane::v1;
using Status = DaemonAgent::Status;
using testing::AgentTree;
using testing::FakeSystemctl;
using testing::OpenSession;
using testing::SessionHarness;

std::vector<std::string> sessionLines(const SessionHarness& h) {
    return h.log->linesOf("session");
}

TEST(StartTest, TheUnitDecisionRegistersOnlyASafeTreeWithoutCorvsUnit) {
    // What systemctl show prints for a unit it does not know. Three of the four cases begin from
    // this answer and differ in what is on disk.
    const std::string notFound = "LoadState=not-found\nUnitFileState=\nFragmentPath=\nMainPID=0\n";
    struct Case {
        const char* name;
        std::string show;
        bool corvsUnit;
        bool groupWritable;
        // The exact session log expected, in order. The last case leaves it empty because its text
        // holds the temporary path, which is known only inside the loop.
        std::vector<std::string> lines;
        std::optional<Status> status;
        bool registered;
    };
    const std::vector<Case> cases = {
        {"not registered: registers",
         notFound,
         false,
         false,
         {"agent: notRegistered, register", "agent: registered, now enabled",
          "agent: the engine now starts at login (systemd user unit com.quenlo.daemon.service)"},
         Status::enabled,
         true},
        {"masked: asks for approval",
         "LoadState=masked\nUnitFileState=masked\n",
         false,
         false,
         {"agent: requiresApproval, askForApproval"},
         Status::requiresApproval,
         false},
        {"corv's unit installed: connects", notFound, true, false, {"agent: notRegistered, connect"},
         Status::notRegistered, false},
        {"a tree others can change: refused", notFound, false, true, {}, Status::notFound, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AgentTree tree;
        // Where registering writes the unit. The file's presence at the end shows whether
        // registering took place.
        const std::string unitPath = tree.dir.path() + "/data/systemd/user/com.quenlo.daemon.service";
        // The enable writes the status the next show reads.
        FakeSystemctl systemctl(c.show, "exit 0",
                                "printf 'LoadState=loaded\\nUnitFileState=enabled\\nFragmentPath=" + unitPath +
                                    "\\nMainPID=7\\n' > \"$(dirname \"$0\")/../show.txt\"");
        // This unit lies in the user's configuration directory, not at unitPath, so the decision
        // becomes connect and the check at unitPath still finds no file.
        if (c.corvsUnit) {
            fs::create_directories(tree.dir.path() + "/home/.config/systemd/user");
            std::ofstream(tree.dir.path() + "/home/.config/systemd/user/com.quenlo.daemon.service") << "[Unit]\n";
        }
        // Mode 0775 lets the group write to the directory holding the programs, and registering is
        // refused for such a tree.
        if (c.groupWritable) {
            ::chmod((tree.dir.path() + "/tree/bin").c_str(), 0775);
        }
        SessionHarness h;
        h.environment = tree.config.environment;
        h.agent = std::make_shared<EngineAgent>(tree.config);
        OpenSession& s = h.open();
        auto prepare = s.prepareAgent();
        ASSERT_TRUE(h.queue->runUntil([&] { return prepare.done(); }, std::chrono::seconds(20)));
        // The refusal comes after the decision: the log first says register, then names the
        // directory that stopped it.
        std::vector<std::string> expected = c.lines;
        if (c.groupWritable) {
            expected = {"agent: notRegistered, register",
                        "agent: not registering: " + tree.dir.path() + "/tree/bin can be changed by other users"};
        }
        EXPECT_EQ(sessionLines(h), expected);
        EXPECT_EQ(s.fields().agentStatus, c.status);
        EXPECT_EQ(fs::exists(unitPath), c.registered);
        const auto calls = systemctl.calls();
        // The daemon-reload goes with a newly written unit, so it is expected once when registered
        // and not at all otherwise.
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "--user daemon-reload"), c.registered ? 1 : 0);
        s.stop();
    }
}

TEST(StartTest, WithItsOwnSocketTheAppLeavesTheUnitAlone) {
    AgentTree tree;
    FakeSystemctl systemctl("LoadState=not-found\n");
    SessionHarness h;
    h.environment["CORVANE_SOCKET"] = "/nonexistent/elsewhere.sock";
    // An agent is supplied, so the lack of systemctl calls comes from the socket setting and not
    // from having no agent to ask.
    h.agent = std::make_shared<EngineAgent>(tree.config);
    OpenSession& s = h.open();
    auto prepare = s.prepareAgent();
    ASSERT_TRUE(h.queue->runUntil([&] { return prepare.done(); }));
    EXPECT_FALSE(s.fields().agentStatus);
    EXPECT_TRUE(systemctl.calls().empty());
    EXPECT_TRUE(sessionLines(h).empty());
}

TEST(StartTest, AFailedDialLeavesNothingAndALaterStartDialsAgainWithoutASecondWatch) {
    corvane::testing::TempDir dir("corv-start");
    SessionHarness h;
    // The path is 5 + 200 + 5 = 210 characters, longer than the 108 bytes Linux allows for a Unix
    // socket address, so the dial fails without any daemon being involved.
    h.environment["CORVANE_SOCKET"] = "/tmp/" + std::string(200, 's') + ".sock";
    h.environment["CORVANE_BOOKMARKS"] = dir.path() + "/bookmarks.json";
    OpenSession& s = h.open();
    auto first = s.start();
    ASSERT_TRUE(h.queue->runUntil([&] { return first.done(); }));
    ASSERT_TRUE(s.fields().startupError);
    // A failed start leaves no half-built link behind, and running is false again so that a later
    // start is not turned away.
    EXPECT_FALSE(s.fields().daemon);
    EXPECT_FALSE(s.fields().mirror);
    EXPECT_FALSE(s.fields().writes);
    EXPECT_FALSE(s.fields().running);
    EXPECT_FALSE(s.fields().assistant);
    const auto lines = sessionLines(h);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].starts_with("start: socket /tmp/sss")) << lines[0];
    EXPECT_EQ(lines[1], "could not dial: " + s.fields().startupError->description());
    EXPECT_TRUE(s.fields().shownEmptyWords);
    // The bookmark watch does not depend on the daemon and outlives the failed dial. The pointer
    // is kept to compare after the second start.
    const auto watch = s.fields().bookmarkWatch;
    ASSERT_TRUE(watch);

    auto second = s.start();
    ASSERT_TRUE(h.queue->runUntil([&] { return second.done(); }));
    // Each attempt logs two lines, the socket and the failure, so two attempts give four.
    EXPECT_EQ(sessionLines(h).size(), 4u);
    EXPECT_EQ(s.fields().bookmarkWatch, watch);
}

TEST(StartTest, StartDialsOnceRestoresTheBandAndRunsTheMirror) {
    tools::testing::TuneFake fake;
    SessionHarness h;
    h.environment["CORVANE_SOCKET"] = fake.socketPath();
    h.preferences->values["lastBand"] = "70cm";
    OpenSession& s = h.open();
    auto running = s.start();
    // The queue has not run yet, so the band, the link, the mirror and the writes checked below
    // were all set before start() first waited.
    EXPECT_FALSE(running.done());
    EXPECT_EQ(s.fields().selectedBandID, "70cm");
    ASSERT_TRUE(s.fields().daemon);
    ASSERT_TRUE(s.fields().mirror);
    ASSERT_TRUE(s.fields().writes);
    EXPECT_EQ(s.fields().socketPath, fake.socketPath());
    EXPECT_TRUE(s.fields().daemon->identity().id.starts_with("app_"));
    EXPECT_EQ(s.fields().daemon->identity().kind, "app");
    EXPECT_EQ(s.fields().daemon->identity().label, "Corvane");

    // The assistant controller on the same link, answering its view tools through the session.
    const auto assistant = s.fields().assistant;
    ASSERT_TRUE(assistant);
    // The cast reaches the concrete type, whose daemon can be compared with the session's: both
    // must use the same connection, not two to the same socket.
    const auto* calls = dynamic_cast<const DefaultAssistantCalls*>(assistant->calls().get());
    ASSERT_TRUE(calls);
    EXPECT_EQ(calls->daemon(), s.fields().daemon);
    EXPECT_EQ(assistant->viewTools().size(), AppViewTools::declarations().size());
    EXPECT_EQ(assistant->backoff(), AppSession::assistantBackoff());
    // The performer is held weakly, so it has to be locked before use. It must be this very
    // session.
    const auto performer = assistant->performer.lock();
    ASSERT_EQ(performer.get(), static_cast<ViewToolPerformer*>(&s));
    // The answer comes through a callback, so it stays empty until the queue has run.
    std::optional<ViewToolAnswer> answered;
    performer->perform(AppViewTools::ShowPlace{ViewPlace::library}, [&](ViewToolAnswer a) { answered = a; });
    ASSERT_TRUE(h.queue->runUntil([&] { return answered.has_value(); }));
    EXPECT_EQ(*answered, AppViewTools::shown(ViewPlace::library));
    EXPECT_EQ(s.fields().place, WindowPlace::library);
    ASSERT_TRUE(assistant->log);
    assistant->log("started conv_1 on anthropic claude");
    EXPECT_EQ(h.log->linesOf("assistant"), std::vector<std::string>{"started conv_1 on anthropic claude"});

    const auto mirror = s.fields().mirror;
    // While the first start is still running, a second one finishes at once and must leave the
    // mirror in place.
    auto again = s.start();
    EXPECT_TRUE(again.done());
    EXPECT_EQ(s.fields().mirror, mirror);

    ASSERT_TRUE(h.queue->runUntil([&] { return s.fields().connection.status == MirrorConnection::Status::live; },
                                  std::chrono::seconds(20)));
    const auto lines = sessionLines(h);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.starts_with("live: corvaned "); }),
              1);
    EXPECT_EQ(s.fields().assistant, assistant);
    // Stopping is what lets the first start() finish. Its task is awaited before the test ends,
    // while the harness and the fake still exist.
    s.stop();
    EXPECT_FALSE(s.fields().assistant);
    ASSERT_TRUE(h.queue->runUntil([&] { return running.done(); }));
}

TEST(StartTest, TheBookmarkWatchMakesItsDirectoryAndReloadsOnARename) {
    corvane::testing::TempDir dir("corv-watch");
    // Neither "made" nor "here" exists yet, so the watch has to create both levels before it can
    // look at the folder.
    const std::string folder = dir.path() + "/made/here";
    SessionHarness h;
    h.environment["CORVANE_BOOKMARKS"] = folder + "/bookmarks.json";
    OpenSession& s = h.open();
    // Loading before the file exists gives an empty list, so the entry found later can only come
    // from the reload.
    s.reloadBookmarks();
    h.settle();
    s.watchBookmarks();
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    // The new directory is open to its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_TRUE(s.fields().bookmarkWatch);
    EXPECT_EQ(s.fields().bookmarkWatchFD, s.fields().bookmarkWatch->fd());
    EXPECT_TRUE(s.fields().bookmarks.list().empty());

    // The text is written under another name and then renamed over the real one, so a reader
    // cannot meet a half-written file. The watch must notice the rename, as bookmarks.json itself
    // is not written to here.
    std::ofstream(folder + "/.bookmarks.tmp") << R"({"bookmarks":{"bm_1":{"name":"Calling","hz":145500000}}})";
    fs::rename(folder + "/.bookmarks.tmp", folder + "/bookmarks.json");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The watch's event comes through Qt; the reload it starts lands through the session's queue.
    while (s.fields().bookmarks.list().empty() && std::chrono::steady_clock::now() < until) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        h.queue->runQueued();
    }
    ASSERT_EQ(s.fields().bookmarks.list().size(), 1u);
    EXPECT_EQ(s.fields().bookmarks.list()[0].Name, "Calling");

    // A damaged file is shown and keeps what was loaded.
    std::ofstream(folder + "/bookmarks.json") << "{not json";
    const auto until2 = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // This time the file is written in place. The loop waits for the error, not for the list,
    // because the list must not change.
    while (!s.fields().lastError && std::chrono::steady_clock::now() < until2) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        h.queue->runQueued();
    }
    ASSERT_TRUE(s.fields().lastError);
    EXPECT_EQ(s.fields().lastError->code(), "BOOKMARKS_UNREADABLE");
    EXPECT_EQ(s.fields().lastError->target(), folder + "/bookmarks.json");
    EXPECT_EQ(s.fields().bookmarks.list().size(), 1u);
}

} // namespace
} // namespace corvane::app
