/*
 * Binds the shared tuning flags to a TuneFlags record and turns what was typed into a checked
 * TuneOptions. The add functions nest: the tune flags take in the signal flags, which take in the
 * radio flags when withDevice is set. The flags write into the record, so parse makes sense only
 * after the command line has been read into it. resolveTuneTarget yields a frequency plus a
 * preset's mode, reason and width in the form parse takes as its defaults. The remaining functions
 * build text for the terminal: a hint for kHz typed as MHz, aligned examples and an inked first
 * word.
 */
#include "internal/cli/shell/tuning/TuneFlags.hpp"

#include "internal/cli/shell/parser/Errors.hpp"
#include "internal/cli/shell/parser/VerbSessionFormat.hpp"
#include "internal/cli/shell/tuning/DialTarget.hpp"
#include "internal/cli/shell/tuning/FrequencyTargets.hpp"
#include "internal/cli/shell/tuning/GainWords.hpp"
#include "internal/cli/shell/tuning/Wording.hpp"
#include "internal/ui/Width.hpp"
#include "pkg/bandplan/Lookup.hpp"
#include "pkg/corvane/Modes.hpp"
#include "pkg/corvane/base/Format.hpp"
#include "pkg/units/Frequency.hpp"
#include "pkg/units/Number.hpp"

#include <charconv>
#include <cmath>
#include <ostream>

