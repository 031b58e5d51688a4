// The app's daemon link against a real corvaned --no-hardware --no-audio.

#include "CorvaneClient/DaemonConnection.hpp"
#include "CorvaneClient/DaemonMirror.hpp"
#include "CorvaneClient/WriteCoalescer.hpp"
#include "DaemonProcess.hpp"
#include "ManualMainQueue.hpp"
#include "TestEnvironment.hpp"
#include "TestProcess.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <thread>
#include <utility>

namespace {

namespace v1 = corvane::v1;
using corvane::app::ClientIdentity;
using corvane::app::CorvaneError;
using corvane::app::DaemonConnection;
using corvane::app::DaemonMirror;
using corvane::app::MirrorConnection;
using corvane::app::WriteCoalescer;
using corvane::app::testing::ManualMainQueue;
using corvane::testing::TestProcess;
using corvane::tools::testing::DaemonProcess;
using namespace std::chrono_literals;
using Status = MirrorConnection::Status;

constexpr std::uint64_t kCenter = 446'000'000;
constexpr std::initializer_list<std::chrono::steady_clock::duration> kBackoff = {500ms, 1s, 2s, 5s};

std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every link status the mirror passed through, in order, without repeats.
struct StatusLog {
    explicit StatusLog(DaemonMirror& mirror) {
        mirror.setOnChange([this](const DaemonMirror& m) {
            if (seen.empty() || !(seen.back() == m.connection())) {
                seen.push_back(m.connection());
            }
        });
    }
    std::size_t count(Status status, std::size_t from = 0) const {
        return static_cast<std::size_t>(std::count_if(seen.begin() + static_cast<std::ptrdiff_t>(from),
                                                      seen.end(),
                                                      [&](const auto& c) { return c.status == status; }));
    }
    std::string text() const {
        std::string out;
        for (const auto& c : seen) {
            out += std::to_string(static_cast<int>(c.status));
            if (c.error) {
                out +=
                    " " + c.error->description() + " retry " +
                    std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(c.retryIn).count()) +
                    " ms";
            }
            out += "\n";
        }
        return out;
    }
    std::vector<MirrorConnection> seen;
};

class AppDaemon : public ::testing::Test {
protected:
    void SetUp() override { launch(DaemonProcess::Start::now); }
    void launch(DaemonProcess::Start when) {
        const auto program = DaemonProcess::program();
        if (!program) {
            GTEST_SKIP() << "no corvaned in the build tree";
        }
        stage_ = std::filesystem::path(*program).parent_path().string();
        daemon_ = std::make_unique<DaemonProcess>(*program, std::vector<std::string>{}, when);
        conn_ = DaemonConnection::open(daemon_->socketPath(), ClientIdentity::app());
    }

    // Runs a program beside the daemon (its socket and directories) to its end; its exit status,
    // and its standard output in *out when given.
    int run(const std::vector<std::string>& args, std::string* out = nullptr,
            std::chrono::milliseconds limit = 30s) {
        const std::string path = daemon_->dir() + "/out-" + std::to_string(runs_++);
        corvane::testing::ChildStreams streams;
        streams.inputFromNull = true;
        streams.output = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        int status = -1;
        {
            TestProcess child(args, environment(), streams);
            ::close(streams.output);
            status = child.wait(limit);
        }
        if (out != nullptr) {
            *out = fileText(path);
        }
        return status;
    }
    // The daemon's environment with the Python stubs on PYTHONPATH.
    std::vector<std::string> environment() const {
        std::vector<std::string> env = corvane::testing::pythonStubsEnvironment();
        std::erase_if(env, [](const std::string& e) {
            return e.starts_with("HOME=") || e.starts_with("XDG_") || e.starts_with("CORVANE_SOCKET=");
        });
        for (const auto& e : daemon_->environment()) {
            if (e.starts_with("HOME=") || e.starts_with("XDG_") || e.starts_with("CORVANE_SOCKET=")) {
                env.push_back(e);
            }
        }
        return env;
    }
    std::string python(const char* script) const {
        return std::string(CORVANE_APP_TEST_SUPPORT) + "/" + script;
    }
    void TearDown() override {
        if (HasFailure() && daemon_) {
            std::cerr << "---- daemon output ----\n" << daemon_->output();
        }
    }

