// Revealing, opening and deleting recordings through the desktop, end to end: the session with the
// app's own DefaultDesktopShell against a real corvaned --no-hardware --no-audio recording the demo
// into a folder of the test's, on a private session bus (dbus-run-session) where a stand-in file
// manager answers ShowItems, and a stand-in xdg-open on PATH. Both log what they were handed.
#include "DemoDaemon.hpp"
#include "Session/AppLog.hpp"
#include "SessionHarness.hpp"
#include "Shell/DefaultDesktopShell.hpp"
#include "TempDir.hpp"

#include <gtest/gtest.h>
#include <grpcpp/grpcpp.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane::app {
namespace {

namespace v1 = corvane::v1;
using corvane::tools::testing::DaemonProcess;
using testing::countStarting;
using testing::fileText;
using testing::messages;
using namespace std::chrono_literals;

// In hertz. The voice channel is placed kVoice above this centre, so it lies at 446,100,000 +
// 62,500 = 446,162,500 Hz.
constexpr uint64_t kDemoCentre = 446'100'000;
constexpr int64_t kVoice = 62'500;
// A capture's first start plans its FFTs: slow under the sanitizers on a loaded machine.
constexpr auto kBound = 180s;

// A file that does not exist gives an empty list, so a log nobody has written to reads as no
// calls. The newline that ends the last line adds no empty entry.
std::vector<std::string> lines(const std::string& path) {
    std::vector<std::string> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        out.push_back(line);
    }
    return out;
}

// Members are destroyed in reverse order, so the temporary folder, declared first, outlives the
// processes and the session that use paths inside it.
struct RevealTest : ::testing::Test {
    corvane::testing::TempDir t{"corv-reveal"};
    std::string rec = t.path() + "/rec";
    std::string shownLog = t.path() + "/file-manager.log";
    std::string openedLog = t.path() + "/xdg-open.log";
    std::unique_ptr<DaemonProcess> daemon;
    std::unique_ptr<corvane::testing::TestProcess> fileManager;
    std::shared_ptr<DaemonConnection> other;
    std::unique_ptr<testing::SessionHarness> h;
    // Borrowed from h->session, and null until listening() has built the session. TearDown relies
    // on that null to know there is nothing to stop.
    testing::OpenSession* s = nullptr;
    // The task returned by s->start(). It has to finish before the session is destroyed.
    std::optional<Task<>> running;
    std::string appLog;

    // A skip returns early but TearDown still runs, so daemon and s may both be null there.
    void SetUp() override {
        const auto program = DaemonProcess::program();
        if (!program) {
            GTEST_SKIP() << "no corvaned in the build tree";
        }
        if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
            GTEST_SKIP() << "no session bus: run under dbus-run-session";
        }
        // xdg-open as the desktop's: it only writes down what it was given.
        std::filesystem::create_directories(t.path() + "/bin");
        const std::string opener = t.path() + "/bin/xdg-open";
        // The temporary stream closes at the end of this statement, so the script is complete on
        // disk before it is made executable. Each run appends one line with its arguments joined
        // by spaces, which lets lines(openedLog) give one entry per call.
        std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" << openedLog << "'\n";
        ::chmod(opener.c_str(), 0755);
        ::setenv("PATH", (t.path() + "/bin:" + std::getenv("PATH")).c_str(), 1);
        startFileManager();

