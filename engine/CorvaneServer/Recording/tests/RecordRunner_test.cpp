// The record runner over a fake source: parts cut and opened where the Parts of a recording say,
// the squelch gate with its pre-roll, drops, coverage, ends and their texts.

#include <chrono>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "CorvaneServer/Bulk/WakeStream.hpp"
#include "CorvaneServer/Recording/PartWriter.hpp"
#include "CorvaneServer/Recording/RecordRunner.hpp"
#include "CorvaneServer/Recording/RecordTexts.hpp"
#include "CorvaneServer/Recording/RecordingStore.hpp"
#include "CorvaneServer/Recording/tests/PartWriterTestSupport.hpp"
#include "CorvaneServer/Recording/tests/RecordingTestSupport.hpp"
#include "EngineCore/Capture/CaptureGapLog.hpp"
#include "EngineCore/Logging.hpp"

namespace corvane::server {
namespace {

using namespace std::chrono_literals;
using State = RecordRunner::State;

// Frames and telemetry the test queues; everything else answers as a covered, anchored capture.
class FakeSource final : public RecordSource {
public:
    struct Shared {
        std::mutex mutex;
        std::deque<Frame> frames;
        std::deque<engine::ChannelTelemetry> telemetry;
        Coverage coverage = Coverage::covered;
        bool refuse = false;
        bool released = false;
        WakeStream wake;
    };
    explicit FakeSource(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

    std::string captureID() const override { return "cap_01JBZ2Q7R8S9T0V1W2X3Y4Z5A6"; }
    void open() override {
        std::lock_guard lock(shared_->mutex);
        if (shared_->refuse)
            throw std::runtime_error("no room for another sink");
    }
    WakeStream& wake() override { return shared_->wake; }
    bool next(Frame& into) override {
        std::lock_guard lock(shared_->mutex);
        if (shared_->frames.empty())
            return false;
        into = std::move(shared_->frames.front());
        shared_->frames.pop_front();
        return true;
    }
    std::optional<engine::ChannelTelemetry> telemetry() override {
        std::lock_guard lock(shared_->mutex);
        if (shared_->telemetry.empty())
            return std::nullopt;
        auto item = shared_->telemetry.front();
        shared_->telemetry.pop_front();
        return item;
    }
    Coverage coverage() override {
        std::lock_guard lock(shared_->mutex);
        return shared_->coverage;
    }
    std::optional<engine::CaptureSnapshot> snapshot() override {
        engine::CaptureSnapshot snapshot;
        snapshot.anchor.hostTimeNsAtSampleZero = testing::marchHostNs;
        snapshot.anchor.sampleRate = 2'400'000;
        return snapshot;
    }
    std::shared_ptr<engine::CaptureGapLog> gapLog() override { return nullptr; }
    std::optional<engine::CaptureLevelPublication> level() override { return std::nullopt; }
    void close() override {}
    void release() override {
        std::lock_guard lock(shared_->mutex);
        shared_->released = true;
    }

private:
    std::shared_ptr<Shared> shared_;
};

struct Report {
    State state;
    std::string detail;
    std::string code;
};

constexpr std::uint64_t block = 16384;

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

struct RunnerFixture {
    engine::testing::TempDir root;
    std::string jobID = testing::newJobID();
    std::shared_ptr<FakeSource::Shared> source = std::make_shared<FakeSource::Shared>();
    std::shared_ptr<RecordingStore> store = std::make_shared<RecordingStore>(root.path());
    std::shared_ptr<PartWriter> writer;
    std::shared_ptr<RecordRunner> runner;
    mutable std::mutex mutex;
    std::vector<Report> reports;

    RunnerFixture() { testing::useUTC(); }

