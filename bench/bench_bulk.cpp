// The bulk pump's cost per frame: ring writes, pops and the reused Frame message, without a socket.

#include <cstddef>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "CorvaneServer/Bulk/FrameRing.hpp"
#include "CorvaneServer/Bulk/IQFrameTap.hpp"
#include "CorvaneServer/Bulk/Registry/BulkSubscription.hpp"
#include "CorvaneServer/Bulk/Registry/StreamRegistry.hpp"
#include "EngineCore/Identifiers.hpp"

namespace {

using corvane::server::BulkSubscription;
using corvane::server::FrameRing;
using corvane::server::IQFrameTap;
using corvane::server::StreamRegistry;

// Each iteration: the ring filled with its 8 frames of `bytes`, then one pump pass that writes them
// all into a sink that keeps only their sizes.
void BM_PumpIQFrames(benchmark::State& state) {
    const auto bytes = static_cast<std::int64_t>(state.range(0));
    const corvane::engine::StreamID id;
    auto ring = std::make_shared<FrameRing>(FrameRing::defaultSlots, bytes);
    auto tap = std::make_shared<IQFrameTap>(id, ring);
    corvane::v1::StreamDescriptor descriptor;
    descriptor.set_stream_id(id.string());
    BulkSubscription subscription(id, descriptor, corvane::engine::CaptureID(), std::nullopt,
                                  BulkSubscription::IQSource{ring, tap, nullptr});
    const std::vector<std::byte> block(static_cast<std::size_t>(bytes), std::byte{0x5a});
    std::uint64_t start = 0;
    std::size_t delivered = 0;
    const StreamRegistry::Write write = [&](const corvane::v1::Frame& frame) {
        delivered += frame.payload().size();
        return true;
    };
    const StreamRegistry::Cancelled stop = [] { return true; };
    for (auto _ : state) {
        for (std::int64_t frame = 0; frame < FrameRing::defaultSlots; ++frame) {
            ring->write(start, static_cast<std::uint64_t>(bytes / 8), [&](std::span<std::byte> slot) {
                std::copy(block.begin(), block.end(), slot.begin());
                return block.size();
            });
            start += static_cast<std::uint64_t>(bytes / 8);
        }
        StreamRegistry::run(subscription, write, stop);
    }
    benchmark::DoNotOptimize(delivered);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * FrameRing::defaultSlots * bytes);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * FrameRing::defaultSlots);
}
BENCHMARK(BM_PumpIQFrames)->Arg(131072)->Arg(4096);

} // namespace

BENCHMARK_MAIN();
