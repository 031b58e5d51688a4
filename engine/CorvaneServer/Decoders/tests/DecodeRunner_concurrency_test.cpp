#include "CorvaneServer/Decoders/DecodeRunner.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "CorvaneServer/Decoders/tests/DecodeTestSupport.hpp"
#include "TempDir.hpp"
#include "corvane/v1/bulk.pb.h"

namespace corvane::server {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::FakeChannel;
using testing::FakeLease;
using testing::PluginInput;
using testing::readRun;
using testing::Reports;
using testing::scriptDecoder;

constexpr std::uint64_t kCaptureRate = 240'000;
constexpr std::uint64_t kPerAudioSample = kCaptureRate / 48'000;
constexpr std::ptrdiff_t kBlock = 480;

// Where a frame of F32 audio ends, in capture samples.
std::uint64_t frameEnd(const v1::Frame& frame) {
    return frame.time().sample_index() + frame.payload().size() / sizeof(float) * kPerAudioSample;
}

// Plays the capture's DSP thread: blocks of silence into whatever sinks the channel holds, from
// capture sample 0 on, in real time, until stopped.
class BlockWriter {
public:
    explicit BlockWriter(std::shared_ptr<FakeChannel> channel)
        : thread_([channel = std::move(channel)](std::stop_token stop) {
              std::vector<float> silence(static_cast<std::size_t>(kBlock), 0.0f);
              std::uint64_t at = 0;
              while (!stop.stop_requested()) {
                  const engine::SampleBuffer block{silence.data(), kBlock, engine::SampleFormat::f32};
                  for (const auto& sink : channel->sinks())
                      sink->write(block, engine::SampleTime{channel->captureID(), at});
                  at += static_cast<std::uint64_t>(kBlock) * kPerAudioSample;
                  std::this_thread::sleep_for(10ms);
              }
          }) {}

private:
    std::jthread thread_;
};

// Every process id the plug-ins wrote into `file` has gone, within a generous wait.
::testing::AssertionResult childrenGone(const std::string& file) {
    std::vector<pid_t> pids;
    std::ifstream in(file);
    for (pid_t pid = 0; in >> pid;)
        pids.push_back(pid);
    for (const auto until = Clock::now() + 10s;;) {
        const auto alive = std::count_if(pids.begin(), pids.end(),
                                         [](pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; });
        if (alive == 0)
            return ::testing::AssertionSuccess() << pids.size() << " plug-ins ran";
        if (Clock::now() > until)
            return ::testing::AssertionFailure() << alive << " of " << pids.size() << " plug-ins still run";
        std::this_thread::sleep_for(20ms);
    }
}

class DecodeRunnerConcurrency : public ::testing::Test {
protected:
    std::shared_ptr<DecodeRunner> runner(const DecoderRegistry::Installed& installed) {
        DecodeRunner::Config config;
        config.jobID = engine::JobID();
        config.installed = installed;
        config.lease = lease;
        config.frequencyHz = 144'390'000;
        config.captureRateHz = kCaptureRate;
        config.onStatus = reports.callback();
        // Restarts follow each other at once, so exits, restarts and stops overlap as often as can be.
        config.sleeper = [](Clock::duration, std::stop_token) {};
        return DecodeRunner::create(std::move(config));
    }

