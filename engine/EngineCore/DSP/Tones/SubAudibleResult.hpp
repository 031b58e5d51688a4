#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "EngineCore/DSP/Tones/DCSDecoder.hpp"
#include "EngineCore/SampleTime.hpp"

namespace corvane::engine {

enum class SubAudibleKind : std::uint8_t { none, ctcss, dcs };

// What a channel's sub-audible detection heard in one analysis: a CTCSS claim, a DCS claim, or why
// there is none.
struct SubAudibleResult {
    double toneHz = std::numeric_limits<double>::quiet_NaN();
    // The claimed standard tone; 0 when none.
    double standardToneHz = 0;
    double deviationHz = std::numeric_limits<double>::quiet_NaN();
    // Tone power over the median power of the table's tones, dB.
    double toneSNRDB = std::numeric_limits<double>::quiet_NaN();
    double confidence = 0;
    bool detected = false;
    // Why there is no claim; empty with one.
    std::string reason;
    std::optional<DCSResult> dcs;
    // When the current claim was first made; the channel engine fills it in.
    std::optional<SampleTime> firstSeen;

    SubAudibleKind kind() const;

    // The CTCSS result unchanged unless the DCS result is detected; then a DCS claim.
    static SubAudibleResult merged(const SubAudibleResult& ctcss, const DCSResult& dcs);
    // Whether this result continues the other's claim (same kind, and the same tone or code).
    bool sameClaim(const SubAudibleResult& other) const;

    // NaN fields ("not measured") compare equal to NaN.
    bool operator==(const SubAudibleResult& other) const;
};

} // namespace corvane::engine
