// The app's daemon link against a real corvaned --no-hardware --no-audio.

#include "CorvaneClient/Link/DaemonConnection.hpp"
#include "CorvaneClient/Link/DaemonMirror.hpp"
#include "CorvaneClient/Link/WriteCoalescer.hpp"
#include "CorvaneClient/Plan/BookmarkGroup.hpp"
#include "CorvaneClient/Readings/ChangeNote.hpp"
#include "CorvaneClient/Readings/ChannelFollow.hpp"
#include "CorvaneClient/Readings/ChannelReading.hpp"
#include "CorvaneClient/Readings/Clipping.hpp"
#include "CorvaneClient/Readings/LevelMeter.hpp"
#include "CorvaneClient/Readings/SpectrumFold.hpp"
#include "CorvaneClient/Readings/Sweep.hpp"
#include "CorvaneClient/Readings/Transmissions.hpp"
#include "DaemonProcess.hpp"
#include "ManualMainQueue.hpp"
#include "TestEnvironment.hpp"
#include "TestProcess.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <google/protobuf/util/json_util.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <complex>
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
// Delays between attempts to reach the daemon. The orderly stop test expects the first of them
// after the first failure.
constexpr std::initializer_list<std::chrono::steady_clock::duration> kBackoff = {500ms, 1s, 2s, 5s};
// Handed to the daemon as 3,600,000 ms. It must stay far longer than any test, or a stream closed
// by the daemon could be taken for one that the client released.
constexpr std::chrono::milliseconds kUnreadStream = 1h;

