/*
 * Runs the life of a whole capture on loan: gains are fixed at the start, the job retunes and
 * reads the spectrum, and release undoes it all. The allocator calls pinGain before handing the
 * lease out, which records the gains that release later puts back. After each retune a job can
 * combine settleSamples with sampleIndex to tell when samples from the new centre arrive. One
 * mutex guards the recorded gains and the released flag, and it is not held during calls into the
 * engine or store.
 */
#include "CorvaneServer/Jobs/SessionCaptureLease.hpp"

#include <algorithm>
#include <chrono>
#include <exception>
#include <thread>
#include <utility>

#include <spdlog/logger.h>

#include "CorvaneServer/ClientContext.hpp"
#include "CorvaneServer/Session/SessionStore.hpp"
#include "EngineCore/Capture/DefaultCaptureEngine.hpp"
#include "EngineCore/Devices/RadioDevice.hpp"
#include "EngineCore/EngineError.hpp"
#include "EngineCore/GainElementNames.hpp"
#include "EngineCore/Logging.hpp"

namespace corvane::server {

using engine::EngineError;
using engine::GainState;
using engine::GainValue;

namespace {

// Automatic gain moves for a while after it is switched on; read back too early it is meaningless.
constexpr auto autoSettle = std::chrono::milliseconds(200);

} // namespace

SessionCaptureLease::SessionCaptureLease(Grant grant)
    : grant_(std::move(grant)), log_(engine::logger("corvane.jobs.lease")) {}

std::uint64_t SessionCaptureLease::centerHz() {
    return grant_.engine->snapshot().centerHz;
}

std::uint64_t SessionCaptureLease::settleFor(std::uint64_t inFlight, const engine::CaptureStats& stats,
                                             std::uint64_t rateHz) {
    // The comparison keeps the unsigned subtraction from wrapping when processing is level or
    // ahead. With 10,000 in flight, 60,000 delivered, 50,000 processed and a rate of 2,000,000,
    // the result is 10,000 + 10,000 + 10,000 = 30,000 samples.
    const std::uint64_t queued =
        stats.deliveredEnd > stats.samplesProcessed ? stats.deliveredEnd - stats.samplesProcessed : 0;
    return inFlight + queued + rateHz / 200;
}

std::uint64_t SessionCaptureLease::settleSamples() {
    // The count from the grant is a floor: a live radio can only raise it, and if the radio is
    // gone it is used as it stands.
    std::uint64_t inFlight = grant_.inFlight;
    if (const auto radio = grant_.radio.lock())
        inFlight = std::max(inFlight, radio->inFlightSamples());
    return settleFor(inFlight, grant_.engine->stats(), grant_.sampleRateHz);
}

std::uint64_t SessionCaptureLease::sampleIndex() {
    return grant_.engine->stats().samplesProcessed;
}

std::shared_ptr<engine::SpectrumLadder> SessionCaptureLease::spectrum() const {
    // Shares the engine's lifetime: the ladder lives as long as the capture engine does.
    return {grant_.engine, &grant_.engine->spectrum()};
}

std::vector<GainState> SessionCaptureLease::pinnedGains() {
    std::lock_guard lock(mutex_);
    return pinned_;
}

std::optional<EngineError> SessionCaptureLease::pinFailure() {
    std::lock_guard lock(mutex_);
    return pinFailure_;
}

std::vector<GainState> SessionCaptureLease::entryGains() {
    std::lock_guard lock(mutex_);
    return entryGains_;
}

void SessionCaptureLease::retune(std::uint64_t centerHz) {
    {
        // After release the capture may be destroyed or back with its earlier users, so a late
        // retune must throw and not move it.
        std::lock_guard lock(mutex_);
        if (released_)
            throw EngineError::captureNotFound(grant_.captureID.string());
    }
    grant_.engine->retune(centerHz);
    grant_.store->publishCapture(grant_.captureID);
}

double SessionCaptureLease::midpointDB(const std::vector<engine::GainElement>& elements,
                                       const std::string& name) {
    const auto found = std::find_if(elements.begin(), elements.end(),
                                    [&](const engine::GainElement& element) { return element.name == name; });
    if (found == elements.end())
        return 0.0;
    // Picks the upper middle of an even-sized list: for 0, 10, 20, 30 the index is 2 and the
    // result 20. The list must be in order for this to be a middle value.
    if (!found->validDB.empty())
        return found->validDB[found->validDB.size() / 2];
    return (found->minDB + found->maxDB) * 0.5;
}

void SessionCaptureLease::pinGain(const std::shared_ptr<engine::RadioDevice>& device,
                                  const std::vector<engine::GainRequest>& requested) {
    // Must be read before the first setGain, or release would restore the job's gains and not the
    // ones found.
    const std::vector<GainState> entry = grant_.engine->snapshot().gains;
    {
        std::lock_guard lock(mutex_);
        entryGains_ = entry;
    }

    std::optional<EngineError> failure;
    bool appliedAuto = false;
    for (const engine::GainRequest& request : requested) {
        const std::string name = engine::resolvedGainElement(request.element, grant_.gainElements);
        const bool known =
            std::any_of(grant_.gainElements.begin(), grant_.gainElements.end(),
                        [&](const engine::GainElement& element) { return element.name == name; });
        if (!known) {
            failure =
                engine::unknownGainElement(request.element, grant_.gainElements, grant_.captureID.string());
            break;
        }
        try {
            grant_.engine->setGain(name, request.value);
        } catch (const EngineError& error) {
            failure = error;
            break;
        } catch (const std::exception& error) {
            failure = EngineError::invalidArgument(error.what(), name);
            break;
        }
        appliedAuto = appliedAuto || request.value.isAutomatic();
    }
    if (appliedAuto)
        std::this_thread::sleep_for(autoSettle);

    // Goes over a fresh snapshot, so it also fixes elements that were already automatic before the
    // lease, and it runs even when a request failed.
    for (const GainState& state : grant_.engine->snapshot().gains) {
        if (!state.value.isAutomatic())
            continue;
        std::optional<double> settled = device ? device->settledGainDB(state.element) : std::nullopt;
        const double dB = settled.value_or(midpointDB(grant_.gainElements, state.element));
        try {
            grant_.engine->setGain(state.element, GainValue::db(dB));
        } catch (const std::exception& error) {
            // A failure here is only logged and does not reach pinFailure; the gains read back
            // below show what the element was left at.
            log_->debug("scan could not pin {} gain: {}", state.element, error.what());
        }
    }

    const std::vector<GainState> pinned = grant_.engine->snapshot().gains;
    std::lock_guard lock(mutex_);
    pinned_ = pinned;
    pinFailure_ = std::move(failure);
}

void SessionCaptureLease::release() {
    std::vector<GainState> entry;
    {
        std::lock_guard lock(mutex_);
        if (released_)
            return;
        // Set under the lock before any work starts, so a second or concurrent call returns
        // without undoing things twice.
        released_ = true;
        entry = entryGains_;
    }
    grant_.store->clearSwept(grant_.captureID);
    if (grant_.createdByLease) {
        grant_.store->destroyCapture(grant_.captureID, ClientContext::daemon());
    } else {
        // Errors are swallowed step by step so that one failed setting does not keep the other
        // gains, the publish or onRelease from happening.
        try {
            grant_.engine->retune(grant_.entryCenterHz);
        } catch (const std::exception&) {
        }
        for (const GainState& state : entry) {
            try {
                grant_.engine->setGain(state.element, state.value);
            } catch (const std::exception&) {
            }
        }
        grant_.store->publishCapture(grant_.captureID);
    }
    // Comes last because it ends the allocator's claim; earlier, another scan could take the
    // capture before its centre and gains were back.
    if (grant_.onRelease)
        grant_.onRelease();
}

} // namespace corvane::server
