/*
 * Exercises the DSP thread that empties a CaptureDSPCore's ring: its start and stop, the taps and
 * channels it feeds, the floor measurement and the overrun reports. The test's thread delivers
 * blocks; the DSP thread passes each one to the current taps and channels and counts it as
 * processed. Results are read either after stopThread, which first works off what the ring holds,
 * or after polling the counter while the thread runs. Delivering before startThread makes the
 * block counts exact without any timing.
 */
#include "EngineCore/Capture/CaptureDSPThread.hpp"

#include "CaptureTestSupport.hpp"
#include "EngineCore/Capture/CaptureDSPCore.hpp"
#include "EngineCore/Logging.hpp"
#include "EngineCore/tests/support/CurrentThreadName.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace corvane::engine {
namespace {

using namespace std::chrono_literals;
using testing::RawBlock;

// Counts the blocks it is given; while its gate is shut, write waits (stalling the DSP thread).
class GatedTap final : public CaptureTap {
public:
    StreamID id() const override { return id_; }
    // Reports its entry before it waits, so waitEntered knows the DSP thread is inside. The wait
    // gives up the mutex, which lets open() in; with the gate already open it does not block.
    void write(SampleBuffer iq, const SampleTime& at) noexcept override {
        std::unique_lock lock(mutex_);
        entered_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
        ++writes;
        lastCount = iq.count;
        lastTime = at;
    }
    void close() override {}

    void shut() {
        std::lock_guard lock(mutex_);
        open_ = false;
        // Forgets earlier writes, so waitEntered answers for one that comes after the gate was
        // shut.
        entered_ = false;
    }
    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }
    bool waitEntered() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 10s, [&] { return entered_; });
    }

    std::atomic<int> writes{0};
    // Plain members, unlike `writes`: the tests read them after stopThread, or after waitProcessed
    // has seen the block counted.
    std::int64_t lastCount = 0;
    SampleTime lastTime;

private:
    StreamID id_;
    std::mutex mutex_;
    // Serves two waits, write for open_ and waitEntered for entered_, so notifications go to all
    // waiters.
    std::condition_variable changed_;
    bool open_ = true;
    bool entered_ = false;
};

// Moves `index` on by the block's length, so successive calls follow each other without a jump.
void deliver(CaptureDSPCore& core, std::int64_t samples, std::uint64_t& index) {
    RawBlock block(SampleFormat::cs8, samples);
    // The bytes cycle through 0 to 50 (0, 13, 26, 39, 1, ...), all of them non-negative as cs8.
    for (std::size_t i = 0; i < block.bytes.size(); ++i)
        block.bytes[i] = static_cast<std::uint8_t>(i * 13 % 51);
    core.deliver(block.buffer(), SampleTime{core.captureID(), index});
    index += static_cast<std::uint64_t>(samples);
}

// Polls for about ten seconds, 2000 times 5 ms. `blocks` is the total since the core was made, not
// since the last call, so a test passes 1, then 2, then 3. The final read decides, also when time
// has run out.
bool waitProcessed(const CaptureDSPCore& core, std::uint64_t blocks) {
    for (int i = 0; i < 2000 && core.stats().blocksProcessed < blocks; ++i)
        std::this_thread::sleep_for(5ms);
    return core.stats().blocksProcessed >= blocks;
}

