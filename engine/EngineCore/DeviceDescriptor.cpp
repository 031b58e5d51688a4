/*
 * Implements the tuning and gain lookups of a device descriptor, both linear scans, and a hash
 * that folds its fields one after another into a single seed.
 */
#include "EngineCore/DeviceDescriptor.hpp"

#include <algorithm>

#include "EngineCore/Hashing.hpp"

namespace corvane::engine {

bool DeviceDescriptor::canTune(std::uint64_t hz) const noexcept {
    return std::any_of(tuningRanges.begin(), tuningRanges.end(),
                       [hz](const FrequencyRange& range) { return range.contains(hz); });
}

std::optional<GainElement> DeviceDescriptor::gainElement(std::string_view name) const {
    for (const auto& element : gainElements) {
        if (element.name == name)
            return element;
    }
    // A match is returned as a copy, so the result stays valid after the descriptor changes or
    // goes away.
    return std::nullopt;
}

} // namespace corvane::engine

std::size_t std::hash<corvane::engine::DeviceDescriptor>::operator()(
    const corvane::engine::DeviceDescriptor& d) const noexcept {
    using corvane::engine::hashField;
    // Each field mixed in is also compared by the defaulted operator==. Hashing something equality
    // ignores would let equal descriptors get different hashes.
    std::size_t seed = std::hash<corvane::engine::DeviceID>{}(d.id);
    hashField(seed, d.driver);
    hashField(seed, d.model);
    hashField(seed, d.serial);
    hashField(seed, d.usbLocation);
    hashField(seed, d.state);
    for (const auto& range : d.tuningRanges)
        hashField(seed, range);
    for (auto rate : d.sampleRates)
        hashField(seed, rate);
    hashField(seed, d.nativeFormat);
    for (const auto& element : d.gainElements)
        hashField(seed, element);
    hashField(seed, d.providesTimestamps);
    for (const auto& [key, value] : d.features) {
        hashField(seed, key);
        hashField(seed, value);
    }
    return seed;
}
