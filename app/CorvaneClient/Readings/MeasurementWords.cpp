/*
 * Formats the newest measurements of a channel and its radio as labelled rows. Each reading is
 * first made optional, and the shared formatters then turn a missing one into a dash, so the
 * number and order of the rows do not depend on what has arrived.
 */
#include "CorvaneClient/Readings/MeasurementWords.hpp"

#include "CorvaneClient/Readings/Measure.hpp"
#include "CorvaneClient/Text/FixedText.hpp"

#include <cmath>

namespace corvane::app {

namespace {
constexpr const char* absent = "\u2014";
}

std::string MeasurementWords::level(std::optional<double> dbfs) {
    if (!dbfs || !std::isfinite(*dbfs)) {
        return absent;
    }
    return Measure::fixed(*dbfs, 0) + " dBFS";
}

std::string MeasurementWords::clippedWords(const std::optional<corvane::v1::CaptureLevel>& level) {
    // A level that counted no samples would otherwise divide by zero.
    if (!level || level->total_samples() == 0) {
        return absent;
    }
    // Both counts become doubles before the arithmetic, so the fraction survives: 37 clipped of
    // 10000 gives 0.37.
    const double share =
        static_cast<double>(level->clipped_samples()) * 100.0 / static_cast<double>(level->total_samples());
    return fixedText(share, 2) + " %";
}

std::vector<MeasurementWords::Row>
MeasurementWords::rows(const std::optional<corvane::v1::Meter>& meter, std::optional<double> floorDB,
                       const std::optional<corvane::v1::CaptureLevel>& level) {
    // Takes a pointer to a getter, so the test for a missing meter is written once for the three
    // readings that need it.
    const auto of = [&meter](double (corvane::v1::Meter::*read)() const) -> std::optional<double> {
        if (!meter) {
            return std::nullopt;
        }
        return ((*meter).*read)();
    };
    return {
        {"power", MeasurementWords::level(of(&corvane::v1::Meter::power_dbfs))},
        {"floor", MeasurementWords::level(floorDB)},
        {"audio", MeasurementWords::level(of(&corvane::v1::Meter::audio_dbfs))},
        {"peak", MeasurementWords::level(of(&corvane::v1::Meter::audio_peak_dbfs))},
        {"radio peak", MeasurementWords::level(level ? std::optional(level->peak_dbfs()) : std::nullopt)},
        {"clipped", clippedWords(level)},
    };
}

} // namespace corvane::app
