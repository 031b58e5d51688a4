// Channel allocation: join a capture that hears the frequency, else make one on a free radio, else
// move a capture nobody is using (anybody's, with take-over).

#include <algorithm>
#include <exception>

#include <spdlog/logger.h>

#include "CorvaneServer/Jobs/SessionCaptureAllocator.hpp"
#include "CorvaneServer/Session/EventScopeFilter.hpp"
#include "CorvaneServer/Session/SessionStore.hpp"
#include "EngineCore/Capture/DefaultCaptureEngine.hpp"

namespace corvane::server {

using engine::AllocationResult;
using engine::Declined;

namespace {

// The centre a capture gets for a channel at f: an eighth of the rate below it, keeping the centre
// spike off the channel.
std::uint64_t channelCentre(std::uint64_t f, std::uint64_t rate) {
    return rate / 8 < f ? f - rate / 8 : f;
}

} // namespace

AllocationResult SessionCaptureAllocator::allocateChannel(std::uint64_t f, std::uint32_t bandwidthHz,
                                                          engine::DemodMode mode,
                                                          const std::optional<engine::DeviceID>& deviceID,
                                                          bool takeOver, const engine::JobID& job) {
    std::lock_guard allocating(allocating_);
    const std::uint32_t bw = bandwidthHz != 0 ? bandwidthHz : engine::defaultBandwidthHz(mode);
    const ClientContext owner = jobIdentity(job);
    std::string reason = "no radio here can hear " + mhz(f);
    if (f > maxFrequencyHz)
        return Declined{"NO_DEVICE", reason};
    bool busy = false;
    const corvane::v1::GetStateResponse state = store_->snapshot(EventScopeFilter::daemon());
    auto offset = [](std::uint64_t a, std::uint64_t b) {
        return static_cast<std::int64_t>(a) - static_cast<std::int64_t>(b);
    };

    // Pass 1: a capture that already hears f.
    for (const auto& capture : state.captures()) {
        const auto id = lendable(capture, deviceID);
        if (!id)
            continue;
        busy = true;
        if (!covers(bw, f, capture.center_hz(), capture.sample_rate()))
            continue;
        if (auto lease = open(*id, offset(f, capture.center_hz()), bw, mode, f, owner, false, std::nullopt))
            return lease;
    }

    // Pass 2: a new capture on a radio without one.
    for (const auto& [free, radio] : freeRadios(state, deviceID)) {
        const corvane::v1::DeviceDescriptor& device = *free;
        busy = true;
        const std::uint64_t rate = defaultRate(device);
        const auto centre = nearestCentre(channelCentre(f, rate), device);
        if (!centre || !covers(bw, f, *centre, rate)) {
            reason = device.model() + " cannot tune " + mhz(f);
            continue;
        }
        engine::CaptureID created;
        try {
            created = store_->createCapture(radio, *centre, rate, ClientContext::daemon()).id;
        } catch (const std::exception& error) {
            reason = messageOf(error);
            log_->debug("decode job could not open {}: {}", device.device_id(), reason);
            continue;
        }
        if (auto lease = open(created, offset(f, *centre), bw, mode, f, owner, true, std::nullopt))
            return lease;
        store_->destroyCapture(created, ClientContext::daemon());
    }

    // Pass 3: move a capture whose radio nobody is using.
    for (const auto& capture : state.captures()) {
        const auto candidate = movable(capture, state, deviceID, takeOver, reason);
        if (!candidate)
            continue;
        const auto centre = nearestCentre(channelCentre(f, capture.sample_rate()), *candidate->device);
        if (!centre || !covers(bw, f, *centre, capture.sample_rate()))
            continue;
        const std::uint64_t old = capture.center_hz();
        const auto engine = moveTo(candidate->id, *centre, reason);
        if (!engine)
            continue;
        if (auto lease = open(candidate->id, offset(f, *centre), bw, mode, f, owner, false, old))
            return lease;
        try {
            engine->retune(old);
        } catch (const std::exception&) {
        }
        store_->publishCapture(candidate->id);
    }

    return Declined{busy ? "DEVICE_BUSY" : "NO_DEVICE", reason};
}

} // namespace corvane::server