// A file that cannot be opened reads as empty text, so a log can be polled before anything has
// been written to it.
std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every link status the mirror passed through, in order, without repeats.
struct StatusLog {
    // The callback keeps a pointer to this object, so the log must stay where it is and outlive
    // the last change the mirror reports. The tests cancel the mirror before they end.
    explicit StatusLog(DaemonMirror& mirror) {
        mirror.setOnChange([this](const DaemonMirror& m) {
            // Whole connections are compared, not just their status. Changes to the mirror's data
            // also call this function, and they leave no entry while the link stays as it was.
            if (seen.empty() || !(seen.back() == m.connection())) {
                seen.push_back(m.connection());
            }
        });
    }
    // The log only grows, so a size taken earlier can be passed as from to count what came after
    // that moment. It must not exceed the present size.
    std::size_t count(Status status, std::size_t from = 0) const {
        return static_cast<std::size_t>(std::count_if(seen.begin() + static_cast<std::ptrdiff_t>(from),
                                                      seen.end(),
                                                      [&](const auto& c) { return c.status == status; }));
    }
    std::string text() const {
        std::string out;
        for (const auto& c : seen) {
            // The status is printed as its number in the enum; a failure adds its error and the
            // delay before the next attempt.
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

// Starts a daemon of its own for each test and opens the app's connection to it. The helpers make
// calls through that connection or run other programs against the same daemon, so a test can
// compare what several clients see.
class AppDaemon : public ::testing::Test {
protected:
    void SetUp() override { launch(DaemonProcess::Start::now); }
    void launch(DaemonProcess::Start when) {
        const auto program = DaemonProcess::program();
        if (!program) {
            // Leaves launch and nothing more. The daemon pointer stays null, which is why TearDown
            // checks it and a derived SetUp has to ask whether the test was skipped.
            GTEST_SKIP() << "no corvaned in the build tree";
        }
        // The directory of the daemon program; the corv tool is started from there too.
        stage_ = std::filesystem::path(*program).parent_path().string();
        // A stream left unread stays an hour: one gone within a test was closed by its client.
        daemon_ = std::make_unique<DaemonProcess>(
            *program, std::vector<std::string>{"--unread-stream-ms", std::to_string(kUnreadStream.count())},
            when);
        // Works for a daemon that has not started yet, because the connection is made by the calls
        // and not by opening. AppDaemonLater depends on this.
        conn_ = DaemonConnection::open(daemon_->socketPath(), ClientIdentity::app());
    }

    // Runs a program beside the daemon (its socket and directories) to its end; its exit status,
    // and its standard output in *out when given.
    int run(const std::vector<std::string>& args, std::string* out = nullptr,
            std::chrono::milliseconds limit = 30s, const std::vector<std::string>& extraEnv = {}) {
        // The counter gives each run a file of its own, so the output of an earlier run stays in
        // the daemon's directory.
        const std::string path = daemon_->dir() + "/out-" + std::to_string(runs_++);
        corvane::testing::ChildStreams streams;
        streams.inputFromNull = true;
        // Output goes to a file and not to a pipe, so a child that prints a lot cannot block on a
        // reader that is still waiting for it to exit.
        streams.output = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        int status = -1;
        {
            auto env = environment();
            // Added last, after the daemon's own entries.
            env.insert(env.end(), extraEnv.begin(), extraEnv.end());
            TestProcess child(args, env, streams);
            ::close(streams.output);
            status = child.wait(limit);
        }
        // The child object is gone by this point, so the file is read after the run and not while
        // it is being written.
        if (out != nullptr) {
            *out = fileText(path);
        }
        return status;
    }
    // The daemon's environment with the Python stubs on PYTHONPATH.
    std::vector<std::string> environment() const {
        std::vector<std::string> env = corvane::testing::pythonStubsEnvironment();
        // The inherited values go first, before the daemon's are added. With a name listed twice,
        // it would depend on the child which one it uses, and it might reach a daemon or settings
        // outside the test.
        std::erase_if(env, [](const std::string& e) {
            return e.starts_with("HOME=") || e.starts_with("XDG_") || e.starts_with("CORVANE_SOCKET=");
        });
        // Only the variables that were cleared above are copied, so PYTHONPATH with its stubs
        // stays as it was.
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
        // The daemon's output is printed only for a failed test.
        if (HasFailure() && daemon_) {
            std::cerr << "---- daemon output ----\n" << daemon_->output();
        }
    }

    // Makes one unary call on the Control service and returns its reply. The method comes as a
    // pointer to a stub member, so one helper serves them all and Resp is named by the caller.
    template <class Resp, class Req, class Call> Resp control(const Req& req, Call call) {
        grpc::ClientContext context;
        // gRPC calls have no time limit by default; this keeps a daemon that hangs from blocking
        // the test for good.
        context.set_deadline(std::chrono::system_clock::now() + 30s);
        Resp out;
        const grpc::Status status = (conn_->control().*call)(&context, req, &out);
        // A fatal assertion cannot be used in a function that returns a value. After a failure the
        // caller therefore gets the reply as it stands, usually empty, and goes on with the test
        // already marked as failed.
        EXPECT_TRUE(status.ok())
            << CorvaneError::fromCall(status, context.GetServerTrailingMetadata()).description();
        return out;
    }
    // The same as control, for the Jobs service: a deadline of 30 s, and a failure that is
    // recorded without stopping the test.
    template <class Resp, class Req, class Call> Resp jobs(const Req& req, Call call) {
        grpc::ClientContext context;
        context.set_deadline(std::chrono::system_clock::now() + 30s);
        Resp out;
        const grpc::Status status = (conn_->jobs().*call)(&context, req, &out);
        EXPECT_TRUE(status.ok())
            << CorvaneError::fromCall(status, context.GetServerTrailingMetadata()).description();
        return out;
    }
    // Attaches a file radio and opens a capture on it. A call leaves one more device on the
    // daemon, which the tests that count devices have to allow for.
    v1::Capture quietCapture() {
        v1::AttachFileDeviceRequest attach;
        attach.set_path(daemon_->writeCf32("quiet", 240000, kCenter, 2.0));
        // The recording is short, so it has to repeat for the capture to go on delivering samples.
        attach.set_loop(true);
        const auto device = control<v1::DeviceDescriptor>(attach, &v1::Control::Stub::AttachFileDevice);
        v1::CreateCaptureRequest create;
        create.set_device_id(device.device_id());
        create.set_center_hz(kCenter);
        return control<v1::Capture>(create, &v1::Control::Stub::CreateCapture);
    }
    v1::Channel channel(const std::string& capture, v1::DemodMode mode) {
        // No offset is set and the channel is not marked persistent; tests that need either build
        // the request themselves.
        v1::CreateChannelRequest req;
        req.set_capture_id(capture);
        req.set_mode(mode);
        return control<v1::Channel>(req, &v1::Control::Stub::CreateChannel);
    }

    // Members are destroyed in reverse order, so the connection goes before the daemon it talks
    // to.
    std::unique_ptr<DaemonProcess> daemon_;
    std::shared_ptr<DaemonConnection> conn_;
    std::string stage_;
    int runs_ = 0;
};

// The daemon is not running when the app starts.
class AppDaemonLater : public AppDaemon {
protected:
    // The daemon object and its socket path exist from the start, but the process runs only once
    // the test calls start.
    void SetUp() override { launch(DaemonProcess::Start::later); }
};

TEST_F(AppDaemon, EventsCarryTheAppsIdentity) {
    const auto capture = quietCapture();
    // The capture was made before the watch began. Starting from sequence 0 asks for the events
    // already past, where an empty value would not name a starting point.
    auto stream = conn_->events(0, std::nullopt);
    bool device = false, created = false;
    v1::Event e;
    // Stops when both kinds of event were seen, when the stream ends, or after 10 s without an
    // event. The two checks after the loop tell a success from the other ways out.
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
    // A refused stream is not an exception here. The call returns a stream, and the refusal
    // arrives as its end, with the daemon's code, words and target in the buffer's error.
    ASSERT_EQ(unknown->buffer().pop(e, {}, 10s), corvane::app::StreamBuffer<v1::Event>::Pop::ended);
    ASSERT_TRUE(unknown->buffer().error().has_value());
    const CorvaneError err = *unknown->buffer().error();
    // The description puts the message first and the code after it in brackets.
    EXPECT_EQ(err.description(), "no such capture [CAPTURE_NOT_FOUND]");
    EXPECT_EQ(err.target(), "cap_01J00000000000000000000000");
    EXPECT_EQ(err.status(), grpc::StatusCode::NOT_FOUND);

    const auto capture = quietCapture();
    const auto raw = channel(capture.capture_id(), v1::RAW_IQ);
    try {
        // In contrast to the event stream, an FFT has to get its descriptor first, so the refusal
        // is thrown by the call itself.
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
        // Rows sent as DB_U8 come out of the feed as floats in decibels. Each level has to fall
        // within the range tested here, so a scaling mistake would show as a value outside it.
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

    // Offsets for one channel that arrive within a tick of 16 ms are merged, and the latest value
    // is what gets sent.
    auto writes = WriteCoalescer::make(16ms, WriteCoalescer::connectionStream(conn_));
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 200; ++i) {
        // Moves the offset from 1000 to 2990 Hz in steps of 10, about three calls to a tick.
        writes->offsetHz(1000 + i * 10, ch.channel_id());
        std::this_thread::sleep_for(5ms);
    }
    // Far outside a capture of this size, so the daemon must refuse it. The returned tag is the
    // only way to recognise the refusal later.
    const std::uint64_t outside = writes->offsetHz(5'000'000, ch.channel_id());
    // Stopping sends what is still waiting and ends the write stream, after which the daemon's
    // summary is available.
    ASSERT_TRUE(writes->stop(10s));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(writes->lastSummary().has_value());
    const auto summary = *writes->lastSummary();
    // At most one write for each full tick plus one for the tick that was begun. If the loop took
    // exactly 1 s, that would be 1000 / 16 = 62 and one more, so 63 writes for 201 calls.
    EXPECT_LE(summary.writes_received(), static_cast<std::uint64_t>(elapsed / 16ms) + 1);
    EXPECT_GT(summary.writes_received(), 1u);
    // The daemon's own 20 ms batches supersede some of ours, and the refused write is received
    // only: fewer are applied than received, but some are.
    EXPECT_LT(summary.writes_applied(), summary.writes_received());
    EXPECT_GT(summary.writes_applied(), 0u);

    // The refusal comes back through the mirror's event stream, not through the writer. It
    // therefore needs the main queue to run and may arrive after the summary.
    ASSERT_TRUE(queue->runUntil([&] {
        for (const auto& r : mirror->state().rejections) {
            if (r.write.tag() == outside) {
                return true;
            }
        }
        return false;
    }));
    EXPECT_EQ(mirror->state().rejections.back().write.error().code(), "OFFSET_OUT_OF_CAPTURE");
    mirror->cancel();
}

TEST_F(AppDaemon, AnOrderlyStopEndsTheStreamNormallyThenTheRetryWaitsTheFirstDelay) {
    auto queue = std::make_shared<corvane::app::testing::ManualMainQueue>();
    auto mirror = DaemonMirror::make(corvane::app::connectionSource(conn_), queue, kBackoff);
    StatusLog log(*mirror);
    const auto& seen = log.seen;
    mirror->run();
    ASSERT_TRUE(queue->runUntil([&] { return mirror->connection().status == Status::live; }));
    // Live comes with the snapshot, before the event stream is open; a stop in between would meet
    // a call the daemon never started. An event that reaches the mirror shows the stream is open.
    v1::AttachFileDeviceRequest attach;
    attach.set_path(daemon_->writeCf32("quiet", 240000, kCenter, 2.0));
    control<v1::DeviceDescriptor>(attach, &v1::Control::Stub::AttachFileDevice);
    ASSERT_TRUE(queue->runUntil([&] { return mirror->state().devices.size() == 1; }));
    // The index of the next entry in the log. The entry before it has to be live, and the two
    // after it are the new attempt and its failure.
    const std::size_t stopped = seen.size();
    // The exit status of a daemon that shut down by itself; the test with a killed daemon expects
    // another value.
    EXPECT_EQ(daemon_->stop(), 0);
    ASSERT_TRUE(queue->runUntil([&] { return mirror->connection().status == Status::unavailable; }));
    mirror->cancel();
    // The stream's normal end starts a new attempt at once; that one finds no daemon and waits
    // the first delay of the list.
    ASSERT_GE(seen.size(), stopped + 2) << log.text();
    EXPECT_EQ(seen[stopped - 1].status, Status::live);
    EXPECT_EQ(seen[stopped].status, Status::connecting) << log.text();
    const MirrorConnection& failed = seen[stopped + 1];
    EXPECT_EQ(failed.status, Status::unavailable);
    ASSERT_TRUE(failed.error.has_value());
    EXPECT_EQ(failed.error->code(), "UNAVAILABLE") << failed.error->description();
    // The first entry of kBackoff. The attempt that follows a normal end is not a failure, so it
    // must not use up a step of the list.
    EXPECT_EQ(failed.retryIn, std::chrono::steady_clock::duration(500ms));
    // A cancelled mirror goes back to idle and does not keep the last error.
    EXPECT_EQ(mirror->connection(), MirrorConnection::idle());
}

TEST_F(AppDaemon, AWatchOfAnUnknownConversationEndsWithTheDaemonsWords) {
    auto stream = conn_->conversation("cnv_1", 0);
    v1::Conversation c;
    ASSERT_EQ(stream->buffer().pop(c, {}, 10s), corvane::app::StreamBuffer<v1::Conversation>::Pop::ended);
    ASSERT_TRUE(stream->buffer().error().has_value());
    // The real daemon serves this call and rejects the id, while the fake in the connection tests
    // answers UNIMPLEMENTED.
    EXPECT_EQ(stream->buffer().error()->code(), "INVALID_ARGUMENT");
    EXPECT_NE(stream->buffer().error()->message().find("there is no conversation called cnv_1"),
              std::string::npos)
        << stream->buffer().error()->message();
}

TEST_F(AppDaemon, AnotherClientSeesTheAppAsTheCause) {
    const auto capture = quietCapture();
    std::string out;
    // The script is given the device and the capture that the app made, and reports through its
    // exit status whether it saw the app as their cause.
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
    env.push_back(std::string("CORVANE_DEMO_BUILD=") + CORVANE_BUILD_DIR);
    TestProcess watcher({"/usr/bin/python3", CORVANE_DEMO_CLIENT, "--socket", daemon_->socketPath(), "watch"},
                        env, streams);
    ::close(streams.output);
    const auto until = std::chrono::steady_clock::now() + 30s;
    // Ends when the label shows up, after 30 s, or when the watcher has exited, since a watcher
    // that is gone would write no more.
    while (fileText(log).find("(by Corvane)") == std::string::npos &&
           std::chrono::steady_clock::now() < until && !watcher.exited()) {
        // Each round makes a new channel and so a new event. With 200 ms between rounds there are
        // at most about 150 of them.
        channel(capture.capture_id(), v1::NFM);
        std::this_thread::sleep_for(200ms);
    }
    // The watcher runs until it is interrupted; SIGINT is what Ctrl+C would send.
    watcher.signal(SIGINT);
    watcher.wait(10s);
    // Read again after the watcher has been waited for, so text that it wrote out on its way to
    // the exit still counts.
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
    // That corv has exited does not mean the event has reached the mirror. The wait is for a
    // change to this channel made by a client of the kind "cli", because the app's own creation of
    // the channel may be recorded too.
    ASSERT_TRUE(queue->runUntil([&] {
        const auto* change = mirror->state().changes.find(ch.channel_id());
        return change != nullptr && change->causedBy.kind() == "cli";
    })) << out;
    // Looked up again because the pointer inside the lambda is gone. No queue work runs between
    // the wait and this line.
    const auto* change = mirror->state().changes.find(ch.channel_id());
    EXPECT_TRUE(change->causedBy.client_id().starts_with("cli_")) << change->causedBy.client_id();
    // The note is worded for the app's own identity, so a change by a client with another id is
    // said to come from another terminal.
    const auto note = corvane::app::ChangeNote::latest(*mirror->state().channel(ch.channel_id()),
                                                       mirror->state(), conn_->identity().id);
    ASSERT_TRUE(note);
    EXPECT_EQ(note->text, "Another terminal set the mode to AM.");
    mirror->cancel();
}

TEST_F(AppDaemon, TheWindowFollowsATerminalsChannelAndNamesWhoPlaysIt) {
    const auto capture = quietCapture();
    const auto own = channel(capture.capture_id(), v1::NFM);
    auto queue = std::make_shared<ManualMainQueue>(ManualMainQueue::Time::real);
    auto mirror = DaemonMirror::make(corvane::app::connectionSource(conn_), queue, kBackoff);
    mirror->run();
    ASSERT_TRUE(queue->runUntil([&] { return mirror->connection().status == Status::live; }));
    // The follow may begin only when the mirror has the app's own channel, because the window
    // below is built from it.
    ASSERT_TRUE(queue->runUntil([&] { return mirror->state().channel(own.channel_id()).has_value(); }));
    corvane::app::ChannelFollow follow;
    // Marks where this window starts to watch. The app's own channel is already part of the state
    // at this point.
    follow.connected(mirror->state().seq);
    corvane::app::ChannelFollow::Window window{
        capture.capture_id(), mirror->state().channel(own.channel_id()), std::nullopt, false, false,
        conn_->identity().id};
    EXPECT_FALSE(follow.step(mirror->state(), window)); // nothing made by another client yet

    std::string out;
    ASSERT_EQ(
        run({"/usr/bin/python3", python("terminal_channel.py"), daemon_->socketPath(), capture.capture_id()},
            &out),
        0)
        << out;
    // The script prints "channel " and the id on its first line. The length is the position of the
    // newline less the 8 characters of the prefix: in "channel chn_2\n" the newline is at 13,
    // which leaves 5 characters for "chn_2".
    const std::string theirs = out.substr(out.find("channel ") + 8, out.find('\n') - 8);
    // Waits for two facts: the channel is being played, and the mirror knows who made it. The step
    // needs both, and they need not arrive together.
    ASSERT_TRUE(queue->runUntil([&] {
        return corvane::app::ChannelFollow::plays(mirror->state(), theirs) &&
               mirror->state().made.contains(theirs);
    })) << out;
    const auto step = follow.step(mirror->state(), window);
    ASSERT_TRUE(step);
    EXPECT_EQ(step->follow.channel_id(), theirs);
    EXPECT_EQ(step->from, own.channel_id());
    // The window moves from its own channel to the terminal's, and it is told to end the one it
    // leaves.
    EXPECT_TRUE(step->endFrom); // the app's own channel, used by no recording
    EXPECT_FALSE(step->keepFrom);
    EXPECT_TRUE(step->attachSink);
    // Here the window's channel and the one asked about are the same, and it is already being
    // played, so no further sink is to be attached.
    EXPECT_FALSE(corvane::app::ChannelFollow::shouldAttach(mirror->state(), theirs, theirs, false));
    // The words depend on who is asking: seen from the app's identity, the player is another
    // terminal.
    EXPECT_EQ(corvane::app::ChannelFollow::playsThroughWords(mirror->state(), theirs, std::nullopt,
                                                             conn_->identity().id),
              "The audio plays through another terminal.");
    mirror->cancel();
}

TEST_F(AppDaemon, AFileRadioAtFullScaleIsNamedClippingAfterASecondOfSamples) {
    // Every I and Q at +1 or -1: the converter's rails on every sample.
    const std::string path = daemon_->dir() + "/rails.cf32";
    constexpr uint64_t kRate = 240000;
    {
        std::ofstream samples(path, std::ios::binary);
        for (uint64_t i = 0; i < kRate; ++i) {
            const float iq[2] = {i % 2 == 0 ? 1.0f : -1.0f, i % 3 == 0 ? -1.0f : 1.0f};
            samples.write(reinterpret_cast<const char*>(iq), sizeof iq);
        }
        // The sidecar shares the recording's stem and gives the daemon the rate and the centre,
        // which raw cf32 data do not contain.
        std::ofstream(daemon_->dir() + "/rails.json")
            << R"({"format": "cf32", "sample_rate": )" << kRate << R"(, "center_hz": )" << kCenter << "}\n";
    }
    v1::AttachFileDeviceRequest attach;
    attach.set_path(path);
    // The file holds exactly 240,000 samples, one second. Without the loop it would end just as
    // the full second needed for the verdict is reached.
    attach.set_loop(true);
    const auto device = control<v1::DeviceDescriptor>(attach, &v1::Control::Stub::AttachFileDevice);
    v1::CreateCaptureRequest create;
    create.set_device_id(device.device_id());
    create.set_center_hz(kCenter);
    const auto capture = control<v1::Capture>(create, &v1::Control::Stub::CreateCapture);
    ASSERT_GT(capture.sample_rate(), 0u);

    v1::TelemetrySubscription subscription;
    subscription.set_capture_id(capture.capture_id());
    subscription.add_types(v1::CAPTURE_LEVEL);
    auto stream = conn_->telemetry(subscription, 64);
    // Collects level messages until clipping has lasted long enough to be named; one message alone
    // is not enough.
    corvane::app::FailureHold hold;
    std::optional<uint64_t> firstClipped;
    std::optional<corvane::app::FailureState> named;
    uint64_t namedAt = 0;
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (!named && std::chrono::steady_clock::now() < until) {
        v1::TelemetryMsg msg;
        // No message for 5 s ends the wait early, and the assertion after the loop then reports
        // it.
        if (stream->buffer().pop(msg, {}, 5s) != corvane::app::StreamBuffer<v1::TelemetryMsg>::Pop::item) {
            break;
        }
        if (!msg.has_capture_level()) {
            continue;
        }
        const auto& level = msg.capture_level();
        const uint64_t now = msg.time().sample_index();
        if (!firstClipped && level.clipped_samples() > 0) {
            // A level describes the samples up to its own index, so the clipping may reach back to
            // the first of them. The minimum keeps the unsigned difference from wrapping: with
            // 24,000 samples reported at index 12,000 the result is 0.
            firstClipped = now - std::min(level.total_samples(), now);
        }
        // The gains and the radio's gain elements go in along with the level. The result stays
        // empty until the hold has seen enough.
        named = hold.fold(level, msg.time(), capture.sample_rate(), capture.gains(), device.gain_elements());
        namedAt = now;
    }
    ASSERT_TRUE(named) << "no clipping named within a minute";
    ASSERT_TRUE(firstClipped);
    // Measured in sample indexes, so a slow machine that hands over messages late cannot make the
    // test pass or fail. At 240,000 samples a second the two indexes must be at least that far
    // apart.
    EXPECT_GE(namedAt - *firstClipped, capture.sample_rate()); // a second of samples, not of wall time
    EXPECT_EQ(named->headline(), "The radio is clipping");
    EXPECT_NE(named->detail().find("hit the converter's rails"), std::string::npos) << named->detail();
    // All samples of the recording are at full scale, so well over half of them must be counted as
    // clipped.
    EXPECT_GT(named->clipped, named->total / 2);
}

TEST_F(AppDaemon, AManualAndAnAutomaticSquelchInOneTickAreOneWrite) {
    const auto capture = quietCapture();
    const auto ch = channel(capture.capture_id(), v1::NFM);
    auto writes = WriteCoalescer::make(16ms, WriteCoalescer::connectionStream(conn_));
    // Two values for the squelch of one channel. Both calls come right after one another and well
    // within the tick of 16 ms, so they have to be merged into one write before anything is sent.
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
        // A row shows that the stream was really running before it is released.
        ASSERT_EQ(feed.rows->buffer().pop(row, {}, 10s),
                  corvane::app::StreamBuffer<corvane::app::FFTRow>::Pop::item);
        stream = feed.descriptor.stream_id();
    }
    // The daemon would close it unread only after kUnreadStream: gone before then, the release
    // closed it.
    std::string out;
    // Another process asks for the stream by its id, so the check does not rest on what the client
    // believes. This run may take 180 s in place of the usual 30.
    EXPECT_EQ(run({"/usr/bin/python3", python("bulk_stream_probe.py"), daemon_->socketPath(), stream, "120"},
                  &out, 180s),
              0)
        << out;
}

TEST_F(AppDaemon, AKilledDaemonLeavesTheMirrorUnavailable) {
    auto queue = std::make_shared<ManualMainQueue>(ManualMainQueue::Time::real);
    auto mirror = DaemonMirror::make(corvane::app::connectionSource(conn_), queue, kBackoff);
    mirror->run();
    ASSERT_TRUE(queue->runUntil([&] { return mirror->connection().status == Status::live; }));
    // A process ended by a signal reports 128 plus the signal's number, as a shell would: 128 + 9
    // = 137.
    EXPECT_EQ(daemon_->kill(), 128 + SIGKILL);
    ASSERT_TRUE(queue->runUntil([&] { return mirror->connection().status == Status::unavailable; }));
    ASSERT_TRUE(mirror->connection().error.has_value());
    EXPECT_EQ(mirror->connection().error->code(), "UNAVAILABLE");
    // To the app, a daemon that was killed looks like one that was not started: the same code and
    // the same test for being unreachable.
    EXPECT_TRUE(mirror->connection().error->daemonUnreachable());
    mirror->cancel();
}

TEST_F(AppDaemonLater, TheMirrorComesUpWithTheDaemonAndFollowsItThroughARestart) {
    auto queue = std::make_shared<ManualMainQueue>(ManualMainQueue::Time::real);
    auto mirror = DaemonMirror::make(corvane::app::connectionSource(conn_), queue, kBackoff);
    StatusLog log(*mirror);
    mirror->run();
    // Makes sure that the mirror has failed at least once, so what follows is a recovery and not a
    // first connection.
    ASSERT_TRUE(queue->runUntil([&] { return mirror->connection().status == Status::unavailable; }));
    EXPECT_TRUE(mirror->connection().error->daemonUnreachable());

    // Live by the end of the back-off that was running when the daemon bound its path: the attempt
    // under way then (or its failure on its way to the main thread) may still fail, no later one.
    // The main queue keeps running while the daemon starts.
    std::atomic<bool> started = false;
    // A jthread joins when it is destroyed. If an assertion leaves the test early, the thread is
    // still waited for and does not outlive the variables it refers to.
    std::jthread starting([&] {
        daemon_->start();
        // Set after start has returned, so the queue's thread can tell that the daemon is up.
        started = true;
    });
    std::optional<std::size_t> bound;
    ASSERT_TRUE(queue->runUntil(
        [&] {
            // Notes the length of the log at the first check after the start. Earlier failures
            // came from the time without a daemon and are left out of the count below.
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
    // The channels made by the channel helper are not marked persistent; this one is, before the
    // daemon is restarted.
    req.set_persistent(true);
    const auto ch = control<v1::Channel>(req, &v1::Control::Stub::CreateChannel);
    ASSERT_TRUE(queue->runUntil([&] { return mirror->state().channels.size() == 1; }));

    // An orderly stop: the mirror leaves live and waits for the daemon again.
    const std::size_t stopped = log.seen.size();
    EXPECT_EQ(daemon_->stop(), 0);
    ASSERT_TRUE(queue->runUntil([&] { return mirror->connection().status == Status::unavailable; }));
    EXPECT_EQ(log.count(Status::live, stopped), 0u);
    // The stream ended normally: a new attempt came before the first failure. gRPC closes the
    // connection as soon as the last stream of a stopping server ends, so a client still writing
    // flow-control frames then may lose the trailers it had not read yet to the broken socket.
    ASSERT_GT(log.seen.size(), stopped) << log.text();
    const MirrorConnection& first = log.seen[stopped];
    // Two courses are accepted. Either the stream ended normally and a new attempt was begun, or
    // the connection broke first; then the error must be one of the two that a closed socket
    // gives.
    if (first.status != Status::connecting) {
        EXPECT_EQ(first.status, Status::unavailable) << log.text();
        ASSERT_TRUE(first.error.has_value()) << log.text();
        EXPECT_EQ(first.error->code(), "UNAVAILABLE") << log.text();
        const std::string& said = first.error->description();
        EXPECT_TRUE(said.find("Broken pipe") != std::string::npos ||
                    said.find("Connection reset") != std::string::npos)
            << log.text();
    }

    daemon_->start();
    // Longer than the longest delay of 5 s, so an attempt that was already waiting has time to run
    // out and the next one to succeed.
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
    // The two are compared as sets, since their order may differ. The listing is taken as it is,
    // so the test does not have to say whether the persistent channel came back. Waiting is needed
    // because corv may know of the last channel before the mirror does.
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
            // An empty output line must not become an empty id that the mirror could not match.
            if (!line.empty()) {
                listed.insert(line);
            }
        }
        return mirrored == listed;
    })) << "corv shows:\n"
        << shown;
    // Two empty sets would be equal as well; this shows that the listing had something in it.
    EXPECT_NE(shown.find(again.capture_id()), std::string::npos) << shown;
    EXPECT_NE(ch.channel_id(), "");
    mirror->cancel();
}

} // namespace

