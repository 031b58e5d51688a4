// Whole captures for scans and monitors: a free radio first, else a busy one's capture, lent whole
// and marked swept until its lease is released.

#include <algorithm>
#include <exception>

#include <spdlog/logger.h>

#include "CorvaneServer/Jobs/SessionCaptureAllocator.hpp"
#include "CorvaneServer/Jobs/SessionCaptureLease.hpp"
#include "CorvaneServer/Session/EventScopeFilter.hpp"
#include "CorvaneServer/Session/SessionStore.hpp"
#include "EngineCore/Capture/DefaultCaptureEngine.hpp"
#include "EngineCore/DSP/Spectrum/SweepPlan.hpp"
#include "EngineCore/Devices/DefaultDeviceRegistry.hpp"

namespace corvane::server {

using engine::AllocationResult;
using engine::Declined;

namespace {

// Takes the maximum because the rates may be listed in any order. With no rates it gives 0, and
// reaches then adds no margin.
std::uint64_t largestRate(const corvane::v1::DeviceDescriptor& device) {
    const auto& rates = device.sample_rates();
    return rates.empty() ? 0 : *std::max_element(rates.begin(), rates.end());
}

// The range overlaps one of the radio's tuning ranges widened by what a capture there can see.
bool reaches(const corvane::v1::DeviceDescriptor& device, const engine::FrequencyRange& range) {
    // Computed in double so that a tuning range starting near 0 Hz can go below zero here instead
    // of wrapping. With a tuning maximum of 200 MHz and a reach of 1 MHz, a range of 200.5 to 203
    // MHz passes, because 200.5 <= 201; partial overlap is enough.
    const double reach = engine::SweepPlan::edgeFraction * static_cast<double>(largestRate(device));
    return std::any_of(device.tuning_ranges().begin(), device.tuning_ranges().end(), [&](const auto& tuning) {
        return static_cast<double>(tuning.min_hz()) - reach <= static_cast<double>(range.maxHz) &&
               static_cast<double>(range.minHz) <= static_cast<double>(tuning.max_hz()) + reach;
    });
}

} // namespace

// Gathers candidates from one snapshot, puts free radios first and tries each until one yields a
// lease. Every successful lease(id) must be matched by an unlease: below when borrow fails,
// otherwise through the onRelease callback when the job gives the capture up.
AllocationResult SessionCaptureAllocator::allocateCapture(const engine::FrequencyRange& range,
                                                          const std::optional<engine::DeviceID>& deviceID,
                                                          bool takeOver,
                                                          const std::vector<engine::GainRequest>& gains,
                                                          const engine::JobID& job) {
    // Held to the end so that no other allocation can take a radio between the snapshot and the
    // claim; the channel and IQ allocations lock the same mutex.
    std::lock_guard allocating(allocating_);
    const std::string span = mhz(range.minHz) + " to " + mhz(range.maxHz);
    const std::string nothing = deviceID ? deviceID->string() + " cannot tune " + span + ", or is not here"
                                         : "no radio here can tune " + span;
    // An inverted range is turned away here because the overlap test in reaches relies on min <=
    // max.
    if (range.maxHz > maxFrequencyHz || range.minHz > range.maxHz)
        return Declined{"NO_DEVICE", nothing};

    const corvane::v1::GetStateResponse state = store_->snapshot(EventScopeFilter::daemon());
    // Both pointers lead into state, so state must outlive the candidates unchanged. A null
    // capture marks a radio without one.
    struct Candidate {
        const corvane::v1::DeviceDescriptor* device;
        const corvane::v1::Capture* capture;
    };
    std::vector<Candidate> candidates;
    for (const auto& device : state.devices()) {
        if (device.state() == corvane::v1::DISCONNECTED)
            continue;
        if (deviceID && device.device_id() != deviceID->string())
            continue;
        if (!reaches(device, range))
            continue;
        const auto capture = std::find_if(state.captures().begin(), state.captures().end(),
                                          [&](const auto& c) { return c.device_id() == device.device_id(); });
        candidates.push_back({&device, capture == state.captures().end() ? nullptr : &*capture});
    }
    if (candidates.empty())
        return Declined{"NO_DEVICE", nothing};
    // Stable sorting keeps the snapshot's order within each group: busy A, free B, busy C, free D
    // becomes B, D, A, C.
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        return a.capture == nullptr && b.capture != nullptr;
    });

    std::string reason = "the radio is in use";
    for (const Candidate& candidate : candidates) {
        const auto radio = engine::DeviceID::fromString(candidate.device->device_id());
        if (!radio)
            continue;
        engine::CaptureID id;
        bool created = false;
        if (candidate.capture == nullptr) {
            const std::uint64_t rate = largestRate(*candidate.device);
            const std::uint64_t centre = startCentre(range, *candidate.device);
            try {
                id = store_->createCapture(*radio, centre, rate, ClientContext::daemon()).id;
            } catch (const std::exception& error) {
                reason = messageOf(error);
                log_->debug("scan could not open {}: {}", candidate.device->device_id(), reason);
                continue;
            }
            created = true;
            if (!lease(id)) {
                store_->destroyCapture(id, ClientContext::daemon());
                continue;
            }
        } else {
            const auto parsed = engine::CaptureID::fromString(candidate.capture->capture_id());
            if (!parsed)
                continue;
            // Take-over skips only the in-use check. The claim below still has to succeed, so a
            // capture held by another scan is refused either way.
            if (!takeOver) {
                if (auto sentence = inUse(*candidate.capture, state)) {
                    reason = *sentence;
                    continue;
                }
            }
            id = *parsed;
            if (!lease(id)) {
                reason = "another scan already has " + candidate.device->model();
                continue;
            }
        }
        // Null means that the capture's engine was gone or the capture could not be marked swept.
        // The claim is undone, a capture made here is destroyed, and the next candidate gets its
        // turn.
        if (auto granted = borrow(id, *radio, job, created, gains))
            return std::shared_ptr<engine::CaptureLease>(std::move(granted));
        unlease(id);
        if (created)
            store_->destroyCapture(id, ClientContext::daemon());
    }
    return Declined{"DEVICE_BUSY", reason};
}

