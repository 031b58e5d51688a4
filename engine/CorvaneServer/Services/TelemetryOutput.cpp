#include "CorvaneServer/Services/TelemetryOutput.hpp"

#include <utility>

namespace corvane::server {

void TelemetryOutput::put(corvane::v1::TelemetryMsg msg, std::uint64_t gap) {
    auto result = queue_.push(Pair{std::move(msg), gap});
    if (result.outcome == engine::BoundedQueue<Pair>::PushOutcome::evictedOldest)
        dropped_.fetch_add(result.lost->gap + 1);
}

// A drop counted after the counter is read here is carried by the next message.
std::optional<corvane::v1::TelemetryMsg> TelemetryOutput::next(std::chrono::milliseconds timeout) {
    std::optional<Pair> pair = queue_.pop(timeout);
    if (!pair)
        return std::nullopt;
    const std::uint64_t counter = dropped_.load();
    const std::uint64_t seq = lastSeq_.load() + 1 + pair->gap + (counter - lastDropped_);
    lastDropped_ = counter;
    lastSeq_.store(seq);
    pair->msg.set_seq(seq);
    return std::move(pair->msg);
}

} // namespace corvane::server
