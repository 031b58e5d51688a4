#pragma once

#include "pkg/corvane/base/Result.hpp"

#include <corvane/v1/control.pb.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::tools::units {

namespace v1 = corvane::v1;

// A squelch level in dBFS (-200 to 0), automatic, or off (not-a-number).
struct SquelchSetting {
    double DBFS = 0;
    bool Auto = false;
};
Result<SquelchSetting> ParseSquelch(std::string_view text);
// True exactly for the "off" level.
bool SquelchOff(double level);

// One parsed gain: the stage as typed (empty when none was named), dB, or automatic.
struct GainSetting {
    std::string Element;
    double DB = 0;
    bool Auto = false;
    bool operator==(const GainSetting&) const = default;
};
// "30", "auto", or a list of stages "LNA=auto,VGA=20".
Result<std::vector<GainSetting>> ParseGains(std::string_view text);
// One gain value: dB from 0 upwards, or auto/agc.
struct GainValue {
    double DB = 0;
    bool Auto = false;
};
Result<GainValue> parseGain(std::string_view text);
// A value outside the element's range is refused; no element means nothing to check.
Status CheckGain(const v1::GainElement* element, double db);
// The value the element can really take.
double SnapGain(const v1::GainElement* element, double db);
// How far a reported gain may lie from the value asked for.
double GainTolerance(const v1::GainElement* element);

// A bare number below 1,000 is kilohertz; otherwise hertz or a unit.
Result<uint32_t> ParseBandwidth(std::string_view text);
// 0 to 1, 0% to 100%, or 1 to 100.
Result<double> ParseVolume(std::string_view text);
// The nearest listed rate; the larger on equal distance; the wanted rate for an empty list.
uint64_t NearestRate(const std::vector<uint64_t>& rates, uint64_t wanted);

} // namespace corvane::tools::units
