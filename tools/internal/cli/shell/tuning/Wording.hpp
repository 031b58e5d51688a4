#pragma once

#include "internal/cli/shell/tuning/GainWords.hpp"
#include "internal/ui/Style.hpp"

#include <corvane/v1/control.pb.h>

#include <google/protobuf/repeated_field.h>
#include <google/protobuf/repeated_ptr_field.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace corvane::tools::cli {

using FrequencyRanges = google::protobuf::RepeatedPtrField<corvane::v1::FrequencyRange>;
using SampleRates = google::protobuf::RepeatedField<uint64_t>;

// An enum value name without its leading "CAPTURE_", "CHANNEL_", "DEVICE_STATE_" and "DEMOD_MODE_"
// (each tried once, in that order), kept in upper case: "ACTIVE", "OUT_OF_CAPTURE", "IN_USE".
std::string enumName(std::string_view name);
// The same in words: lower case, "_" as blanks ("in use", "state unspecified").
std::string stateWord(std::string_view name);
// The schema's value names; the number as digits for a value the schema does not know.
std::string deviceStateName(int state);
std::string captureStateName(int state);
std::string channelStateName(int state);
// The mode name in upper case ("NFM", "UNSPECIFIED").
std::string upperModeName(int mode);
// A state word in the ink of its meaning (ok, warning, error); other words unchanged.
std::string inkState(const ui::Style& style, const std::string& word);

// "0 Hz", "+12.500 kHz", "-5.000 kHz".
std::string formatOffset(int64_t hz);
// "-", "2.4 MSPS", "2.05..2.4 MSPS (2)".
std::string ratesString(const SampleRates& rates);
std::string ratesString(uint64_t rate);
// One phrase per gain element ("LNA 0–49.6 dB auto", "AMP 0 or 11 dB"), or "-".
std::string gainsString(const GainElements& elements);
std::string gainPhrase(const corvane::v1::GainElement& element);
// "off", "-38.5 dB (auto)"; an absent channel reads "0.0 dB".
std::string channelSquelch(const corvane::v1::Channel* channel);
// The channel's absolute frequency, or "?" without its capture (or below 0 Hz).
std::string channelFreqLabel(const corvane::v1::GetStateResponse& state, const corvane::v1::Channel& channel);
// "146.520 MHz", "24.000 MHz to 1.766 GHz", joined with ", "; empty for no ranges.
std::string rangesPhrase(const FrequencyRanges& ranges);
std::string rangesPhrase(const corvane::v1::FrequencyRange& range);
// A client as "kind:label", and as "kind:label (id)" ("-" when absent).
std::string clientLabel(const corvane::v1::ClientInfo& client);
std::string clientString(const corvane::v1::ClientInfo* client);
// The one-line description of an event; state may be absent.
std::string eventLine(const corvane::v1::Event& event, const corvane::v1::GetStateResponse* state);

} // namespace corvane::tools::cli
