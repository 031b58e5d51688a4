#pragma once

#include <corvane/v1/control.pb.h>

#include <google/protobuf/repeated_ptr_field.h>

#include <string>
#include <string_view>

namespace corvane::tools::cli {

using GainElements = google::protobuf::RepeatedPtrField<corvane::v1::GainElement>;
using GainStates = google::protobuf::RepeatedPtrField<corvane::v1::GainState>;

// An on/off amplifier: exactly two settable values and no step.
bool isSwitchStage(const corvane::v1::GainElement& element);
// A dB value rounded to one decimal (halves away from zero) in its shortest form: "49.6", "0", "-10".
std::string shortDecibels(double db);
// The gain words of a capture: "no gain control", "gain 29.7 dB", "gain LNA 16 dB, AMP on".
std::string stageGainWords(const GainStates& gains, const GainElements& elements);
// One stage: "auto", "on"/"off" for a switch stage, else "16 dB".
std::string stageLevel(const corvane::v1::GainState& state, const corvane::v1::GainElement* element);
// The first element whose name matches ignoring case; nullptr when none does.
const corvane::v1::GainElement* gainElement(const GainElements& elements, std::string_view name);

} // namespace corvane::tools::cli
