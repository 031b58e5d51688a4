// The bulk stream's sample-path costs: a frame ring write of one engine block, with and without a
// reader popping beside it, and the payload conversions (DB_U8 and float32 rows, s16 audio next to
// VOLK's converter, the persistence snapshot up to its 1,048,576-counter cap).
#include <benchmark/benchmark.h>

#include "CorvaneServer/Bulk/FrameRing.hpp"
#include "CorvaneServer/Bulk/PayloadEncoding.hpp"
#include "CorvaneServer/Bulk/PersistenceFrameSink.hpp"
#include "EngineCore/DSP/Spectrum/PersistenceAccumulator.hpp"

#include <volk/volk.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <thread>
#include <vector>

// Counts the allocations of the calling thread: the writer must make none.
#include "support/ThreadAllocations.hpp"

using corvane::bench::threadAllocations;

namespace {

using corvane::server::FrameRing;
namespace PayloadEncoding = corvane::server::PayloadEncoding;

// The fixed seed gives the same values for the same count and range, which keeps runs and rival
// converters comparable.
std::vector<float> randomFloats(std::size_t n, float lo, float hi) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(lo, hi);
    std::vector<float> values(n);
    for (float& v : values)
        v = value(random);
    return values;
}

// Sizes are in bytes, but the ring counts samples of 8 bytes: an argument of 131072 makes each
// frame 16384 samples, and start advances by that much.
void writeFrames(benchmark::State& state, bool withReader) {
    const auto bytes = static_cast<std::size_t>(state.range(0));
    FrameRing ring(8, static_cast<std::int64_t>(bytes));
    const std::vector<std::byte> block(bytes, std::byte{0x3c});
    std::atomic<bool> stop{false};
    std::jthread reader;
    if (withReader) {
        reader = std::jthread([&] {
            FrameRing::Popped frame;
            while (!stop.load(std::memory_order_relaxed)) {
                // Nothing pokes the ring after the last write, so this wait has to end by itself
                // for the stop flag to be seen.
                ring.poke().wait(10);
                // Empties the ring on each wake, since several frames may have arrived during one
                // wait.
                while (ring.pop(frame))
                    benchmark::DoNotOptimize(frame.payload.data());
            }
        });
    }
    std::uint64_t start = 0;
    // Taken after the ring, the block and the reader thread exist, so their setup is not charged
    // to the writer. The count is per thread, so the reader's own allocations stay out too.
    const std::uint64_t allocationsBefore = threadAllocations;
    for (auto _ : state) {
        ring.write(start, bytes / 8, [&](std::span<std::byte> slot) {
            std::memcpy(slot.data(), block.data(), bytes);
            return bytes;
        });
        start += bytes / 8;
    }
    // Read before the counters below are filled in, because adding a named counter can itself
    // allocate on this thread.
    const std::uint64_t allocations = threadAllocations - allocationsBefore;
    stop.store(true);
    if (reader.joinable())
        reader.join();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.counters["writerAllocations"] = static_cast<double>(allocations);
    // Turns dropped samples back into frames: 49152 samples at 16384 each are 3 frames.
    state.counters["droppedFrames"] = static_cast<double>(ring.totalDroppedSamples() / (bytes / 8));
}

// Nothing pops here, so after the first few frames the writes run against a ring that nobody
// empties.
void BM_FrameRingWrite(benchmark::State& state) {
    writeFrames(state, false);
}
BENCHMARK(BM_FrameRingWrite)->Arg(131072);

void BM_FrameRingWriteWithReader(benchmark::State& state) {
    writeFrames(state, true);
}
BENCHMARK(BM_FrameRingWriteWithReader)->Arg(131072)->UseRealTime();

// The plain copy the write is measured against.
void BM_Memcpy(benchmark::State& state) {
    const auto bytes = static_cast<std::size_t>(state.range(0));
    std::vector<std::byte> from(bytes, std::byte{1}), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_Memcpy)->Arg(131072);

// The encoder is a template argument, so the call target is known when compiling. BytesPerValue
// sizes the output and must match what the encoder writes per float: 4096 values at 2 bytes need
// 8192 bytes.
template <std::size_t (*Encode)(std::span<const float>, std::span<std::byte>), std::size_t BytesPerValue>
void encodeRows(benchmark::State& state, float lo, float hi) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const std::vector<float> values = randomFloats(n, lo, hi);
    std::vector<std::byte> out(n * BytesPerValue);
    for (auto _ : state) {
        benchmark::DoNotOptimize(Encode(values, out));
        // The encoder returns just a size, so this makes the compiler treat the output bytes as
        // read and keep the stores.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

void BM_FftToU8(benchmark::State& state) {
    encodeRows<PayloadEncoding::encodeDBU8, 1>(state, -140.0f, 20.0f);
}
BENCHMARK(BM_FftToU8)->Arg(16384);

void BM_FftToF32(benchmark::State& state) {
    encodeRows<PayloadEncoding::encodeF32, 4>(state, -140.0f, 20.0f);
}
BENCHMARK(BM_FftToF32)->Arg(16384);

// The range runs past ±1 on purpose of load: about one value in six (0.4 of 2.4) lies beyond full
// scale, so out-of-range handling is part of the cost.
void BM_AudioToS16(benchmark::State& state) {
    encodeRows<PayloadEncoding::encodeS16, 2>(state, -1.2f, 1.2f);
}
BENCHMARK(BM_AudioToS16)->Arg(4096);

// The yardstick only: it rounds to even and reaches -32768, so payloads never use it.
void BM_VolkAudioToS16(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    // Same seed, range and count as the encoder's benchmark, so both convert identical input.
    const std::vector<float> values = randomFloats(n, -1.2f, 1.2f);
    std::vector<std::int16_t> out(n);
    for (auto _ : state) {
        // Scaling by 32767 takes 0.5 to 16383.5, which rounds to 16384, and -1.2 to about -39320,
        // which saturates at -32768.
        volk_32f_s32f_convert_16i(out.data(), values.data(), 32767.0f, static_cast<unsigned int>(n));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}
BENCHMARK(BM_VolkAudioToS16)->Arg(4096);

// One emitted persistence frame: the accumulator's snapshot straight into a ring slot.
void BM_PersistenceSnapshot(benchmark::State& state) {
    const std::int64_t bins = state.range(0), levels = state.range(1);
    // Two bytes per counter: 16384 bins by 64 levels are 1,048,576 counters, or 2,097,152 bytes in
    // a slot.
    const auto bytes = static_cast<std::size_t>(bins * levels * 2);
    auto ring = std::make_shared<FrameRing>(8, static_cast<std::int64_t>(bytes));
    auto accumulator =
        std::make_shared<corvane::engine::PersistenceAccumulator>(bins, levels, -120.0, 120.0, 100);
    // One row goes in before timing and none during it, so each iteration snapshots the same
    // contents.
    accumulator->add(randomFloats(static_cast<std::size_t>(bins), -100.0f, 0.0f));
    std::uint64_t start = 0;
    for (auto _ : state) {
        // The snapshot fills the slot directly and its return value tells the ring the payload
        // size, so no intermediate buffer is needed. Here start rises by one per frame, not by a
        // sample count.
        ring->write(start++, accumulator->rows(),
                    [&](std::span<std::byte> slot) { return accumulator->snapshot(slot); });
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_PersistenceSnapshot)->Args({256, 32})->Args({1024, 64})->Args({4096, 128})->Args({16384, 64});

} // namespace

BENCHMARK_MAIN();