    template <class Resp, class Req, class Call> Resp control(const Req& req, Call call) {
        grpc::ClientContext context;
        context.set_deadline(std::chrono::system_clock::now() + 30s);
        Resp out;
        const grpc::Status status = (conn_->control().*call)(&context, req, &out);
        EXPECT_TRUE(status.ok())
            << CorvaneError::fromCall(status, context.GetServerTrailingMetadata()).description();
        return out;
    }
    v1::Capture quietCapture() {
        v1::AttachFileDeviceRequest attach;
        attach.set_path(daemon_->writeCf32("quiet", 240000, kCenter, 2.0));
        attach.set_loop(true);
        const auto device = control<v1::DeviceDescriptor>(attach, &v1::Control::Stub::AttachFileDevice);
        v1::CreateCaptureRequest create;
        create.set_device_id(device.device_id());
        create.set_center_hz(kCenter);
        return control<v1::Capture>(create, &v1::Control::Stub::CreateCapture);
    }
    v1::Channel channel(const std::string& capture, v1::DemodMode mode) {
        v1::CreateChannelRequest req;
        req.set_capture_id(capture);
        req.set_mode(mode);
        return control<v1::Channel>(req, &v1::Control::Stub::CreateChannel);
    }

    std::unique_ptr<DaemonProcess> daemon_;
    std::shared_ptr<DaemonConnection> conn_;
    std::string stage_;
    int runs_ = 0;
};

// The daemon is not running when the app starts.
class AppDaemonLater : public AppDaemon {
protected:
    void SetUp() override { launch(DaemonProcess::Start::later); }
};

TEST_F(AppDaemon, EventsCarryTheAppsIdentity) {
    const auto capture = quietCapture();
    auto stream = conn_->events(0, std::nullopt);
    bool device = false, created = false;
    v1::Event e;
    while (!(device && created) &&
           stream->buffer().pop(e, {}, 10s) == corvane::app::StreamBuffer<v1::Event>::Pop::item) {
        if (!e.has_device() && !(e.has_capture() && e.capture().capture_id() == capture.capture_id()))
            continue;
        // The daemon's own follow-ups (a radio or capture changing state) may come in between.
        if (e.caused_by().client_id() == "daemon")
            continue;
        EXPECT_EQ(e.caused_by().client_id(), conn_->identity().id);
        EXPECT_EQ(e.caused_by().kind(), "app");
        EXPECT_EQ(e.caused_by().label(), "Corvane");
        device = device || e.has_device();
        created = created || e.has_capture();
    }
    EXPECT_TRUE(device);
    EXPECT_TRUE(created);
}

TEST_F(AppDaemon, RefusalsInTheDaemonsWords) {
    auto unknown = conn_->events(std::nullopt, std::string("cap_01J00000000000000000000000"));
    v1::Event e;
    ASSERT_EQ(unknown->buffer().pop(e, {}, 10s), corvane::app::StreamBuffer<v1::Event>::Pop::ended);
    ASSERT_TRUE(unknown->buffer().error().has_value());
    const CorvaneError err = *unknown->buffer().error();
    EXPECT_EQ(err.description(), "no such capture [CAPTURE_NOT_FOUND]");
    EXPECT_EQ(err.target(), "cap_01J00000000000000000000000");
    EXPECT_EQ(err.status(), grpc::StatusCode::NOT_FOUND);

    const auto capture = quietCapture();
    const auto raw = channel(capture.capture_id(), v1::RAW_IQ);
    try {
        conn_->fft(raw.channel_id(), v1::TAP_DEMOD, 1024, 20, v1::DB_F32, v1::LATEST_WINS, 2);
        ADD_FAILURE() << "a raw IQ channel FFT was accepted";
    } catch (const CorvaneError& refusal) {
        EXPECT_EQ(refusal.message(),
                  "a channel FFT is the spectrum of the channel's audio; this one is raw IQ");
    }
}

