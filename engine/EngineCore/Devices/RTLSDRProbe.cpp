/*
 * Folds every field of a probe into one hash value in declaration order, starting from the index;
 * gains and tuning ranges go in element by element, without their lengths.
 */
#include "EngineCore/Devices/RTLSDRProbe.hpp"

#include "EngineCore/Hashing.hpp"

std::size_t std::hash<corvane::engine::RTLSDRProbe>::operator()(
    const corvane::engine::RTLSDRProbe& probe) const noexcept {
    using corvane::engine::hashField;
    std::size_t seed = std::hash<std::uint32_t>{}(probe.index);
    hashField(seed, probe.name);
    hashField(seed, probe.manufacturer);
    hashField(seed, probe.product);
    hashField(seed, probe.serial);
    hashField(seed, probe.tuner);
    for (double gain : probe.gainsDB) {
        hashField(seed, gain);
    }
    for (const auto& range : probe.tuningRanges) {
        hashField(seed, range);
    }
    hashField(seed, probe.openError);
    return seed;
}
