/*
 * Fits a requested gain to what an element can be set to, and hashes an element over the same
 * fields its equality compares.
 */
#include "EngineCore/GainElement.hpp"

#include <cmath>

#include "EngineCore/Hashing.hpp"

namespace corvane::engine {

double GainElement::snapped(double dB) const noexcept {
    if (!validDB.empty()) {
        double best = validDB.front();
        for (double v : validDB) {
            // The strict comparison keeps the earlier value on a tie, and is false for NaN, which
            // leaves the first value chosen.
            if (std::fabs(v - dB) < std::fabs(best - dB))
                best = v;
        }
        return best;
    }
    // A NaN request lands on minDB rather than reaching the hardware.
    double c = !(dB > minDB) ? minDB : dB;
    if (maxDB < c)
        c = maxDB;
    if (stepDB > 0)
        return minDB + stepDB * std::round((c - minDB) / stepDB); // std::round: halves away from zero
    return c;
}

} // namespace corvane::engine

std::size_t std::hash<corvane::engine::GainElement>::operator()(
    const corvane::engine::GainElement& element) const noexcept {
    using corvane::engine::hashField;
    std::size_t seed = std::hash<std::string>{}(element.name);
    hashField(seed, element.minDB);
    hashField(seed, element.maxDB);
    hashField(seed, element.stepDB);
    hashField(seed, element.supportsAuto);
    for (double v : element.validDB)
        hashField(seed, v);
    return seed;
}
