/*
 * Turns a setting typed by the user into parameter writes for the daemon and waits until an event
 * shows that they took hold. applySet drives it: a builder parses the value and returns SetWrites,
 * which holds the tagged writes and a confirmed test; the writes are sent, and events are then
 * read until one passes the test or rejects one of the tags. Gain has its own builder, and the
 * other settings go through buildWrites. The tests compare against the exact value that was sent,
 * apart from gain, which has a tolerance. The table behind setParams supplies the names, help and
 * accepted forms used in error messages.
 */
#include "internal/cli/tune/ParamWrites.hpp"

#include "internal/cli/shell/parser/Errors.hpp"
#include "internal/cli/shell/parser/VerbSessionFormat.hpp"
#include "internal/cli/shell/tuning/DialTarget.hpp"
#include "internal/cli/shell/tuning/GainWords.hpp"
#include "internal/cli/shell/tuning/Wording.hpp"
#include "internal/cli/tune/SettingsDisplay.hpp"
#include "pkg/bandplan/Lookup.hpp"
#include "pkg/corvane/Modes.hpp"
#include "pkg/corvane/base/Format.hpp"
#include "pkg/units/Frequency.hpp"
#include "pkg/units/Levels.hpp"

#include <cmath>

namespace corvane::tools::cli {

namespace {

const v1::Channel* listedChannel(const v1::GetStateResponse& state, const std::string& id) {
    for (const v1::Channel& ch : state.channels()) {
        if (ch.channel_id() == id) {
            return &ch;
        }
    }
    return nullptr;
}

const v1::Capture* listedCapture(const v1::GetStateResponse& state, const std::string& id) {
    for (const v1::Capture& cap : state.captures()) {
        if (cap.capture_id() == id) {
            return &cap;
        }
    }
    return nullptr;
}

// The tag is how applySet recognises a rejection of this write, so tags must differ within one
// SetWrites.
v1::ParamWrite write(uint64_t tag, const std::string& target) {
    v1::ParamWrite w;
    w.set_tag(tag);
    w.set_target_id(target);
    return w;
}

// A channel event for the channel that passes the test.
Confirmed channelEvent(const std::string& id, std::function<bool(const v1::Channel&)> test) {
    return [id, test = std::move(test)](const v1::Event& ev) {
        return ev.has_channel() && ev.channel().channel_id() == id && test(ev.channel());
    };
}

// The id and the test are held by value, because the returned function is run after the builder's
// locals are gone.
Confirmed captureEvent(const std::string& id, std::function<bool(const v1::Capture&)> test) {
    return [id, test = std::move(test)](const v1::Event& ev) {
        return ev.has_capture() && ev.capture().capture_id() == id && test(ev.capture());
    };
}

MaybeError needChannel(const std::string& param, const std::optional<v1::Channel>& channel) {
    if (!channel) {
        return Error::text("set " + param + " needs a channel; pick one with --channel");
    }
    return std::nullopt;
}

// Chooses between three ways to reach a frequency. If the channel's whole band fits in the
// capture's span, the channel's offset moves and the radio stays put. If it does not fit, the
// capture is recentred and the channel's offset is set to 0. With no channel, the capture alone is
// recentred. The last two move the radio, so they must first pass the range check and the check
// for a recording on that capture.
Result<SetWrites> freqWrites(VerbSession& vs, const std::string& value,
                             const std::optional<v1::Channel>& channel,
                             const std::optional<v1::Capture>& capture, bool retune) {
    auto dial = resolveDial(value, "146.52 (MHz)", nullptr);
    if (!dial) {
        return paramErr("freq", dial.error());
    }
    const uint64_t hz = dial->hz;
    if (!capture) {
        return Error::text("set freq needs a capture; pick one with --capture");
    }
    // Filled from the state if no device is known yet, ahead of the range check. If the capture's
    // device is not found it stays empty.
    if (vs.device.device_id().empty()) {
        if (const v1::DeviceDescriptor* d = captureDevice(vs.Session.State, &*capture)) {
            vs.device = *d;
        }
    }
    // Stays false without a channel, so that case goes through the retune checks as well.
    bool fits = false;
    if (channel) {
        const double half = channel->bandwidth_hz() / 2.0;
        const double span = static_cast<double>(capture->sample_rate()) / 2.0;
        const double centre = static_cast<double>(capture->center_hz());
        const double f = static_cast<double>(hz);
        // Both edges of the channel must lie inside the span, not just its middle. With a centre
        // of 146000000, a rate of 2400000 and a bandwidth of 12500, the upper limit is 147200000:
        // 147190000 + 6250 fits, 147195000 + 6250 does not.
        fits = f - half >= centre - span && f + half <= centre + span;
    }
    if (!fits) {
        if (MaybeError e = vs.checkRange(value, hz)) {
            return *e;
        }
        if (MaybeError e = vs.refuseRetuneOverRecording(capture->capture_id(), retune)) {
            return *e;
        }
    }
    SetWrites out;
    out.hz = hz;
    const std::string capID = capture->capture_id();
    if (channel && fits) {
        // Both sides are made signed before subtracting, since a target below the centre gives a
        // negative offset: 146520000 - 147000000 = -480000. Unsigned arithmetic would wrap.
        const int64_t offset = static_cast<int64_t>(hz) - static_cast<int64_t>(capture->center_hz());
        v1::ParamWrite w = write(1, channel->channel_id());
        w.set_offset_hz(offset);
        out.writes.push_back(w);
        out.confirmed = channelEvent(channel->channel_id(),
                                     [offset](const v1::Channel& ch) { return ch.offset_hz() == offset; });
    } else if (channel) {
        vs.say("retuning capture %s to %s (channel offset 0)\n", capID.c_str(),
               units::FormatFrequency(hz).c_str());
        v1::ParamWrite centre = write(1, capID);
        centre.set_center_hz(hz);
        v1::ParamWrite offset = write(2, channel->channel_id());
        offset.set_offset_hz(0);
        // Recentring comes first and the offset second, under tags 1 and 2, so a rejection of
        // either one is recognised.
        out.writes = {centre, offset};
        const std::string chID = channel->channel_id();
        const VerbSession* session = &vs;
        // Two objects have to change here, and an event carries one of them, so the test uses
        // events as a trigger and reads both from the session state. It holds a pointer to the
        // session, which must therefore outlive it. A channel that is no longer listed does not
        // block confirmation, while a missing capture counts as centre 0.
        out.confirmed = [session, chID, capID, hz](const v1::Event& ev) {
            if (!ev.has_capture() && !ev.has_channel()) {
                return false;
            }
            const v1::GetStateResponse& state = session->Session.State;
            const v1::Channel* ch = listedChannel(state, chID);
            const v1::Capture* cap = listedCapture(state, capID);
            return (ch == nullptr || ch->offset_hz() == 0) && (cap != nullptr ? cap->center_hz() : 0) == hz;
        };
    } else {
        v1::ParamWrite w = write(1, capID);
        w.set_center_hz(hz);
        out.writes.push_back(w);
        out.confirmed = captureEvent(capID, [hz](const v1::Capture& c) { return c.center_hz() == hz; });
    }
    return out;
}

// Builds the squelch write from a level given by hand or, for auto, from a measurement of the
// band. Auto needs the capture as well as the channel, and a failed measurement ends in an error
// that suggests a manual level.
Result<SetWrites> squelchWrites(const Context& ctx, VerbSession& vs, const std::string& value,
                                const std::optional<v1::Channel>& channel,
                                const std::optional<v1::Capture>& capture) {
    auto s = units::ParseSquelch(value);
    if (!s) {
        return paramErr("squelch", s.error());
    }
    if (MaybeError e = needChannel("squelch", channel)) {
        return *e;
    }
    double level = s->DBFS;
    bool automatic = false;
    if (s->Auto) {
        if (!capture) {
            return Error::text(
                "squelch auto needs the channel's capture, which is gone; corv state shows what is left");
        }
        auto m = vs.measureSquelch(ctx, *capture, channel->bandwidth_hz());
        if (!m) {
            return wrapWith("squelch auto: ", m.error(), "; set a level by hand: corv set squelch -40");
        }
        vs.say("squelch auto → %.0f dBFS (10 dB above the band's noise floor, %.0f dBFS)\n", m->threshold,
               m->floor);
        level = m->threshold;
        // A measurement can yield NaN for the threshold. It is then sent as a plain squelch_db of
        // NaN, not as an automatic level.
        automatic = !std::isnan(level);
    }
    v1::ParamWrite w = write(1, channel->channel_id());
    if (automatic) {
        w.set_squelch_auto_db(level);
    } else {
        w.set_squelch_db(level);
    }
    SetWrites out;
    out.writes.push_back(w);
    out.confirmed = channelEvent(channel->channel_id(), [level, automatic](const v1::Channel& ch) {
        // NaN is not equal to itself, so the comparison below could not confirm it; the source is
        // not checked in this case.
        if (std::isnan(level)) {
            return std::isnan(ch.squelch_db());
        }
        // The source must match too. If the channel already sits at -40 from auto and the user
        // sets -40 by hand, an event that still says SQUELCH_AUTO does not confirm the change.
        return ch.squelch_db() == level &&
               ch.squelch_source() == (automatic ? v1::SQUELCH_AUTO : v1::SQUELCH_MANUAL);
    });
    return out;
}

} // namespace

const std::vector<SetParam>& setParams() {
    // Static, so the pointers that lookupSetParam returns into it stay valid after the call. The
    // last field, true for gain, says that the help text already lists the accepted forms and
    // setParamList should not add them again.
    static const std::vector<SetParam> params = {
        {"freq",
         "move to a frequency ('frequency' works too); retunes the radio when it is out of the current span",
         "146.52 (MHz), 1010k, 146520000", false},
        {"mode", "how to decode", "nfm, am, wfm, usb, lsb, cw, fm, ssb", false},
        {"bw", "channel bandwidth (filter width; 'filter' works too)", "12.5 (kHz), 200k, 12500", false},
        {"squelch", "mute the audio when the signal is weaker than this level", "-40, -40dB, off, auto",
         false},
        {"gain",
         "receiver gain: auto, dB such as 30 for the first stage, or stages such as LNA=0,VGA=20 (corv help "
         "gain)",
         "30, auto, LNA=0,VGA=20", true},
        {"volume", "speaker volume", "0.5, 50%", false},
    };
    return params;
}

const SetParam* lookupSetParam(const std::string& word) {
    // Two aliases are mapped to table names before the search. The match is exact and
    // case-sensitive, and an unknown word gives null.
    const std::string name = word == "filter" ? "bw" : word == "frequency" ? "freq" : word;
    for (const SetParam& p : setParams()) {
        if (p.name == name) {
            return &p;
        }
    }
    return nullptr;
}

std::string setParamList() {
    std::string out;
    for (const SetParam& p : setParams()) {
        out += p.formsInHelp ? strf("  %-8s %s\n", p.name.c_str(), p.help.c_str())
                             : strf("  %-8s %s (%s)\n", p.name.c_str(), p.help.c_str(), p.forms.c_str());
    }
    // The trailing newline is removed so that callers can place the list at the end of a message.
    while (!out.empty() && out.back() == '\n') {
        out.pop_back();
    }
    return out;
}

Error unknownParam(const std::string& word) {
    return Error::exit(kExitUsage, Quote(word) + " is not a setting. Settings:\n" + setParamList());
}

// Wraps a parse error as a usage error that ends with the accepted forms from the table. The name
// should be a table name or alias; for others the list of forms is empty.
Error paramErr(const std::string& name, const Error& err) {
    const SetParam* p = lookupSetParam(name);
    return usageError(wrapWith(name + " ", err, "; accepted: " + (p ? p->forms : std::string())));
}

// Splits off freq, the one setting here that can move the radio and so needs retune. gain is not
// handled on this path and would come back as an unknown setting; applySet sends it to
// buildGainWrites instead.
Result<SetWrites> buildWrites(const Context& ctx, VerbSession& vs, const std::string& param,
                              const std::string& value, const std::optional<v1::Channel>& channel,
                              const std::optional<v1::Capture>& capture, bool retune) {
    if (param == "freq") {
        return freqWrites(vs, value, channel, capture, retune);
    }
    return buildChannelWrites(ctx, vs, param, value, channel, capture);
}

Result<SetWrites> buildChannelWrites(const Context& ctx, VerbSession& vs, const std::string& param,
                                     const std::string& value, const std::optional<v1::Channel>& channel,
                                     const std::optional<v1::Capture>& capture) {
    SetWrites out;
    if (param == "bw") {
        // The value is parsed before the channel is required, so a bad bandwidth is reported even
        // when no channel is picked.
        auto bw = units::ParseBandwidth(value);
        if (!bw) {
            return paramErr("bw", bw.error());
        }
        if (MaybeError e = needChannel(param, channel)) {
            return *e;
        }
        v1::ParamWrite w = write(1, channel->channel_id());
        w.set_bandwidth_hz(*bw);
        out.writes.push_back(w);
        const uint32_t hz = *bw;
        out.confirmed = channelEvent(channel->channel_id(),
                                     [hz](const v1::Channel& ch) { return ch.bandwidth_hz() == hz; });
        return out;
    }
    if (param == "mode") {
        // Here the channel is required first, because resolving the mode uses the channel's
        // offset.
        if (MaybeError e = needChannel(param, channel)) {
            return *e;
        }
        // The offset can be negative, so the sum is done signed: 147000000 + (-480000) =
        // 146520000. Without a capture the absolute frequency is unknown and 0 is passed.
        const uint64_t abs =
            capture ? static_cast<uint64_t>(static_cast<int64_t>(capture->center_hz()) + channel->offset_hz())
                    : 0;
        auto m = bandplan::ResolveMode(value, abs);
        if (!m) {
            return paramErr("mode", m.error());
        }
        // A reason comes with a mode that was chosen for the user, who is told which one is used
        // and why.
        if (!m->reason.empty()) {
            vs.say("using %s: %s\n", upperModeName(m->mode).c_str(), m->reason.c_str());
        }
        v1::ParamWrite w = write(1, channel->channel_id());
        w.set_mode(m->mode);
        out.writes.push_back(w);
        const v1::DemodMode mode = m->mode;
        out.confirmed =
            channelEvent(channel->channel_id(), [mode](const v1::Channel& ch) { return ch.mode() == mode; });
        return out;
    }
    if (param == "volume") {
        auto v = units::ParseVolume(value);
        if (!v) {
            return paramErr("volume", v.error());
        }
        if (MaybeError e = needChannel(param, channel)) {
            return *e;
        }
        // Volume belongs to the channel's speaker sink, so the write targets the sink's id and the
        // confirmation looks for a sink event, not a channel event.
        const v1::Sink* sink = speakerSink(vs.Session.State, channel->channel_id());
        if (sink == nullptr) {
            // The friendly text carries a SINK_NOT_FOUND daemon error as its cause, built here
            // although no call was made to the daemon.
            DaemonError cause{"SINK_NOT_FOUND", "no system_audio sink", channel->channel_id(),
                              grpc::Status()};
            return Error::friendly(
                "channel " + channel->channel_id() +
                    " is not playing through the speakers (no system-audio sink), so there is no "
                    "volume to set; corv tune without --no-audio plays audio",
                Error::daemon(cause));
        }
        v1::ParamWrite w = write(1, sink->sink_id());
        w.set_sink_volume(*v);
        out.writes.push_back(w);
        const double volume = *v;
        const std::string id = sink->sink_id();
        out.confirmed = [id, volume](const v1::Event& ev) {
            return ev.has_sink() && ev.sink().sink_id() == id && ev.sink().has_system_audio() &&
                   ev.sink().system_audio().volume() == volume;
        };
        return out;
    }
    if (param == "squelch") {
        return squelchWrites(ctx, vs, value, channel, capture);
    }
    return unknownParam(param);
}

// Builds one write per stage named in the value, with tags counting from 1: LNA=0,VGA=20 gives tag
// 1 for LNA and tag 2 for VGA. An error in one stage returns before anything is sent, so no part
// of the list is applied.
Result<SetWrites> buildGainWrites(const VerbSession& vs, const std::string& value,
                                  const std::optional<v1::Capture>& capture) {
    auto settings = units::ParseGains(value);
    if (!settings) {
        return paramErr("gain", settings.error());
    }
    if (!capture) {
        return Error::text("set gain needs a capture; pick one with --capture");
    }
    const v1::DeviceDescriptor* device = captureDevice(vs.Session.State, &*capture);
    if (device == nullptr || device->gain_elements_size() == 0) {
        return Error::text("this radio reports no gain stages; gain cannot be set");
    }
    const GainElements& elements = device->gain_elements();
    struct Want {
        std::string name;
        double db = 0;
        double tol = 0;
        bool automatic = false;
    };
    std::vector<Want> wants;
    SetWrites out;
    uint64_t tag = 0;
    for (const units::GainSetting& s : *settings) {
        // A setting without a stage name, such as 30, goes to the first element, which exists
        // because an empty list was refused above.
        const v1::GainElement* el = s.Element.empty() ? &elements.Get(0) : gainElement(elements, s.Element);
        // For a name that the device does not list, the name and level go out as typed, without a
        // range check, and the tolerance stays at 1.
        Want want{el != nullptr ? el->name() : s.Element, s.DB, 1, s.Auto};
        if (!s.Auto && el != nullptr) {
            if (Status st = units::CheckGain(el, s.DB); !st) {
                return paramErr("gain", st.error());
            }
            // The snapped level is both sent and compared, so the confirmation expects the value
            // that the stage can take rather than the one typed.
            want.db = units::SnapGain(el, s.DB);
            want.tol = units::GainTolerance(el);
        }
        v1::ParamWrite w = write(++tag, capture->capture_id());
        w.mutable_gain()->set_element(want.name);
        if (want.automatic) {
            w.mutable_gain()->set_auto_(true);
        } else {
            w.mutable_gain()->set_db(want.db);
        }
        out.writes.push_back(w);
        out.stages.push_back(want.name);
        wants.push_back(want);
    }
    // A single capture event must show every wanted stage at once. For a level of 20 with
    // tolerance 1, a reading from 19 to 21 holds as long as the stage is not on auto; for auto,
    // the flag alone counts.
    out.confirmed = captureEvent(capture->capture_id(), [wants](const v1::Capture& cap) {
        for (const Want& want : wants) {
            bool held = false;
            for (const v1::GainState& g : cap.gains()) {
                if (g.element() == want.name &&
                    (want.automatic ? g.auto_() : !g.auto_() && std::fabs(g.db() - want.db) <= want.tol)) {
                    held = true;
                    break;
                }
            }
            if (!held) {
                return false;
            }
        }
        return true;
    });
    return out;
}

// Sends the writes and waits for the outcome. A rejection that arrives as an event is not an error
// return: the result then has rejected set, and the caller must look at it. Errors come back for a
// value that cannot be built, a failed call, or a wait that ends without an answer.
Result<SetResult> applySet(const Context& ctx, VerbSession& vs, const std::string& param,
                           const std::string& value, const std::optional<v1::Channel>& channel,
                           const std::optional<v1::Capture>& capture, bool retune) {
    auto built = param == "gain" ? buildGainWrites(vs, value, capture)
                                 : buildWrites(ctx, vs, param, value, channel, capture, retune);
    if (!built) {
        return built.error();
    }
    SetResult result;
    result.stages = built->stages;
    result.hz = built->hz;
    auto summary = vs.Session.Client->WriteParams(ctx, built->writes);
    if (!summary) {
        return vs.friendly(summary.error(), value, built->hz);
    }
    const uint64_t received = summary->writes_received();
    const uint64_t applied = summary->writes_applied();
    // True when the daemon took fewer writes than it received, for example 1 of 2.
    const bool short_ = applied < received;
    const std::string me = vs.Session.Client->ClientID();
    const auto& writes = built->writes;
    const Confirmed& confirmed = built->confirmed;
    auto ev = vs.Session.AwaitEvent(ctx, [&](const v1::Event& e) {
        if (e.has_write_rejected()) {
            // Tags are small numbers that restart with each set, so another client's rejection can
            // carry the same tag. The client id tells them apart.
            if (e.caused_by().client_id() != me) {
                return false;
            }
            for (const v1::ParamWrite& w : writes) {
                if (w.tag() == e.write_rejected().tag()) {
                    return true;
                }
            }
            return false;
        }
        // After a short count the change did not fully apply, so a matching event must not pass as
        // success; the wait goes on for the rejection that gives the reason.
        return !short_ && confirmed(e);
    });
    if (!ev) {
        // With the writes all applied, the wait's own error is the news. After a short count the
        // missing reason matters more, so the counts are reported instead.
        if (!short_) {
            return ev.error();
        }
        return Error::text(
            strf("the radio rejected the change (%llu of %llu writes applied) without saying why; corv "
                 "state shows what it is doing now",
                 static_cast<unsigned long long>(applied), static_cast<unsigned long long>(received)));
    }
    result.event = *ev;
    if (ev->has_write_rejected()) {
        result.rejected = ev->write_rejected();
    }
    return result;
}

} // namespace corvane::tools::cli
