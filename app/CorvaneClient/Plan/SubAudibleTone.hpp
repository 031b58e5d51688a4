#pragma once

#include <corvane/v1/telemetry.pb.h>

#include <optional>
#include <string>

namespace corvane::app {

namespace v1 = corvane::v1;

// A heard CTCSS tone or DCS code, as the daemon reports it. The DCS code is the decimal number of its
// digits (23 for D023), not the octal value a bookmark's tone holds.
struct SubAudibleTone {
    enum class Kind { ctcss, dcs };
    Kind kind = Kind::ctcss;
    double standardHz = 0; // ctcss: the standard tone matched
    double measuredHz = 0; // ctcss: the tone measured
    int code = 0;          // dcs
    bool inverted = false; // dcs

    static SubAudibleTone ctcss(double standardHz, double measuredHz) {
        return {Kind::ctcss, standardHz, measuredHz, 0, false};
    }
    static SubAudibleTone dcs(int code, bool inverted) { return {Kind::dcs, 0, 0, code, inverted}; }
    // None for no tone, an unknown kind, a CTCSS tone between standards or DCS code 0.
    static std::optional<SubAudibleTone> from(const v1::SubAudible& body);

    // "PL 100.0", "DCS 023", "DCS 754 inverted".
    std::string words() const;

    friend bool operator==(const SubAudibleTone&, const SubAudibleTone&) = default;
};

} // namespace corvane::app