std::shared_ptr<SessionCaptureLease>
SessionCaptureAllocator::borrow(const engine::CaptureID& captureID, const engine::DeviceID& deviceID,
                                const engine::JobID& job, bool created,
                                const std::vector<engine::GainRequest>& gains) {
    auto engine = store_->captureEngine(captureID);
    if (!engine)
        return nullptr;
    // Without a registry or a known radio the lease is still granted, but with no in-flight count
    // and no gain elements. Any requested gain then ends as a pin failure, and automatic gains
    // fall back to 0 dB.
    std::shared_ptr<engine::RadioDevice> radio;
    if (const auto& registry = store_->registry())
        radio = registry->device(deviceID);
    const engine::CaptureSnapshot snapshot = engine->snapshot();

    SessionCaptureLease::Grant grant;
    grant.captureID = captureID;
    grant.sampleRateHz = snapshot.sampleRate;
    grant.engine = std::move(engine);
    grant.store = store_;
    grant.inFlight = radio ? radio->inFlightSamples() : 0;
    grant.radio = radio;
    grant.createdByLease = created;
    grant.job = job;
    // The lease may outlive the allocator, so the callback holds it weakly and does nothing once
    // it is gone.
    grant.onRelease = [weak = weak_from_this(), captureID] {
        if (auto allocator = weak.lock())
            allocator->unlease(captureID);
    };
    grant.entryCenterHz = snapshot.centerHz;
    if (radio)
        grant.gainElements = radio->descriptor().gainElements;
    auto granted = std::make_shared<SessionCaptureLease>(std::move(grant));

    // A capture that went or began closing meanwhile cannot be held.
    if (!store_->markSwept(captureID))
        return nullptr;
    // Pinning alters the capture's gains, so it waits until the capture is marked swept. A gain
    // that cannot be applied does not refuse the lease; the job finds the error in pinFailure.
    granted->pinGain(radio, gains);
    return granted;
}

} // namespace corvane::server
