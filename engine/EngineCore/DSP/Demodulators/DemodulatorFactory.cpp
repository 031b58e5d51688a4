/*
 * Maps a mode to a new demodulator and to the frequency deviation that its full-scale output
 * represents. The caller owns the result and must configure it before use.
 */
#include "EngineCore/DSP/Demodulators/DemodulatorFactory.hpp"

#include "EngineCore/DSP/Demodulators/AMDemodulator.hpp"
#include "EngineCore/DSP/Demodulators/NFMDemodulator.hpp"
#include "EngineCore/DSP/Demodulators/RawIQDemodulator.hpp"
#include "EngineCore/DSP/Demodulators/SSBDemodulator.hpp"
#include "EngineCore/DSP/Demodulators/WFMDemodulator.hpp"

namespace corvane::engine::DemodulatorFactory {

std::unique_ptr<Demodulator> make(DemodMode mode) {
    switch (mode) {
    case DemodMode::am:
        return std::make_unique<AMDemodulator>();
    case DemodMode::nfm:
        return std::make_unique<NFMDemodulator>();
    case DemodMode::wfm:
        return std::make_unique<WFMDemodulator>();
    case DemodMode::usb:
    case DemodMode::lsb:
    case DemodMode::cw:
        // One class serves three modes, so it is told which one it stands for.
        return std::make_unique<SSBDemodulator>(mode);
    case DemodMode::rawIQ:
        // Leaves the switch for the shared return below, which also catches values outside the
        // enumerators.
        break;
    }
    return std::make_unique<RawIQDemodulator>();
}

double fullScaleDeviationHz(DemodMode mode, uint32_t bandwidthHz) {
    switch (mode) {
    case DemodMode::nfm:
        return NFMDemodulator::fullScaleDeviation(bandwidthHz);
    case DemodMode::wfm:
        return WFMDemodulator::fullScaleDeviationHz;
    default:
        // Callers that divide by the deviation must allow for 0 here.
        return 0.0;
    }
}

} // namespace corvane::engine::DemodulatorFactory
