/*
 * Hashes a probe from the same four members that its defaulted equality compares, so equal probes
 * always get equal hashes.
 */
#include "EngineCore/Devices/HackRFProbe.hpp"

#include "EngineCore/Hashing.hpp"

std::size_t std::hash<corvane::engine::HackRFProbe>::operator()(
    const corvane::engine::HackRFProbe& probe) const noexcept {
    using corvane::engine::hashField;
    std::size_t seed = std::hash<std::string>{}(probe.serial);
    hashField(seed, probe.model);
    hashField(seed, probe.probed);
    hashField(seed, probe.openError);
    return seed;
}
