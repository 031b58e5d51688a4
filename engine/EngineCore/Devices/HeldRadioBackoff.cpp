/*
 * Keeps one retry step per radio: schedule() replaces it after a failed try, and waiting() tests
 * it against the current poll pass.
 */
#include "EngineCore/Devices/HeldRadioBackoff.hpp"

#include <algorithm>

namespace corvane::engine {

std::int64_t HeldRadioBackoff::schedule(const DeviceID& id, std::int64_t pollTick) {
    auto found = steps_.find(id);
    // The delays run 2000, 4000, 8000, 16000, 32000, then 64000 capped to 60000.
    std::int64_t delay = found == steps_.end() ? minDelayMs : std::min(found->second.delayMs * 2, maxDelayMs);
    // Rounds up to whole passes: 2000 ms polled every 1500 ms gives 3499 / 1500 = 2.
    std::int64_t ticks = std::max<std::int64_t>(1, (delay + pollIntervalMs_ - 1) / pollIntervalMs_);
    steps_.insert_or_assign(id, Step{pollTick + ticks, delay});
    return delay;
}

bool HeldRadioBackoff::waiting(const DeviceID& id, std::int64_t pollTick) const {
    auto found = steps_.find(id);
    return found != steps_.end() && found->second.retryAtTick > pollTick;
}

std::optional<HeldRadioBackoff::Step> HeldRadioBackoff::step(const DeviceID& id) const {
    auto found = steps_.find(id);
    if (found == steps_.end())
        return std::nullopt;
    return found->second;
}

} // namespace corvane::engine
