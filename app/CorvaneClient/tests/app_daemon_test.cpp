// The app's daemon link against a real corvaned --no-hardware --no-audio.

#include "CorvaneClient/DaemonConnection.hpp"
#include "CorvaneClient/DaemonMirror.hpp"
#include "CorvaneClient/WriteCoalescer.hpp"
#include "DaemonProcess.hpp"
#include "ManualMainQueue.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

namespace v1 = corvane::v1;
using corvane::app::ClientIdentity;
using corvane::app::CorvaneError;
using corvane::app::DaemonConnection;
using corvane::app::DaemonMirror;
using corvane::app::MirrorConnection;
using corvane::app::WriteCoalescer;
using corvane::tools::testing::DaemonProcess;
using namespace std::chrono_literals;
using Status = MirrorConnection::Status;

constexpr std::uint64_t kCenter = 446'000'000;

class AppDaemon : public ::testing::Test {
protected:
    void SetUp() override {
        const auto program = DaemonProcess::program();
        if (!program) {
            GTEST_SKIP() << "no corvaned in the build tree";
        }
        daemon_ = std::make_unique<DaemonProcess>(*program);
        conn_ = DaemonConnection::open(daemon_->socketPath(), ClientIdentity::app());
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

} // namespace