namespace {

// An in-place radix-2 transform, written here so that the expected noise level does not come from
// the code under test. The size must be a power of two. The result is not scaled: a tone of
// amplitude 1 on a bin gives n.
void fft(std::vector<std::complex<double>>& x) {
    const size_t n = x.size();
    // Puts the input into bit-reversed order, with j as the mirror image of i. For n = 8, i = 1
    // goes with j = 4 and i = 3 with j = 6.
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1) {
            j ^= bit;
        }
        j ^= bit;
        // Each pair turns up twice, once from either side. Swapping on just one of the two
        // occasions keeps the second from undoing the first.
        if (i < j) {
            std::swap(x[i], x[j]);
        }
    }
    // Joins transforms of half the length into longer ones, doubling until the whole array is one.
    // The negative angle makes this the forward transform.
    for (size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> step = std::polar(1.0, -2 * M_PI / static_cast<double>(len));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> w = 1;
            for (size_t k = 0; k < len / 2; ++k, w *= step) {
                const auto a = x[i + k];
                const auto b = x[i + k + len / 2] * w;
                x[i + k] = a + b;
                x[i + k + len / 2] = a - b;
            }
        }
    }
}

// The median bin of a cf32 file's mean 2048-point Hann power spectrum, on the daemon's scale (a
// full-scale tone on a bin reads 0 dB), from blocks spread over the whole file.
double recordingMedianDB(const std::string& path) {
    constexpr size_t kBins = 2048;
    std::ifstream in(path, std::ios::binary);
    in.seekg(0, std::ios::end);
    const auto size = static_cast<size_t>(in.tellg());
    in.seekg(0);
    std::vector<float> samples(size / sizeof(float));
    in.read(reinterpret_cast<char*>(samples.data()),
            static_cast<std::streamsize>(samples.size() * sizeof(float)));
    const size_t blocks = samples.size() / 2 / kBins;
    const size_t used = std::min<size_t>(blocks, 200);
    std::vector<double> window(kBins);
    double sum = 0;
    for (size_t n = 0; n < kBins; ++n) {
        // Divided by the number of bins and not by one less, which gives the periodic form of the
        // window. Its values add up to half the length, 1024.
        window[n] = 0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(n) / kBins);
        sum += window[n];
    }
    std::vector<double> power(kBins, 0);
    std::vector<std::complex<double>> x(kBins);
    for (size_t b = 0; b < used; ++b) {
        // Whole blocks are skipped between those used. With 1171 blocks and 200 used, the step is
        // 1171 / 200 = 5, so the last one read is block 995. The division is reached only when at
        // least one block is used.
        const size_t first = b * (blocks / used) * kBins;
        for (size_t n = 0; n < kBins; ++n) {
            x[n] = std::complex<double>(samples[2 * (first + n)], samples[2 * (first + n) + 1]) * window[n];
        }
        fft(x);
        for (size_t k = 0; k < kBins; ++k) {
            // The mean is taken over power, not over decibels, so that quiet blocks do not pull
            // the level down too far.
            power[k] += std::norm(x[k]) / static_cast<double>(used);
        }
    }
    // Only the middle element has to be in its place, so a full sort is not needed. The median is
    // taken because a few strong channels would raise a mean but hardly move the middle of 2048
    // bins.
    std::nth_element(power.begin(), power.begin() + kBins / 2, power.end());
    // A full-scale tone on a bin has the window's sum as its magnitude. Subtracting 20
    // log10(1024), about 60.2 dB, brings it to 0 dB.
    return 10 * std::log10(power[kBins / 2]) - 20 * std::log10(sum);
}

