#pragma once

#include <corvane/v1/telemetry.pb.h>

#include <optional>
#include <string>
#include <vector>

namespace corvane::app {

// The inspector's measurements as texts: six rows, always in the same order, "—" wherever the feeds
// hold nothing yet. Locale-free.
struct MeasurementWords {
    struct Row {
        std::string label;
        std::string value;
        friend bool operator==(const Row&, const Row&) = default;
    };

    // "−42 dBFS" for a finite level, else "—".
    static std::string level(std::optional<double> dbfs);
    // The share of clipped samples, "0.37 %"; "—" without a level or when it counted no samples.
    static std::string clippedWords(const std::optional<corvane::v1::CaptureLevel>& level);
    // power, floor, audio, peak, radio peak and clipped, from the newest meter of the channel, the
    // floor inside it and the newest capture level of its radio.
    static std::vector<Row> rows(const std::optional<corvane::v1::Meter>& meter,
                                 std::optional<double> floorDB,
                                 const std::optional<corvane::v1::CaptureLevel>& level);
};

} // namespace corvane::app