    void make(RecordRunner::Setup setup, RecordingManifest manifest) {
        writer = std::make_shared<PartWriter>(root.path() + "/" + jobID, std::move(manifest),
                                              "cap_01JBZ2Q7R8S9T0V1W2X3Y4Z5A6", 162'550'000);
        RecordRunnerTimings timings;
        timings.liveness = 50ms;
        runner = std::make_shared<RecordRunner>(
            std::move(setup), std::make_unique<FakeSource>(source), writer, store,
            [] { return std::set<std::string>{}; },
            [this](State state, const std::string& detail, const std::string& code) {
                std::lock_guard lock(mutex);
                reports.push_back({state, detail, code});
            },
            timings);
    }
    void iq(std::int64_t durationMs, std::int64_t partMs, std::uint64_t rate = 2'400'000) {
        make(RecordRunner::setup(jobID, false, 0, rate, durationMs, partMs, false, 0, 0, 0),
             testing::iqManifest(jobID, rate));
    }
    void audio(bool gated, std::int64_t durationMs = 0, std::int64_t partMs = 0, std::int64_t quietMs = 0,
               std::uint32_t preRollMs = 500, std::uint32_t hangMs = 500) {
        make(RecordRunner::setup(jobID, true, 48'000, 2'400'000, durationMs, partMs, gated, preRollMs, hangMs,
                                 quietMs),
             testing::audioManifest(jobID));
    }
    // One frame of `count` capture samples starting at `start`: IQ ones with count complex samples,
    // audio ones with count / 50 samples of `level`.
    void frame(std::uint64_t start, std::uint64_t count, std::uint64_t dropped = 0, float level = 0.5f,
               bool iqFrame = false) {
        RecordSource::Frame f;
        f.sampleStart = start;
        f.sampleCount = count;
        f.droppedSamples = dropped;
        const std::size_t values = iqFrame ? count * 2 : count / 50;
        std::vector<float> samples(values, level);
        f.payload.resize(values * sizeof(float));
        std::memcpy(f.payload.data(), samples.data(), f.payload.size());
        std::lock_guard lock(source->mutex);
        source->frames.push_back(std::move(f));
    }
    void squelch(bool open, std::uint64_t at) {
        engine::ChannelSquelchTelemetry item;
        item.open = open;
        item.time.sampleIndex = at;
        std::lock_guard lock(source->mutex);
        source->telemetry.push_back(item);
    }
    void meter(bool open, std::uint64_t at) {
        engine::ChannelMeterTelemetry item;
        item.squelchOpen = open;
        item.time.sampleIndex = at;
        std::lock_guard lock(source->mutex);
        source->telemetry.push_back(item);
    }
    void poke() { source->wake.poke(); }
    void cover(RecordSource::Coverage coverage) {
        std::lock_guard lock(source->mutex);
        source->coverage = coverage;
    }
    bool waitTornDown(std::chrono::milliseconds timeout = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!runner->tornDown()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(2ms);
        }
        return true;
    }
    // Runs the runner over everything queued, then cancels it; true once it has torn down.
    bool takeAllAndCancel() {
        runner->start();
        poke();
        waitTaken();
        runner->stop("cancelled");
        return waitTornDown();
    }
    // Waits until the runner has taken every queued frame.
    void waitTaken() {
        for (int i = 0; i < 5000; ++i) {
            {
                std::lock_guard lock(source->mutex);
                if (source->frames.empty() && source->telemetry.empty())
                    break;
            }
            std::this_thread::sleep_for(1ms);
        }
        std::this_thread::sleep_for(30ms);
    }
    // The newest report in `state`, waiting up to 5 s for one: a frame leaves the source before the
    // runner has reported what it made of it.
    std::optional<Report> awaited(State state) const {
        for (int i = 0; i < 5000; ++i) {
            if (auto found = last(state))
                return found;
            std::this_thread::sleep_for(1ms);
        }
        return std::nullopt;
    }
    // The newest report once it is in `state`, waiting up to 5 s: a change the runner sees on its next
    // turn, as a coverage change is.
    std::optional<Report> awaitedNewest(State state) const {
        for (int i = 0; i < 5000; ++i) {
            if (auto found = last(); found && found->state == state)
                return found;
            std::this_thread::sleep_for(1ms);
        }
        return std::nullopt;
    }
    // The newest report in `state` once it says `detail`, waiting up to 5 s; else the newest one in
    // `state` then. A frame taken from the source is reported a moment later.
    std::optional<Report> awaitedDetail(State state, const std::string& detail) const {
        for (int i = 0; i < 5000; ++i) {
            if (auto found = last(state); found && found->detail == detail)
                return found;
            std::this_thread::sleep_for(1ms);
        }
        return last(state);
    }
    std::optional<Report> last(std::optional<State> state = std::nullopt) const {
        std::lock_guard lock(mutex);
        for (auto it = reports.rbegin(); it != reports.rend(); ++it)
            if (!state || it->state == *state)
                return *it;
        return std::nullopt;
    }
    RecordingManifest manifest() const { return testing::manifestOn(root.path() + "/" + jobID); }
    bool directoryExists() const { return std::filesystem::exists(root.path() + "/" + jobID); }
};

TEST(RecordTexts, BytesElapsedDroppedAndKept) {
    const std::vector<std::pair<std::uint64_t, std::string>> bytes = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1 KB"},
        {1'048'575, "1024 KB"},
        {1'048'576, "1.0 MB"},
        {3'565'158, "3.4 MB"},
        {1'073'741'824, "1.0 GB"},
    };
    for (const auto& [n, text] : bytes)
        EXPECT_EQ(bytesText(n), text) << n;
    const std::vector<std::pair<double, std::string>> elapsed = {
        {0, "0 s"}, {42, "42 s"}, {59.4, "59 s"}, {59.5, "1 m 00 s"}, {65, "1 m 05 s"}, {3661, "61 m 01 s"},
    };
    for (const auto& [s, text] : elapsed)
        EXPECT_EQ(elapsedText(s), text) << s;
    EXPECT_EQ(droppedText(0, 1000, 2'400'000), "");
    EXPECT_EQ(droppedText(1, 96'000, 2'400'000), ", 40 ms dropped in 1 gap");
    EXPECT_EQ(droppedText(3, 2'400'000, 2'400'000), ", 1.0 s dropped in 3 gaps");
    EXPECT_EQ(droppedText(2, 10, 0), "");
    EXPECT_EQ(keptText(0), "nothing was written");
    EXPECT_EQ(keptText(1), "1 part was kept");
    EXPECT_EQ(keptText(3), "3 parts were kept");
}

TEST(RecordRunner, SetupTurnsMillisecondsIntoCaptureSamples) {
    const auto s = RecordRunner::setup("job", true, 48'000, 2'400'000, 10'000, 2'000, true, 500, 5000, 6000);
    EXPECT_EQ(s.durationSamples, 24'000'000u);
    EXPECT_EQ(s.partSamples, 4'800'000u);
    EXPECT_EQ(s.preRollSamples, 1'200'000u);
    EXPECT_EQ(s.hangSamples, 12'000'000u);
    EXPECT_EQ(s.quietSamples, 14'400'000u);
    EXPECT_EQ(s.preRollCapacity, 24'000);
    const auto plain = RecordRunner::setup("job", true, 48'000, 2'400'000, 0, -1, false, 500, 5000, -1);
    EXPECT_EQ(plain.durationSamples, 0u);
    EXPECT_EQ(plain.partSamples, 0u);
    EXPECT_EQ(plain.preRollSamples, 0u);
    EXPECT_EQ(plain.preRollCapacity, 0);
}

TEST(RecordRunner, IQPartsAreCutAtTheFrameEndThatReachesTheLength) {
    RunnerFixture f;
    // 1000 S/s: parts of 2000 ms are 2000 samples, frames of 300.
    f.iq(5000, 2000, 1000);
    f.runner->start();
    for (std::uint64_t s = 0; s < 6000; s += 300)
        f.frame(s, 300, 0, 0.25f, true);
    f.poke();
    ASSERT_TRUE(f.waitTornDown());
    const auto m = f.manifest();
    ASSERT_EQ(m.parts.size(), 3u);
    EXPECT_EQ(m.parts[0].startSample, 0u);
    EXPECT_EQ(m.parts[0].endSample, 2100u);
    EXPECT_EQ(m.parts[1].startSample, 2100u);
    EXPECT_EQ(m.parts[1].endSample, 4200u);
    EXPECT_EQ(m.parts[2].startSample, 4200u);
    EXPECT_EQ(m.parts[2].endSample, 5100u) << "the duration ends after the first frame at or past 5000";
    EXPECT_TRUE(m.coverageGaps.empty());
    EXPECT_EQ(m.endedBy, "duration");
    for (const auto& part : m.parts)
        EXPECT_EQ(part.bytes, part.samples * 8);
    const auto end = f.last();
    ASSERT_TRUE(end);
    EXPECT_EQ(end->state, State::completed);
    EXPECT_EQ(end->detail, "recorded 5 s in 3 parts, 40 KB");
    EXPECT_TRUE(f.source->released);
}

TEST(RecordRunner, DroppedFramesAreCountedLoggedAndListed) {
    engine::ScopedLogCapture log(spdlog::level::warn);
    RunnerFixture f;
    f.iq(0, 0);
    f.runner->start();
    f.frame(0, 1'000'000, 0, 0.1f, true);
    f.frame(1'016'384, block, block, 0.1f, true);
    f.poke();
    f.waitTaken();
    const std::string dropped = "recording iq: 0 s, 1 part, 7.8 MB, 7 ms dropped in 1 gap";
    const auto running = f.awaitedDetail(State::running, dropped);
    ASSERT_TRUE(running);
    EXPECT_EQ(running->detail, dropped);
    f.runner->stop("cancelled");
    ASSERT_TRUE(f.waitTornDown());
    EXPECT_EQ(log.count(f.jobID + ": 7 ms of samples dropped at capture sample 1000000 by the recorder's own "
                                  "ring, the daemon falling behind the radio; the part lists the gap"),
              1u);
    const auto m = f.manifest();
    ASSERT_EQ(m.parts.size(), 1u);
    EXPECT_EQ(m.endedBy, "cancelled");
    EXPECT_EQ(m.droppedGaps().count, 1u);
    EXPECT_EQ(m.droppedGaps().samples, block);
}

TEST(RecordRunner, UngatedAudioOpensAtTheFirstFrameAndReportsItsProgress) {
    RunnerFixture f;
    f.audio(false);
    f.runner->start();
    for (std::uint64_t s = 100'000; s < 100'000 + 10 * 240'000; s += 240'000)
        f.frame(s, 240'000);
    f.poke();
    f.waitTaken();
    std::this_thread::sleep_for(100ms);
    const auto running = f.last(State::running);
    ASSERT_TRUE(running);
    EXPECT_EQ(running->detail, "recording audio: 1 s, 1 part, 94 KB");
    f.runner->stop("cancelled");
    ASSERT_TRUE(f.waitTornDown());
    const auto m = f.manifest();
    ASSERT_EQ(m.parts.size(), 1u);
    EXPECT_EQ(m.parts[0].startSample, 100'000u);
    EXPECT_EQ(m.parts[0].samples, 48'000u);
    EXPECT_EQ(m.endedBy, "cancelled");
    EXPECT_FALSE(f.last(State::completed)) << "a cancelled recording that heard something reports nothing";
}

TEST(RecordRunner, GatedRecordingThatNeverOpensIsRemovedAndHeardNothing) {
    RunnerFixture f;
    f.audio(true, 0, 0, 1000); // quiet after 1 s
    for (std::uint64_t s = 0; s < 4'800'000; s += 240'000) {
        f.frame(s, 240'000);
        f.meter(false, s + 240'000);
    }
    f.runner->start();
    f.poke();
    ASSERT_TRUE(f.waitTornDown());
    const auto end = f.last();
    ASSERT_TRUE(end);
    EXPECT_EQ(end->state, State::completed);
    EXPECT_EQ(end->detail, "nothing was heard");
    EXPECT_FALSE(f.directoryExists());
    EXPECT_EQ(f.runner->endedBy(), "quiet");
}

TEST(RecordRunner, GatedPartOpensAPreRollBeforeTheSquelchAndClosesAfterTheHang) {
    RunnerFixture f;
    // 500 ms pre-roll and hang at 2.4 MS/s: 1,200,000 capture samples each.
    f.audio(true, 0, 0, 0, 500, 500);
    const std::uint64_t frameLen = 240'000; // 100 ms
    for (std::uint64_t s = 0; s < 24'000'000; s += frameLen) {
        f.frame(s, frameLen);
        if (s == 4'800'000)
            f.squelch(true, 4'800'000);
        if (s == 7'200'000)
            f.squelch(false, 7'200'000);
        f.meter(s >= 4'800'000 && s < 7'200'000, s + frameLen);
    }
    ASSERT_TRUE(f.takeAllAndCancel());
    const auto m = f.manifest();
    ASSERT_EQ(m.parts.size(), 1u);
    EXPECT_EQ(m.parts[0].startSample, 4'800'000u - 1'200'000u);
    EXPECT_EQ(m.parts[0].endSample, 7'200'000u + 1'200'000u);
    EXPECT_EQ(m.parts[0].squelchOpens, 1);
    const auto sidecar = testing::sidecarOf(f.root.path() + "/" + f.jobID, m.parts[0]);
    ASSERT_EQ(sidecar.recording.squelchOpens.size(), 1u);
    // 2 s of audio at 48 kHz: 0.5 s of pre-roll, 1 s open and 0.5 s of hang.
    EXPECT_EQ(m.parts[0].samples, 96'000u);
}

// The squelch opens again within the pre-roll of the hang's end. The pre-roll may then reach back
// into the part just closed: by the audio sample straddling its end, or wholly when the part closed at
// a frame's end and nothing was kept since. The next part still never starts before the last ends, so
// no time lies in two parts.
TEST(RecordRunner, AReopeningWithinThePreRollNeverStartsAPartInsideTheLastOne) {
    // 50 capture samples an audio sample. A hang ending on a frame's end with the squelch open again
    // in the next frame, before any pre-roll is kept; hangs ending 10, 20 and 30 samples into an audio
    // sample.
    struct Case {
        std::uint64_t into;
        std::uint64_t reopen;
    };
    for (const Case c : {Case{0, 8'410'000}, Case{10, 8'700'000}, Case{20, 8'700'000}, Case{30, 8'700'000}}) {
        SCOPED_TRACE(c.into);
        RunnerFixture f;
        f.audio(true, 0, 0, 0, 500, 500);
        const std::uint64_t frameLen = 24'000; // 10 ms, as the capture's blocks come
        const std::uint64_t closed = 7'200'000 + c.into;
        const std::vector<std::pair<bool, std::uint64_t>> changes{
            {true, 4'800'000}, {false, closed}, {true, c.reopen}, {false, 9'600'000}};
        const auto open = [&](std::uint64_t x) {
            return (x >= 4'800'000 && x < closed) || (x >= c.reopen && x < 9'600'000);
        };
        for (std::uint64_t s = 0; s < 12'000'000; s += frameLen) {
            f.frame(s, frameLen);
            for (const auto& [opened, at] : changes)
                if (at >= s && at < s + frameLen)
                    f.squelch(opened, at);
            f.meter(open(s + frameLen), s + frameLen);
        }
        ASSERT_TRUE(f.takeAllAndCancel());
        const auto m = f.manifest();
        ASSERT_EQ(m.parts.size(), 2u);
        EXPECT_EQ(m.parts[0].endSample, closed + 1'200'000);
        EXPECT_GE(m.parts[1].startSample, m.parts[0].endSample);
        EXPECT_LT(m.parts[1].startSample, m.parts[0].endSample + 50) << "the pre-roll reaches back to it";
        EXPECT_EQ(m.parts[1].endSample, 9'600'000u + 1'200'000u);
    }
}

TEST(RecordRunner, SquelchOpenBeforeTheFirstFrameOpensAtItsStartWithoutFade) {
    RunnerFixture f;
    f.audio(true);
    f.meter(true, 10);
    f.runner->start();
    f.poke();
    std::this_thread::sleep_for(50ms);
    for (std::uint64_t s = 50'000; s < 50'000 + 5 * 240'000; s += 240'000) {
        f.frame(s, 240'000, 0, 0.5f);
        f.meter(true, s + 240'000);
    }
    f.poke();
    f.waitTaken();
    f.runner->stop("cancelled");
    ASSERT_TRUE(f.waitTornDown());
    const auto m = f.manifest();
    ASSERT_EQ(m.parts.size(), 1u);
    EXPECT_EQ(m.parts[0].startSample, 50'000u);
    EXPECT_EQ(m.parts[0].endSample, 50'000u + 5 * 240'000u);
}

TEST(RecordRunner, GatedFramesWaitForTelemetryButNoLongerThanTwoSeconds) {
    RunnerFixture f;
    f.audio(true);
    // No telemetry at all: the oldest frames go once they are 2 s behind the newest.
    for (std::uint64_t s = 0; s < 12'000'000; s += 240'000)
        f.frame(s, 240'000);
    f.runner->start();
    f.poke();
    f.waitTaken();
    const auto running = f.awaited(State::running);
    f.runner->stop("cancelled");
    ASSERT_TRUE(f.waitTornDown());
    ASSERT_TRUE(running);
    EXPECT_TRUE(running->detail.starts_with("recording audio: 3 s, 0 parts, squelch closed"))
        << running->detail << " (5 s of frames, of which 2 s still wait)";
}

// A parked channel makes no frames while out of capture, and on a loaded machine the return can be
// seen before the first frame after it: the gap still ends, and the new part starts, where that frame
// starts.
TEST(RecordRunner, CoverageLossClosesThePartAndTheReturnOpensAnother) {
    for (const bool framesWhileOut : {true, false}) {
        SCOPED_TRACE(framesWhileOut ? "frames while out of capture" : "no frames while out of capture");
        RunnerFixture f;
        f.audio(false);
        f.runner->start();
        for (std::uint64_t s = 0; s < 2'400'000; s += 240'000)
            f.frame(s, 240'000);
        f.poke();
        f.waitTaken();
        f.cover(RecordSource::Coverage::outside);
        const auto degraded = f.awaitedNewest(State::degraded);
        ASSERT_TRUE(degraded);
        EXPECT_TRUE(degraded->detail.starts_with("out of capture since "));
        EXPECT_TRUE(degraded->detail.ends_with(", will resume when 162.550 MHz is back")) << degraded->detail;
        if (framesWhileOut) {
            for (std::uint64_t s = 2'400'000; s < 9'600'000; s += 240'000)
                f.frame(s, 240'000);
            f.poke();
            f.waitTaken();
        }
        f.cover(RecordSource::Coverage::covered);
        EXPECT_TRUE(f.awaitedNewest(State::running));
        f.frame(9'600'000, 240'000);
        f.frame(9'840'000, 240'000);
        f.poke();
        f.waitTaken();
        f.runner->stop("cancelled");
        ASSERT_TRUE(f.waitTornDown());
        const auto m = f.manifest();
        ASSERT_EQ(m.parts.size(), 2u);
        EXPECT_EQ(m.parts[0].endSample, 2'400'000u);
        EXPECT_EQ(m.parts[1].startSample, 9'600'000u);
        EXPECT_EQ(m.parts[1].endSample, 10'080'000u);
        ASSERT_EQ(m.coverageGaps.size(), 1u);
        EXPECT_EQ(m.coverageGaps[0], (RecordingGap{2'400'000, 9'600'000, "out of capture"}));
    }
}

TEST(RecordRunner, EndsAndTheirReasons) {
    {
        RunnerFixture f; // a refused sink
        f.source->refuse = true;
        f.audio(false);
        f.runner->start();
        ASSERT_TRUE(f.waitTornDown());
        const auto end = f.last();
        ASSERT_TRUE(end);
        EXPECT_EQ(end->state, State::failed);
        EXPECT_EQ(end->code, "INTERNAL");
        EXPECT_EQ(end->detail, "the channel would not take the recorder's sink: no room for another sink");
        EXPECT_FALSE(f.directoryExists());
        EXPECT_TRUE(f.source->released);
    }
    {
        RunnerFixture f; // the input ends by itself
        f.iq(0, 0);
        f.runner->start();
        f.frame(0, block, 0, 0.1f, true);
        f.poke();
        f.waitTaken();
        f.source->wake.finish();
        ASSERT_TRUE(f.waitTornDown());
        const auto end = f.last();
        ASSERT_TRUE(end);
        EXPECT_EQ(end->state, State::failed);
        EXPECT_EQ(end->code, "INTERNAL");
        EXPECT_EQ(end->detail, "the recorder's input ended unexpectedly");
        EXPECT_EQ(f.manifest().endedBy, "error");
    }
    {
        RunnerFixture f; // the channel is gone
        f.audio(false);
        f.runner->start();
        f.frame(0, 240'000);
        f.poke();
        f.waitTaken();
        f.cover(RecordSource::Coverage::gone);
        ASSERT_TRUE(f.waitTornDown());
        const auto end = f.last();
        ASSERT_TRUE(end);
        EXPECT_EQ(end->state, State::completed);
        EXPECT_EQ(end->detail, "the channel it was recording was closed");
        EXPECT_EQ(f.manifest().endedBy, "channel ended");
    }
    {
        RunnerFixture f; // a stop after the runner's own end keeps the earlier reason
        f.iq(10, 0, 1000);
        f.runner->start();
        f.frame(0, 300, 0, 0.1f, true);
        f.poke();
        ASSERT_TRUE(f.waitTornDown());
        f.runner->stop("cancelled");
        f.runner->stop("restart");
        EXPECT_EQ(f.manifest().endedBy, "duration");
    }
    {
        RunnerFixture f; // a runner stopped before its start tears down on the caller
        f.iq(0, 0);
        f.runner->discard();
        EXPECT_TRUE(f.runner->tornDown());
        EXPECT_TRUE(f.source->released);
        EXPECT_FALSE(f.directoryExists());
        EXPECT_FALSE(f.last()) << "a runner its job never took does not end the job";
    }
}

// No thread for the recorder, at the process's thread limit or out of memory for the thread's state:
// the start throws that, and the runner stays as if it had never started, so its stop tears it down on
// the caller and gives its source back.
TEST(RecordRunner, AStartWithNoThreadThrowsAndItsStopTearsDown) {
    struct Case {
        const char* what;
        std::function<void()> refuse;
        std::string thrown;
    };
    const std::vector<Case> cases = {
        {"at the thread limit",
         [] { throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again)); },
         std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again)).what()},
        {"out of memory", [] { throw std::bad_alloc(); }, std::bad_alloc().what()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunnerFixture f;
        f.iq(0, 0);
        int asked = 0;
        const engine::JThreadStart refusing = [&](std::function<void(std::stop_token)>) -> std::jthread {
            ++asked;
            c.refuse();
            return {};
        };
        std::string thrown;
        try {
            f.runner->start(refusing);
        } catch (const std::exception& error) {
            thrown = error.what();
        }
        EXPECT_EQ(asked, 1) << "the start takes its thread from the seam";
        EXPECT_EQ(thrown, c.thrown);
        f.runner->stop("error");
        EXPECT_TRUE(f.runner->tornDown()) << "the stop left the teardown to a thread that never started";
        EXPECT_TRUE(f.source->released);
    }
}

TEST(RecordRunner, WriteFailuresEndWithWhatWasKept) {
    RunnerFixture f;
    f.iq(0, 1000, 1000);
    // Half a part, so the first part is still open when the directory goes: the runner opens the
    // next part as soon as one is full, and a directory taken away after that would still hold it.
    f.frame(0, 500, 0, 0.1f, true);
    f.runner->start();
    f.poke();
    ASSERT_TRUE(eventually([&] { return f.writer->isPartOpen(); }));
    // The directory goes away under the writer: the next part cannot be opened. Moved aside in one
    // step, as a removal could meet a file the writer is still adding.
    std::filesystem::rename(f.root.path() + "/" + f.jobID, f.root.path() + "/gone");
    f.frame(500, 1000, 0, 0.1f, true);
    f.poke();
    ASSERT_TRUE(f.waitTornDown());
    const auto end = f.last();
    ASSERT_TRUE(end);
    EXPECT_EQ(end->state, State::failed);
    EXPECT_EQ(end->code, "FAILED_PRECONDITION");
    EXPECT_TRUE(end->detail.ends_with("; 1 part was kept")) << end->detail;
}

} // namespace
} // namespace corvane::server
