/*
 * Prints the settings block for one channel in three groups: the channel itself, the radio under
 * it and the speakers. Everything is read from the session's snapshot and the resolved target,
 * with no request made here. The lookups join messages by id, from channel to sink and from
 * capture to device, and corv set's confirm line reuses the device lookup and the squelch wording.
 */
#include "internal/cli/tune/SettingsDisplay.hpp"

#include "internal/cli/shell/parser/VerbSessionFormat.hpp"
#include "internal/cli/shell/tuning/GainWords.hpp"
#include "internal/cli/shell/tuning/Wording.hpp"
#include "pkg/bandplan/BandTable.hpp"
#include "pkg/corvane/Selectors.hpp"
#include "pkg/units/Frequency.hpp"

#include <cmath>
#include <ostream>

namespace corvane::tools::cli {

// The pointer refers into state and lasts only as long as that snapshot is unchanged.
const v1::Sink* speakerSink(const v1::GetStateResponse& state, const std::string& channelID) {
    const v1::Sink* found = nullptr;
    for (const v1::Sink& s : state.sinks()) {
        if (s.channel_id() == channelID && s.has_system_audio()) {
            found = &s;
        }
    }
    return found;
}

const v1::DeviceDescriptor* captureDevice(const v1::GetStateResponse& state, const v1::Capture* capture) {
    if (capture == nullptr) {
        return nullptr;
    }
    for (const v1::DeviceDescriptor& d : state.devices()) {
        if (d.device_id() == capture->device_id()) {
            return &d;
        }
    }
    return nullptr;
}

std::string squelchWords(const v1::Channel& channel) {
    // NaN stands for squelch off. It compares unequal to everything, itself included, so it takes
    // isnan and must be tested before the number is formatted.
    if (std::isnan(channel.squelch_db())) {
        return "off (audio always on)";
    }
    std::string s = strf("%.0f dBFS", channel.squelch_db());
    if (channel.squelch_source() == v1::SQUELCH_AUTO) {
        s += " (auto)";
    }
    return s;
}

// The label is padded before it is styled, so styling codes do not count towards the 10 columns.
void settingRow(const App& app, const std::string& label, const std::string& value, bool live) {
    const ui::Style& st = app.Style;
    *app.Stdout << "  " << st.Label(st.Pad(label, 10)) << " " << (live ? value : st.Muted(value)) << "\n";
}

MaybeError showSettings(const VerbSession& vs, const std::optional<v1::Channel>& channel,
                        const std::optional<v1::Capture>& capture) {
    // Tested ahead of the JSON branch, so a missing channel is an error there too. JSON output is
    // the channel message alone, without the radio's gain or the speaker volume.
    if (!channel) {
        return Error::text("no channel to show; corv state lists captures and channels");
    }
    const App& app = *vs.app;
    if (app.JSON) {
        return app.printJSON(*channel);
    }
    const v1::GetStateResponse& state = vs.Session.State;
    std::string frequency = channelFreqLabel(state, *channel);
    if (auto hz = ChannelFrequency(state, *channel)) {
        for (const auto& band : bandplan::bandTable()) {
            // Both edges count as inside and the first match wins, so a frequency on an edge
            // shared by two bands gets the one earlier in the table. Outside every band the label
            // stays bare.
            if (band.MinHz <= *hz && *hz <= band.MaxHz) {
                frequency += " (" + band.Name + ")";
                break;
            }
        }
    }
    std::string volume = "no speaker sink";
    if (const v1::Sink* sink = speakerSink(state, channel->channel_id())) {
        volume = strf("%.0f%%", sink->system_audio().volume() * 100);
    }
    const v1::Capture* cap = capture ? &*capture : nullptr;
    const v1::DeviceDescriptor* device = captureDevice(state, cap);
    const std::string radio = device ? device->model() : "unknown radio";
    std::string gain = "no gain control";
    if (cap != nullptr && device != nullptr) {
        gain = stageGainWords(cap->gains(), device->gain_elements());
    } else {
        gain = stageGainWords(GainStates{}, GainElements{});
    }
    // The row has its own "gain" label, so the leading word is cut here as well.
    if (gain.starts_with("gain ")) {
        gain.erase(0, 5);
    }

    const ui::Style& st = app.Style;
    std::ostream& out = *app.Stdout;
    out << st.Label("channel") << " " << st.Muted(channel->channel_id()) << " on " << radio << "\n";
    settingRow(app, "frequency", frequency, true);
    settingRow(app, "mode", upperModeName(channel->mode()), true);
    settingRow(app, "bandwidth", units::FormatFrequency(channel->bandwidth_hz()), true);
    // A squelch that is off is muted like a missing setting.
    settingRow(app, "squelch", squelchWords(*channel), !std::isnan(channel->squelch_db()));
    out << st.Muted("on the radio") << "\n";
    settingRow(app, "gain", gain, gain != "no gain control");
    out << st.Muted("through the speakers") << "\n";
    // The fallback text doubles as the marker for a muted row, so this literal must match the one
    // volume starts with.
    settingRow(app, "volume", volume, volume != "no speaker sink");
    out << st.Muted("change one with:") << " " << st.Cmd("corv set squelch -50") << st.Muted(" · ")
        << st.Cmd("corv set gain 30") << st.Muted(" · ") << st.Cmd("corv set freq 146.62") << "\n";
    out.flush();
    return std::nullopt;
}

} // namespace corvane::tools::cli