        daemon = std::make_unique<DaemonProcess>(*program,
                                                 std::vector<std::string>{"--recordings", rec, "--recordings-cap", "50000000"});
        other = DaemonConnection::open(daemon->socketPath(), ClientIdentity::fresh("cli", "reveal-test"));
        std::string out;
        ASSERT_EQ(testing::makeDemoRecording(*daemon, CORVANE_MAKE_DEMO_IQ, t.path() + "/demo", "1", &out), 0) << out;
        appLog = t.path() + "/state/Corvane/app.log";
    }

    // The order matters: ask the session to stop, pump its queue until the start task has ended,
    // and only then destroy the harness. The daemon is still running throughout.
    void TearDown() override {
        if (s != nullptr) {
            s->stop();
            h->queue->runUntil([&] { return running->done(); }, 20s);
        }
        h.reset();
        if (HasFailure() && daemon) {
            std::cerr << "---- app.log ----\n" << fileText(appLog) << "---- daemon output ----\n" << daemon->output();
        }
    }

    void startFileManager() {
        int out[2];
        ASSERT_EQ(::pipe(out), 0);
        fileManager = std::make_unique<corvane::testing::TestProcess>(
            std::vector<std::string>{"/usr/bin/python3", CORVANE_FAKE_FILE_MANAGER, shownLog},
            corvane::testing::inheritedEnvironment({}, {}), corvane::testing::ChildStreams{true, out[1], -1});
        ::close(out[1]);
        std::string said;
        // Reads byte by byte up to the newline. The parent has already closed its own write end,
        // so a child that dies without a word ends the loop with end of file instead of blocking
        // it.
        for (char c; ::read(out[0], &c, 1) == 1 && c != '\n';) {
            said.push_back(c);
        }
        ::close(out[0]);
        ASSERT_EQ(said, "ready") << "the stand-in file manager did not take its name";
    }

    // Makes one blocking call as the other client. The caller names only the response type; the
    // request and the stub's member function are deduced. A failed call is recorded but does not
    // stop the caller, which then gets whatever the answer holds. The context is made afresh
    // because gRPC allows one call per context.
    template <class Resp, class Req, class Call> Resp control(const Req& req, Call call) {
        grpc::ClientContext context;
        context.set_deadline(std::chrono::system_clock::now() + kBound);
        Resp answer;
        const grpc::Status status = (other->control().*call)(&context, req, &answer);
        EXPECT_TRUE(status.ok()) << status.error_message();
        return answer;
    }

    // The demo radio with its voice channel, as another client left them; the session adopts them.
    void listening() {
        // Each request needs the id from the answer before it: device, then capture, then channel.
        // All three must exist before the session starts, or it would find nothing to adopt.
        v1::AttachFileDeviceRequest attach;
        attach.set_path(t.path() + "/demo.cf32");
        attach.set_loop(true);
        const auto device = control<v1::DeviceDescriptor>(attach, &v1::Control::Stub::AttachFileDevice);
        v1::CreateCaptureRequest create;
        create.set_device_id(device.device_id());
        create.set_center_hz(kDemoCentre);
        const auto capture = control<v1::Capture>(create, &v1::Control::Stub::CreateCapture);
        v1::CreateChannelRequest channel;
        channel.set_capture_id(capture.capture_id());
        channel.set_mode(v1::NFM);
        channel.set_offset_hz(kVoice);
        channel.set_persistent(true);
        control<v1::Channel>(channel, &v1::Control::Stub::CreateChannel);

        h = std::make_unique<testing::SessionHarness>();
        // Real time, because the daemon and the helper programs run by the wall clock.
        h->queue = std::make_shared<testing::ManualMainQueue>(testing::ManualMainQueue::Time::real);
        // Home, state and bookmarks all lie in the test's folder, so the user's own files stay out
        // of it, and the socket is that of the test's daemon.
        h->environment = {{"HOME", t.path() + "/home"},
                          {"XDG_STATE_HOME", t.path() + "/state"},
                          {"CORVANE_SOCKET", daemon->socketPath()},
                          {"CORVANE_BOOKMARKS", t.path() + "/bookmarks/bookmarks.json"}};
        Services services = h->services();
        // Two of the harness's services are replaced: the log, so the tests can read it from
        // appLog, and the desktop, so the real shell code runs.
        services.log = std::make_shared<AppLog>(appLog, AppLog::Outputs{STDERR_FILENO, false});
        services.desktop = std::make_shared<DefaultDesktopShell>();
        h->session = std::make_unique<testing::OpenSession>(services);
        // The cast holds because the object was made as an OpenSession on the line above; h keeps
        // ownership.
        s = static_cast<testing::OpenSession*>(h->session.get());
        running = s->start();
        // Recording needs the adopted channel, so the tests go no further until the log reports
        // the adoption.
        ASSERT_TRUE(runUntilLogged("session: adopted capture "));
    }

    bool runUntil(const std::function<bool()>& done) { return h->queue->runUntil(done, kBound); }
    // Counts over the whole log, including lines written before this call. To wait for a second
    // line with the same prefix, pass a count of 2.
    bool runUntilLogged(const std::string& prefix, std::size_t count = 1) {
        return runUntil([&] { return countStarting(messages(appLog), prefix) >= count; });
    }
    template <class T> void await(const Task<T>& task) { ASSERT_TRUE(runUntil([&] { return task.done(); })); }

    // A few seconds of the voice channel recorded from the app, read back with its parts.
    RecordingManifest recorded() {
        auto on = s->setRecording(true);
        // The task's end and the job's appearance are both awaited, since the job's id is needed
        // below.
        EXPECT_TRUE(runUntil([&] { return on.done() && s->recordingJob().has_value(); })) << fileText(appLog);
        if (!s->recordingJob()) {
            // An empty manifest has no parts, so the caller's own check on parts ends the test.
            return {};
        }
        const std::string id = s->recordingJob()->job_id();
        // The condition is never true, so this pumps the queue for the full 6 seconds, which sets
        // the recording's length. The false it returns is expected.
        h->queue->runUntil([] { return false; }, 6s);
        auto off = s->setRecording(false);
        // The stop being done is not enough: the manifest must also have reached the session with
        // at least one part.
        EXPECT_TRUE(runUntil([&] {
            return off.done() && s->fields().manifests.contains(id) && !s->fields().manifests.at(id).parts.empty();
        })) << fileText(appLog);
        return s->fields().manifests.contains(id) ? s->fields().manifests.at(id) : RecordingManifest();
    }

    // What `corv` says of the recordings, as another terminal would run it.
    nlohmann::json corvRecordings() const {
        std::string out;
        EXPECT_EQ(testing::runBeside(*daemon, {CORVANE_CORV, "recordings", "--json"}, &out, 60s), 0) << out;
        // With exceptions off, output that is not JSON gives a discarded value instead of throwing
        // out of the test.
        return nlohmann::json::parse(out, nullptr, false);
    }
    // The bytes of the files under dir. du -sb counts the folder's own 4096 as well, which the
    // daemon's figure leaves out.
    static uint64_t bytesUnder(const std::string& dir) {
        uint64_t sum = 0;
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
            if (e.is_regular_file()) {
                sum += e.file_size();
            }
        }
        return sum;
    }
};