// Whether `count` threads come to be named `name` within two seconds. A thread names itself once it
// runs; after its join the kernel may list its task a moment longer.
bool threadsNamedSoon(const std::string& name, long count) {
    for (int i = 0; i < 400; ++i) {
        const auto names = testing::threadNames();
        if (std::count(names.begin(), names.end(), name) == count)
            return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

TEST(CaptureDSPThread, StartsOnceAndIsNamedAfterTheCapture) {
    auto core = testing::makeCore(1'000'000);
    core->stopThread(); // idle: returns at once
    core->startThread();
    // Already running: no second thread is made and the start count stays at 1.
    core->startThread();
    EXPECT_EQ(core->threadStartCount(), 1);
    EXPECT_TRUE(core->isRunning());
    const std::string ulid = core->captureID().ulid().string();
    // Linux keeps 15 characters of a thread name; "dsp." takes four and leaves eleven. They come
    // from the end of the 26-character ULID, which is random, while its beginning is a timestamp
    // that captures made close together would share.
    const std::string name = "dsp." + ulid.substr(ulid.size() - 11);
    EXPECT_EQ(CaptureDSPCore::threadName(core->captureID()), name);
    EXPECT_TRUE(threadsNamedSoon(name, 1));
    core->stopThread();
    EXPECT_FALSE(core->isRunning());
    EXPECT_TRUE(threadsNamedSoon(name, 0));
    core->startThread();
    EXPECT_EQ(core->threadStartCount(), 2);
    core->stopThread();
}

TEST(CaptureDSPThread, StoppingProcessesEveryCommittedBlock) {
    auto core = testing::makeCore(1'000'000);
    auto tap = std::make_shared<GatedTap>();
    core->setTaps({tap});
    std::uint64_t index = 0;
    // All ten blocks are in the ring before there is a thread, so the stop right after the start
    // has to see them through.
    for (int i = 0; i < 10; ++i)
        deliver(*core, 16384, index);
    EXPECT_FALSE(core->drainPending(-1)) << "not running: one check, the ring holds blocks";
    core->startThread();
    core->stopThread();
    EXPECT_EQ(core->stats().blocksProcessed, 10u);
    EXPECT_EQ(core->stats().samplesProcessed, 10u * 16384u);
    EXPECT_EQ(tap->writes.load(), 10);
    EXPECT_EQ(core->ring().available(), 0);
    // An empty ring counts as drained even with no thread running.
    EXPECT_TRUE(core->drainPending(0));
    // Stopping leaves the tap table as it was.
    EXPECT_EQ(core->currentTaps().size(), 1u);
}

TEST(CaptureDSPThread, ShortBlocksSkipTheFloorOnly) {
    struct Case {
        std::int64_t samples;
        bool floorMeasured;
    };
    // 1000 and 1024 bracket the shortest block whose floor is measured. The tap gets every length
    // whole.
    for (const Case c : {Case{1000, false}, Case{1024, true}, Case{16384, true}}) {
        SCOPED_TRACE(c.samples);
        auto core = testing::makeCore(1'000'000);
        auto tap = std::make_shared<GatedTap>();
        core->setTaps({tap});
        std::uint64_t index = 0;
        deliver(*core, c.samples, index);
        core->startThread();
        core->stopThread();
        EXPECT_EQ(tap->writes.load(), 1);
        EXPECT_EQ(tap->lastCount, c.samples);
        // The density is NaN as long as no block has been measured.
        EXPECT_EQ(!std::isnan(core->floor().densityDBFS()), c.floorMeasured);
    }
}

TEST(CaptureDSPThread, TablesChangeFromTheNextBlock) {
    auto core = testing::makeCore(1'000'000);
    FFTPlanCache::setRigor(FFTPlanCache::Rigor::estimate);
    core->startThread();
    std::uint64_t index = 0;
    deliver(*core, 4096, index);
    // The first block must be through before the tables change. Otherwise it could still meet the
    // new tap and channel, and the counts below would be too high.
    ASSERT_TRUE(waitProcessed(*core, 1));
    auto tap = std::make_shared<GatedTap>();
    // The same tap twice, so one block makes two writes.
    core->setTaps({tap, tap});
    ChannelConfig config;
    config.bandwidthHz = 12'500;
    auto channel =
        std::make_shared<ChannelDSPCore>(1'000'000, config, std::make_shared<ChannelTelemetryQueue>(64));
    core->setChannels({std::make_shared<ChannelSlot>(channel, channel->transmission())});
    deliver(*core, 4096, index);
    ASSERT_TRUE(waitProcessed(*core, 2));
    EXPECT_EQ(tap->writes.load(), 2) << "only the block after the change, once per entry";
    EXPECT_EQ(channel->blocks(), 1u);
    EXPECT_EQ(tap->lastTime.sampleIndex, 4096u);
    core->setTaps({});
    core->setChannels({});
    deliver(*core, 4096, index);
    ASSERT_TRUE(waitProcessed(*core, 3));
    EXPECT_EQ(tap->writes.load(), 2);
    EXPECT_EQ(channel->blocks(), 1u);
    core->stopThread();
}

TEST(CaptureDSPThread, EmptySlotEndsItsTransmissionOnce) {
    FFTPlanCache::setRigor(FFTPlanCache::Rigor::estimate);
    auto core = testing::makeCore(2'400'000);
    auto queue = std::make_shared<ChannelTelemetryQueue>(64);
    auto transmission = std::make_shared<ChannelTransmission>(queue);
    ChannelConfig config;
    config.offsetHz = 0;
    config.bandwidthHz = 12'500;
    config.squelchDB = -100; // anything opens it
    {
        // This channel opens the squelch and is then destroyed, while the transmission it was
        // given lives on, still announced.
        ChannelDSPCore channel(2'400'000, config, queue, 16384, nullptr, transmission);
        std::vector<float> iq(2 * 16384);
        for (std::size_t i = 0; i < iq.size(); i += 2)
            iq[i] = 0.5f;
        channel.process(SampleBuffer{iq.data(), 16384, SampleFormat::cf32}, SampleTime{core->captureID(), 0});
    }
    ASSERT_TRUE(transmission->announced());
    // Throws away the channel's own records, so the count below covers only what the DSP thread
    // adds.
    while (queue->pop()) {
    }
    // A slot with no channel but an announced transmission: the first block closes it, and the
    // other two find nothing left to close.
    core->setChannels({std::make_shared<ChannelSlot>(nullptr, transmission)});
    std::uint64_t index = 16384;
    for (int i = 0; i < 3; ++i)
        deliver(*core, 16384, index);
    core->startThread();
    core->stopThread();
    int closings = 0;
    // Counts squelch records that report closed. The queue is read after the stop, when all three
    // blocks have been processed.
    while (const auto record = queue->pop())
        closings += record->kind == ChannelTelemetryRecord::Kind::squelch && !record->squelchOpen;
    EXPECT_EQ(closings, 1);
    EXPECT_FALSE(transmission->announced());
}

TEST(CaptureDSPThread, OverrunsAreReportedAtMostOnceASecond) {
    ScopedLogCapture log(spdlog::level::warn);
    auto core = testing::makeCore(1'000'000);
    auto gate = std::make_shared<GatedTap>();
    core->setTaps({gate});
    core->startThread();
    const std::string prefix = "capture " + core->captureID().string() + " ring overrun: ";
    std::uint64_t index = 0;
    // One block holds the DSP thread in the tap; the ring then fills and one more overruns.
    const auto overrunOnce = [&] {
        // The gate must be shut before the first block goes in. That block keeps its slot while
        // the tap holds it, so ringSlots further blocks are exactly one too many.
        gate->shut();
        deliver(*core, 1024, index);
        ASSERT_TRUE(gate->waitEntered());
        for (std::int64_t i = 0; i < CaptureDSPCore::ringSlots; ++i)
            deliver(*core, 1024, index);
        gate->open();
    };
    // Taken before the first report, so a late wake-up from it cannot shorten the gap seen.
    const auto first = std::chrono::steady_clock::now();
    overrunOnce();
    EXPECT_EQ(core->ring().overruns(), 1);
    ASSERT_TRUE(log.waitFor(prefix + "1 blocks dropped since last report (1 total)", 10s));
    // Keeps the second overrun inside the second that follows the first report, so its own report
    // has to wait.
    std::this_thread::sleep_for(300ms);
    overrunOnce();
    EXPECT_EQ(core->ring().overruns(), 2);
    ASSERT_TRUE(log.waitFor("(2 total)", 10s));
    // 900 ms leaves a margin under the full second.
    EXPECT_GE(std::chrono::steady_clock::now() - first, 900ms);
    const auto lines = log.messages(spdlog::level::warn);
    const std::vector<std::string> expected = {prefix + "1 blocks dropped since last report (1 total)",
                                               prefix + "1 blocks dropped since last report (2 total)"};
    // Exactly two lines for two overruns: the count since the last report starts again at 1, while
    // the total goes on to 2.
    EXPECT_EQ(lines, expected);
    core->stopThread();
}

} // namespace
} // namespace corvane::engine