// The demo recording played by a looping file radio, set up as the demo's client does it, with
// the generator's plan in its sidecar.
class AppDemoRecording : public AppDaemon {
protected:
    void SetUp() override {
        AppDaemon::SetUp();
        // The base class may have skipped the test, but its return does not end this function, and
        // the lines below need a daemon.
        if (IsSkipped()) {
            return;
        }
        const std::string stem = daemon_->dir() + "/demo";
        std::string out;
        // Writes ten seconds of signal and a sidecar beside it. The sidecar lists the generated
        // channels with their offsets and the spans in which they are keyed, and the tests take
        // their expectations from there.
        ASSERT_EQ(run({"/usr/bin/python3", CORVANE_MAKE_DEMO_IQ, "--seconds", "10", "--out", stem}, &out), 0)
            << out;
        sidecar_ = nlohmann::json::parse(fileText(stem + ".json"));
        // The demo's own client attaches the recording and creates the channels, with a limit of
        // 240 s in place of 30.
        ASSERT_EQ(run({"/usr/bin/python3", CORVANE_DEMO_CLIENT, "--socket", daemon_->socketPath(),
                       "--recording", stem + ".cf32", "setup"},
                      &out, 240s, {std::string("CORVANE_DEMO_BUILD=") + CORVANE_BUILD_DIR}),
                  0)
            << out;
        const auto state = control<v1::GetStateResponse>(v1::GetStateRequest(), &v1::Control::Stub::GetState);
        for (const auto& c : state.channels()) {
            // The offset is what links a channel on the daemon to the plan, as the plan's names
            // are not looked up there.
            if (c.offset_hz() == planned("voice-ctcss")["offset_hz"].get<int64_t>()) {
                channel_ = c;
            }
        }
        for (const auto& c : state.captures()) {
            if (c.capture_id() == channel_.capture_id()) {
                capture_ = c;
            }
        }
        ASSERT_FALSE(channel_.channel_id().empty()) << out;
        ASSERT_EQ(capture_.center_hz(), sidecar_["center_hz"].get<uint64_t>());
        // The helpers below divide by the capture's rate to find a place in the recording, which
        // is right only if both rates agree.
        ASSERT_EQ(capture_.sample_rate(), sidecar_["sample_rate"].get<uint64_t>());
    }

