#include "CorvaneServer/Decoders/DecodeRunner.hpp"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "CorvaneServer/Decoders/DecodeClips.hpp"
#include "CorvaneServer/Decoders/tests/DecodeTestSupport.hpp"
#include "EngineCore/Capture/CaptureDSPCore.hpp"
#include "EngineCore/Channels/ChannelTelemetry.hpp"
#include "TempDir.hpp"
#include "TestEnvironment.hpp"

namespace corvane::server {
namespace {

using namespace std::chrono_literals;
using testing::CollectingSink;
using testing::FakeChannel;
using testing::FakeLease;
using testing::Reports;

// One capture sample per audio sample: the channel's audio rate is the capture's.
constexpr std::uint64_t kRate = 48'000;
constexpr std::int64_t kBlock = 480;

// Clips that hold every segment: the n-th start looked up is over n of part 1.
class FakeClips final : public DecodeClips {
public:
    explicit FakeClips(std::string job) : job_(std::move(job)) {}
    void start(const engine::JThreadStart& startThread) override {
        // A recorder's thread, from the runner's seam as the real clips take theirs; it ends at once.
        engine::startJThread(startThread, [](std::stop_token) {});
        std::lock_guard lock(mutex_);
        ++started;
    }
    std::optional<Located> locate(std::uint64_t segmentStart, std::uint64_t preRoll) override {
        std::lock_guard lock(mutex_);
        asked.emplace_back(segmentStart, preRoll);
        return Located{"corv://recordings/" + job_ + "/1", static_cast<std::uint32_t>(asked.size())};
    }
    void stop(const std::string& endedBy) override {
        std::lock_guard lock(mutex_);
        stopped.push_back(endedBy);
    }

