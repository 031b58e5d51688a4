#include <benchmark/benchmark.h>

#include "EngineCore/BlockRing.hpp"
#include "EngineCore/Capture/CaptureDSPCore.hpp"
#include "EngineCore/Channels/ChannelTelemetryQueue.hpp"
#include "EngineCore/Channels/TelemetryHub.hpp"
#include "EngineCore/DSP/Kernels/Kernels.hpp"
#include "EngineCore/DSP/Spectrum/FFTPlanCache.hpp"

#include <volk/volk.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <vector>

using namespace corvane::engine;

namespace {

constexpr std::int64_t kBlock = CaptureDSPCore::blockSize;

std::vector<std::uint8_t> noiseBytes(SampleFormat format) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(kBlock * bytesPerSample(format)));
    std::mt19937 random(7);
    if (format == SampleFormat::cf32) {
        std::uniform_real_distribution<float> value(-0.9f, 0.9f);
        auto* f = reinterpret_cast<float*>(bytes.data());
        std::generate(f, f + 2 * kBlock, [&] { return value(random); });
    } else {
        std::generate(bytes.begin(), bytes.end(), [&] { return static_cast<std::uint8_t>(random()); });
    }
    return bytes;
}

std::int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void everyComplexFormat(benchmark::internal::Benchmark* benchmark) {
    benchmark->ArgName("format");
    for (SampleFormat format :
         {SampleFormat::cu8, SampleFormat::cs8, SampleFormat::cs16, SampleFormat::cf32}) {
        benchmark->Arg(static_cast<int>(format));
    }
}

