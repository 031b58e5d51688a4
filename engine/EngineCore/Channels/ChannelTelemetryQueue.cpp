/*
 * Stores each record in the ring before poking the consumer, so a woken consumer finds it there.
 */
#include "EngineCore/Channels/ChannelTelemetryQueue.hpp"

namespace corvane::engine {

ChannelTelemetryQueue::ChannelTelemetryQueue(std::int64_t capacity) : ring_(capacity) {}

void ChannelTelemetryQueue::push(const ChannelTelemetryRecord& record) noexcept {
    ring_.push(record);
    if (!finished_.load(std::memory_order_acquire)) {
        poke_.notify();
    }
}

bool ChannelTelemetryQueue::waitForPoke(std::int64_t timeoutMs) noexcept {
    if (finished_.load(std::memory_order_acquire)) {
        return poke_.consume();
    }
    return poke_.wait(timeoutMs);
}

void ChannelTelemetryQueue::finish() noexcept {
    // Set before the interrupt, so a consumer woken by it sees finished_ and does not wait again.
    finished_.store(true, std::memory_order_release);
    poke_.interrupt();
}

} // namespace corvane::engine
