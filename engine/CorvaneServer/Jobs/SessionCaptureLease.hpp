#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "EngineCore/Capture/CaptureStats.hpp"
#include "EngineCore/CaptureLease.hpp"
#include "EngineCore/GainElement.hpp"
#include "EngineCore/GainRequest.hpp"
#include "EngineCore/Identifiers.hpp"

namespace spdlog {
class logger;
}

namespace corvane::engine {
class DefaultCaptureEngine;
class RadioDevice;
} // namespace corvane::engine

namespace corvane::server {

class SessionStore;

// A whole capture lent to a scan or monitor. Its gains are pinned to fixed values for the lease, so
// levels read at different centres compare; release gives back the centre and gains it found, or
// destroys a capture made for it.
class SessionCaptureLease final : public engine::CaptureLease {
public:
    struct Grant {
        engine::CaptureID captureID;
        std::uint64_t sampleRateHz = 0;
        std::shared_ptr<engine::DefaultCaptureEngine> engine;
        std::shared_ptr<SessionStore> store;
        std::uint64_t inFlight = 0; // the radio's own buffered samples at the grant
        // Asked again at every step: a network radio's backlog grows when the machine is busy.
        std::weak_ptr<engine::RadioDevice> radio;
        bool createdByLease = false;
        engine::JobID job;
        std::function<void()> onRelease; // called last in release
        std::uint64_t entryCenterHz = 0;
        std::vector<engine::GainElement> gainElements;
    };

    explicit SessionCaptureLease(Grant grant);

    engine::CaptureID captureID() const override { return grant_.captureID; }
    std::uint64_t sampleRateHz() const override { return grant_.sampleRateHz; }
    std::uint64_t centerHz() override;
    std::uint64_t settleSamples() override;
    std::uint64_t sampleIndex() override;
    std::shared_ptr<engine::SpectrumLadder> spectrum() const override;
    std::vector<engine::GainState> pinnedGains() override;
    std::optional<engine::EngineError> pinFailure() override;
    void retune(std::uint64_t centerHz) override;
    void release() override;

    // Records the gains as found, applies the requested ones in order (the first failure is kept in
    // pinFailure and stops the rest), then fixes every automatic element at its settled gain, or the
    // middle of its range when the radio cannot tell. The allocator calls it once, before lending.
    void pinGain(const std::shared_ptr<engine::RadioDevice>& device,
                 const std::vector<engine::GainRequest>& requested);
    std::vector<engine::GainState> entryGains();
    bool createdByLease() const noexcept { return grant_.createdByLease; }
    const engine::JobID& job() const noexcept { return grant_.job; }

    // Samples still ahead of the first one the radio takes from now: its own buffers, what it has
    // delivered that the capture has not processed, and 5 ms.
    static std::uint64_t settleFor(std::uint64_t inFlight, const engine::CaptureStats& stats,
                                   std::uint64_t rateHz);
    // The fixed value an automatic element is pinned to when the radio reports no settled gain.
    static double midpointDB(const std::vector<engine::GainElement>& elements, const std::string& name);

private:
    const Grant grant_;
    const std::shared_ptr<spdlog::logger> log_;

    std::mutex mutex_; // guards the fields below
    std::vector<engine::GainState> entryGains_;
    std::vector<engine::GainState> pinned_;
    std::optional<engine::EngineError> pinFailure_;
    bool released_ = false;
};

} // namespace corvane::server
