/*
 * Drives the DSP thread of a CaptureDSPCore from outside, once for sustained throughput and once
 * for delay. Both benchmarks play the radio: they install channels, start the thread and deliver
 * cs8 blocks stamped with a running sample index. The first keeps the ring nearly full and divides
 * the samples processed by wall time. The second sends a block only once the one before has
 * produced a sink write, which it learns through atomics. In both, the thread is stopped before
 * the channel list is emptied, and only then are the channels closed.
 */
#include <benchmark/benchmark.h>

#include "EngineCore/Capture/CaptureDSPCore.hpp"
#include "EngineCore/Channels/DefaultChannelEngine.hpp"
#include "EngineCore/DSP/Spectrum/FFTPlanCache.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <thread>
#include <vector>

using namespace corvane::engine;

namespace {

constexpr std::uint64_t kRate = 20'000'000;
constexpr std::int64_t kBlock = CaptureDSPCore::blockSize;

// Drops the rows it is given, so a subscription exists and the ladder has work, without a
// consumer's cost in the figure.
class NullSpectrumSink final : public SpectrumSink {
public:
    void write(std::span<const float>, const SampleTime&, std::uint64_t, std::uint64_t,
               std::int64_t) noexcept override {}
};

// The DSP thread's throughput with N narrow-FM channels and a 1024-bin ladder at 30 rows/s. The
// producer waits for a free slot instead of overrunning, so the samples/s figure is the highest
// rate this thread sustains with no overrun.
void BM_DSPThreadSaturation(benchmark::State& state) {
    FFTPlanCache::setRigor(FFTPlanCache::Rigor::estimate);
    const auto channelCount = state.range(0);
    auto core = std::make_shared<CaptureDSPCore>(CaptureID(), kRate, 100'000'000);
    std::vector<std::shared_ptr<DefaultChannelEngine>> channels;
    CaptureDSPCore::ChannelSlots slots;
    for (std::int64_t i = 0; i < channelCount; ++i) {
        ChannelConfig config;
        // Channels sit 1 MHz apart from -8 MHz up: with 16 of them the last is at -8 + 15 = +7
        // MHz, still inside the ±10 MHz that 20 MS/s covers. A larger count or step must stay
        // within that span.
        config.offsetHz = -8'000'000 + i * 1'000'000;
        config.bandwidthHz = 12'500;
        config.squelchDB = -60;
        channels.push_back(std::make_shared<DefaultChannelEngine>(ChannelID(), core->captureID(), kRate,
                                                                  core->centerHz(), config));
        slots.push_back(channels.back()->slot());
    }
    core->setChannels(slots);
    const auto subscription =
        core->ladder().subscribe(1024, 30, SpectrumAccumulation::mean, DeliveryPolicy::latestWins,
                                 std::make_shared<NullSpectrumSink>());
    std::vector<std::int8_t> bytes(static_cast<std::size_t>(2 * kBlock));
    std::mt19937 random(7);
    // The distribution draws int because the standard does not allow a char-sized type here; ±40
    // fits int8_t, so the cast loses nothing.
    std::uniform_int_distribution<int> value(-40, 40);
    for (auto& b : bytes)
        b = static_cast<std::int8_t>(value(random));
    const SampleBuffer buffer{bytes.data(), kBlock, SampleFormat::cs8};
    core->startThread();
    std::uint64_t index = 0;
    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // This thread is the sole producer, so the fill level can only fall between this check and
        // the delivery below.
        while (core->ring().available() >= CaptureDSPCore::ringSlots - 1)
            std::this_thread::yield();
        core->deliver(buffer, SampleTime{core->captureID(), index});
        // The index counts complex samples, not bytes: a block is 2 * kBlock bytes but advances it
        // by kBlock.
        index += kBlock;
    }
    // Blocks still queued when the loop ends are processed before the clock is read, so their
    // samples and their time both enter the rate.
    core->drainPending(60'000);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    core->stopThread();
    state.counters["samples_per_s"] = static_cast<double>(core->stats().samplesProcessed) / seconds;
    state.counters["overruns"] = static_cast<double>(core->stats().overruns);
    core->ladder().cancel(subscription);
    core->setChannels({});
    for (auto& channel : channels)
        channel->close();
}
// Zero channels gives the cost of the ladder alone. Real time is used because the work runs on
// another thread, which this thread's CPU time would not show.
BENCHMARK(BM_DSPThreadSaturation)
    ->Arg(0)
    ->Arg(1)
    ->Arg(4)
    ->Arg(8)
    ->Arg(16)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Marks when the channel's audio for a block reached it.
class TimingSink final : public AudioSink {
public:
    SinkID id() const override { return id_; }
    AudioTap tap() const override { return AudioTap::audio; }
    void write(SampleBuffer, const SampleTime&) noexcept override {
        // The time is stored before the count is raised. A reader that sees the new count with
        // acquire therefore also sees this time or a later one.
        lastWriteNs.store(std::chrono::steady_clock::now().time_since_epoch().count(),
                          std::memory_order_release);
        writes.fetch_add(1, std::memory_order_acq_rel);
    }
    void flush() override {}
    void close() override {}
    std::atomic<std::int64_t> lastWriteNs{0};
    std::atomic<std::int64_t> writes{0};

private:
    SinkID id_;
};

// At 2.4 MS/s, one block at a time: from the radio's delivery (which commits it) to the audio
// sink's write on the DSP thread. Reports the median and p99 in microseconds.
void BM_CommitToAudioSinkLatency(benchmark::State& state) {
    FFTPlanCache::setRigor(FFTPlanCache::Rigor::estimate);
    constexpr std::uint64_t rate = 2'400'000;
    auto core = std::make_shared<CaptureDSPCore>(CaptureID(), rate, 100'000'000);
    ChannelConfig config;
    config.offsetHz = 100'000;
    config.bandwidthHz = 12'500;
    auto channel = std::make_shared<DefaultChannelEngine>(ChannelID(), core->captureID(), rate,
                                                          core->centerHz(), config);
    auto sink = std::make_shared<TimingSink>();
    channel->attach(sink);
    core->setChannels({channel->slot()});
    std::vector<std::int8_t> bytes(static_cast<std::size_t>(2 * kBlock), 3);
    const SampleBuffer buffer{bytes.data(), kBlock, SampleFormat::cs8};
    core->startThread();
    std::vector<double> latenciesUs;
    std::uint64_t index = 0;
    for (auto _ : state) {
        // Must be read before the delivery: otherwise the write could land first, and the loop
        // below would wait for a change that had already happened.
        const std::int64_t before = sink->writes.load(std::memory_order_acquire);
        const auto sent = std::chrono::steady_clock::now().time_since_epoch().count();
        core->deliver(buffer, SampleTime{core->captureID(), index});
        index += kBlock;
        // The changed count is the only exit, so each block has to yield at least one sink write.
        while (sink->writes.load(std::memory_order_acquire) == before)
            std::this_thread::yield();
        // Both ends use the same steady clock, with ticks taken as nanoseconds: a difference of
        // 42,000 becomes 42 us.
        latenciesUs.push_back(static_cast<double>(sink->lastWriteNs.load(std::memory_order_acquire) - sent) /
                              1e3);
    }
    core->stopThread();
    std::sort(latenciesUs.begin(), latenciesUs.end());
    // With no samples, index 0 would already be out of range. With 200 sorted values the median is
    // at index 100 and p99 at 200 * 99 / 100 = 198; the division keeps the index below the size.
    if (!latenciesUs.empty()) {
        state.counters["p50_us"] = latenciesUs[latenciesUs.size() / 2];
        state.counters["p99_us"] = latenciesUs[latenciesUs.size() * 99 / 100];
    }
    core->setChannels({});
    channel->close();
}
BENCHMARK(BM_CommitToAudioSinkLatency)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
