/*
 * Adds each block's sample count and one write to relaxed atomic totals, without reading the
 * samples themselves.
 */
#include "EngineCore/Sinks/NullSink.hpp"

namespace corvane::engine {

NullSink::NullSink(const SinkID& id) : id_(id) {}

void NullSink::write(SampleBuffer samples, const SampleTime&) noexcept {
    frameCount_.fetch_add(static_cast<std::uint64_t>(samples.count), std::memory_order_relaxed);
    writeCount_.fetch_add(1, std::memory_order_relaxed);
}

} // namespace corvane::engine
