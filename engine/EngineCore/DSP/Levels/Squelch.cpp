/*
 * Decides from one level at a time whether the gate is open, keeping the last decision because the
 * limit depends on it.
 */
#include "EngineCore/DSP/Levels/Squelch.hpp"

#include "EngineCore/Hashing.hpp"

#include <cmath>

namespace corvane::engine {

bool Squelch::update(float powerDB) {
    bool next = isOpen_;
    if (std::isnan(thresholdDB)) {
        next = true;
    } else if (isOpen_) {
        // With a threshold of −50 an open gate holds down to −52 and closes below it; negating the
        // comparison keeps it open on NaN.
        next = !(powerDB < thresholdDB - hysteresisDB);
    } else {
        next = powerDB > thresholdDB;
    }
    const bool changed = next != isOpen_;
    isOpen_ = next;
    return changed;
}

// Field by field, with every NaN threshold ("off") equal to every other.
bool Squelch::operator==(const Squelch& other) const {
    const bool sameThreshold =
        thresholdDB == other.thresholdDB || (std::isnan(thresholdDB) && std::isnan(other.thresholdDB));
    return sameThreshold && isOpen_ == other.isOpen_;
}

} // namespace corvane::engine

std::size_t
std::hash<corvane::engine::Squelch>::operator()(const corvane::engine::Squelch& squelch) const noexcept {
    std::size_t seed = 0;
    // NaN can have different bit patterns, so "off" thresholds, which compare equal, are hashed as
    // one value.
    corvane::engine::hashField(seed, std::isnan(squelch.thresholdDB) ? 0.0f : squelch.thresholdDB);
    corvane::engine::hashField(seed, squelch.isOpen());
    return seed;
}