    const nlohmann::json& planned(const std::string& name) const {
        for (const auto& c : sidecar_["generator"]["channels"]) {
            if (c["name"] == name) {
                return c;
            }
        }
        // An exception, because there is no entry to refer to. GoogleTest reports it as a failure
        // of the running test.
        throw std::runtime_error("the sidecar plans no " + name);
    }
    // Seconds into the looping recording of a capture sample.
    double recordingSeconds(uint64_t sample) const {
        // The length of one pass in seconds. In a loop of 10 s, a sample 23.5 s after the start
        // belongs to second 3.5. This counts on index 0 being the first sample of the recording.
        const double length = sidecar_["samples"].get<double>() / static_cast<double>(capture_.sample_rate());
        return std::fmod(static_cast<double>(sample) / static_cast<double>(capture_.sample_rate()), length);
    }
    // How far a moment of the recording lies inside a keyed span (negative outside it).
    double keyedDepth(double seconds, const std::string& name) const {
        double best = -1e9;
        for (const auto& span : planned(name)["keyed_s"]) {
            // The distance to the nearer edge of a span, and the best of these over the spans. For
            // a span from 2 to 5 s, second 3 gives min(1, 2) = 1 and second 6 gives min(4, -1) =
            // -1.
            best = std::max(best, std::min(seconds - span[0].get<double>(), span[1].get<double>() - seconds));
        }
        return best;
    }