    corvane::testing::TempDir dir{"corv-decode-tsan"};
    std::shared_ptr<FakeChannel> channel = std::make_shared<FakeChannel>();
    std::shared_ptr<FakeLease> lease = std::make_shared<FakeLease>(channel);
    Reports reports;
};

// Two stops race each other, the cycle's restarts, the plug-ins' exits and records, the frames the
// feeder writes and readers of the runner's state, at several points of the plug-in's life: each
// ends everything once, leaves no plug-in running and nothing is said after it.
TEST_F(DecodeRunnerConcurrency, StopsRacePluginExitsRestartsAndFrames) {
    struct Case {
        const char* what;
        std::string body;
    };
    const std::vector<Case> cases = {
        {"exits at once", "exit 1"},
        {"writes records, then exits", R"(printf '\003\022\001x\003\022\001x'; exit 0)"},
        {"reads a few frames, then exits", "head -c 20000 >/dev/null; exit 2"},
        {"keeps reading", "exec cat >/dev/null"},
        {"never reads", "exec sleep 3600"},
    };
    for (const Case& c : cases) {
        for (const auto delay : {0ms, 2ms, 10ms, 40ms, 150ms}) {
            SCOPED_TRACE(std::string(c.what) + " after " + std::to_string(delay.count()) + " ms");
            channel = std::make_shared<FakeChannel>();
            lease = std::make_shared<FakeLease>(channel);
            reports.clear();
            const std::string pids = dir.path() + "/pids";
            std::filesystem::remove(pids);
            auto r = runner(scriptDecoder(dir.path(), "racer", "echo $$ >>'" + pids + "'\n" + c.body));
            {
                BlockWriter writer(channel);
                std::atomic<bool> done{false};
                std::jthread reader([&] {
                    while (!done.load()) {
                        (void)r->liveness();
                        (void)r->descriptor();
                        std::this_thread::yield();
                    }
                });
                r->start();
                std::this_thread::sleep_for(delay);
                std::jthread other([&] { r->stop("cancelled"); });
                r->stop("cancelled");
                other.join();
                const std::size_t said = reports.items().size();
                done = true;
                reader.join();
                EXPECT_EQ(reports.items().size(), said) << "a report came after the stop returned";
            }
            EXPECT_EQ(lease->releases.load(), 1);
            EXPECT_EQ(channel->detached.load(), 1);
            EXPECT_TRUE(channel->sinks().empty());
            for (const auto& [state, detail] : reports.items())
                EXPECT_NE(state, v1::FAILED) << detail;
            EXPECT_TRUE(childrenGone(pids));
        }
    }
}

// The feeder keeps writing while plug-ins that read a few frames and exit are replaced one after
// another. Every plug-in gets the descriptor first, seq never goes back across plug-ins, and within
// one plug-in's input every hole in the samples is marked by the gap of the frame after it.
TEST_F(DecodeRunnerConcurrency, FramesFedWhilePluginsRestartKeepTheirOrderAndGapMarks) {
    const std::string runs = dir.path() + "/runs";
    std::filesystem::create_directory(runs);
    auto r = runner(
        scriptDecoder(dir.path(), "short", "exec head -c 30000 >\"$(mktemp -p '" + runs + "' in.XXXXXX)\""));
    {
        BlockWriter writer(channel);
        r->start();
        ASSERT_TRUE(
            reports.waitForDetail("the decoder exited (status 0); restarting in 30 s (restart 12)", 60s));
        r->stop("cancelled");
    }
    std::vector<PluginInput> inputs;
    for (const auto& entry : std::filesystem::directory_iterator(runs)) {
        PluginInput run = readRun(entry.path());
        EXPECT_EQ(run.descriptor.stream_id(), r->streamID()) << entry.path();
        if (!run.frames.empty())
            inputs.push_back(std::move(run));
    }
    ASSERT_GE(inputs.size(), 3u) << "too few plug-ins got a whole frame";
    std::sort(inputs.begin(), inputs.end(), [](const PluginInput& a, const PluginInput& b) {
        return a.frames.front().seq() < b.frames.front().seq();
    });
    std::uint64_t lastSeq = 0;
    std::uint64_t lastEnd = 0;
    for (const PluginInput& run : inputs) {
        EXPECT_GT(run.frames.front().seq(), lastSeq);
        EXPECT_GE(run.frames.front().time().sample_index(), lastEnd);
        for (std::size_t i = 1; i < run.frames.size(); ++i) {
            const v1::Frame& before = run.frames[i - 1];
            const v1::Frame& frame = run.frames[i];
            const std::uint64_t end = frameEnd(before);
            EXPECT_GT(frame.seq(), before.seq());
            EXPECT_GE(frame.time().sample_index(), end);
            if (frame.time().sample_index() != end) {
                ASSERT_TRUE(frame.has_gap()) << "an unmarked hole before seq " << frame.seq();
                EXPECT_LE(frame.gap().from_sample(), end);
                EXPECT_EQ(frame.gap().to_sample(), frame.time().sample_index());
            }
        }
        lastSeq = run.frames.back().seq();
        lastEnd = frameEnd(run.frames.back());
    }
}

} // namespace
} // namespace corvane::server
