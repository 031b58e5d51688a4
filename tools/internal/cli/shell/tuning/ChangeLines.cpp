/*
 * Turns a state event into one line of text, such as "another terminal set the mode to NFM".
 * beforeEvent copies the object that the event is about to replace, so it has to run while the
 * session still holds the old state; changeLine then passes that copy and the event's object to
 * the function for their kind. Those functions return verb and object pairs, which sentence joins
 * behind the subject from causeSubject. On a capture, channel or sink, a state of UNSPECIFIED is
 * read as the object having ended. An empty text means there is nothing to tell.
 */
#include "internal/cli/shell/tuning/ChangeLines.hpp"

#include "internal/cli/shell/parser/VerbSessionFormat.hpp"
#include "internal/cli/shell/tuning/GainWords.hpp"
#include "internal/cli/shell/tuning/VerbSession.hpp"
#include "internal/cli/shell/tuning/Wording.hpp"
#include "pkg/corvane/Modes.hpp"
#include "pkg/units/Frequency.hpp"

#include <cmath>
#include <map>

namespace corvane::tools::cli {

namespace {

// Gives null when the variant holds another type or nothing, which the change functions take as
// "no earlier value". The pointer leads into v, so it is good only while v lives.
template <class T> const T* as(const BeforeValue& v) {
    return std::get_if<T>(&v);
}

} // namespace

std::string andList(const std::vector<std::string>& texts) {
    if (texts.empty()) {
        return "";
    }
    std::string out = texts.front();
    // With three texts, i = 1 adds ", b" and i = 2, the last, adds " and c", which gives "a, b and
    // c".
    for (size_t i = 1; i < texts.size(); ++i) {
        out += (i + 1 == texts.size() ? " and " : ", ") + texts[i];
    }
    return out;
}

std::string sentence(const std::vector<Change>& changes) {
    std::vector<std::string> clauses;
    size_t i = 0;
    while (i < changes.size()) {
        std::vector<std::string> objects;
        size_t j = i;
        // Only neighbours with the same verb share a clause, so the order in which the changes
        // were pushed shapes the sentence: set A, set B, moved C gives "set A and B and moved C",
        // while set A, moved C, set B gives "set A, moved C and set B". As j starts at i, every
        // pass takes at least one change and the outer loop ends.
        while (j < changes.size() && changes[j].verb == changes[i].verb) {
            objects.push_back(changes[j].what);
            ++j;
        }
        clauses.push_back(changes[i].verb + " " + andList(objects));
        i = j;
    }
    return andList(clauses);
}

std::string causeSubject(const v1::Event& event) {
    if (!event.has_caused_by()) {
        return "something";
    }
    const auto& c = event.caused_by();
    if (c.kind() == "mcp") {
        return c.label() == "assistant" ? "the assistant" : "an agent";
    }
    if (c.kind() == "job") {
        return "a job";
    }
    if (c.kind() == "app") {
        return "the app";
    }
    if (c.kind() == "cli") {
        return "another terminal";
    }
    if (c.kind() == "daemon") {
        return "the daemon";
    }
    // A kind not listed above is named by its own label, and by a general phrase when that is
    // empty, so the sentence never lacks a subject.
    return c.label().empty() ? "another client" : c.label();
}

// Tells of the first changed stage in the order of now and leaves out further ones; an empty
// string means no change. The map holds pointers into before, which must outlive the call.
std::string gainChange(const GainStates& before, const GainStates& now, const GainElements& elements) {
    std::map<std::string, const v1::GainState*> old;
    for (const auto& g : before) {
        old.emplace(g.element(), &g);
    }
    for (const auto& g : now) {
        const auto it = old.find(g.element());
        // A stage without an earlier state has nothing to be compared with and is passed over. A
        // switch between auto and manual counts as a change even when the dB value stays the same.
        if (it == old.end() || (it->second->auto_() == g.auto_() && it->second->db() == g.db())) {
            continue;
        }
        const std::string level = stageLevel(g, gainElement(elements, g.element()));
        // With a single stage its name would add nothing, so it is left out.
        return now.size() < 2 ? "the gain to " + level : "the gain to " + g.element() + " " + level;
    }
    return "";
}

std::vector<Change> captureChanges(const v1::Capture* before, const v1::Capture& now, const v1::Capture* ours,
                                   const GainElements& elements, const ui::Style& style) {
    std::vector<Change> out;
    // Other captures are ignored, and without an earlier value there is no baseline to compare
    // with. The id test comes last because it reads ours.
    if (ours == nullptr || before == nullptr || now.capture_id() != ours->capture_id()) {
        return out;
    }
    if (before->center_hz() != now.center_hz()) {
        out.push_back({"retuned", "the radio to " + units::FormatFrequency(now.center_hz())});
    }
    // The rate and the gain are pushed next to each other with the same verb, so that sentence can
    // merge them into one "set" clause.
    if (before->sample_rate() != now.sample_rate()) {
        out.push_back({"set", "the sample rate to " + units::FormatFrequency(now.sample_rate())});
    }
    if (std::string g = gainChange(before->gains(), now.gains(), elements); !g.empty()) {
        out.push_back({"set", g});
    }
    if (before->state() != now.state()) {
        if (now.state() != v1::CAPTURE_STATE_UNSPECIFIED) {
            out.push_back({"left", "the radio " + inkState(style, stateWord(captureStateName(now.state())))});
        } else {
            out.push_back({"stopped", "this radio"});
        }
    }
    return out;
}

// Tells only of another channel's coming and going: gone with an earlier value is a closing, not
// gone without one is an opening. Changes to a channel already known give nothing, nor does the
// end of one that was never seen.
std::vector<Change> otherChannelChanges(const v1::GetStateResponse& state, const v1::Channel* before,
                                        const v1::Channel& now, bool gone) {
    if (gone) {
        if (before == nullptr) {
            return {};
        }
        return {{"closed", "the channel at " + channelFreqLabel(state, now)}};
    }
    if (before != nullptr) {
        return {};
    }
    return {
        {"opened", "a channel at " + channelFreqLabel(state, now) + " (" + upperModeName(now.mode()) + ")"}};
}

std::vector<Change> sinkChanges(const v1::Sink* before, const v1::Sink& now, const v1::Sink* ours,
                                const ui::Style& style) {
    if (ours == nullptr || now.sink_id() != ours->sink_id()) {
        return {};
    }
    // The end of the sink is handled before the volume, so it is told even when there is no
    // earlier value.
    if (now.state() == v1::SINK_STATE_UNSPECIFIED) {
        return {{"stopped", "the audio (" + style.Cmd("corv tune") + " again to get it back)"}};
    }
    if (before != nullptr && before->has_system_audio() && now.has_system_audio()) {
        // A missing volume counts as 0, so going from 0.5 to no volume at all reads as muted, and
        // from none to 0.5 as "the volume to 0.50".
        const double was = before->system_audio().has_volume() ? before->system_audio().volume() : 0;
        const double is = now.system_audio().has_volume() ? now.system_audio().volume() : 0;
        if (was != is) {
            if (is == 0) {
                return {{"muted", "the audio"}};
            }
            return {{"set", strf("the volume to %.2f", is)}};
        }
    }
    return {};
}

std::vector<Change> deviceChanges(const v1::DeviceDescriptor* before, const v1::DeviceDescriptor& now,
                                  const v1::DeviceDescriptor* ours, const ui::Style& style) {
    if (ours == nullptr || before == nullptr || now.device_id() != ours->device_id() ||
        before->state() == now.state()) {
        return {};
    }
    // Both states mean the device is present again. A move between these two also lands here,
    // since only an unchanged state was turned away above.
    if (now.state() == v1::AVAILABLE || now.state() == v1::IN_USE) {
        return {{"plugged", "the radio back in"}};
    }
    if (now.state() == v1::DISCONNECTED) {
        return {{"unplugged", "the radio (" + style.Cmd("corv devices") + " lists what is left)"}};
    }
    return {};
}

// Sets ended on every path, and to true only when the session's own channel has stopped; the end
// of another channel is just told.
std::vector<Change> VerbSession::channelChanges(const v1::Channel* before, const v1::Channel& now,
                                                const ui::Style& style, bool& ended) const {
    ended = false;
    const bool ours = Session.Channel && now.channel_id() == Session.Channel->channel_id();
    if (!ours) {
        return otherChannelChanges(Session.State, before, now, now.state() == v1::CHANNEL_STATE_UNSPECIFIED);
    }
    if (now.state() == v1::CHANNEL_STATE_UNSPECIFIED) {
        ended = true;
        return {{"stopped", "this channel"}};
    }
    if (before == nullptr) {
        return {};
    }
    std::vector<Change> out;
    // Only a return to active and a move out of the capture's range have words; other state
    // changes add nothing, and the comparisons below still run.
    if (before->state() != now.state()) {
        if (now.state() == v1::CHANNEL_ACTIVE) {
            out.push_back({"brought", "the radio back to this channel"});
        } else if (now.state() == v1::OUT_OF_CAPTURE) {
            out.push_back({"retuned", "the radio away from this channel (" + style.Cmd("corv tune") +
                                          " again to follow)"});
        }
    }
    if (before->offset_hz() != now.offset_hz()) {
        out.push_back({"moved", "this channel to " + channelFreqLabel(Session.State, now)});
    }
    // Mode, filter and squelch follow each other so that their "set" changes fall into one clause,
    // as in "set the mode to NFM, the filter to 12.5 kHz and the squelch to -60 dBFS".
    if (before->mode() != now.mode()) {
        out.push_back({"set", "the mode to " + upperModeName(now.mode())});
    }
    if (before->bandwidth_hz() != now.bandwidth_hz()) {
        out.push_back({"set", "the filter to " + units::FormatFrequency(now.bandwidth_hz())});
    }
    // NaN stands for squelch off. A plain != would report a change from off to off, because NaN
    // never equals itself.
    if (!sameSquelch(before->squelch_db(), now.squelch_db())) {
        if (!std::isnan(now.squelch_db())) {
            std::string what = strf("the squelch to %.0f dBFS", now.squelch_db());
            if (now.squelch_source() == v1::SQUELCH_AUTO) {
                what += " (auto)";
            }
            out.push_back({"set", what});
        } else {
            out.push_back({"turned", "the squelch off"});
        }
    }
    return out;
}

// Returns a copy, so the value stays usable once the state is updated. An object not found, or an
// event of another kind, gives monostate.
BeforeValue VerbSession::beforeEvent(const v1::Event& event) const {
    const auto& st = Session.State;
    switch (event.body_case()) {
    case v1::Event::kDevice:
        for (const auto& d : st.devices()) {
            if (d.device_id() == event.device().device_id()) {
                return d;
            }
        }
        break;
    case v1::Event::kSink:
        // Looks at the session's own sink alone, which is enough because sinkChanges drops events
        // for other sinks.
        if (Session.Sink && Session.Sink->sink_id() == event.sink().sink_id()) {
            return *Session.Sink;
        }
        break;
    case v1::Event::kChannel:
        for (const auto& c : st.channels()) {
            if (c.channel_id() == event.channel().channel_id()) {
                return c;
            }
        }
        break;
    case v1::Event::kCapture:
        for (const auto& c : st.captures()) {
            if (c.capture_id() == event.capture().capture_id()) {
                return c;
            }
        }
        break;
    default:
        break;
    }
    return std::monostate{};
}

ChangeLine VerbSession::changeLine(const BeforeValue& before, const v1::Event& event) const {
    const ui::Style& style = app->ErrStyle;
    ChangeLine out;
    std::vector<Change> changes;
    switch (event.body_case()) {
    case v1::Event::kDevice:
        changes = deviceChanges(as<v1::DeviceDescriptor>(before), event.device(),
                                device.device_id().empty() ? nullptr : &device, style);
        break;
    case v1::Event::kSink:
        changes =
            sinkChanges(as<v1::Sink>(before), event.sink(), Session.Sink ? &*Session.Sink : nullptr, style);
        break;
    case v1::Event::kChannel:
        changes = channelChanges(as<v1::Channel>(before), event.channel(), style, out.channelEnded);
        break;
    case v1::Event::kCapture:
        changes =
            captureChanges(as<v1::Capture>(before), event.capture(),
                           Session.Capture ? &*Session.Capture : nullptr, device.gain_elements(), style);
        break;
    default:
        break;
    }
    // Without changes the text stays empty, so that no line consists of a subject alone.
    // channelEnded is set apart from the text.
    if (!changes.empty()) {
        out.text = causeSubject(event) + " " + sentence(changes);
    }
    return out;
}

} // namespace corvane::tools::cli