// Goes through three cases in order on one recording. The two logs accumulate, so each later check
// counts the earlier calls too.
TEST_F(RevealTest, APartIsShownByTheFileManagerTheFolderByXdgOpenAndNeverAFile) {
    // An ASSERT inside a helper returns from that helper alone; this wrapper makes its failure end
    // the test.
    ASSERT_NO_FATAL_FAILURE(listening());
    const RecordingManifest manifest = recorded();
    ASSERT_FALSE(manifest.parts.empty());
    const std::string part = manifest.uriOf(manifest.parts.front());
    const std::string folder = rec + "/" + manifest.jobID;

    // The part: its file's URI, selected by the file manager; nothing opened.
    auto reveal = s->revealInFinder(part);
    await(reveal);
    ASSERT_TRUE(runUntilLogged("record: revealed ")) << fileText(appLog);
    const auto shown = lines(shownLog);
    ASSERT_EQ(shown.size(), 1u) << fileText(shownLog);
    const auto call = nlohmann::json::parse(shown[0]);
    ASSERT_EQ(call["uris"].size(), 1u);
    const std::string uri = call["uris"][0];
    const std::string prefix = "file://" + folder + "/";
    ASSERT_TRUE(uri.starts_with(prefix)) << uri;
    const std::string file = uri.substr(std::string("file://").size());
    EXPECT_TRUE(std::filesystem::is_regular_file(file)) << file;
    EXPECT_EQ(std::filesystem::path(file).parent_path(), folder);
    EXPECT_EQ(call["startup_id"], "");
    EXPECT_EQ(messages(appLog).back(), "record: revealed " + file);
    // The script creates this log on its first run, so its absence shows that xdg-open was not
    // called.
    EXPECT_FALSE(std::filesystem::exists(openedLog)) << fileText(openedLog);

    // The recordings folder: a directory handed to xdg-open.
    auto folderShown = s->showRecordingsInFinder();
    await(folderShown);
    ASSERT_TRUE(runUntilLogged("record: opened " + rec)) << fileText(appLog);
    EXPECT_EQ(lines(openedLog), std::vector<std::string>{rec});

    // Without a file manager on the bus the part's folder is opened instead, never the file.
    fileManager.reset();
    auto fallback = s->revealInFinder(part);
    await(fallback);
    // The reason follows the prefix and may vary, so only the start and the end of the line are
    // checked.
    ASSERT_TRUE(runUntilLogged("record: " + file + " not revealed: ")) << fileText(appLog);
    EXPECT_TRUE(messages(appLog).back().ends_with("; opened " + folder)) << messages(appLog).back();
    EXPECT_EQ(lines(openedLog), (std::vector<std::string>{rec, folder}));
    // Still the one line from the first reveal: the fallback did not reach the file manager.
    EXPECT_EQ(lines(shownLog).size(), 1u);
    for (const std::string& opened : lines(openedLog)) {
        EXPECT_TRUE(std::filesystem::is_directory(opened)) << opened;
    }
    // Falling back to the folder counts as success, so the user is shown no notice.
    EXPECT_FALSE(s->fields().notice) << *s->fields().notice;
}

