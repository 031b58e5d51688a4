#pragma once

#include "internal/cli/shell/tuning/GainWords.hpp"

#include <corvane/v1/control.pb.h>
#include <corvane/v1/telemetry.pb.h>

#include <optional>
#include <string>
#include <vector>

namespace corvane::tools::cli {

namespace v1 = corvane::v1;

// Why nothing may be heard: clipping first, else how the band reads. Empty when all is well.
std::string failureWords(const std::vector<double>& bins, const v1::CaptureLevel* level,
                         const GainStates& gains, const GainElements& elements);
std::string clippingWords(const v1::CaptureLevel* level, const GainStates& gains,
                          const GainElements& elements);
std::string bandWords(const std::vector<double>& bins, bool levelKnown, const GainStates& gains,
                      const GainElements& elements);
// "0.05 %", "1.3 %".
std::string percentWords(double fraction);
double lowestDb(const v1::GainElement* element);

// The variable stages in element order, each with its state (none when the capture reports none).
struct GainPair {
    const v1::GainElement* element = nullptr;
    const v1::GainState* state = nullptr;
};
std::vector<GainPair> gainStates(const GainStates& gains, const GainElements& elements);
bool gainAtMinimum(const GainStates& gains, const GainElements& elements);
std::string lowerGainWords(const GainStates& gains, const GainElements& elements);

} // namespace corvane::tools::cli
