/*
 * Judges requested parameter values and works out what they become, with no lock and no state of
 * its own. A channel write goes through channelConfig, which takes the current configuration by
 * value, changes that copy and returns it, so a refusal thrown on the way leaves the caller's
 * configuration as it was. The two gain functions refuse nothing: they choose a dB value from the
 * write, the element's own list and range, or the reported state.
 */
#include "CorvaneServer/Session/ParamWriteChecks.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "CorvaneServer/Mapping/ProtoMapping.hpp"
#include "EngineCore/EngineError.hpp"

namespace corvane::server::ParamWriteChecks {

using engine::EngineError;

namespace {

constexpr double squelchFloorDB = -200.0;

// Whether a channel of this width at this offset stays within the capture; double precision, so the
// sum cannot overflow for any offset.
bool fits(std::int64_t offsetHz, std::uint32_t bandwidthHz, std::uint64_t captureRate) {
    // Half the width lies on each side of the offset: at 2,400,000 samples per second a 12,500 Hz
    // channel fits up to 1,193,750 Hz either way, that value included.
    return std::fabs(static_cast<double>(offsetHz)) + static_cast<double>(bandwidthHz) / 2.0 <=
           static_cast<double>(captureRate) / 2.0;
}

bool inSquelchRange(double dB) {
    return dB >= squelchFloorDB && dB <= 0.0;
}

} // namespace

engine::ChannelConfig channelConfig(const corvane::v1::ParamWrite& write, engine::ChannelConfig current,
                                    std::uint64_t captureRate, bool outOfCapture, std::string_view target) {
    using corvane::v1::ParamWrite;
    switch (write.param_case()) {
    case ParamWrite::kOffsetHz:
        // An offset write is tested even when outOfCapture is set, so a channel lying outside can
        // only be moved to a place that fits.
        if (!fits(write.offset_hz(), current.bandwidthHz, captureRate))
            throw EngineError::offsetOutOfCapture(write.offset_hz(), target);
        current.offsetHz = write.offset_hz();
        break;
    case ParamWrite::kBandwidthHz: {
        const std::uint32_t bandwidth = write.bandwidth_hz();
        // With captureRate 0 no width passes, since 1 is already above it.
        if (bandwidth < 1 || bandwidth > captureRate)
            throw EngineError::invalidArgument(
                fmt::format("bandwidth {} Hz must be in 1...{}", bandwidth, captureRate), target);
        if (!outOfCapture && !fits(current.offsetHz, bandwidth, captureRate))
            throw EngineError(EngineError::Code::offsetOutOfCapture,
                              fmt::format("bandwidth {} Hz does not fit the capture", bandwidth),
                              std::string(target));
        current.bandwidthHz = bandwidth;
        break;
    }
    case ParamWrite::kMode: {
        const std::optional<engine::DemodMode> mode = ProtoMapping::demodMode(write.mode());
        if (!mode)
            throw EngineError::modeUnsupported(modeWord(write.mode()), target);
        current.mode = *mode;
        // Follows the mode on each mode write: nfm turns it on, another mode turns it off.
        current.subAudibleDetect = *mode == engine::DemodMode::nfm;
        break;
    }
    case ParamWrite::kSquelchDb:
        // NaN is let through ahead of the range test, which it would fail, and is stored as it is.
        if (!std::isnan(write.squelch_db()) && !inSquelchRange(write.squelch_db()))
            throw EngineError::invalidArgument("squelch must be a dBFS value <= 0 or NaN", target);
        current.squelchDB = write.squelch_db();
        break;
    case ParamWrite::kSquelchAutoDb:
        if (!inSquelchRange(write.squelch_auto_db()))
            throw EngineError::invalidArgument("an auto squelch must be a dBFS value <= 0", target);
        current.squelchDB = write.squelch_auto_db();
        break;
    default:
        throw EngineError::internalError("not a channel parameter", target);
    }
    return current;
}

std::string modeWord(int mode) {
    if (mode == corvane::v1::DEMOD_MODE_UNSPECIFIED)
        return "unspecified";
    return fmt::format("UNRECOGNIZED({})", mode);
}

void checkVolume(double volume, std::string_view target) {
    if (!(volume >= 0.0 && volume <= 1.0))
        throw EngineError::invalidArgument("volume must be within 0..1", target);
}

double requestedGainDB(const engine::GainElement& element, double dB) {
    return element.validDB.empty() ? dB : element.snapped(dB);
}

double restoredGainDB(const engine::GainElement& element, std::optional<double> manualDB,
                      const std::vector<engine::GainState>& reported) {
    if (manualDB)
        return *manualDB;
    for (const engine::GainState& state : reported) {
        if (state.element != element.name)
            continue;
        // A matching element without a dB value ends the search and leaves the choice to the
        // defaults below.
        if (const std::optional<double> dB = state.value.dB())
            return *dB;
        break;
    }
    if (!element.validDB.empty()) {
        std::vector<double> sorted = element.validDB;
        std::sort(sorted.begin(), sorted.end());
        // An even count gives the upper of the two middle values: 0, 10, 20, 30 has index 2, so
        // 20.
        return sorted[sorted.size() / 2];
    }
    return (element.minDB + element.maxDB) / 2.0;
}

} // namespace corvane::server::ParamWriteChecks
