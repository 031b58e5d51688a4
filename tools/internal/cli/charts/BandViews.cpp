/*
 * Turns a band view's command line into a capture to draw. BandFlags::parse checks the text and
 * fills in frequency, band and span, which reach openBand as BandOptions. openBand picks the
 * radio, lets resolveBandFlag turn a band into a centre and a rate, checks the result against the
 * radio and a running capture, and then asks the session for the capture. Zero stands for a
 * frequency or span not given, so the steps that fill them in must come before the checks that
 * read them.
 */
#include "internal/cli/charts/BandViews.hpp"

#include "internal/cli/shell/parser/Errors.hpp"
#include "internal/cli/shell/parser/Text.hpp"
#include "internal/cli/shell/parser/VerbSessionFormat.hpp"
#include "internal/cli/shell/tuning/DialTarget.hpp"
#include "internal/cli/shell/tuning/FrequencyTargets.hpp"
#include "pkg/bandplan/Lookup.hpp"
#include "pkg/units/Frequency.hpp"

#include <algorithm>
#include <ostream>

namespace corvane::tools::cli {

namespace {

std::string fmtHz(uint64_t hz) {
    return units::FormatFrequency(hz);
}

std::string radioName(const v1::DeviceDescriptor& device) {
    return device.model().empty() ? device.device_id() : device.model();
}

Error usage(const std::string& text) {
    return usageError(Error::text(text));
}

void note(App& app, const std::string& text) {
    *app.Stderr << text;
    app.Stderr->flush();
}

// The rate nearest the span; the higher of two equally near; the span itself without rates.
uint64_t closestRate(const v1::DeviceDescriptor& device, uint64_t span) {
    if (device.sample_rates().empty()) {
        return span;
    }
    uint64_t best = device.sample_rates(0);
    // The rates are unsigned, so the smaller is taken from the larger; a plain difference could
    // wrap. For a span of 2.8 MHz, rates of 2.4 and 3.2 MHz are both 0.4 MHz away and the higher
    // wins.
    auto distance = [span](uint64_t r) { return r > span ? r - span : span - r; };
    for (uint64_t r : device.sample_rates()) {
        if (distance(r) < distance(best) || (distance(r) == distance(best) && r > best)) {
            best = r;
        }
    }
    return best;
}

// The span of the capture, with its lower edge kept at or above 0 Hz.
bool insideCapture(const v1::Capture& c, uint64_t hz) {
    // Worked in doubles because centre minus half could wrap below zero in unsigned numbers. At a
    // centre of 1 MHz and a rate of 2.4 MHz the span runs from 0 to 2.2 MHz, both edges included.
    const double centre = static_cast<double>(c.center_hz());
    const double half = static_cast<double>(c.sample_rate()) / 2;
    const double f = static_cast<double>(hz);
    return f >= centre - std::min(half, centre) && f <= centre + half;
}

} // namespace

void BandFlags::bindCommon(Command& cmd) {
    Flag band;
    band.name = "band";
    band.valueType = "string";
    band.usage = "show a whole named band instead of a frequency: 2m, fm, airband, noaa (corv bands lists "
                 "them); the span follows the band unless --span says otherwise";
    band.textTarget = &bandName;
    cmd.AddFlag(std::move(band));
    Flag dev;
    dev.name = "device";
    dev.valueType = "string";
    dev.usage = "device: an id, id prefix, list index or frequency (default: the first real radio)";
    dev.textTarget = &device;
    cmd.AddFlag(std::move(dev));
    Flag move;
    move.name = "retune";
    move.usage = "move the radio to the frequency even when other channels are listening on it (they fall "
                 "silent)";
    move.boolTarget = &retune;
    cmd.AddFlag(std::move(move));
}

MaybeError BandFlags::parse(const App& app, const std::vector<std::string>& args, const std::string& spanText,
                            const BandUsage& u) {
    // Without an argument or a band, freq stays 0, which openBand takes as the centre of the
    // running capture.
    if (args.size() == 1) {
        freqInput = args[0];
    }
    if (!freqInput.empty()) {
        auto target = resolveDialTarget(freqInput, u.verb, u.examples, u.freqHint, nullptr);
        if (!target.ok()) {
            return target.error();
        }
        freq = target->hz;
    }
    if (!bandName.empty()) {
        if (!freqInput.empty()) {
            return usage(strf("give a frequency or --band, not both: %s %s --band %s", u.verb.c_str(),
                              freqInput.c_str(), bandName.c_str()));
        }
        auto resolved = bandplan::ResolveBand(bandName);
        if (!resolved.ok()) {
            return usageError(resolved.error());
        }
        band = std::move(resolved.value());
    }
    if (!spanText.empty()) {
        auto hz = units::ParseFrequency(spanText);
        if (!hz.ok()) {
            return usage("--span " + hz.error().message() + "; for example " + u.spanHint);
        }
        span = *hz;
    }
    if (count < 0) {
        return usage("--count must be 0 or more");
    }
    if (!(rate > 0)) { // NaN too
        return usage("--rate must be greater than 0");
    }
    width = app.Style.width > 0 ? app.Style.width : 80;
    return std::nullopt;
}

// Measures from the top of the first band to the bottom of the second: 148 MHz and 420 MHz give
// 272 MHz. With fewer than two bands there is no gap to measure.
std::string groupGapPhrase(const bandplan::Band& group) {
    const auto inside = bandplan::BandsWithin(group.MinHz, group.MaxHz);
    if (inside.size() < 2) {
        return "far";
    }
    // Overlapping parts are no gap at all rather than a wrapped-around one.
    const uint64_t gap = inside[1].MinHz > inside[0].MaxHz ? inside[1].MinHz - inside[0].MaxHz : 0;
    return fmtHz(gap);
}

MaybeError resolveBandFlag(VerbSession& vs, App& app, BandOptions& o) {
    if (!o.band) {
        return std::nullopt;
    }
    const bandplan::Band& b = *o.band;
    const auto& rates = vs.device.sample_rates();
    const uint64_t widest = rates.empty() ? 0 : *std::max_element(rates.begin(), rates.end());
    // A radio that lists no rates is not refused: its widest is unknown, not 0 Hz.
    if (b.IsGroup() && o.span == 0 && !rates.empty() && widest < b.WidthHz()) {
        return usage(
            strf("%s is %s wide, its parts %s apart, and %s captures at most %s; ask for one part: %s",
                 b.Name.c_str(), fmtHz(b.WidthHz()).c_str(), groupGapPhrase(b).c_str(),
                 radioName(vs.device).c_str(), fmtHz(widest).c_str(), joinText(b.Parts, " or ").c_str()));
    }
    o.freq = b.CenterHz();
    // openBand passes this text on to the range hint and the tune request, so the band's name
    // stands in for a typed frequency.
    if (o.freqInput.empty()) {
        o.freqInput = b.Name;
    }
    const std::string centre = fmtHz(o.freq);
    // A span the caller gave is kept even when it cuts the band short; openBand snaps it to a rate
    // afterwards.
    if (o.span != 0) {
        if (o.span < b.WidthHz()) {
            note(app, strf("%s is %s wide; --span shows %s of it, centred on %s\n", b.Name.c_str(),
                           fmtHz(b.WidthHz()).c_str(), fmtHz(o.span).c_str(), centre.c_str()));
        }
        return std::nullopt;
    }
    // The smallest rate that holds the whole band wins: for 4 MHz and rates of 2.4, 6 and 10 MHz
    // that is 6 MHz. Zero means none has been found yet.
    uint64_t fits = 0;
    for (uint64_t r : rates) {
        if (r >= b.WidthHz() && (fits == 0 || r < fits)) {
            fits = r;
        }
    }
    if (fits != 0) {
        // A group does not get here, since one too wide for the listed rates was refused above.
        // With no listed rates the span stays 0.
        o.span = fits;
    } else if (widest != 0) {
        o.span = widest;
        note(app, strf("%s is %s wide and this radio captures at most %s; showing that much, centred on %s\n",
                       b.Name.c_str(), fmtHz(b.WidthHz()).c_str(), fmtHz(widest).c_str(), centre.c_str()));
    }
    return std::nullopt;
}

MaybeError openBand(VerbSession& vs, const Context& ctx, App& app, BandOptions& o) {
    auto picked = pickDevice(vs.Session.State, o.device);
    if (!picked.ok()) {
        return picked.error();
    }
    // resolveBandFlag reads the rates from vs.device, so the radio must be stored before it is
    // called.
    vs.device = *picked;
    // Only a span the caller asked for is snapped and held against a running capture; the one a
    // band picks is already a rate of the radio.
    const bool spanAsked = o.span != 0;
    if (MaybeError e = resolveBandFlag(vs, app, o)) {
        return e;
    }
    // Read only before ensureCapture, which may change the session's state.
    const v1::Capture* running = captureOnRadio(vs.Session.State, vs.device.device_id());
    // Frequency 0 is accepted only while a capture is running, whose centre is then used below.
    if (!running && o.freq == 0) {
        return usage(strf("%s is not tuned to anything yet; say where to look, e.g.: corv %s 101.1",
                          radioName(vs.device).c_str(), o.verb.c_str()));
    }
    const auto& ranges = vs.device.tuning_ranges();
    // A frequency the running capture already covers passes without a look at the tuning ranges,
    // and a radio that lists no ranges is not checked.
    if (o.freq != 0 && (!running || !insideCapture(*running, o.freq)) && !ranges.empty() &&
        !units::InRanges(o.freq, ranges)) {
        std::string text = strf("%s is outside %s's range (%s)", fmtHz(o.freq).c_str(),
                                radioName(vs.device).c_str(), units::FormatRanges(ranges).c_str());
        const std::string hint = frequencyHint(o.freqInput, o.freq, ranges);
        if (!hint.empty()) {
            text += "; " + hint;
        }
        return usage(text);
    }
    if (spanAsked) {
        const uint64_t pick = closestRate(vs.device, o.span);
        // An asked span that snaps to a rate other than the running capture's is refused, whether
        // or not --retune is set. With rates of 2.4 and 3.2 MHz, a span of 3 MHz snaps to 3.2 and
        // is refused beside a capture at 2.4.
        if (running && running->sample_rate() != pick) {
            const std::string wide = fmtHz(running->sample_rate());
            return usage(
                strf("the radio is already capturing %s wide, and %s shows the capture's width; drop "
                     "--span, ask for --span %s, or free the radio with: corv stop all",
                     wide.c_str(), o.verb.c_str(), wide.c_str()));
        }
        if (pick != o.span) {
            note(app, strf("showing %s, the closest this radio can do to %s\n", fmtHz(pick).c_str(),
                           fmtHz(o.span).c_str()));
        }
        o.span = pick;
    }
    TuneOptions t;
    // running cannot be null here when freq is 0, because that pair was refused above.
    t.freq = o.freq != 0 ? o.freq : running->center_hz();
    t.input = o.freqInput;
    t.rate = o.span;
    t.retune = o.retune;
    t.mode = v1::DEMOD_MODE_UNSPECIFIED;
    if (MaybeError e = vs.ensureCapture(ctx, t)) {
        return e;
    }
    // The capture may be centred elsewhere than asked, so the user is told which centre the view
    // shows.
    if (o.freq != 0 && vs.Session.Capture && vs.Session.Capture->center_hz() != o.freq) {
        note(app, strf("showing the capture at %s, which covers %s\n",
                       fmtHz(vs.Session.Capture->center_hz()).c_str(), fmtHz(o.freq).c_str()));
    }
    return std::nullopt;
}

} // namespace corvane::tools::cli