TEST_F(AppDaemon, FftRowsOfACapture) {
    const auto capture = quietCapture();
    auto feed = conn_->fft(capture.capture_id(), 2048, 30, v1::DB_U8, v1::ROW_SNAPSHOT, v1::GAP_MARKED, 8);
    corvane::app::FFTRow row;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(feed.rows->buffer().pop(row, {}, 10s),
                  corvane::app::StreamBuffer<corvane::app::FFTRow>::Pop::item);
        ASSERT_EQ(row.levelsDB.size(), 2048u);
        EXPECT_EQ(row.time.capture_id(), capture.capture_id());
        for (float level : row.levelsDB) {
            ASSERT_GE(level, -120.0f);
            ASSERT_LE(level, 7.5f);
        }
    }
}

TEST_F(AppDaemon, CoalescedWritesAndRefusals) {
    const auto capture = quietCapture();
    const auto ch = channel(capture.capture_id(), v1::NFM);
    auto queue = std::make_shared<corvane::app::testing::ManualMainQueue>();
    auto mirror = DaemonMirror::make(corvane::app::connectionSource(conn_), queue, {500ms, 1s, 2s, 5s});
    mirror->run();
    ASSERT_TRUE(queue->runUntil([&] { return mirror->connection().status == Status::live; }));

    auto writes = WriteCoalescer::make(16ms, WriteCoalescer::connectionStream(conn_));
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 200; ++i) {
        writes->offsetHz(1000 + i * 10, ch.channel_id());
        std::this_thread::sleep_for(5ms);
    }
    const std::uint64_t outside = writes->offsetHz(5'000'000, ch.channel_id());
    ASSERT_TRUE(writes->stop(10s));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(writes->lastSummary().has_value());
    const auto summary = *writes->lastSummary();
    EXPECT_LE(summary.writes_received(), static_cast<std::uint64_t>(elapsed / 16ms) + 1);
    EXPECT_GT(summary.writes_received(), 1u);
    // The daemon's own 20 ms batches supersede some of ours, and the refused write is received
    // only: fewer are applied than received, but some are.
    EXPECT_LT(summary.writes_applied(), summary.writes_received());
    EXPECT_GT(summary.writes_applied(), 0u);

    ASSERT_TRUE(queue->runUntil([&] {
        for (const auto& r : mirror->state().rejections) {
            if (r.tag() == outside) {
                return true;
            }
        }
        return false;
    }));
    EXPECT_EQ(mirror->state().rejections.back().error().code(), "OFFSET_OUT_OF_CAPTURE");
    mirror->cancel();
}

TEST_F(AppDaemon, AfterAStopTheMirrorRetriesAfterTheFirstDelay) {
    auto queue = std::make_shared<corvane::app::testing::ManualMainQueue>();
    auto mirror = DaemonMirror::make(corvane::app::connectionSource(conn_), queue, {500ms, 1s, 2s, 5s});
    std::vector<MirrorConnection> seen;
    mirror->setOnChange([&](const DaemonMirror& m) {
        if (seen.empty() || !(seen.back() == m.connection())) {
            seen.push_back(m.connection());
        }
    });
    mirror->run();
    ASSERT_TRUE(queue->runUntil([&] { return mirror->connection().status == Status::live; }));
    EXPECT_EQ(daemon_->stop(), 0);
    ASSERT_TRUE(queue->runUntil([&] { return mirror->connection().status == Status::unavailable; }));
    mirror->cancel();
    // The mirror leaves live and its first failure waits the first delay of the list. (The daemon
    // of today ends WatchEvents with CANCELLED at its orderly stop rather than normally, so whether
    // a new attempt comes first is not asserted here.)
    const auto live =
        std::find_if(seen.begin(), seen.end(), [](const auto& c) { return c.status == Status::live; });
    ASSERT_NE(live, seen.end());
    const auto failed =
        std::find_if(live, seen.end(), [](const auto& c) { return c.status == Status::unavailable; });
    ASSERT_NE(failed, seen.end());
    EXPECT_EQ(failed->retryIn, std::chrono::steady_clock::duration(500ms));
    EXPECT_EQ(mirror->connection(), MirrorConnection::idle());
}

TEST_F(AppDaemon, AConversationStreamIsNotServedYet) {
    auto stream = conn_->conversation("cnv_1", 0);
    v1::Conversation c;
    ASSERT_EQ(stream->buffer().pop(c, {}, 10s), corvane::app::StreamBuffer<v1::Conversation>::Pop::ended);
    ASSERT_TRUE(stream->buffer().error().has_value());
    EXPECT_EQ(stream->buffer().error()->code(), "UNIMPLEMENTED");
}

