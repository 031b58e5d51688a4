/*
 * Decides whether a change to a radio would disturb somebody listening on it, and words the
 * refusal if so. Each check works on a state snapshot passed in and returns either the text to
 * show or nothing, which means the change may go ahead. Two questions are kept apart: whether
 * moving a capture would silence its active channels, and whether a setting touches channels made
 * by another client. The entry points for tune and set narrow the case down and then hand over to
 * retuneRefusal or othersChannels, which build the sentences.
 */
#include "internal/cli/mcp/McpRefusals.hpp"

#include "internal/cli/shell/parser/VerbSessionFormat.hpp"
#include "internal/cli/shell/tuning/Wording.hpp"
#include "pkg/units/Frequency.hpp"

namespace corvane::tools::cli {

namespace {

std::string joinedList(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& s : items) {
        out += (out.empty() ? "" : ", ") + s;
    }
    return out;
}

// The channel's span at hz lies inside the capture's span, both ends included.
bool fits(const v1::Capture& capture, double hz, double width) {
    // A sample rate of 2,400,000 centred on 146,000,000 Hz covers 144.8 to 147.2 MHz. A channel
    // 12,500 Hz wide at 147,193,750 reaches exactly 147,200,000 and still fits; one hertz higher
    // does not. Working in double keeps the subtractions from wrapping as they would in unsigned
    // integers.
    const double half = static_cast<double>(capture.sample_rate()) / 2;
    const double centre = static_cast<double>(capture.center_hz());
    return hz - width / 2 >= centre - half && hz + width / 2 <= centre + half;
}

// The result points into the given state, so it is valid only while that state lives unchanged.
// Null means the device has no capture.
const v1::Capture* captureOn(const v1::GetStateResponse& state, const std::string& deviceID) {
    for (const v1::Capture& c : state.captures()) {
        if (c.device_id() == deviceID) {
            return &c;
        }
    }
    return nullptr;
}

} // namespace

std::string listenerDescription(const v1::Channel& channel, const std::string& frequency) {
    const std::string owner =
        channel.has_owner() ? channel.owner().kind() + ":" + channel.owner().label() : "-";
    return channel.channel_id() + " (" + frequency + ", " + owner + ")";
}

// Ownership plays no part here: a channel made by the asking client counts as a listener too,
// unless it is the one named in leaveOut.
std::optional<std::string> retuneRefusal(const v1::GetStateResponse& state, const v1::Capture& capture,
                                         uint64_t hz, const std::string& leaveOut) {
    std::vector<std::string> listeners;
    for (const v1::Channel& ch : state.channels()) {
        if (ch.capture_id() != capture.capture_id() || ch.state() != v1::CHANNEL_ACTIVE ||
            ch.channel_id() == leaveOut) {
            continue;
        }
        // The offset can be negative, so the sum is done in signed arithmetic before going back to
        // unsigned: a centre of 146,000,000 with an offset of -480,000 gives 145,520,000.
        const auto at = static_cast<uint64_t>(static_cast<int64_t>(capture.center_hz()) + ch.offset_hz());
        listeners.push_back(listenerDescription(ch, units::FormatFrequency(at)));
    }
    if (listeners.empty()) {
        return std::nullopt;
    }
    const bool one = listeners.size() == 1;
    return strf("the radio is on %s with %s listening: %s. Retuning to %s would silence %s. %s",
                units::FormatFrequency(capture.center_hz()).c_str(),
                one ? "1 channel" : (std::to_string(listeners.size()) + " channels").c_str(),
                joinedList(listeners).c_str(), units::FormatFrequency(hz).c_str(), one ? "it" : "them",
                kRetuneHint);
}

std::optional<std::string> refuseRetune(const v1::GetStateResponse& state, const std::string& deviceID,
                                        uint64_t hz, uint32_t width, bool takeOver) {
    if (takeOver || deviceID.empty()) {
        return std::nullopt;
    }
    const v1::Capture* capture = captureOn(state, deviceID);
    if (capture == nullptr || fits(*capture, static_cast<double>(hz), static_cast<double>(width))) {
        return std::nullopt;
    }
    // The empty leaveOut exempts no channel, so all active ones on the capture count as listeners.
    return retuneRefusal(state, *capture, hz, "");
}

std::optional<std::string> othersChannels(const v1::GetStateResponse& state,
                                          const std::vector<v1::Channel>& channels, const std::string& ours,
                                          const std::string& effect, const std::string& action) {
    std::vector<std::string> named;
    for (const v1::Channel& ch : channels) {
        // Only a channel whose owner carries our client id is passed over. One without an owner
        // counts as somebody else's and is listed with "-" as its owner.
        if (ch.has_owner() && ch.owner().client_id() == ours) {
            continue;
        }
        named.push_back(listenerDescription(ch, channelFreqLabel(state, ch)));
    }
    if (named.empty()) {
        return std::nullopt;
    }
    return strf("%s made by another client: %s. %s. Call again with take_over: true to %s anyway",
                named.size() == 1 ? "that channel was" : "those channels were", joinedList(named).c_str(),
                effect.c_str(), action.c_str());
}

// The setting decides whose channels matter. Gain acts on the whole capture, so all its active
// channels are checked; any other setting is checked against the one channel given. If the capture
// or channel a setting needs is absent, nothing is refused.
std::optional<std::string> refuseSetOthers(const v1::GetStateResponse& state, const std::string& setting,
                                           const std::optional<v1::Channel>& channel,
                                           const std::optional<v1::Capture>& capture,
                                           const std::string& ours) {
    if (setting == "gain" && capture) {
        std::vector<v1::Channel> listeners;
        for (const v1::Channel& ch : state.channels()) {
            if (ch.capture_id() == capture->capture_id() && ch.state() == v1::CHANNEL_ACTIVE) {
                listeners.push_back(ch);
            }
        }
        return othersChannels(state, listeners, ours,
                              "The gain belongs to the radio and changes what every channel on it hears",
                              "set the gain");
    }
    if (setting != "gain" && channel) {
        return othersChannels(state, {*channel}, ours,
                              "Changing its " + setting + " changes what whoever is listening hears",
                              "change it");
    }
    return std::nullopt;
}

std::optional<std::string> refuseSetRetune(const v1::GetStateResponse& state,
                                           const std::optional<v1::Channel>& channel,
                                           const std::optional<v1::Capture>& capture,
                                           const std::string& value) {
    if (!capture) {
        return std::nullopt;
    }
    // A value that does not parse is no reason to refuse here, because this function only judges
    // the effect on listeners. Returning nothing leaves the bad value to the caller.
    auto hz = units::ParseFrequency(value);
    if (!hz.ok()) {
        return std::nullopt;
    }
    // If the channel still fits at the new frequency, the capture need not move and nobody is
    // disturbed. Without a channel there is no width to test, so the listeners are always looked
    // at.
    if (channel && fits(*capture, static_cast<double>(*hz), static_cast<double>(channel->bandwidth_hz()))) {
        return std::nullopt;
    }
    // The channel being retuned is exempt: if it is the only active one on the capture, there is
    // no refusal.
    return retuneRefusal(state, *capture, *hz, channel ? channel->channel_id() : "");
}

} // namespace corvane::tools::cli
