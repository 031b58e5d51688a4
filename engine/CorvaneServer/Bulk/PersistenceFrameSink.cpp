/*
 * Feeds every row to the accumulator and uses the rows' own sample indices as the clock for
 * emitting snapshots, so no timer is involved. The first row only sets the schedule.
 */
#include "CorvaneServer/Bulk/PersistenceFrameSink.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "EngineCore/Precondition.hpp"

namespace corvane::server {

PersistenceFrameSink::PersistenceFrameSink(std::shared_ptr<FrameRing> ring,
                                           std::shared_ptr<engine::PersistenceAccumulator> accumulator,
                                           std::uint64_t emitInterval)
    : ring_(std::move(ring)), accumulator_(std::move(accumulator)),
      emitInterval_(std::max<std::uint64_t>(emitInterval, 1)) {
    engine::precondition(ring_ != nullptr && accumulator_ != nullptr,
                         "PersistenceFrameSink needs a ring and an accumulator");
}

void PersistenceFrameSink::write(std::span<const float> row, const engine::SampleTime& at, std::uint64_t,
                                 std::uint64_t, std::int64_t) noexcept {
    accumulator_->add(row);
    const std::uint64_t now = at.sampleIndex;
    if (!started_) {
        started_ = true;
        nextEmit_ = now + emitInterval_;
        return;
    }
    // Without this, an index that restarted low would emit nothing until it caught up: with
    // interval 100 and next emission 1000, a row at 20 moves it to 120.
    if (now + emitInterval_ < nextEmit_)
        nextEmit_ = now + emitInterval_;
    if (now < nextEmit_)
        return;
    // A slightly late row keeps the schedule's grid: due at 150 with interval 100, a row at 160
    // sets 250. A row at 400 has passed 250 as well, so the next is 500 and no burst follows.
    const std::uint64_t following = nextEmit_ + emitInterval_;
    nextEmit_ = now < following ? following : now + emitInterval_;
    ring_->write(now, accumulator_->rows(), [&](std::span<std::byte> slot) {
        const std::size_t bytes = accumulator_->snapshot(slot);
        if constexpr (std::endian::native == std::endian::big) {
            // The accumulator's counts are native; frames carry them little-endian.
            for (std::size_t i = 0; i + 1 < bytes; i += 2)
                std::swap(slot[i], slot[i + 1]);
        }
        return bytes;
    });
}

} // namespace corvane::server
