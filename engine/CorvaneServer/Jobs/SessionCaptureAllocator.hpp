#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "CorvaneServer/ClientContext.hpp"
#include "EngineCore/CaptureAllocator.hpp"
#include "EngineCore/DemodMode.hpp"
#include "EngineCore/FrequencyRange.hpp"
#include "EngineCore/GainRequest.hpp"
#include "EngineCore/Identifiers.hpp"
#include "corvane/v1/control.pb.h"

namespace spdlog {
class logger;
}

namespace corvane::engine {
class DefaultCaptureEngine;
}

namespace corvane::server {

class SessionCaptureLease;
class SessionStore;

// Lends jobs radio time: a channel on some capture that hears a frequency, a capture's raw IQ, or a
// whole capture for a scan or monitor. One per daemon, beside the session store. Every choice rests
// on one snapshot of the session per call; the store and the engines check their own rules again.
// Captures lent whole are in `leased` and are never lent again until their lease is released.
class SessionCaptureAllocator final : public engine::CaptureAllocator,
                                      public std::enable_shared_from_this<SessionCaptureAllocator> {
public:
    // Beyond every radio here; also keeps every sum of frequencies clear of signed 64-bit overflow.
    static constexpr std::uint64_t maxFrequencyHz = 1'000'000'000'000ULL;

    static std::shared_ptr<SessionCaptureAllocator> create(std::shared_ptr<SessionStore> store);

    engine::AllocationResult allocate(const engine::AllocationRequest& request,
                                      const engine::JobID& job) override;

    engine::AllocationResult allocateChannel(std::uint64_t frequencyHz, std::uint32_t bandwidthHz,
                                             engine::DemodMode mode,
                                             const std::optional<engine::DeviceID>& deviceID, bool takeOver,
                                             const engine::JobID& job);
    engine::AllocationResult allocateCaptureIQ(std::uint64_t frequencyHz, std::uint64_t sampleRateHz,
                                               const std::optional<engine::DeviceID>& deviceID, bool takeOver,
                                               const engine::JobID& job);
    engine::AllocationResult allocateCapture(const engine::FrequencyRange& range,
                                             const std::optional<engine::DeviceID>& deviceID, bool takeOver,
                                             const std::vector<engine::GainRequest>& gains,
                                             const engine::JobID& job);

    // Captures lent whole right now.
    bool isLeased(const engine::CaptureID& id) const;

    // ---- The rules, shared by the three kinds ----

    // The job's own identity: it owns the channels opened for it.
    static ClientContext jobIdentity(const engine::JobID& job);
    // An EngineError's message, any other error's printed form.
    static std::string messageOf(const std::exception& error);
    // "%.3f MHz" of hz.
    static std::string mhz(std::uint64_t hz);
    // The tunable centre nearest to `wanted`: clamped into each range, the first strictly nearest
    // wins; none without ranges.
    static std::optional<std::uint64_t> nearestCentre(std::uint64_t wanted,
                                                      const corvane::v1::DeviceDescriptor& device);
    // Whether a channel of width bw at f lies inside a capture at centre c and rate r.
    static bool covers(std::uint32_t bw, std::uint64_t f, std::uint64_t c, std::uint64_t r);
    // Why the capture's radio may not be moved for a job, or none.
    static std::optional<std::string> inUse(const corvane::v1::Capture& capture,
                                            const corvane::v1::GetStateResponse& state);
    // How a sentence names a client.
    static std::string who(const corvane::v1::ClientInfo& client);
    // The rate of a capture made for a channel.
    static std::uint64_t defaultRate(const corvane::v1::DeviceDescriptor& device);
    // The centre of a capture made for a range: its middle, moved to the nearest tunable centre.
    static std::uint64_t startCentre(const engine::FrequencyRange& range,
                                     const corvane::v1::DeviceDescriptor& device);
    // The centre of a capture made for IQ at `frequencyHz`: the nearest tunable value, when the band
    // at `rate` still holds the frequency.
    static std::optional<std::uint64_t>
    iqCentre(std::uint64_t frequencyHz, const corvane::v1::DeviceDescriptor& device, std::uint64_t rate);

    struct Passkey {
    private:
        Passkey() = default;
        friend class SessionCaptureAllocator;
    };
    SessionCaptureAllocator(Passkey, std::shared_ptr<SessionStore> store);

private:
    // Opens the job's channel on a capture; none when it cannot (logged at debug level).
    std::shared_ptr<engine::ChannelLease> open(const engine::CaptureID& captureID, std::int64_t offsetHz,
                                               std::uint32_t bandwidthHz, engine::DemodMode mode,
                                               std::uint64_t frequencyHz, const ClientContext& owner,
                                               bool createdCapture,
                                               std::optional<std::uint64_t> restoreCenterHz);
    // The lease over a capture already in `leased`; none when the capture has no engine or cannot be
    // marked swept.
    std::shared_ptr<SessionCaptureLease> borrow(const engine::CaptureID& captureID,
                                                const engine::DeviceID& deviceID, const engine::JobID& job,
                                                bool created, const std::vector<engine::GainRequest>& gains);
    // Radios of the snapshot a new capture may go on: connected, the one asked for (if any), with no
    // capture yet and a valid identifier; in snapshot order.
    static std::vector<std::pair<const corvane::v1::DeviceDescriptor*, engine::DeviceID>>
    freeRadios(const corvane::v1::GetStateResponse& state, const std::optional<engine::DeviceID>& deviceID);
    // The first radio of the snapshot with that identifier; null when none.
    static const corvane::v1::DeviceDescriptor* radioOf(const corvane::v1::GetStateResponse& state,
                                                        const std::string& deviceID);
    // The capture's identifier when a channel or IQ allocation may use it: of the radio asked for (if
    // any), valid, and not lent whole.
    std::optional<engine::CaptureID> lendable(const corvane::v1::Capture& capture,
                                              const std::optional<engine::DeviceID>& deviceID) const;
    // A capture the last pass may move for a job: lendable, nobody using it unless taking over (the
    // sentence saying who becomes `reason`), and its radio in the snapshot.
    struct Movable {
        engine::CaptureID id;
        const corvane::v1::DeviceDescriptor* device;
    };
    std::optional<Movable> movable(const corvane::v1::Capture& capture,
                                   const corvane::v1::GetStateResponse& state,
                                   const std::optional<engine::DeviceID>& deviceID, bool takeOver,
                                   std::string& reason) const;
    // The capture's engine retuned to `centre`, the move announced; none when it has no engine or the
    // retune fails (its message becomes `reason`).
    std::shared_ptr<engine::DefaultCaptureEngine> moveTo(const engine::CaptureID& id, std::uint64_t centre,
                                                         std::string& reason);
    // Inserts into `leased`; false when it was there already.
    bool lease(const engine::CaptureID& id);
    void unlease(const engine::CaptureID& id);
    // True once for a capture made for a channel lease: its caller destroys it.
    bool takeMade(const engine::CaptureID& id);

    const std::shared_ptr<SessionStore> store_;
    const std::shared_ptr<spdlog::logger> log_;

    // One allocation at a time: two jobs asking at once for the same free radio would both see it
    // free, and the one whose capture came second would be refused a radio the other just opened.
    std::mutex allocating_;
    mutable std::mutex mutex_; // guards leased_ and made_ only; never held while calling out
    std::unordered_set<engine::CaptureID> leased_;
    // Captures made for channel leases and not yet destroyed. Leases that join one share it, and the
    // last to leave it without channels destroys it.
    std::unordered_set<engine::CaptureID> made_;
};

} // namespace corvane::server
