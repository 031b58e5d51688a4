// The record runner's thread against its callers: stops from other threads while frames stream in.

#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "CorvaneServer/Bulk/WakeStream.hpp"
#include "CorvaneServer/Recording/PartWriter.hpp"
#include "CorvaneServer/Recording/RecordRunner.hpp"
#include "CorvaneServer/Recording/RecordingStore.hpp"
#include "CorvaneServer/Recording/tests/PartWriterTestSupport.hpp"
#include "CorvaneServer/Recording/tests/RecordingTestSupport.hpp"

namespace corvane::server {
namespace {

using namespace std::chrono_literals;

// IQ frames pushed by a producer thread, as a capture's DSP thread fills the ring.
class StreamSource final : public RecordSource {
public:
    std::string captureID() const override { return "cap_01JBZ2Q7R8S9T0V1W2X3Y4Z5A6"; }
    void open() override {}
    WakeStream& wake() override { return wake_; }
    // False means nothing is queued at the moment, not that the input has ended; the frame passed
    // in is then left as it was.
    bool next(Frame& into) override {
        std::lock_guard lock(mutex_);
        if (frames_.empty())
            return false;
        into = std::move(frames_.front());
        frames_.pop_front();
        return true;
    }
    std::optional<engine::ChannelTelemetry> telemetry() override { return std::nullopt; }
    Coverage coverage() override { return Coverage::covered; }
    std::optional<engine::CaptureSnapshot> snapshot() override { return std::nullopt; }
    std::shared_ptr<engine::CaptureGapLog> gapLog() override { return nullptr; }
    std::optional<engine::CaptureLevelPublication> level() override { return std::nullopt; }
    void close() override {}
    void release() override { released.fetch_add(1); }

    void push(std::uint64_t start, std::uint64_t count) {
        Frame frame;
        frame.sampleStart = start;
        frame.sampleCount = count;
        frame.payload.resize(count * 8);
        {
            std::lock_guard lock(mutex_);
            frames_.push_back(std::move(frame));
        }
        // Poked after the frame is queued and the lock given back, so a woken reader finds the
        // frame and does not wait for this thread.
        wake_.poke();
    }
    // Counted rather than flagged, so a second release would show. Atomic, as the release may run
    // on another thread than the check.
    std::atomic<int> released{0};

private:
    std::mutex mutex_;
    std::deque<Frame> frames_;
    WakeStream wake_;
};

TEST(RecordRunnerConcurrency, StopsFromTwoThreadsWhileFramesStreamTearDownOnce) {
    for (int round = 0; round < 5; ++round) {
        engine::testing::TempDir root;
        const std::string jobID = testing::newJobID();
        auto source = std::make_unique<StreamSource>();
        // Taken before the source moves into the runner, which owns it from then on; the runner
        // stays in scope until after the last use.
        StreamSource* stream = source.get();
        auto writer =
            std::make_shared<PartWriter>(root.path() + "/" + jobID, testing::iqManifest(jobID, 100'000),
                                         "cap_01JBZ2Q7R8S9T0V1W2X3Y4Z5A6", 162'000'000);
        std::atomic<int> reports{0};
        // Parts of 50 ms at 100,000 samples a second are 5000 samples, five frames, so parts keep
        // changing while the stops arrive.
        auto runner = std::make_shared<RecordRunner>(
            RecordRunner::setup(jobID, false, 0, 100'000, 0, 50, false, 0, 0, 0), std::move(source), writer,
            std::make_shared<RecordingStore>(root.path()), [] { return std::set<std::string>{}; },
            [&](RecordRunner::State, const std::string&, const std::string&) { reports.fetch_add(1); });
        runner->start();
        std::atomic<bool> producing{true};
        // Runs until the teardown has been seen, so frames still arrive during it. Each frame
        // starts where the last ended, which leaves no gaps.
        std::thread producer([&] {
            std::uint64_t at = 0;
            while (producing.load()) {
                stream->push(at, 1000);
                at += 1000;
                std::this_thread::sleep_for(1ms);
            }
        });
        // 20 ms in the first round up to 60 ms in the last, so the stops meet the runner at
        // different points.
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + round * 10));
        std::thread first([&] { runner->stop("cancelled"); });
        std::thread second([&] { runner->stop("restart"); });
        first.join();
        second.join();
        // The teardown may finish after both stops have returned, so it is polled, with a limit
        // that turns a hang into a failure.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!runner->tornDown() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        // The producer is joined before the assertion, which leaves the test on failure:
        // destroying a thread that is still joinable would terminate the process.
        producing.store(false);
        producer.join();
        ASSERT_TRUE(runner->tornDown());
        EXPECT_EQ(stream->released.load(), 1);
        const std::string reason = runner->endedBy();
        // Either stop may win, but one reason has to hold throughout, so the manifest is compared
        // with the one the runner gives.
        EXPECT_TRUE(reason == "cancelled" || reason == "restart") << reason;
        // A stop before the first frame leaves nothing heard, and so no recording to read.
        if (std::filesystem::exists(root.path() + "/" + jobID)) {
            EXPECT_EQ(testing::manifestOn(root.path() + "/" + jobID).endedBy, reason);
        }
    }
}

} // namespace
} // namespace corvane::server