    std::mutex mutex_;
    int started = 0;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> asked;
    std::vector<std::string> stopped;

private:
    const std::string job_;
};

template <typename Condition> bool eventually(Condition condition) {
    for (const auto until = std::chrono::steady_clock::now() + 30s; !condition();) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

std::vector<std::string> lines(const std::string& path) {
    std::vector<std::string> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

class DecodeRunnerSegmentedTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        for (const auto& entry : corvane::testing::pythonStubsEnvironment()) {
            const auto equals = entry.find('=');
            ::setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
        }
    }
    void TearDown() override {
        if (made)
            made->stop("cancelled");
    }
    std::shared_ptr<DecodeRunner> runner(const std::function<void(DecodeRunner::Config&)>& adjust = {}) {
        DecoderRegistry::Installed installed;
        installed.manifest.set_name("seg");
        installed.manifest.mutable_input()->set_mode(v1::SEGMENTED);
        installed.manifest.mutable_input()->set_pre_roll_ms(10);
        installed.manifest.mutable_input()->set_hang_ms(10);
        installed.directory = dir.path();
        installed.executablePath = "/usr/bin/python3";
        installed.manifest.add_args(CORVANE_SEGMENT_PLUGIN);
        installed.manifest.add_args(dump);
        DecodeRunner::Config config;
        config.jobID = jobID;
        config.installed = installed;
        config.lease = lease;
        config.sink = sink;
        config.captureRateHz = kRate;
        config.clips = clips;
        config.onStatus = reports.callback();
        if (adjust)
            adjust(config);
        made = DecodeRunner::create(std::move(config));
        return made;
    }
    // Blocks of audio into the channel's sinks, from capture sample `from` to `to`.
    void play(std::uint64_t from, std::uint64_t to) {
        std::vector<float> tone(static_cast<std::size_t>(kBlock), 0.25f);
        for (std::uint64_t at = from; at < to; at += kBlock) {
            const engine::SampleBuffer block{tone.data(), kBlock, engine::SampleFormat::f32};
            for (const auto& sink : channel->sinks())
                sink->write(block, engine::SampleTime{channel->captureID(), at});
        }
    }
    std::size_t reportsOf(const std::string& detail) {
        const auto details = reports.details();
        return static_cast<std::size_t>(std::count(details.begin(), details.end(), detail));
    }

    const engine::JobID jobID;
    corvane::testing::TempDir dir{"corv-segmented"};
    const std::string dump = dir.path() + "/frames.jsonl";
    std::shared_ptr<FakeChannel> channel = std::make_shared<FakeChannel>();
    std::shared_ptr<FakeLease> lease = std::make_shared<FakeLease>(channel);
    std::shared_ptr<CollectingSink> sink = std::make_shared<CollectingSink>();
    std::shared_ptr<FakeClips> clips = std::make_shared<FakeClips>(jobID.string());
    Reports reports;
    std::shared_ptr<DecodeRunner> made;
};

// A process at its thread limit, or out of memory for a thread's state: the clips' recorder cannot
// start. The job fails in words that say so, the clips are stopped for the error, the channel is given
// back and no plug-in runs.
TEST_F(DecodeRunnerSegmentedTest, AClipRecorderThatCannotStartFailsTheJobAndGivesTheChannelBack) {
    for (const auto how : {testing::Refusal::threadLimit, testing::Refusal::outOfMemory}) {
        SCOPED_TRACE(how == testing::Refusal::outOfMemory ? "out of memory" : "at the thread limit");
        channel = std::make_shared<FakeChannel>();
        lease = std::make_shared<FakeLease>(channel);
        clips = std::make_shared<FakeClips>(jobID.string());
        reports.clear();
        // The run's thread is the first start, the recorder's the second.
        auto r = runner(
            [&](DecodeRunner::Config& config) { config.startThread = testing::threadLimitAt(2, how); });
        testing::runIntoThreadLimit(*r, reports, lease->releases, dump);
        EXPECT_EQ(reports.items(), testing::threadLimitReports("clip recorder", how));
        EXPECT_TRUE(channel->sinks().empty());
        std::lock_guard lock(clips->mutex_);
        EXPECT_EQ(clips->started, 0);
        EXPECT_EQ(clips->stopped, std::vector<std::string>{"error"});
    }
}

TEST_F(DecodeRunnerSegmentedTest, EachTransmissionGoesOutBetweenMarksAndItsRecordPointsAtItsClip) {
    auto r = runner();
    r->start();
    // The telemetry is followed and the plug-in is current (the second report of its detail: the
    // first is the channel's) before anything is heard, so nothing the wire sends finds no plug-in.
    ASSERT_TRUE(eventually([&] { return channel->subscribers() > 0; }));
    ASSERT_TRUE(eventually([&] { return reportsOf("decoding with seg: no records yet") >= 2; }));
    // Two openings of 8,640 samples. A channel stamps its readings at block starts, so once one is
    // heard the feeder takes the squelch as known half a capture block (8,192 samples) past it: each
    // change lies further than that from the one before, as a channel's would, so the feeder never
    // cuts audio it has released before the next change arrives.
    const std::vector<std::pair<bool, std::uint64_t>> squelch = {
        {true, 4'800}, {false, 13'440}, {true, 22'080}, {false, 30'720}};
    for (std::size_t i = 1; i < squelch.size(); ++i)
        ASSERT_GT(squelch[i].second - squelch[i - 1].second,
                  static_cast<std::uint64_t>(engine::CaptureDSPCore::blockSize / 2));
    const auto hear = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            engine::ChannelSquelchTelemetry change;
            change.time = engine::SampleTime{channel->captureID(), squelch[i].second};
            change.open = squelch[i].first;
            channel->publish(change);
        }
    };
    // One opening at a time, the second once the plug-in has answered the first. The wire drops
    // what the plug-in's pipe has no room for, as live audio must, and both openings' frames are more
    // than the pipe holds while a plug-in is still starting or falls behind on a loaded machine; one
    // alone fits. Each call stays under the source's ring of 32,768 samples, so nothing is dropped
    // there however slow the feeder; the first stays within what its own squelch changes make known
    // (to 13,440 + 8,192), so all of it goes out before the second is played.
    play(0, 17'280);
    hear(0, 2);
    ASSERT_TRUE(eventually([&] { return sink->records().size() >= 1; }));
    play(17'280, 31'680);
    hear(2, 4);

    ASSERT_TRUE(eventually([&] { return sink->records().size() >= 2; }));
    r->stop("cancelled");

    // Each segment reaches back by the 10 ms pre-roll and lasts 10 ms past its close.
    const auto records = sink->records();
    ASSERT_EQ(records.size(), 2u);
    const std::vector<std::uint64_t> starts = {4'320, 21'600};
    for (std::size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(records[i].time().sample_index(), starts[i]);
        EXPECT_EQ(records[i].raw(), "9600");
        EXPECT_EQ(records[i].clip_uri(), "corv://recordings/" + jobID.string() + "/1");
        EXPECT_EQ(records[i].over(), i + 1);
        EXPECT_EQ(records[i].seq(), i + 1);
    }
    {
        std::lock_guard lock(clips->mutex_);
        EXPECT_EQ(clips->started, 1);
        const std::vector<std::pair<std::uint64_t, std::uint64_t>> asked = {{4'320, 480}, {21'600, 480}};
        EXPECT_EQ(clips->asked, asked);
        EXPECT_EQ(clips->stopped, std::vector<std::string>{"cancelled"});
    }
    // Whole frames numbered from 1; each segment a start, its audio, an end with nothing in it.
    const auto frames = lines(dump);
    ASSERT_FALSE(frames.empty());
    std::vector<std::string> marks;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const std::string& frame = frames[i];
        EXPECT_NE(frame.find("\"seq\": " + std::to_string(i + 1) + ","), std::string::npos) << frame;
        EXPECT_EQ(frame.find("\"gap\""), std::string::npos) << frame;
        if (frame.find("\"mark\": 1") != std::string::npos)
            marks.push_back("start");
        if (frame.find("\"mark\": 2") != std::string::npos) {
            marks.push_back("end");
            EXPECT_NE(frame.find("\"payload\": 0"), std::string::npos) << frame;
        }
    }
    EXPECT_EQ(marks, (std::vector<std::string>{"start", "end", "start", "end"}));
    EXPECT_EQ(lease->releases.load(), 1);
    EXPECT_TRUE(channel->sinks().empty());
}

} // namespace
} // namespace corvane::server
