/*
 * Searches a fresh gains() list in order and returns the first match's dB value, or none without a
 * match.
 */
#include "EngineCore/Devices/RadioDevice.hpp"

namespace corvane::engine {

std::optional<double> RadioDevice::settledGainDB(const std::string& element) {
    for (const GainState& state : gains()) {
        if (state.element == element) {
            return state.value.dB();
        }
    }
    return std::nullopt;
}

} // namespace corvane::engine
