/*
 * Turns one channel's telemetry into a listening summary and then into prose. ListenSummary::apply
 * takes messages one at a time, pairing squelch openings with closings and adding up meter
 * readings; finish turns the sums into means and fractions, and after it summaryText and toJSON
 * can be used. The caller sets the sample rate and the squelch threshold before the first message,
 * since closing and finish depend on them. An unset threshold means the squelch is off, and
 * transmissions are then not reported.
 */
#include "internal/cli/mcp/McpListen.hpp"

#include "internal/cli/shell/parser/VerbSessionFormat.hpp"
#include "internal/cli/shell/tuning/MeterLines.hpp"

#include <algorithm>

namespace corvane::tools::cli {

namespace {

// A DCS code outranks a CTCSS tone, which outranks "none".
int toneRank(const v1::SubAudible& tone) {
    switch (tone.kind()) {
    case v1::SUB_AUDIBLE_DCS:
        return 3;
    case v1::SUB_AUDIBLE_CTCSS:
        return 2;
    default:
        return 1;
    }
}

// JSON has no NaN or infinity, so both are written as null.
nlohmann::ordered_json number(double v) {
    return std::isfinite(v) ? nlohmann::ordered_json(v) : nlohmann::ordered_json(nullptr);
}

// Builds a segment from a closing transition, which carries the end and the length but not the
// start.
void closing(ListenSummary& s, const v1::TelemetryMsg& msg) {
    const v1::SquelchTransition& t = msg.squelch();
    s.open = false;
    if (!s.sawOpen) {
        // Open before the window began: its start is unknown, so it is not counted.
        s.meter.OpenAtStart = true;
        return;
    }
    const uint64_t length = t.duration_samples();
    // Openings shorter than a quarter second are dropped: at a rate of 48000 the limit is 12000
    // samples, so 11999 is dropped and 12000 kept. With the rate unknown only a zero length is
    // dropped.
    if (length == 0 || (s.rate != 0 && static_cast<double>(length) < 0.25 * static_cast<double>(s.rate))) {
        return;
    }
    v1::ActivitySegment* seg = s.transcript.add_segments();
    *seg->mutable_end() = msg.time();
    seg->mutable_start()->set_capture_id(msg.time().capture_id());
    const uint64_t end = msg.time().sample_index();
    // The samples are unsigned, so an end of 1000 with a length of 4000 would wrap round; it
    // starts at 0 instead.
    seg->mutable_start()->set_sample_index(end > length ? end - length : 0);
    seg->set_peak_dbfs(t.peak_audio_dbfs());
    // The mean covers readings taken since this opening, and is NaN when none arrived.
    seg->set_mean_dbfs(s.openN > 0 ? s.openSum / static_cast<double>(s.openN) : MeterStats::kUnset);
}

} // namespace

nlohmann::ordered_json MeterStats::toJSON() const {
    nlohmann::ordered_json j;
    j["samples"] = Samples;
    j["min_power_dbfs"] = number(MinPowerDbfs);
    j["max_power_dbfs"] = number(MaxPowerDbfs);
    j["mean_power_dbfs"] = number(MeanPowerDbfs);
    j["squelch_open_fraction"] = number(SquelchOpenFraction);
    j["squelch_db"] = number(SquelchDb);
    j["open_at_end"] = OpenAtEnd;
    j["open_at_start"] = OpenAtStart;
    return j;
}

void ListenSummary::apply(const v1::TelemetryMsg& msg) {
    switch (msg.body_case()) {
    case v1::TelemetryMsg::kSubAudible:
        // An equal rank replaces the earlier tone, so the latest DCS code wins, but a CTCSS tone
        // never displaces a DCS code.
        if (!tone || toneRank(msg.sub_audible()) >= toneRank(*tone)) {
            tone = msg.sub_audible();
        }
        break;
    case v1::TelemetryMsg::kMeter: {
        const v1::Meter& m = msg.meter();
        const double p = m.power_dbfs();
        // One such reading would spoil the sums, so it is left out of the sample count too.
        if (!std::isfinite(p)) {
            break;
        }
        // The first reading must seed the range, because std::min and std::max would keep the
        // initial NaN.
        meter.MinPowerDbfs = meter.Samples == 0 ? p : std::min(meter.MinPowerDbfs, p);
        meter.MaxPowerDbfs = meter.Samples == 0 ? p : std::max(meter.MaxPowerDbfs, p);
        ++meter.Samples;
        sumPower += p;
        if (m.squelch_open()) {
            meter.SquelchOpenFraction += 1;
            openSum += p;
            ++openN;
        }
        break;
    }
    case v1::TelemetryMsg::kSquelch:
        if (msg.squelch().open()) {
            open = true;
            sawOpen = true;
            // Starts the sums afresh, so one transmission's level does not leak into the next.
            openSum = 0;
            openN = 0;
        } else {
            closing(*this, msg);
        }
        break;
    default:
        break;
    }
}

// Call it once, after the last message. Three open readings of four give 0.75; a second call would
// divide again and give 0.1875.
void ListenSummary::finish() {
    if (meter.Samples > 0) {
        meter.MeanPowerDbfs = sumPower / static_cast<double>(meter.Samples);
        meter.SquelchOpenFraction /= static_cast<double>(meter.Samples);
    }
    meter.OpenAtEnd = open;
    // Without a threshold the open figures mean nothing, so they are cleared.
    if (std::isnan(meter.SquelchDb)) {
        meter.SquelchOpenFraction = MeterStats::kUnset;
        meter.OpenAtEnd = false;
        meter.OpenAtStart = false;
    }
}

std::string toneLine(const ListenSummary& s) {
    if (!s.tone) {
        return "";
    }
    SubAudibleTracker tracker;
    const std::string line = tracker.line(&*s.tone, ui::plainStyle()).text;
    return line.empty() ? "" : "\n" + line;
}

// Expects a finished summary. With the squelch off it gives levels alone and returns early.
std::string summaryText(const ListenSummary& s, const std::string& what, std::chrono::nanoseconds window) {
    const MeterStats& m = s.meter;
    const std::string span = fmtDuration(std::chrono::duration<double>(window).count());
    std::string out;
    if (std::isnan(m.SquelchDb)) {
        out = strf("%s for %s, squelch off: transmissions are not counted", what.c_str(), span.c_str());
        out += m.Samples == 0 ? std::string(", and no meter readings arrived.")
                              : strf("; level %.0f to %.0f dBFS (mean %.0f).", m.MinPowerDbfs, m.MaxPowerDbfs,
                                     m.MeanPowerDbfs);
        return out + toneLine(s) + "\n";
    }
    const int n = s.transcript.segments_size();
    out = strf("%s for %s: %s", what.c_str(), span.c_str(),
               n == 1 ? "1 transmission" : strf("%d transmissions", n).c_str());
    if (n > 0) {
        uint64_t longest = 0;
        double loudest = MeterStats::kUnset;
        for (const v1::ActivitySegment& seg : s.transcript.segments()) {
            // Cannot wrap, since closing never puts a start after its end.
            longest = std::max(longest, seg.end().sample_index() - seg.start().sample_index());
            if (std::isfinite(seg.peak_dbfs())) {
                loudest = std::isnan(loudest) ? seg.peak_dbfs() : std::max(loudest, seg.peak_dbfs());
            }
        }
        const std::string length =
            s.rate == 0 ? "-" : fmtDuration(static_cast<double>(longest) / static_cast<double>(s.rate));
        out += " (longest " + length;
        if (!std::isnan(loudest)) {
            out += strf(", loudest peak %.0f dBFS", loudest);
        }
        out += ")";
    }
    out += ".";
    if (m.OpenAtStart) {
        out += " The squelch was already open when listening began; that interval is not counted.";
    }
    if (m.OpenAtEnd) {
        out += " A transmission was still in progress when the window ended.";
    }
    // Explains an empty result when the level came within 3 of the threshold. With a threshold of
    // -50, a maximum of -52 adds the sentence and -54 does not.
    if (m.Samples > 0 && m.SquelchOpenFraction == 0 && std::isfinite(m.MaxPowerDbfs) &&
        m.SquelchDb - m.MaxPowerDbfs <= 3) {
        out +=
            strf(" The squelch never opened, but the level reached %.0f dBFS against a threshold of %.0f: a "
                 "steady signal just under the margin, not an empty channel. squelch: off (or a lower "
                 "squelch) hears it.",
                 m.MaxPowerDbfs, m.SquelchDb);
    }
    out += "\n";
    if (m.Samples == 0) {
        out += "no meter readings arrived.";
    } else {
        out += strf("signal %.0f to %.0f dBFS (mean %.0f), squelch %s, open %.0f%% of the time.",
                    m.MinPowerDbfs, m.MaxPowerDbfs, m.MeanPowerDbfs, strf("%.1f dB", m.SquelchDb).c_str(),
                    100 * m.SquelchOpenFraction);
    }
    return out + toneLine(s) + "\n";
}

} // namespace corvane::tools::cli
