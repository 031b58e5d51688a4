/*
 * Turns the typed flags of corv record into a checked request and then into the protobuf message
 * that starts the recording. parse reads iq, listen, detach, audio and gain from the object
 * itself, so the caller sets those first. It stops at the first refusal and leaves the object
 * partly filled, so config belongs after a parse that returned no error. A channel target can be
 * checked by its prefix alone in parse; resolveChannel compares it with the channels of a session
 * once there is one.
 */
#include "internal/cli/record/RecordOptions.hpp"

#include "internal/cli/shell/parser/Command.hpp"
#include "internal/cli/shell/parser/Errors.hpp"
#include "internal/cli/shell/records/Ages.hpp"
#include "internal/cli/shell/tuning/DialTarget.hpp"
#include "internal/cli/shell/tuning/GainWrites.hpp"
#include "internal/cli/shell/tuning/VerbSession.hpp"
#include "pkg/bandplan/Lookup.hpp"
#include "pkg/corvane/base/Format.hpp"
#include "pkg/units/Levels.hpp"

#include <limits>
#include <optional>

namespace corvane::tools::cli {

namespace v1 = corvane::v1;

namespace {

Error refuse(const std::string& message) {
    return Error::exit(kExitUsage, message);
}

// 2^32 ms does not fit the unsigned 32-bit fields of the pre-roll and the hang.
constexpr int64_t kMaxU32Ms = int64_t{1} << 32;

// Rounds toward zero: 1.9 ms gives 1, and 900 microseconds give 0, the value an absent flag has.
int64_t wholeMs(std::chrono::nanoseconds d) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

} // namespace

// Conflicts between flags are settled before the target is resolved, so such a refusal does not
// depend on the frequency. An empty text counts as a flag that was not given.
MaybeError RecordOptions::parse(const std::string& target, const RecordTexts& t) {
    // Kept as typed, because recordFailure builds its --take-over hint from it.
    input = target;
    squelchDB = 0;
    if (!t.gate.empty()) {
        if (t.gate != "squelch") {
            return refuse("--gate " + Quote(t.gate) + " is not a gate; squelch is the one there is");
        }
        gated = true;
    }
    // Ties a flag's name to its text and to the field it fills. The pointers reach into this
    // object and the caller's texts, so the table must not outlive the call.
    struct duration {
        const char* flag;
        const std::string* text;
        std::chrono::nanoseconds* into;
    };
    // The order matters: the checks below pick --pre, --hang and --stop-after-quiet by the indices
    // 1, 2 and 3.
    const duration durations[] = {{"--for", &t.forText, &forDur},
                                  {"--pre", &t.pre, &pre},
                                  {"--hang", &t.hang, &hang},
                                  {"--stop-after-quiet", &t.quiet, &quiet},
                                  {"--part", &t.part, &part}};
    for (const auto& d : durations) {
        if (d.text->empty()) {
            continue;
        }
        auto age = parseAge(*d.text);
        if (!age.ok()) {
            return refuse(std::string(d.flag) + " " + age.error().message());
        }
        *d.into = *age;
    }
    // The limit is 4,294,967,296 ms, about 49.7 days: 49d is 4,233,600,000 ms and passes, 50d is
    // 4,320,000,000 ms and is refused. The other durations are not narrowed to 32 bits in config.
    for (const auto& d : {durations[1], durations[2]}) {
        if (!d.text->empty() && wholeMs(*d.into) >= kMaxU32Ms) {
            return refuse(std::string(d.flag) + " " + *d.text + " is too long; at most 49d");
        }
    }
    if (!gated) {
        for (const auto& d : {durations[1], durations[2], durations[3]}) {
            // Tests the text and not the parsed value, so a flag typed with a zero duration still
            // counts as given.
            if (!d.text->empty()) {
                return refuse(std::string(d.flag) +
                              " needs --gate squelch: without a gate nothing is watching the squelch");
            }
        }
    }
    if (iq && gated) {
        return refuse(
            "--iq and --gate squelch do not go together: a gate needs a channel's squelch, and an IQ "
            "recording has no channel. Record audio, or record IQ continuously");
    }
    if (listen && iq) {
        return refuse("--listen and --iq do not go together: an IQ recording is the signal before a "
                      "demodulator, so there is nothing to play. Record audio, or listen with corv tune on "
                      "another terminal");
    }
    if (listen && detach) {
        return refuse(
            "--listen and --detach do not go together: the speakers belong to this terminal and "
            "stop when it exits, while the recording runs on. Use corv tune to listen to a detached "
            "recording");
    }
    if (audio && iq) {
        return refuse("--audio and --iq ask for two different recordings: audio is what record writes unless "
                      "--iq says otherwise, so give one or neither");
    }
    if (iq) {
        // Stays in force to the end, since the choice of a mode further down is skipped for IQ.
        mode = v1::RAW_IQ;
        if (!t.mode.empty()) {
            return refuse("--iq records the radio's raw samples, so --mode has nothing to decode");
        }
    }
    // A prefix test: rfind with position 0 can match at the start only. This branch returns before
    // the dial lookup, so freqHz and bwHz keep their values and the channel's own settings apply.
    if (target.rfind("chan_", 0) == 0) {
        for (const auto& [flag, text] :
             {std::pair{"--mode", &t.mode}, std::pair{"--bw", &t.bw}, std::pair{"--squelch", &t.squelch}}) {
            if (!text->empty()) {
                return refuse(
                    std::string(flag) +
                    " does not apply when recording a channel: the recording uses the mode, bandwidth "
                    "and squelch you are listening with");
            }
        }
        channelID = target;
        return std::nullopt;
    }
    // Has to come before the mode is chosen, because both the --mode check and the band plan's
    // default depend on the frequency.
    auto dial = resolveDialTarget(target.empty() ? std::nullopt : std::optional<std::string>(target),
                                  "record", "corv record 146.52, corv record noaa", "146.52 (MHz)", nullptr);
    if (!dial.ok()) {
        return dial.error();
    }
    freqHz = dial->hz;
    // A typed --mode wins, then the mode of the preset, then the band plan's default for the
    // frequency. A preset with an unspecified mode falls through to the default.
    if (!iq) {
        if (!t.mode.empty()) {
            auto chosen = bandplan::ResolveMode(t.mode, freqHz);
            if (!chosen.ok()) {
                return refuse("--mode " + chosen.error().message());
            }
            mode = chosen->mode;
        } else if (dial->preset && dial->preset->Mode != v1::DEMOD_MODE_UNSPECIFIED) {
            mode = dial->preset->Mode;
        } else {
            mode = bandplan::DefaultMode(freqHz).mode;
        }
    }
    if (!t.bw.empty()) {
        auto bw = units::ParseBandwidth(t.bw);
        if (!bw.ok()) {
            return refuse("--bw " + bw.error().message() + " (examples: 12.5, 12.5k, 200k, 12500)");
        }
        bwHz = *bw;
    }
    if (!t.squelch.empty()) {
        auto sq = units::ParseSquelch(t.squelch);
        if (!sq.ok()) {
            return refuse("--squelch " + sq.error().message() + " (examples: -40, -40dB, off, auto)");
        }
        // Auto and an absent flag share the value 0, which is why a typed level of 0 is refused
        // below.
        if (sq->Auto) {
            squelchDB = 0;
        } else if (units::SquelchOff(sq->DBFS)) {
            if (gated) {
                return refuse(
                    "--squelch off and --gate squelch contradict each other: a gate needs a squelch "
                    "to watch");
            }
            // Off needs a value that no level can have. NaN is unequal even to itself, so code
            // that looks for it must use std::isnan and not a comparison.
            squelchDB = std::numeric_limits<double>::quiet_NaN();
        } else if (sq->DBFS == 0) {
            // The daemon reads 0 as "no level given", so a level of 0 would silently become auto.
            return refuse("--squelch 0 cannot be sent: the daemon reads 0 dBFS as no level; give a level "
                          "below 0, auto or off");
        } else {
            squelchDB = sq->DBFS;
        }
    }
    // Checks the text and drops the parsed result; config expands the same string again through
    // gainWrites.
    if (!gain.empty()) {
        if (auto g = units::ParseGains(gain); !g.ok()) {
            return usageError(Error::wrap("--gain %w", g.error()));
        }
    }
    return std::nullopt;
}

// Needs the session's state to be loaded. A frequency or preset target has an empty channelID and
// passes at once; otherwise the id must match exactly.
MaybeError RecordOptions::resolveChannel(const VerbSession& vs) const {
    if (channelID.empty()) {
        return std::nullopt;
    }
    for (const auto& ch : vs.Session.State.channels()) {
        if (ch.channel_id() == channelID) {
            return std::nullopt;
        }
    }
    return refuse("no channel called " + channelID + "; " + vs.app->ErrStyle.Cmd("corv state") +
                  " lists the ones open");
}

// The two 32-bit casts rely on parse having refused a pre-roll or hang of 2^32 ms or more; a
// larger value would wrap. Fields left at their defaults are set as well, so zero goes out for a
// duration not given.
v1::RecordConfig RecordOptions::config() const {
    v1::RecordConfig c;
    c.set_frequency_hz(freqHz);
    c.set_mode(mode);
    c.set_duration_ms(wholeMs(forDur));
    c.set_channel_id(channelID);
    c.set_device_id(deviceID);
    c.set_take_over(takeOver);
    c.set_bandwidth_hz(bwHz);
    c.set_squelch_dbfs(squelchDB);
    c.set_gate(gated ? v1::SQUELCH : v1::NONE);
    c.set_pre_roll_ms(static_cast<uint32_t>(wholeMs(pre)));
    c.set_hang_ms(static_cast<uint32_t>(wholeMs(hang)));
    c.set_stop_after_quiet_ms(wholeMs(quiet));
    c.set_part_ms(wholeMs(part));
    for (auto& w : gainWrites(gain)) {
        *c.add_gains() = std::move(w);
    }
    return c;
}

// The separator is chosen before a word is added: with three words, index 1 gets a comma and index
// 2, being last, gets "and". An empty list gives an empty string.
std::string quoteWords(const std::vector<std::string>& words) {
    std::string out;
    for (size_t i = 0; i < words.size(); ++i) {
        if (i > 0) {
            out += i + 1 == words.size() ? " and " : ", ";
        }
        out += Quote(words[i]);
    }
    return out;
}

MaybeError recordPositional(Command& cmd, const std::vector<std::string>& args) {
    if (args.size() <= 1) {
        return std::nullopt;
    }
    std::string name = args[1];
    // Strips leading dashes and anything from an equals sign on, so "for=30s" is looked up as
    // "for". A word of dashes alone becomes empty and skips the flag lookup.
    name.erase(0, name.find_first_not_of('-'));
    name = name.substr(0, name.find('='));
    if (!name.empty() && cmd.OwnFlag(name) != nullptr) {
        return refuse(args[1] + " is a flag and needs its dashes: corv record " + args[0] + " --" + name +
                      (args.size() > 2 ? " " + args[2] : ""));
    }
    return refuse("record takes one frequency, preset or channel and then flags, but " +
                  quoteWords({args.begin() + 1, args.end()}) + " followed it: corv record " + args[0] +
                  " --for 30s");
}

} // namespace corvane::tools::cli
