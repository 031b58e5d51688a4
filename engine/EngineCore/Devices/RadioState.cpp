/*
 * Tries the concrete radio types one after another with dynamic_cast, because RadioDevice itself
 * declares no setState. The first match takes the state; a radio that matches none passes through
 * without an error.
 */
#include "EngineCore/Devices/RadioState.hpp"

#include "EngineCore/Devices/HackRFDevice.hpp"
#include "EngineCore/Devices/RTLSDRDevice.hpp"
#include "EngineCore/Devices/VirtualDevice.hpp"

namespace corvane::engine {

void setRadioState(RadioDevice& radio, DeviceState state) {
    if (auto* dongle = dynamic_cast<RTLSDRDevice*>(&radio))
        dongle->setState(state);
    else if (auto* board = dynamic_cast<HackRFDevice*>(&radio))
        board->setState(state);
    else if (auto* virtualRadio = dynamic_cast<VirtualDevice*>(&radio))
        virtualRadio->setState(state);
}

} // namespace corvane::engine
