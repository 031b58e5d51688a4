/*
 * Turns daemon state and events into the short texts that the tuning verbs print. The formatters
 * for names, frequencies, rates, gains, squelch and clients stand alone, and eventLine combines
 * them into one line per event, choosing a line builder by the event's body. An optional state
 * snapshot only adds detail: a channel's absolute frequency needs its capture from there, and gain
 * words take the device's element table. Nothing here changes its input or keeps state between
 * calls.
 */
#include "internal/cli/shell/tuning/Wording.hpp"

#include "pkg/corvane/Modes.hpp"
#include "pkg/corvane/Selectors.hpp"
#include "pkg/corvane/base/Format.hpp"
#include "pkg/units/Frequency.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>

namespace corvane::tools::cli {

namespace v1 = corvane::v1;

namespace {

// The generated protobuf _Name functions return an empty string for a number outside the enum.
// Such a value is shown as digits, so 42 reads "42" instead of leaving a gap in the line.
template <class NameOf> std::string valueName(int value, NameOf nameOf) {
    const std::string name = nameOf(value);
    return name.empty() ? std::to_string(value) : name;
}

// Three significant digits, not three decimals: 2048000 becomes 2.048 and prints as "2.05".
std::string megahertz(uint64_t rate) {
    return FormatPrecisionG(static_cast<double>(rate) / 1e6, 3);
}

// The leading blank belongs to the result, so callers append it without a separator and an event
// with no originator leaves no trailing space.
std::string who(const v1::Event& event) {
    return event.has_caused_by() ? " by " + clientString(&event.caused_by()) : std::string();
}

// The result points into state and is valid only while state lives unchanged; null when no device
// has the id.
const v1::DeviceDescriptor* findDevice(const v1::GetStateResponse& state, const std::string& id) {
    for (const auto& d : state.devices()) {
        if (d.device_id() == id) {
            return &d;
        }
    }
    return nullptr;
}

std::string captureLine(const v1::Event& event, const v1::GetStateResponse* state) {
    const v1::Capture& c = event.capture();
    std::string gains;
    // A capture that lists no gains gets no gain text at all; stageGainWords would otherwise add
    // "no gain control" to the line.
    if (!c.gains().empty()) {
        static const GainElements none;
        const v1::DeviceDescriptor* d = state != nullptr ? findDevice(*state, c.device_id()) : nullptr;
        // Without a snapshot, or with a device it does not hold, the words are made from an empty
        // element table, so the gains are still printed. The static table gives both branches an
        // object to refer to without a copy.
        gains = " " + stageGainWords(c.gains(), d != nullptr ? d->gain_elements() : none);
    }
    return "capture " + c.capture_id() + " " + enumName(captureStateName(c.state())) + " " +
           units::FormatFrequency(c.center_hz()) + " @ " + ratesString(c.sample_rate()) + gains + who(event);
}

std::string channelLine(const v1::Event& event, const v1::GetStateResponse* state) {
    const v1::Channel& c = event.channel();
    std::string freq;
    // An unresolvable frequency is left out of the line here, whereas channelFreqLabel alone would
    // put "?" in its place.
    if (state != nullptr && ChannelFrequency(*state, c)) {
        freq = " " + channelFreqLabel(*state, c);
    }
    return "channel " + c.channel_id() + " " + enumName(channelStateName(c.state())) + freq + " " +
           ModeName(c.mode()) + " bw " + std::to_string(c.bandwidth_hz()) + " squelch " + channelSquelch(&c) +
           who(event);
}

std::string sinkLine(const v1::Event& event) {
    const v1::Sink& s = event.sink();
    std::string kind = "sink";
    if (s.has_system_audio()) {
        // An unset volume is printed as 0.00, the same as a volume written as zero.
        kind = "system_audio vol " +
               FormatFixed(s.system_audio().has_volume() ? s.system_audio().volume() : 0.0, 2);
    }
    return "sink " + s.sink_id() + " on " + s.channel_id() + " " + kind + who(event);
}

} // namespace

std::string enumName(std::string_view name) {
    static constexpr std::array<std::string_view, 4> prefixes{"CAPTURE_", "CHANNEL_", "DEVICE_STATE_",
                                                              "DEMOD_MODE_"};
    // The loop goes on after a match, so a name can lose several prefixes if they come in table
    // order: "CAPTURE_CHANNEL_X" ends as "X", but "DEVICE_STATE_CAPTURE_X" keeps "CAPTURE_X".
    // Reordering the table changes such results.
    for (std::string_view p : prefixes) {
        if (name.substr(0, p.size()) == p) {
            name.remove_prefix(p.size());
        }
    }
    return std::string(name);
}

std::string stateWord(std::string_view name) {
    // Prefixes are matched in upper case, so they must be stripped before the name is lowered.
    std::string w = LowerASCII(enumName(name));
    std::replace(w.begin(), w.end(), '_', ' ');
    return w;
}

std::string deviceStateName(int state) {
    return valueName(state, [](int v) { return v1::DeviceState_Name(v); });
}
std::string captureStateName(int state) {
    return valueName(state, [](int v) { return v1::CaptureState_Name(v); });
}
std::string channelStateName(int state) {
    return valueName(state, [](int v) { return v1::ChannelState_Name(v); });
}

std::string upperModeName(int mode) {
    std::string name = ModeName(mode);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return name;
}

// Matches whole lower-case words as stateWord produces them; "ACTIVE" or "in use (other program)"
// comes back without ink.
std::string inkState(const ui::Style& style, const std::string& word) {
    if (word == "active" || word == "running" || word == "available") {
        return style.Ok(word);
    }
    if (word == "degraded" || word == "in use" || word == "out of capture") {
        return style.Warn(word);
    }
    if (word == "failed" || word == "detached" || word == "disconnected") {
        return style.Err(word);
    }
    return word;
}

std::string formatOffset(int64_t hz) {
    if (hz == 0) {
        return "0 Hz";
    }
    // The magnitude of INT64_MIN does not fit an int64_t.
    const uint64_t magnitude = hz < 0 ? uint64_t{0} - static_cast<uint64_t>(hz) : static_cast<uint64_t>(hz);
    // The subtraction above wraps modulo 2^64, so -5000 gives 5000 and INT64_MIN gives 2^63. The
    // sign is added here because the formatter receives only the magnitude.
    return (hz < 0 ? "-" : "+") + units::FormatFrequency(magnitude);
}

std::string ratesString(const SampleRates& rates) {
    if (rates.empty()) {
        return "-";
    }
    const auto [lo, hi] = std::minmax_element(rates.begin(), rates.end());
    // Compares the exact rates, not their printed forms, and the number in parentheses counts
    // duplicates too: 250000, 250000 and 500000 read "0.25..0.5 MSPS (3)".
    if (*lo == *hi) {
        return megahertz(*lo) + " MSPS";
    }
    return megahertz(*lo) + ".." + megahertz(*hi) + " MSPS (" + std::to_string(rates.size()) + ")";
}

std::string ratesString(uint64_t rate) {
    SampleRates one;
    one.Add(rate);
    return ratesString(one);
}

std::string gainPhrase(const v1::GainElement& e) {
    const std::string autoWord = e.supports_auto() ? " auto" : "";
    if (isSwitchStage(e)) {
        // Reads two table entries without a size check, so isSwitchStage must hold only for
        // elements with at least two. The smaller value is put first whatever the table order:
        // {11, 0} reads "0 or 11".
        const double lo = std::min(e.valid_db(0), e.valid_db(1));
        const double hi = std::max(e.valid_db(0), e.valid_db(1));
        return e.name() + " " + shortDecibels(lo) + " or " + shortDecibels(hi) + " dB" + autoWord;
    }
    // The advertised limits serve only when there is no gain table. With limits 0 and 0 and the
    // table {7}, the phrase is "7 dB"; with the same limits and no table the range counts as
    // unknown, and "auto" is dropped as well.
    double lo = e.min_db();
    double hi = e.max_db();
    if (!e.valid_db().empty()) {
        // A gain table says exactly what can be set.
        const auto [a, b] = std::minmax_element(e.valid_db().begin(), e.valid_db().end());
        lo = *a;
        hi = *b;
    } else if (lo == 0 && hi == 0) {
        return e.name() + " unknown";
    }
    if (lo != hi) {
        return e.name() + " " + shortDecibels(lo) + "\u2013" + shortDecibels(hi) + " dB" + autoWord;
    }
    return e.name() + " " + shortDecibels(lo) + " dB" + autoWord;
}

std::string gainsString(const GainElements& elements) {
    if (elements.empty()) {
        return "-";
    }
    std::string out;
    for (const auto& e : elements) {
        if (!out.empty()) {
            out += ", ";
        }
        out += gainPhrase(e);
    }
    return out;
}

std::string channelSquelch(const v1::Channel* channel) {
    if (channel == nullptr) {
        return "0.0 dB";
    }
    // NaN means no squelch and compares unequal even to itself, so it needs isnan. It is tested
    // before the source, so an automatic squelch that is NaN reads plain "off".
    if (std::isnan(channel->squelch_db())) {
        return "off";
    }
    return FormatFixed(channel->squelch_db(), 1) + " dB" +
           (channel->squelch_source() == v1::SQUELCH_AUTO ? " (auto)" : "");
}

std::string channelFreqLabel(const v1::GetStateResponse& state, const v1::Channel& channel) {
    const auto hz = ChannelFrequency(state, channel);
    return hz ? units::FormatFrequency(*hz) : "?";
}

std::string rangesPhrase(const v1::FrequencyRange& r) {
    return r.min_hz() == r.max_hz()
               ? units::FormatFrequency(r.min_hz())
               : units::FormatFrequency(r.min_hz()) + " to " + units::FormatFrequency(r.max_hz());
}

std::string rangesPhrase(const FrequencyRanges& ranges) {
    std::string out;
    for (const auto& r : ranges) {
        if (!out.empty()) {
            out += ", ";
        }
        out += rangesPhrase(r);
    }
    return out;
}

std::string clientLabel(const v1::ClientInfo& client) {
    return client.kind() + ":" + client.label();
}

std::string clientString(const v1::ClientInfo* client) {
    if (client == nullptr) {
        return "-";
    }
    return clientLabel(*client) + " (" + client->client_id() + ")";
}

std::string eventLine(const v1::Event& event, const v1::GetStateResponse* state) {
    switch (event.body_case()) {
    case v1::Event::kDevice:
        return "device " + event.device().device_id() + " " + event.device().model() + " " +
               enumName(deviceStateName(event.device().state())) + who(event);
    case v1::Event::kCapture:
        return captureLine(event, state);
    case v1::Event::kChannel:
        return channelLine(event, state);
    case v1::Event::kSink:
        return sinkLine(event);
    case v1::Event::kWriteRejected: {
        const v1::WriteRejected& w = event.write_rejected();
        const std::string tag = "write rejected (tag " + std::to_string(w.tag()) + ")";
        // The tag alone is printed when the rejection carries no detail, which avoids a bare ": "
        // from an empty code and message.
        if (w.has_error()) {
            return tag + " " + w.error().code() + ": " + w.error().message() + who(event);
        }
        return tag + who(event);
    }
    case v1::Event::kAnchor:
        return "anchor " + event.anchor().capture_id() + " rate " +
               std::to_string(event.anchor().sample_rate()) + " drift " +
               FormatFixed(event.anchor().drift_ppm(), 2) + " ppm";
    // Bodies without a case above, such as jobs, and events with no body at all are still shown,
    // by sequence number.
    default:
        return "event seq " + std::to_string(event.seq()) + who(event);
    }
}

} // namespace corvane::tools::cli