TEST_F(RevealTest, ADeleteFreesTheFolderCorvStopsListingItAndASecondIsRefused) {
    ASSERT_NO_FATAL_FAILURE(listening());
    const RecordingManifest manifest = recorded();
    ASSERT_FALSE(manifest.parts.empty());
    const std::string folder = rec + "/" + manifest.jobID;
    // Measured before the delete, as the folder is gone afterwards. Files of 1,000 and 24 bytes
    // must be reported as "1024 bytes freed".
    const uint64_t bytes = bytesUnder(folder);
    // Runs corv anew each time, so it tells the present state. The entries may be under
    // "recordings" or be the whole document, and the job's id may stand anywhere in an entry.
    const auto listed = [&] {
        const auto j = corvRecordings();
        const auto& all = j.contains("recordings") ? j["recordings"] : j;
        return std::any_of(all.begin(), all.end(), [&](const nlohmann::json& r) {
            return r.dump().find(manifest.jobID) != std::string::npos;
        });
    };
    ASSERT_TRUE(listed()) << corvRecordings().dump();

    auto gone = s->deleteRecording(manifest.uri);
    await(gone);
    ASSERT_TRUE(runUntilLogged("record: deleted " + manifest.uri + ": ")) << fileText(appLog);
    const auto all = messages(appLog);
    const auto deleted = std::find_if(all.begin(), all.end(), [&](const std::string& l) {
        return l.starts_with("record: deleted " + manifest.uri + ": ");
    });
    EXPECT_EQ(*deleted, "record: deleted " + manifest.uri + ": " + std::to_string(bytes) + " bytes freed");
    EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_FALSE(listed()) << corvRecordings().dump();
    // The session's own copy may go later than the files, so this waits instead of checking once.
    ASSERT_TRUE(runUntil([&] { return !s->fields().manifests.contains(manifest.jobID); }));

    // The local manifest is a copy, so its URI can still be used after the session has dropped the
    // recording.
    auto again = s->deleteRecording(manifest.uri);
    await(again);
    ASSERT_TRUE(s->fields().notice);
    EXPECT_TRUE(s->fields().notice->starts_with("Could not delete the recording: ")) << *s->fields().notice;
    EXPECT_TRUE(runUntilLogged("record: " + manifest.uri + " not deleted: ")) << fileText(appLog);
    EXPECT_FALSE(std::filesystem::exists(openedLog));
}

} // namespace
} // namespace corvane::app