    // Seconds since the newest keyed span of a channel ended, across the loop's end.
    double sinceKeyed(double seconds, const std::string& name) const {
        const double length = sidecar_["samples"].get<double>() / static_cast<double>(capture_.sample_rate());
        double best = 1e9;
        for (const auto& span : planned(name)["keyed_s"]) {
            // Adding the length keeps the value from being negative, since fmod would keep the
            // sign. In a loop of 10 s with a span that ended at 9, second 1 gives fmod(1 - 9 + 10,
            // 10) = 2.
            best = std::min(best, std::fmod(seconds - span[1].get<double>() + length, length));
        }
        return best;
    }

    nlohmann::json sidecar_;
    v1::Channel channel_;
    v1::Capture capture_;
};

} // namespace

TEST_F(AppDemoRecording, TheToneVoiceIsLoggedWithItsToneAndReadAgainstTheHeldFloor) {
    using corvane::app::SpectrumFold;
    v1::TelemetrySubscription subscription;
    subscription.set_channel_id(channel_.channel_id());
    // The log and the reading share this one subscription, so both see the messages in the order
    // in which they arrive.
    for (auto type : {v1::METER, v1::SQUELCH_TRANSITION, v1::SUB_AUDIBLE}) {
        subscription.add_types(type);
    }
    auto telemetry = conn_->telemetry(subscription, 64);
    auto spectrum =
        conn_->fft(capture_.capture_id(), 2048, 10, v1::DB_U8, v1::ROW_SNAPSHOT, v1::GAP_MARKED, 8);
    const uint64_t rate = capture_.sample_rate();
    const double binHz = static_cast<double>(spectrum.descriptor.span_hz()) / 2048;

    // Three consumers work side by side: the log turns squelch and tone messages into
    // transmissions, the floor follows the spectrum rows, and the reading turns meters into words
    // with that floor as its reference.
    corvane::app::TransmissionLog log(channel_.channel_id());
    corvane::app::HeldFloor floor;
    corvane::app::ChannelReading reading;
    std::optional<uint64_t> firstRow;
    // What the reading said at a moment of the recording. It is kept and judged after the loop,
    // where the plan tells whether the channel was keyed.
    struct Seen {
        double seconds;
        std::optional<corvane::app::SignalWord> signal;
        std::optional<corvane::app::TuningWord> tuning;
        std::optional<corvane::app::DeviationWord> deviation;
    };
    std::vector<Seen> readings;
    int strongestRows = 0;
    int strongestOnAChannel = 0;
    const auto until = std::chrono::steady_clock::now() + 90s;
    while (log.closed().size() < 3 && std::chrono::steady_clock::now() < until) {
        corvane::app::FFTRow row;
        // Takes the rows that have arrived without waiting for more, so the floor is up to date
        // before the next meter is read against it.
        while (auto r = spectrum.rows->buffer().tryPop()) {
            row = std::move(*r);
            const uint64_t at = row.time.sample_index();
            firstRow = firstRow.value_or(at);
            // The median of a row stands for the noise, as the few keyed channels fill only a
            // small part of its bins.
            floor.fold(SpectrumFold::medianDB(row.levelsDB), at, rate);
            if (const auto peak = SpectrumFold::strongest(row.levelsDB, capture_.center_hz(),
                                                          spectrum.descriptor.span_hz())) {
                ++strongestRows;
                // The bin of a keyed channel or its neighbour; an FM voice's strongest line may
                // lie anywhere within its deviation.
                for (const auto& c : sidecar_["generator"]["channels"]) {
                    const double hz =
                        static_cast<double>(capture_.center_hz()) + c["offset_hz"].get<double>();
                    // At least one and a half bins, for a line that falls between two of them. For
                    // an FM channel the limit is its deviation plus half a bin, if that is more.
                    const double within = std::max(1.5 * binHz, c.value("deviation_hz", 0.0) + binHz / 2);
                    // Up to a quarter of a second outside a span still counts as keyed, since a
                    // row near the edge may contain some of the signal.
                    if (keyedDepth(recordingSeconds(at), c["name"]) > -0.25 &&
                        std::abs(static_cast<double>(peak->centerHz) - hz) <= within) {
                        ++strongestOnAChannel;
                        // Leaves after the first match, so a row counts once even if it is near
                        // two planned channels.
                        break;
                    }
                }
            }
        }
        v1::TelemetryMsg msg;
        // The short wait brings the loop back to the spectrum ten times a second even when no
        // telemetry comes.
        if (telemetry->buffer().pop(msg, {}, 100ms) !=
            corvane::app::StreamBuffer<v1::TelemetryMsg>::Pop::item) {
            continue;
        }
        log.fold(msg, rate);
        // The log takes in every message, but readings are kept only from five seconds of samples
        // after the first row, when the held floor has something to rest on. The test for firstRow
        // comes before its use.
        if (!msg.has_meter() || !firstRow || msg.time().sample_index() < *firstRow + 5 * rate) {
            continue;
        }
        const double floorDB =
            SpectrumFold::channelFloorDB(floor.floorDB, 2048, rate, channel_.bandwidth_hz());
        const double t = static_cast<double>(msg.time().sample_index()) / static_cast<double>(rate);
        reading.fold(msg.meter(), t, channel_.channel_id(),
                     std::isfinite(floorDB) ? std::optional(floorDB) : std::nullopt, channel_.mode(),
                     channel_.bandwidth_hz());
        readings.push_back({recordingSeconds(msg.time().sample_index()), reading.signalWord,
                            reading.tuningWord, reading.deviationWord});
    }
    ASSERT_GE(log.closed().size(), 3u) << "fewer than three transmissions in 90 s";
    // Well past 5 s of rows, the held floor is the recording's own noise level.
    EXPECT_NEAR(floor.floorDB, recordingMedianDB(daemon_->dir() + "/demo.cf32"), 3);

    // The oldest entry may have begun before the subscription; the later ones are whole.
    const auto& closed = log.closed(); // newest first
    // Stops one short of the end, which leaves out the oldest entry.
    for (size_t i = 0; i + 1 < closed.size(); ++i) {
        const auto& t = closed[i];
        const double start = recordingSeconds(t.start.sampleIndex);
        const double end = recordingSeconds(t.end.sampleIndex);
        bool matched = false;
        for (const auto& span : planned("voice-ctcss")["keyed_s"]) {
            // Start and end must both match the same span, within a quarter of a second. A match
            // of the two with different spans would mean that transmissions had been joined.
            matched = matched || (std::abs(start - span[0].get<double>()) <= 0.25 &&
                                  std::abs(end - span[1].get<double>()) <= 0.25);
        }
        EXPECT_TRUE(matched) << "a transmission from " << start << " s to " << end << " s";
        ASSERT_TRUE(t.tone) << "no tone on the transmission from " << start << " s";
        EXPECT_EQ(t.tone->words(), "PL 100.0");

        // Two bookmarks on the frequency, one without a tone: the one with the heard tone speaks.
        corvane::app::Bookmark open;
        open.ID = "bm_01A";
        open.Name = "Open";
        // A negative offset wraps when it is made unsigned, and the addition wraps back:
        // 446,000,000 with an offset of -12,500 gives 445,987,500.
        open.Hz = capture_.center_hz() + static_cast<uint64_t>(channel_.offset_hz());
        corvane::app::Bookmark toned = open;
        toned.ID = "bm_01B";
        toned.Name = "Toned";
        toned.Tone = "100.0";
        const auto group = corvane::app::BookmarkGroup::make({open, toned});
        ASSERT_TRUE(group);
        // The heard tone is passed in, and the toned bookmark must win although the open one is
        // first in the list.
        const auto speaker = group->speaker(t.tone);
        ASSERT_TRUE(speaker);
        EXPECT_EQ(speaker->ID, "bm_01B");
    }

    // Inside the keyed spans, and once the 0.3 s release has brought the level down (with the
    // word's hysteresis, about 0.9 s after a span), the words read the signal against the held floor.
    int inside = 0;
    int outside = 0;
    int quietWords = 0;
    for (const auto& r : readings) {
        const double depth = keyedDepth(r.seconds, "voice-ctcss");
        // Half a second inside either edge, so the words are judged after the reading has settled
        // and before the signal stops.
        if (depth > 0.5) {
            ++inside;
            ASSERT_TRUE(r.signal) << r.seconds;
            EXPECT_TRUE(*r.signal == corvane::app::SignalWord::strong ||
                        *r.signal == corvane::app::SignalWord::fair)
                << r.seconds << " s: " << corvane::app::SignalWords::word(*r.signal);
            EXPECT_EQ(r.tuning, corvane::app::TuningWord::centred) << r.seconds;
            EXPECT_TRUE(r.deviation) << r.seconds;
        } else if (depth < 0 && sinceKeyed(r.seconds, "voice-ctcss") > 0.95) {
            ++outside;
            ASSERT_TRUE(r.signal) << r.seconds;
            // Adds one for a reading that says the signal is not audible. The share is judged
            // after the loop, not one by one.
            quietWords += *r.signal == corvane::app::SignalWord::notAudible;
        }
    }
    // Too few readings on either side would let the checks inside the loop pass without having
    // tested much.
    EXPECT_GT(inside, 10);
    EXPECT_GT(outside, 2);
    // The release runs on the readings' arrival, so a loaded machine that hands them over in bursts
    // can leave one short of the threshold; most must still say it.
    EXPECT_GE(quietWords * 4, outside * 3)
        << quietWords << " of " << outside << " quiet readings said Not audible";
    // Without any such row the equality on the next line would hold as 0 == 0. With rows, it says
    // that the strongest line was on a keyed channel each time.
    EXPECT_GT(strongestRows, 0);
    EXPECT_EQ(strongestOnAChannel, strongestRows);
}

