#pragma once

#include "EngineCore/DSP/Demodulators/Demodulator.hpp"

#include <memory>

// Makes the demodulator of a mode, and says what deviation full-scale FM audio stands for.
namespace corvane::engine::DemodulatorFactory {

// am → AMDemodulator, nfm → NFMDemodulator, wfm → WFMDemodulator, usb/lsb/cw → SSBDemodulator,
// rawIQ → RawIQDemodulator; unconfigured.
std::unique_ptr<Demodulator> make(DemodMode mode);

// nfm: bandwidth / 5 clamped to [2500, 5000]; wfm: 75000; every other mode 0.
double fullScaleDeviationHz(DemodMode mode, uint32_t bandwidthHz);

} // namespace corvane::engine::DemodulatorFactory
