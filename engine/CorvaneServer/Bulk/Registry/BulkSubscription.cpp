/*
 * Holds a stream's source and the flags through which its reader and other threads coordinate.
 * Waking goes through the source's own wake-up stream, whichever kind it is.
 */
#include "CorvaneServer/Bulk/Registry/BulkSubscription.hpp"

#include <utility>

namespace corvane::server {

BulkSubscription::BulkSubscription(engine::StreamID id, corvane::v1::StreamDescriptor descriptor,
                                   engine::CaptureID captureID, std::optional<engine::ChannelID> channelID,
                                   Source source)
    : id_(std::move(id)), descriptor_(std::move(descriptor)), captureID_(std::move(captureID)),
      channelID_(std::move(channelID)), source_(std::move(source)) {}

bool BulkSubscription::isChannelOutput() const noexcept {
    return std::holds_alternative<AudioSource>(source_) ||
           std::holds_alternative<AudioSpectrumSource>(source_);
}

WakeStream& BulkSubscription::wake() noexcept {
    return std::visit(
        [](const auto& source) -> WakeStream& {
            // Chosen at compile time for each alternative; AudioSource is the one without a ring
            // and is poked through its frame source.
            if constexpr (requires { source.ring; })
                return source.ring->poke();
            else
                return source.source->poke();
        },
        source_);
}

void BulkSubscription::cancelReader() noexcept {
    // Set before the poke, so that the pump it wakes already finds the flag.
    readerCancelled_.store(true, std::memory_order_release);
    wake().poke();
}

bool BulkSubscription::tryBeginReading() noexcept {
    bool expected = false;
    // Of several callers one gets true. The acquire pairs with the release in clearReading, making
    // the previous reader's position visible to the next.
    return reading_.compare_exchange_strong(expected, true, std::memory_order_acq_rel);
}

void BulkSubscription::clearReading() noexcept {
    reading_.store(false, std::memory_order_release);
}

} // namespace corvane::server