TEST_F(AppDemoRecording, TheAmTonesAudioSpectrumPeaksInTheKilohertzBand) {
    // The offset and the bandwidth come from the plan, so the new channel covers exactly the tone
    // that the generator wrote.
    const auto& tone = planned("am-tone");
    v1::CreateChannelRequest req;
    req.set_capture_id(capture_.capture_id());
    req.set_offset_hz(tone["offset_hz"].get<int64_t>());
    req.set_bandwidth_hz(tone["bandwidth_hz"].get<uint32_t>());
    req.set_mode(v1::AM);
    const auto am = control<v1::Channel>(req, &v1::Control::Stub::CreateChannel);
    // This time the source is a channel and its demodulated audio, so the bins cover audio
    // frequencies and not the radio band.
    auto feed = conn_->fft(am.channel_id(), v1::TAP_DEMOD, 1024, 10, v1::DB_F32, v1::LATEST_WINS, 2);
    ASSERT_EQ(feed.descriptor.fft().bins(), 1024u);
    const double binHz = static_cast<double>(feed.descriptor.span_hz()) / 1024;
    corvane::app::BandLevels levels(corvane::app::BandLevels::octaveCentresHz,
                                    corvane::app::BandLevels::octaveEdge);
    // The comparisons below pick bands by index; these checks tie 4, 0 and 8 to 1 kHz, 63 Hz and
    // 16 kHz.
    ASSERT_EQ(levels.bands[4].label(), "1k");
    ASSERT_EQ(levels.bands[0].label(), "63");
    ASSERT_EQ(levels.bands[8].label(), "16k");
    corvane::app::FFTRow row;
    for (int i = 0; i < 15; ++i) {
        ASSERT_EQ(feed.rows->buffer().pop(row, {}, 20s),
                  corvane::app::StreamBuffer<corvane::app::FFTRow>::Pop::item);
        if (i < 5) {
            continue; // the demodulator's AGC settles
        }
        levels.measure(row.levelsDB, binHz);
        // A lead of 20 dB is a hundred times the power. The band is compared with the lowest and
        // the highest one checked above, so a spectrum that was flat or shifted to either side
        // would fail.
        EXPECT_GE(levels.levelsDB[4], levels.levelsDB[0] + 20) << "row " << i;
        EXPECT_GE(levels.levelsDB[4], levels.levelsDB[8] + 20) << "row " << i;
    }
}

TEST_F(AppDemoRecording, ASweepOfThePlanBandFindsTheKeyedChannels) {
    std::optional<std::string> problem;
    // The plan is read from the build's share directory, found relative to the daemon program.
    const auto plan = corvane::app::Bands::load(stage_ + "/../share/corvane/bands.json", problem);
    ASSERT_FALSE(problem) << *problem;
    const auto* band = corvane::app::Bands::band(446100000, plan);
    ASSERT_NE(band, nullptr);
    // The request is built by the app's own code and sent as it is, so the daemon is tested with
    // what the app would ask for.
    auto job = jobs<v1::Job>(corvane::app::Sweep::request(*band, plan, capture_.device_id()),
                             &v1::Jobs::Stub::StartJob);
    const auto scanID = corvane::app::Sweep::scanID(job);
    ASSERT_TRUE(scanID);
    const auto until = std::chrono::steady_clock::now() + 120s;
    // A degraded job is still at work. Other states end the loop, and a job that runs past 120 s
    // is left to the outcome check below.
    while ((job.state() == v1::RUNNING || job.state() == v1::DEGRADED) &&
           std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(500ms);
        v1::JobRef ref;
        ref.set_job_id(job.job_id());
        job = jobs<v1::Job>(ref, &v1::Jobs::Stub::GetJob);
    }
    v1::ScanRef ref;
    ref.set_scan_id(*scanID);
    const auto scan = jobs<v1::Scan>(ref, &v1::Jobs::Stub::GetScan);
    // The outcome is formed from the job and its scan together, and it is a variant: a sweep that
    // found nothing has another type than Found.
    const auto outcome = corvane::app::SweepOutcome::from(job, scan, *band, plan);
    ASSERT_TRUE(outcome) << job.ShortDebugString();
    const auto* found = std::get_if<corvane::app::SweepOutcome::Found>(&outcome->value);
    ASSERT_NE(found, nullptr) << job.ShortDebugString();
    ASSERT_GT(scan.resolution_hz(), 0u);
    std::set<std::string> heard;
    std::vector<std::string> strays;
    bool strongestNear = false;
    for (const auto& hit : found->result.hits) {
        std::optional<std::string> near;
        for (const auto& c : sidecar_["generator"]["channels"]) {
            const double hz = static_cast<double>(capture_.center_hz()) + c["offset_hz"].get<double>();
            // Anywhere inside the channel's occupied band: an AM tone's sideband or an FM voice's
            // deviation can be the strongest line of a row.
            const double reach =
                std::max(static_cast<double>(scan.resolution_hz()), c["bandwidth_hz"].get<double>() / 2);
            if (std::abs(static_cast<double>(hit.hz) - hz) <= reach) {
                // If a hit lies within reach of two channels, the later one in the plan gives the
                // name.
                near = c["name"].get<std::string>();
            }
        }
        // Compared by address, to single out the first hit. The list is expected to be sorted with
        // the strongest first, which the loop further down checks.
        if (&hit == &found->result.hits.front()) {
            strongestNear = near.has_value();
        }
        if (near) {
            // A set, because several hits on one channel must count as one channel heard.
            heard.insert(*near);
        } else {
            strays.push_back(std::to_string(hit.hz) + " Hz at " + std::to_string(hit.snrDb) + " dB");
        }
    }
    // The detector is tuned for a false alarm now and then on noise alone: one stray is its
    // design, more would be a fault, and none may outrank a channel.
    EXPECT_LE(strays.size(), 1u) << ::testing::PrintToString(strays);
    ASSERT_FALSE(found->result.hits.empty());
    EXPECT_TRUE(strongestNear) << "the strongest hit is a stray: " << ::testing::PrintToString(strays);
    EXPECT_GE(heard.size(), 2u); // the voices key up together for most of the recording
    // Starts at 1 and compares with the hit before, so a list of one passes. Equal levels are
    // allowed next to each other.
    for (size_t i = 1; i < found->result.hits.size(); ++i) {
        EXPECT_GE(found->result.hits[i - 1].snrDb, found->result.hits[i].snrDb);
    }
    // The file radio tunes only its own span: the words say how little of the band was swept.
    const auto coverage = found->result.coverageWords(*band, plan);
    ASSERT_TRUE(coverage);
    EXPECT_TRUE(coverage->ends_with(" of the 420.000 MHz to 450.000 MHz asked for")) << *coverage;
}