// The whole ingest of one 16384-sample block: index mapping, rail counters and level meter,
// conversion into a ring slot, commit. The consumer's release is in the loop too (a few ns).
void Deliver(benchmark::State& state) {
    const auto format = static_cast<SampleFormat>(state.range(0));
    FFTPlanCache::setRigor(FFTPlanCache::Rigor::estimate);
    CaptureDSPCore core(CaptureID(), 2'400'000, 100'000'000);
    std::vector<std::uint8_t> bytes = noiseBytes(format);
    const SampleBuffer buffer{bytes.data(), kBlock, format};
    const CaptureID radio;
    std::uint64_t index = 0;
    for (auto _ : state) {
        core.deliver(buffer, SampleTime{radio, index});
        core.ring().release();
        index += kBlock;
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
    state.counters["overruns"] = static_cast<double>(core.stats().overruns);
}
BENCHMARK(Deliver)->Apply(everyComplexFormat);

// The conversion alone, for comparison: VOLK's kernels, the cu8 table, memcpy.
void ConvertAlone(benchmark::State& state) {
    const auto format = static_cast<SampleFormat>(state.range(0));
    std::vector<std::uint8_t> bytes = noiseBytes(format);
    float* out = static_cast<float*>(volk_malloc(2 * kBlock * sizeof(float), volk_get_alignment()));
    for (auto _ : state) {
        switch (format) {
        case SampleFormat::cu8:
            Kernels::convertCU8(bytes.data(), out, 2 * kBlock);
            break;
        case SampleFormat::cs8:
            volk_8i_s32f_convert_32f(out, reinterpret_cast<const std::int8_t*>(bytes.data()), 128.0f,
                                     2 * kBlock);
            break;
        case SampleFormat::cs16:
            volk_16i_s32f_convert_32f(out, reinterpret_cast<const std::int16_t*>(bytes.data()), 32768.0f,
                                      2 * kBlock);
            break;
        default:
            std::memcpy(out, bytes.data(), bytes.size());
            break;
        }
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    volk_free(out);
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(ConvertAlone)->Apply(everyComplexFormat);

// Two threads, as many blocks as the consumer can take: blocks/s of the hand-off itself.
void BlockRingHandOff(benchmark::State& state) {
    BlockRing ring(CaptureDSPCore::ringSlots, 1024);
    std::atomic<bool> stop{false};
    std::atomic<std::int64_t> consumed{0};
    std::thread consumer([&] {
        while (!stop.load(std::memory_order_relaxed)) {
            ring.wait(50);
            while (auto block = ring.peek()) {
                benchmark::DoNotOptimize(block->buffer.base);
                ring.release();
                consumed.fetch_add(1, std::memory_order_relaxed);
            }
        }
    });
    const CaptureID capture;
    std::int64_t committed = 0;
    for (auto _ : state) {
        std::optional<BlockRing::Slot> slot;
        while (!(slot = ring.acquire())) {
            std::this_thread::yield();
        }
        ring.commit(slot->index, 1024, SampleTime{capture, static_cast<std::uint64_t>(committed) * 1024});
        ++committed;
    }
    while (consumed.load() < committed) {
        std::this_thread::yield();
    }
    stop = true;
    consumer.join();
    state.SetItemsProcessed(committed);
    state.counters["overruns"] = static_cast<double>(ring.overruns());
}
BENCHMARK(BlockRingHandOff)->UseRealTime();

// Paced commits (one every 200 us) to a sleeping consumer: the time from commit to the consumer
// holding the block, reported as p50 and p99.
void BlockRingWakeUpLatency(benchmark::State& state) {
    BlockRing ring(CaptureDSPCore::ringSlots, 16);
    std::atomic<bool> stop{false};
    std::vector<std::int64_t> latencies;
    latencies.reserve(1 << 20);
    std::thread consumer([&] {
        while (!stop.load(std::memory_order_relaxed)) {
            ring.wait(50);
            while (auto block = ring.peek()) {
                std::int64_t stamp = 0;
                std::memcpy(&stamp, block->buffer.base, sizeof stamp);
                latencies.push_back(nowNs() - stamp);
                ring.release();
            }
        }
    });
    const CaptureID capture;
    for (auto _ : state) {
        const std::int64_t due = nowNs() + 200'000;
        while (nowNs() < due) {
        }
        auto slot = ring.acquire();
        if (!slot) {
            continue;
        }
        const std::int64_t stamp = nowNs();
        std::memcpy(slot->buffer.base, &stamp, sizeof stamp);
        ring.commit(slot->index, 16, SampleTime{capture, 0});
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stop = true;
    consumer.join();
    std::sort(latencies.begin(), latencies.end());
    if (!latencies.empty()) {
        state.counters["p50_us"] = static_cast<double>(latencies[latencies.size() / 2]) / 1e3;
        state.counters["p99_us"] = static_cast<double>(latencies[latencies.size() * 99 / 100]) / 1e3;
    }
}
BENCHMARK(BlockRingWakeUpLatency)->Iterations(5000)->UseRealTime();

ChannelTelemetryRecord benchRecord(const CaptureID& capture) {
    return ChannelTelemetryRecord{.kind = ChannelTelemetryRecord::Kind::meter,
                                  .time = SampleTime{capture, 4800},
                                  .powerDBFS = -40,
                                  .snrDB = 20};
}

// Push into a queue nobody drains: past the first 64 every push also gives up the oldest record.
void TelemetryQueuePush(benchmark::State& state) {
    ChannelTelemetryQueue queue;
    const ChannelTelemetryRecord record = benchRecord(CaptureID());
    for (auto _ : state) {
        queue.push(record);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(TelemetryQueuePush);

void TelemetryQueuePushPop(benchmark::State& state) {
    ChannelTelemetryQueue queue;
    const ChannelTelemetryRecord record = benchRecord(CaptureID());
    for (auto _ : state) {
        queue.push(record);
        benchmark::DoNotOptimize(queue.pop());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(TelemetryQueuePushPop);

// One meter item to four subscribers whose buffers are full (each publish also evicts).
void TelemetryHubPublish(benchmark::State& state) {
    TelemetryHub hub;
    std::vector<ChannelTelemetrySubscription> subscriptions;
    for (int i = 0; i < state.range(0); ++i) {
        subscriptions.push_back(hub.subscribe());
    }
    const ChannelTelemetry item = ChannelMeterTelemetry{.time = SampleTime{CaptureID(), 4800}};
    for (auto _ : state) {
        hub.publish(item);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(TelemetryHubPublish)->Arg(4);

} // namespace
BENCHMARK_MAIN();
