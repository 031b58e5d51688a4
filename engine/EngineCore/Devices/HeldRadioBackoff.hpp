#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>

#include "EngineCore/Identifiers.hpp"

namespace corvane::engine {

// When a radio held by another program may be opened for a probe again, counted in poll passes:
// the delay doubles from 2 s up to 60 s with every failed try.
class HeldRadioBackoff {
public:
    static constexpr std::int64_t minDelayMs = 2000;
    static constexpr std::int64_t maxDelayMs = 60000;

    struct Step {
        std::int64_t retryAtTick; // the first pass (pollTick) that may open the radio again
        std::int64_t delayMs;     // the current delay, from which the next one grows
        friend bool operator==(const Step&, const Step&) = default;
    };

    // pollIntervalMs: the registry's poll period (> 0), which turns delays into passes.
    explicit HeldRadioBackoff(std::int64_t pollIntervalMs) : pollIntervalMs_(pollIntervalMs) {}

    // The next step after a failed try at pass pollTick; returns its delay in ms.
    std::int64_t schedule(const DeviceID& id, std::int64_t pollTick);

    // True while the radio has a step whose retry lies after pollTick.
    bool waiting(const DeviceID& id, std::int64_t pollTick) const;

    std::optional<Step> step(const DeviceID& id) const;
    void remove(const DeviceID& id) { steps_.erase(id); }

private:
    std::int64_t pollIntervalMs_;
    std::unordered_map<DeviceID, Step> steps_;
};

} // namespace corvane::engine