TEST_F(AppDaemon, AnotherClientSeesTheAppAsTheCause) {
    const auto capture = quietCapture();
    std::string out;
    EXPECT_EQ(run({"/usr/bin/python3", python("caused_by_watcher.py"), daemon_->socketPath(),
                   capture.device_id(), capture.capture_id()},
                  &out),
              0)
        << out;

    // The demo's watcher names the app by its label. It sends only later events, so the app keeps
    // making channels until one shows.
    const std::string log = daemon_->dir() + "/demo-watch.log";
    corvane::testing::ChildStreams streams;
    streams.inputFromNull = true;
    streams.output = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    auto env = environment();
    env.push_back("CORVANE_DEMO_BUILD=" CORVANE_BUILD_DIR);
    TestProcess watcher({"/usr/bin/python3", CORVANE_DEMO_CLIENT, "--socket", daemon_->socketPath(), "watch"},
                        env, streams);
    ::close(streams.output);
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (fileText(log).find("(by Corvane)") == std::string::npos &&
           std::chrono::steady_clock::now() < until && !watcher.exited()) {
        channel(capture.capture_id(), v1::NFM);
        std::this_thread::sleep_for(200ms);
    }
    watcher.signal(SIGINT);
    watcher.wait(10s);
    EXPECT_NE(fileText(log).find("(by Corvane)"), std::string::npos) << fileText(log);
}

TEST_F(AppDaemon, AModeSetFromTheTerminalIsTheCliChange) {
    const auto capture = quietCapture();
    const auto ch = channel(capture.capture_id(), v1::NFM);
    auto queue = std::make_shared<ManualMainQueue>(ManualMainQueue::Time::real);
    auto mirror = DaemonMirror::make(corvane::app::connectionSource(conn_), queue, kBackoff);
    mirror->run();
    ASSERT_TRUE(queue->runUntil([&] { return mirror->connection().status == Status::live; }));

    std::string out;
    ASSERT_EQ(run({stage_ + "/corv", "set", "mode", "am", "--channel", ch.channel_id()}, &out), 0) << out;
    ASSERT_TRUE(queue->runUntil([&] {
        const auto* change = mirror->state().changes.find(ch.channel_id());
        return change != nullptr && change->causedBy.kind() == "cli";
    })) << out;
    const auto* change = mirror->state().changes.find(ch.channel_id());
    EXPECT_TRUE(change->causedBy.client_id().starts_with("cli_")) << change->causedBy.client_id();
    mirror->cancel();
}

TEST_F(AppDaemon, AManualAndAnAutomaticSquelchInOneTickAreOneWrite) {
    const auto capture = quietCapture();
    const auto ch = channel(capture.capture_id(), v1::NFM);
    auto writes = WriteCoalescer::make(16ms, WriteCoalescer::connectionStream(conn_));
    writes->squelchDb(-50, ch.channel_id());
    writes->squelchAutoDb(-40, ch.channel_id());
    ASSERT_TRUE(writes->stop(10s));
    ASSERT_TRUE(writes->lastSummary().has_value());
    EXPECT_EQ(writes->lastSummary()->writes_received(), 1u);
    EXPECT_EQ(writes->lastSummary()->writes_applied(), 1u);
}

TEST_F(AppDaemon, AReleasedFftStreamIsGoneForOtherClients) {
    const auto capture = quietCapture();
    std::string stream;
    {
        auto feed =
            conn_->fft(capture.capture_id(), 2048, 30, v1::DB_U8, v1::ROW_SNAPSHOT, v1::GAP_MARKED, 8);
        corvane::app::FFTRow row;
        ASSERT_EQ(feed.rows->buffer().pop(row, {}, 10s),
                  corvane::app::StreamBuffer<corvane::app::FFTRow>::Pop::item);
        stream = feed.descriptor.stream_id();
    }
    // Well before the 10 s the daemon gives a stream nobody reads.
    const auto released = std::chrono::steady_clock::now();
    std::string out;
    EXPECT_EQ(
        run({"/usr/bin/python3", python("bulk_stream_probe.py"), daemon_->socketPath(), stream, "5"}, &out),
        0)
        << out;
    EXPECT_LT(std::chrono::steady_clock::now() - released, 7s);
}

