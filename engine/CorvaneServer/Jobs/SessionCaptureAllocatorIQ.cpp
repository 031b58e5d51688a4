// IQ allocation: lend a capture whose band holds the frequency, else make one on a free radio, else
// move a capture nobody is using. A lent capture is never moved.

#include <algorithm>
#include <exception>

#include <spdlog/logger.h>

#include "CorvaneServer/Jobs/SessionCaptureAllocator.hpp"
#include "CorvaneServer/Jobs/SessionCaptureIQLease.hpp"
#include "CorvaneServer/Session/EventScopeFilter.hpp"
#include "CorvaneServer/Session/SessionStore.hpp"
#include "EngineCore/Capture/DefaultCaptureEngine.hpp"

namespace corvane::server {

using engine::AllocationResult;
using engine::Declined;

// The requested rate counts only for a capture made in pass 2. A lent or moved capture keeps its
// own rate, so the job must read the actual rate from the lease.
AllocationResult SessionCaptureAllocator::allocateCaptureIQ(std::uint64_t f, std::uint64_t sampleRateHz,
                                                            const std::optional<engine::DeviceID>& deviceID,
                                                            bool takeOver, const engine::JobID&) {
    std::lock_guard allocating(allocating_);
    std::string reason = "no radio here can hear " + mhz(f);
    if (f > maxFrequencyHz)
        return Declined{"NO_DEVICE", reason};
    bool busy = false;
    const corvane::v1::GetStateResponse state = store_->snapshot(EventScopeFilter::daemon());
    auto grant = [&](const engine::CaptureID& id, std::uint64_t rate,
                     std::shared_ptr<engine::CaptureEngine> engine, bool created) -> AllocationResult {
        return std::shared_ptr<engine::CaptureIQLease>(std::make_shared<SessionCaptureIQLease>(
            SessionCaptureIQLease::Grant{id, rate, std::move(engine), store_, created}));
    };

    // Pass 1: a capture whose band already holds f.
    for (const auto& capture : state.captures()) {
        const auto id = lendable(capture, deviceID);
        if (!id)
            continue;
        const std::uint64_t centre = capture.center_hz();
        const std::uint64_t half = capture.sample_rate() / 2;
        // The centre < half test comes first because centre - half is unsigned and would wrap for
        // a low centre. At a centre of 100 MHz and a rate of 2 MHz, half is 1 MHz and every f from
        // 99 to 101 MHz passes, both edges included.
        const bool holds = (centre < half || centre - half <= f) && f <= centre + half;
        if (holds && centre <= maxFrequencyHz) {
            if (auto engine = store_->captureEngine(*id))
                return grant(*id, capture.sample_rate(), std::move(engine), false);
        }
        // Reached when a lendable capture misses f or its engine is gone. It makes a later refusal
        // say DEVICE_BUSY.
        busy = true;
    }

    // Pass 2: a new capture on a radio without one.
    for (const auto& [free, radio] : freeRadios(state, deviceID)) {
        const corvane::v1::DeviceDescriptor& device = *free;
        busy = true;
        const auto& rates = device.sample_rates();
        std::uint64_t rate = defaultRate(device);
        // A requested rate is used when the radio lists exactly that rate or lists none at all.
        // With 1 and 2 MHz listed, a request for 1.5 MHz gets the default rate, not the nearest
        // one.
        if (sampleRateHz != 0 &&
            (rates.empty() || std::find(rates.begin(), rates.end(), sampleRateHz) != rates.end()))
            rate = sampleRateHz;
        const auto centre = iqCentre(f, device, rate);
        if (!centre) {
            reason = device.model() + " cannot tune " + mhz(f);
            continue;
        }
        engine::CaptureID created;
        try {
            created = store_->createCapture(radio, *centre, rate, ClientContext::daemon()).id;
        } catch (const std::exception& error) {
            reason = messageOf(error);
            log_->debug("iq decode job could not open {}: {}", device.device_id(), reason);
            continue;
        }
        if (auto engine = store_->captureEngine(created))
            return grant(created, rate, std::move(engine), true);
        store_->destroyCapture(created, ClientContext::daemon());
    }

    // Pass 3: move a capture nobody is using; it keeps its new centre afterwards.
    for (const auto& capture : state.captures()) {
        // The snapshot predates pass 2, so captures made and destroyed there do not appear here. A
        // refusal may rewrite reason, which ends up in the final answer.
        const auto candidate = movable(capture, state, deviceID, takeOver, reason);
        if (!candidate)
            continue;
        const auto centre = iqCentre(f, *candidate->device, capture.sample_rate());
        if (!centre)
            continue;
        auto engine = moveTo(candidate->id, *centre, reason);
        if (!engine)
            continue;
        // Passing false for created makes release leave this capture alive. The grant has no field
        // for the old centre, unlike the channel lease, which can move its capture back.
        return grant(candidate->id, capture.sample_rate(), std::move(engine), false);
    }

    return Declined{busy ? "DEVICE_BUSY" : "NO_DEVICE", reason};
}

} // namespace corvane::server