namespace corvane::tools::cli {

namespace {

std::optional<bandplan::Band> bandHolding(uint64_t hz) {
    return bandplan::BandFor(hz);
}

} // namespace

// Registers --device and --retune in both cases and --rate only on request. The rate check below
// keeps a reference to flags, one more reason the record must outlive the command.
void addRadioFlags(Command& cmd, TuneFlags& flags, bool withRate) {
    cmd.AddFlag(textFlag("device", &flags.device,
                         "which radio: an id (dev_...), id prefix or row number from 'corv devices', e.g. "
                         "--device 2 (default: the first)"));
    if (withRate) {
        Flag rate;
        rate.name = "rate";
        rate.valueType = "uint";
        rate.usage =
            "sample rate in Hz when the radio is first tuned, e.g. 2400000; also the width of band it "
            "covers (default: the radio's own)";
        rate.defValue = "0";
        // from_chars takes no sign, leading blank or suffix for an unsigned number, and the
        // end-pointer test refuses a partly read text: 2.4M stops at the point and fails. A number
        // too large for 64 bits fails through r.ec. The record changes only after the whole text
        // has passed; a typed 0 equals the flag not being given.
        rate.check = [&flags](const std::string& value) -> MaybeError {
            uint64_t v = 0;
            const auto r = std::from_chars(value.data(), value.data() + value.size(), v);
            if (value.empty() || r.ec != std::errc() || r.ptr != value.data() + value.size()) {
                return Error::text("invalid argument " + Quote(value) +
                                   " for \"--rate\" flag: give a whole number of samples per second");
            }
            flags.rate = v;
            return std::nullopt;
        };
        cmd.AddFlag(std::move(rate));
    }
    cmd.AddFlag(boolFlag("retune", &flags.retune,
                         "move the radio even when other channels are listening on it (they fall silent); "
                         "without it tune refuses and says who is listening"));
}

void addSignalFlags(Command& cmd, TuneFlags& flags, bool withDevice, SquelchUnset unset) {
    cmd.AddFlag(textFlag("mode", &flags.mode,
                         "how to decode: nfm (two-way voice), wfm (broadcast), am (airband), usb, lsb, cw, "
                         "raw; fm or ssb pick by frequency (default: by band; corv help modes)"));
    cmd.AddFlag(textFlag("bw", &flags.bw,
                         "how wide a slice of spectrum to listen to: a bare number is kHz (12.5), or 200k, "
                         "12500 (default: the mode's usual width)"));
    if (withDevice) {
        addRadioFlags(cmd, flags, true);
    }
    cmd.AddFlag(textFlag("gain", &flags.gain,
                         "receiver gain: auto, dB such as 30 for the first stage, or stages such as "
                         "LNA=0,VGA=20 (corv help gain); default: leave the radio's setting"));
    // The choice alters only the help wording. flags.squelch stays empty in both cases when the
    // flag is absent, and parse is not told which one was meant.
    const char* usage =
        unset == SquelchUnset::automatic
            ? "mute the audio when the signal is weaker than this level: auto (default for voice modes), off, "
              "or a level like -40 (dBFS; 0 is the loudest possible)"
            : "mute the audio when the signal is weaker than this level: auto, off, or a level like -40 "
              "(dBFS; 0 is the loudest possible); off unless given, so nothing is muted";
    cmd.AddFlag(textFlag("squelch", &flags.squelch, usage));
}

void addTuneFlags(Command& cmd, TuneFlags& flags, bool withDevice) {
    addSignalFlags(cmd, flags, withDevice, SquelchUnset::automatic);
    cmd.AddFlag(boolFlag("no-audio", &flags.noAudio,
                         "decode but do not play through the speakers (use with --persistent or --json)"));
    cmd.AddFlag(
        boolFlag("persistent", &flags.persistent,
                 "leave the channel running after the command exits and print its ids (for scripts)"));
    cmd.AddFlag(textFlag("volume", &flags.volume, "speaker volume: 0 to 1, or a percentage like 50%", "1"));
}

// The order matters beyond the error reporting: the mode is settled first because both the default
// width and the default squelch depend on it. The first bad flag ends the parse, and no partial
// options are returned.
Result<TuneOptions> TuneFlags::parse(const std::string& input, uint64_t hz, v1::DemodMode defaultMode,
                                     const std::string& defaultReason, uint32_t defaultWidth) const {
    TuneOptions o;
    o.freq = hz;
    o.input = input;
    o.device = device;
    o.rate = rate;
    o.noAudio = noAudio;
    o.persistent = persistent;
    o.retune = retune;
    o.gain = gain;
    // Parsed just to refuse a bad value before the radio is touched; the parsed gains are dropped
    // and the text itself travels on in o.gain.
    if (!gain.empty()) {
        if (auto g = units::ParseGains(gain); !g.ok()) {
            return usageError(wrapWith("--gain ", g.error()));
        }
    }
    // Looked up even when --mode is given, since the options carry the band as well as the mode.
    // It stays empty for a frequency outside the band plan.
    o.band = bandHolding(hz);
    // The mode comes from the first source that has one: the flag, the caller's default, the band,
    // then NFM. modeReason is set in each branch, so it can tell the user where the mode came
    // from.
    if (!mode.empty()) {
        auto m = bandplan::ResolveMode(mode, hz);
        if (!m.ok()) {
            return usageError(wrapWith("--mode ", m.error()));
        }
        o.mode = m->mode;
        o.modeReason = m->reason;
    } else if (defaultMode != v1::DEMOD_MODE_UNSPECIFIED) {
        o.mode = defaultMode;
        o.modeReason = defaultReason;
    } else if (o.band) {
        // A band may leave its own mode unspecified; the sideband is then chosen by frequency.
        o.mode = o.band->Mode != v1::DEMOD_MODE_UNSPECIFIED ? o.band->Mode : bandplan::sidebandFor(hz);
        o.modeReason = o.band->Name + " band default";
    } else {
        o.mode = v1::NFM;
        o.modeReason = "no band recognised, using NFM";
    }
    if (!bw.empty()) {
        auto w = units::ParseBandwidth(bw);
        if (!w.ok()) {
            return usageError(wrapWith("--bw ", w.error(), " (examples: 12.5, 12.5k, 200k, 12500)"));
        }
        o.bw = *w;
    } else if (defaultWidth == 0 || o.mode != defaultMode) {
        // The caller's width belongs to the caller's mode, so it is dropped once another mode
        // wins. A preset of NFM at 12500 Hz tuned with --mode am gets the usual AM width here, not
        // 12500.
        o.bw = bandplan::BandwidthFor(hz, o.mode);
    } else {
        o.bw = defaultWidth;
    }
    if (!squelch.empty()) {
        auto s = units::ParseSquelch(squelch);
        if (!s.ok()) {
            return usageError(wrapWith("--squelch ", s.error(), " (examples: -40, -40dB, off, auto)"));
        }
        o.squelch = s->DBFS;
        o.squelchAuto = s->Auto;
    } else {
        // o.squelch keeps its initial value here; only NFM and AM turn the automatic measurement
        // on, and other modes leave it off.
        o.squelchAuto = o.mode == v1::NFM || o.mode == v1::AM;
    }
    // Volume has no branch for an empty text, so the record's default of 1 goes through the same
    // parser as a typed value.
    auto v = units::ParseVolume(volume);
    if (!v.ok()) {
        return usageError(wrapWith("--volume ", v.error(), " (examples: 0.5, 50%)"));
    }
    o.volume = *v;
    return o;
}

Result<TuneTarget> resolveTuneTarget(const std::optional<std::string>& arg, const std::string& band) {
    auto b = bandFlag(band);
    if (!b.ok()) {
        return b.error();
    }
    // The last argument points into b, which must therefore stay alive across the call; null means
    // no band was named.
    auto t = resolveDialTarget(arg, "tune", "corv tune 146.52, corv tune noaa, corv tune 16 --band marine",
                               "146.52 (MHz)", b->has_value() ? &**b : nullptr);
    if (!t.ok()) {
        return t.error();
    }
    TuneTarget out;
    out.hz = t->hz;
    // Without a preset the mode stays unspecified and the width 0, which sends parse on to the
    // band's own defaults.
    if (t->preset) {
        out.mode = t->preset->Mode;
        out.reason = "preset " + t->preset->Name + ": " + t->preset->Description;
        out.width = t->preset->BandwidthHz;
    }
    return out;
}

// Catches a kHz figure typed without its unit. 7200 is read as 7200 MHz; if no band holds that but
// one holds 7200 kHz, the answer suggests typing 7200k.
std::string bandWarning(const std::string& input, uint64_t hz) {
    const std::string s(TrimSpace(input));
    // Anything beyond digits and points, such as a unit suffix or a preset name, is not a bare
    // number, so there is no unit to doubt.
    if (s.empty() || s.find_first_not_of("0123456789.") != std::string::npos) {
        return "";
    }
    const auto v = units::parseNumber(s);
    // Written as not greater than zero so that a NaN would be turned away too. A known band at hz
    // means the frequency as taken already makes sense.
    if (!v || !(*v > 0) || bandHolding(hz)) {
        return "";
    }
    // kHz to Hz, rounded because a decimal fraction may sit just under its true value in binary:
    // 7200.5 gives 7200500.
    const auto k = static_cast<uint64_t>(std::llround(*v * 1000));
    const auto band = bandHolding(k);
    if (!band || k == hz) {
        return "";
    }
    return s + " MHz is not a band I know; for " + s + " kHz " + band->Name + " type " + s + "k";
}

// The longest command sets the column, counted in bytes. With commands of 16 and 14 characters the
// shorter gets 16 - 14 + 2 = 4 blanks before its comment and the longer gets 2. A row without a
// comment gets no padding but still counts towards the width.
std::string exampleLines(const std::vector<std::pair<std::string, std::string>>& rows) {
    size_t width = 0;
    for (const auto& r : rows) {
        width = std::max(width, r.first.size());
    }
    std::string out;
    for (const auto& r : rows) {
        out += "  " + r.first;
        if (!r.second.empty()) {
            out += std::string(width - r.first.size() + 2, ' ') + "# " + r.second;
        }
        out += "\n";
    }
    // Drops the last line break; with no rows the text is empty, and pop_back on an empty string
    // is undefined.
    if (!out.empty()) {
        out.pop_back();
    }
    return out;
}

std::string leadWord(const ui::Style& style, const std::string& sentence) {
    // The search starts at the second character, so a leading blank does not yield an empty first
    // word. An empty or one-word sentence finds no blank and is inked whole.
    const size_t blank = sentence.find(' ', 1);
    if (sentence.empty() || blank == std::string::npos) {
        return style.Label(sentence);
    }
    return style.Label(sentence.substr(0, blank)) + " " + sentence.substr(blank + 1);
}

} // namespace corvane::tools::cli