// corv sweeps the band the way the app asks for it; the app's outcome of that very job reads the
// scan corv printed: the same scan, and every printed detection inside the band as a hit.
TEST_F(AppDemoRecording, TheSweepOutcomeReadsWhatCorvScanPrintsForTheSameSweep) {
    std::optional<std::string> problem;
    const auto plan = corvane::app::Bands::load(stage_ + "/../share/corvane/bands.json", problem);
    ASSERT_FALSE(problem) << *problem;
    const auto* band = corvane::app::Bands::band(446100000, plan);
    ASSERT_NE(band, nullptr);
    const auto span = corvane::app::Sweep::span(*band, plan);
    // The sweep is run by corv in a process of its own, and its printed result is compared with
    // what the app derives from the same job.
    std::string out;
    // --take-over, as the app's sweep does: the demo's channels hold the radio.
    ASSERT_EQ(run({stage_ + "/corv", "scan", std::to_string(span.lower) + ".." + std::to_string(span.upper),
                   "--device", capture_.device_id(), "--take-over", "--json"},
                  &out, 180s),
              0)
        << out;
    // The whole output has to parse as one message, so corv must print nothing else to standard
    // output when asked for JSON.
    v1::Scan printed;
    ASSERT_TRUE(google::protobuf::util::JsonStringToMessage(out, &printed).ok()) << out;
    ASSERT_FALSE(printed.scan_id().empty()) << out;

    v1::Job job;
    const auto listed = jobs<v1::ListJobsResponse>(v1::ListJobsRequest(), &v1::Jobs::Stub::ListJobs);
    for (const auto& j : listed.jobs()) {
        // corv prints the scan and not the job, so the job is found by the scan it names. A job
        // without a scan yields an empty optional, which is not equal to any string.
        if (corvane::app::Sweep::scanID(j) == printed.scan_id()) {
            job = j;
        }
    }
    ASSERT_FALSE(job.job_id().empty()) << "no job names " << printed.scan_id();
    // The same sweep as the app's: its range, once, taken over, on that radio.
    const auto asked = corvane::app::Sweep::config(*band, plan, capture_.device_id());
    ASSERT_TRUE(job.has_scan());
    const auto& ran = job.scan();
    EXPECT_EQ(ran.range().min_hz(), asked.range().min_hz());
    EXPECT_EQ(ran.range().max_hz(), asked.range().max_hz());
    EXPECT_EQ(ran.once(), asked.once());
    EXPECT_EQ(ran.take_over(), asked.take_over());
    EXPECT_EQ(ran.device_id(), asked.device_id());

    v1::ScanRef ref;
    ref.set_scan_id(*corvane::app::Sweep::scanID(job));
    const auto fetched = jobs<v1::Scan>(ref, &v1::Jobs::Stub::GetScan);
    // Compares the two messages field by field. The printed one has been through JSON and back, so
    // this also shows that no field was lost on the way.
    EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(fetched, printed))
        << fetched.ShortDebugString() << "\nagainst what corv printed\n"
        << printed.ShortDebugString();

    const auto outcome = corvane::app::SweepOutcome::from(job, fetched, *band, plan);
    ASSERT_TRUE(outcome) << job.ShortDebugString();
    // Found and Empty both carry a result, so the comparison works for either. Another kind of
    // outcome leaves the pointer null and fails below.
    const corvane::app::SweepResult* result = nullptr;
    if (const auto* found = std::get_if<corvane::app::SweepOutcome::Found>(&outcome->value)) {
        result = &found->result;
    } else if (const auto* empty = std::get_if<corvane::app::SweepOutcome::Empty>(&outcome->value)) {
        result = &empty->result;
    }
    ASSERT_NE(result, nullptr) << job.ShortDebugString();
    // The kind of the outcome must agree with its list: Found with at least one hit, Empty with
    // none.
    EXPECT_EQ(std::holds_alternative<corvane::app::SweepOutcome::Found>(outcome->value),
              !result->hits.empty());

    // What corv printed, read by the rules of the band's row: inside a range, strongest first.
    std::vector<v1::Detection> inside;
    for (const auto& d : printed.detections()) {
        for (const auto& r : corvane::app::Sweep::ranges(*band, plan)) {
            if (d.center_hz() >= r.lower && d.center_hz() <= r.upper) {
                inside.push_back(d);
                // The ends of a range belong to it. Leaving at the first match keeps a detection
                // that lies in two ranges from being listed twice.
                break;
            }
        }
    }
    // Stable, so detections of equal strength keep the order in which corv printed them. The lists
    // are compared index by index, where a different order of equals would show as a mismatch.
    std::stable_sort(inside.begin(), inside.end(),
                     [](const v1::Detection& a, const v1::Detection& b) { return a.snr_db() > b.snr_db(); });
    // The AM carrier never stops, so there is always something to compare.
    ASSERT_FALSE(inside.empty()) << out;
    // Fatal, because the loop uses the index for both lists.
    ASSERT_EQ(result->hits.size(), inside.size());
    for (size_t i = 0; i < inside.size(); ++i) {
        const auto& hit = result->hits[i];
        EXPECT_EQ(hit.hz, inside[i].center_hz()) << i;
        EXPECT_EQ(hit.snrDb, inside[i].snr_db()) << i;
        EXPECT_EQ(hit.bandwidthHz, inside[i].bandwidth_hz()) << i;
        EXPECT_EQ(hit.looks, inside[i].looks()) << i;
        EXPECT_EQ(hit.looksPossible, inside[i].looks_possible()) << i;
    }
    ASSERT_TRUE(printed.has_covered());
    // Checked before the two values are read, as the swept span is optional on either side.
    ASSERT_TRUE(result->covered);
    EXPECT_EQ(result->covered->lower, printed.covered().min_hz());
    EXPECT_EQ(result->covered->upper, printed.covered().max_hz());
}