TEST_F(AppDaemon, AKilledDaemonLeavesTheMirrorUnavailable) {
    auto queue = std::make_shared<ManualMainQueue>(ManualMainQueue::Time::real);
    auto mirror = DaemonMirror::make(corvane::app::connectionSource(conn_), queue, kBackoff);
    mirror->run();
    ASSERT_TRUE(queue->runUntil([&] { return mirror->connection().status == Status::live; }));
    EXPECT_EQ(daemon_->kill(), 128 + SIGKILL);
    ASSERT_TRUE(queue->runUntil([&] { return mirror->connection().status == Status::unavailable; }));
    ASSERT_TRUE(mirror->connection().error.has_value());
    EXPECT_EQ(mirror->connection().error->code(), "UNAVAILABLE");
    EXPECT_TRUE(mirror->connection().error->daemonUnreachable());
    mirror->cancel();
}

TEST_F(AppDaemonLater, TheMirrorComesUpWithTheDaemonAndFollowsItThroughARestart) {
    auto queue = std::make_shared<ManualMainQueue>(ManualMainQueue::Time::real);
    auto mirror = DaemonMirror::make(corvane::app::connectionSource(conn_), queue, kBackoff);
    StatusLog log(*mirror);
    mirror->run();
    ASSERT_TRUE(queue->runUntil([&] { return mirror->connection().status == Status::unavailable; }));
    EXPECT_TRUE(mirror->connection().error->daemonUnreachable());

    // Live by the end of the back-off that was running when the daemon bound its path: the attempt
    // under way then (or its failure on its way to the main thread) may still fail, no later one.
    // The main queue keeps running while the daemon starts.
    std::atomic<bool> started = false;
    std::jthread starting([&] {
        daemon_->start();
        started = true;
    });
    std::optional<std::size_t> bound;
    ASSERT_TRUE(queue->runUntil(
        [&] {
            if (!bound && started) {
                bound = log.seen.size();
            }
            return bound && mirror->connection().status == Status::live;
        },
        60000ms));
    starting.join();
    EXPECT_LE(log.count(Status::unavailable, *bound), 1u) << log.text();

    const auto capture = quietCapture();
    v1::CreateChannelRequest req;
    req.set_capture_id(capture.capture_id());
    req.set_mode(v1::NFM);
    req.set_persistent(true);
    const auto ch = control<v1::Channel>(req, &v1::Control::Stub::CreateChannel);
    ASSERT_TRUE(queue->runUntil([&] { return mirror->state().channels.size() == 1; }));

    // An orderly stop: the mirror leaves live and waits for the daemon again.
    const std::size_t stopped = log.seen.size();
    EXPECT_EQ(daemon_->stop(), 0);
    ASSERT_TRUE(queue->runUntil([&] { return mirror->connection().status == Status::unavailable; }));
    EXPECT_EQ(log.count(Status::live, stopped), 0u);

    daemon_->start();
    ASSERT_TRUE(queue->runUntil([&] { return mirror->connection().status == Status::live; }, 15000ms));
    const auto again = quietCapture();
    channel(again.capture_id(), v1::AM);
    // What corv shows of the restarted daemon is what the mirror holds.
    std::string shown;
    ASSERT_EQ(
        run({"/bin/sh", "-c", "\"$0\" state --json | jq -r '.captures[]?.captureId, .channels[]?.channelId'",
             stage_ + "/corv"},
            &shown),
        0)
        << shown;
    ASSERT_TRUE(queue->runUntil([&] {
        std::set<std::string> mirrored;
        for (const auto& c : std::as_const(mirror->state().captures)) {
            mirrored.insert(c.capture_id());
        }
        for (const auto& c : std::as_const(mirror->state().channels)) {
            mirrored.insert(c.channel_id());
        }
        std::set<std::string> listed;
        std::istringstream lines(shown);
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty()) {
                listed.insert(line);
            }
        }
        return mirrored == listed;
    })) << "corv shows:\n"
        << shown;
    EXPECT_NE(shown.find(again.capture_id()), std::string::npos) << shown;
    EXPECT_NE(ch.channel_id(), "");
    mirror->cancel();
}

} // namespace
