#pragma once

#include "EngineCore/DeviceState.hpp"
#include "EngineCore/Devices/RadioDevice.hpp"

namespace corvane::engine {

// Sets the state a radio's own descriptor reports, under the radio's lock and without its state
// callback: through setState of an RTL-SDR dongle, a HackRF board or a virtual radio. Other radios
// keep their state.
void setRadioState(RadioDevice& radio, DeviceState state);

} // namespace corvane::engine
