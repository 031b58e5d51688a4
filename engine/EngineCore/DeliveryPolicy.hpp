#pragma once

#include <cstdint>

namespace corvane::engine {

// How a bulk stream treats frames it has to drop; the stream code does the marking.
enum class DeliveryPolicy : std::uint8_t {
    latestWins, // a consumer that falls behind silently loses the oldest undelivered items
    gapMarked,  // the loss is marked to the consumer
};

} // namespace corvane::engine
