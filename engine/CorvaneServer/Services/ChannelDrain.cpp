#include "CorvaneServer/Services/ChannelDrain.hpp"

#include <chrono>
#include <utility>

#include "CorvaneServer/Services/TelemetryFilter.hpp"
#include "CorvaneServer/Services/TelemetryMessages.hpp"
#include "CorvaneServer/Services/TelemetryOutput.hpp"

namespace corvane::server {

namespace {

// How far a counter moved past its baseline (never negative), which then catches up.
std::uint64_t advance(std::int64_t now, std::int64_t& baseline) {
    const std::int64_t moved = now - baseline;
    baseline = now;
    return moved > 0 ? static_cast<std::uint64_t>(moved) : 0;
}

} // namespace

ChannelDrain::ChannelDrain(std::shared_ptr<engine::ChannelEngine> engine)
    : id_(engine->id()), engine_(std::move(engine)), subscription_(engine_->telemetrySubscription()) {
    engineBaseline_ = engine_->telemetryDropped();
    subscriptionBaseline_ = subscription_->dropped();
}

ChannelDrain::~ChannelDrain() {
    finish();
}

bool ChannelDrain::pump(const TelemetryFilter& filter, TelemetryOutput& output) {
    if (!subscription_)
        return false;
    bool took = false;
    for (std::size_t i = 0; i < pumpLimit; ++i) {
        std::optional<engine::ChannelTelemetry> record =
            subscription_->pop(std::chrono::milliseconds::zero());
        if (!record)
            break;
        took = true;
        lost_ += advance(engine_->telemetryDropped(), engineBaseline_);
        lost_ += advance(subscription_->dropped(), subscriptionBaseline_);
        if (!filter.wants(TelemetryMessages::type(*record)))
            continue;
        output.put(TelemetryMessages::channel(id_, *record), lost_);
        lost_ = 0;
    }
    if (!took && subscription_->ended())
        finish();
    return took;
}

// The engine is let go with the stream, so a closed channel is not kept alive by the call.
void ChannelDrain::finish() {
    if (subscription_) {
        subscription_->cancel();
        subscription_.reset();
    }
    engine_.reset();
}

} // namespace corvane::server
