/*
 * Formats live meter readings and draws them as a block that is updated in place. MeterSink::line
 * records the signal power in its history and renders the text, and MeterSink::write then puts
 * that text on the stream, remembering the size of the block so that the next write or clear can
 * cover it. The remaining code works out on-air times and transmission starts from sample counts,
 * and decides when a tone or a clipping notice is worth reporting. Those trackers keep state
 * between calls, so they need their input in time order.
 */
#include "internal/cli/shell/tuning/MeterLines.hpp"
#include "internal/cli/shell/tuning/Wording.hpp"

#include "internal/cli/shell/parser/VerbSessionFormat.hpp"
#include "internal/cli/shell/plots/Charts.hpp"
#include "internal/ui/Width.hpp"
#include "pkg/corvane/Modes.hpp"
#include "pkg/corvane/WallTime.hpp"
#include "pkg/units/Frequency.hpp"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <ostream>

namespace corvane::tools::cli {

namespace {

// Bottom of the meter scale in dBFS; the top is 0.
constexpr double kFloorDb = -90;

// Maps the scale to 0..1, so -45 gives 45 / 90 = 0.5. The result is not clamped: levels above 0
// dBFS exceed 1 and levels below the floor are negative. NaN counts as the floor.
double levelFrac(double level) {
    return std::isnan(level) ? 0 : (level - kFloorDb) / -kFloorDb;
}

// A negative count gives an empty string, which MeterSink::write relies on when a row has grown.
std::string blanks(int n) {
    return n > 0 ? std::string(static_cast<size_t>(n), ' ') : std::string();
}

// There is at least one row in the result, even for an empty block, so write may take rows.front()
// unchecked. A trailing newline yields a last empty row.
std::vector<std::string> splitRows(const std::string& block) {
    std::vector<std::string> rows;
    size_t start = 0;
    while (true) {
        const size_t nl = block.find('\n', start);
        if (nl == std::string::npos) {
            rows.push_back(block.substr(start));
            return rows;
        }
        rows.push_back(block.substr(start, nl - start));
        start = nl + 1;
    }
}

long long rounded(double v) {
    return std::llround(v);
}

} // namespace

// The two vectors run in parallel and must be trimmed together. Trimming stops at the first entry
// that is recent enough, so times have to arrive in ascending order. An entry exactly 8 s old
// stays.
void MeterHistory::add(WallClock::time_point t, double level) {
    at.push_back(t);
    db.push_back(level);
    const auto cutoff = t - std::chrono::seconds(8);
    size_t drop = 0;
    while (drop < at.size() && at[drop] < cutoff) {
        ++drop;
    }
    at.erase(at.begin(), at.begin() + static_cast<std::ptrdiff_t>(drop));
    db.erase(db.begin(), db.begin() + static_cast<std::ptrdiff_t>(drop));
}

std::vector<double> MeterHistory::fracs(WallClock::time_point t) const {
    if (at.empty()) {
        return {};
    }
    std::vector<double> out(8, 0.0);
    const auto from = t - std::chrono::seconds(8);
    for (size_t i = 0; i < at.size(); ++i) {
        const double secs = std::chrono::duration<double>(at[i] - from).count();
        const auto bucket = static_cast<long long>(std::trunc(secs));
        if (bucket < 0) {
            continue;
        }
        // An entry taken exactly at t lies 8 s after the start and would fall into a ninth bucket,
        // so it joins the last one. One taken 2.5 s before t has secs 5.5 and goes to bucket 5.
        const size_t b = static_cast<size_t>(std::min<long long>(bucket, 7));
        // Buckets start at 0, so a second without entries looks the same as one below the floor.
        out[b] = std::max(out[b], levelFrac(db[i]));
    }
    return out;
}

std::string meterGate(const v1::Meter* meter, bool onAirKnown, uint64_t onAirSeconds) {
    if (meter == nullptr || !meter->squelch_open()) {
        return "muted, waiting for a signal";
    }
    if (!onAirKnown) {
        return "audio";
    }
    return strf("on air %llu s", static_cast<unsigned long long>(onAirSeconds));
}

// The gate words must stay at the very end, because meterRenderHistory cuts them off by length to
// colour them.
std::string meterLine(uint64_t hz, v1::DemodMode mode, const v1::Meter* meter, bool onAirKnown,
                      uint64_t onAirSeconds) {
    const double power = meter != nullptr ? meter->power_dbfs() : 0;
    return strf("%s %s  signal %.0f dBFS  %s", units::FormatFrequency(hz).c_str(),
                upperModeName(mode).c_str(), power, meterGate(meter, onAirKnown, onAirSeconds).c_str());
}

std::string fmtMeterDb(double dbfs) {
    // NaN needs its own test first: it compares false with the floor and would otherwise reach the
    // number format.
    if (std::isnan(dbfs)) {
        return "     -";
    }
    if (dbfs <= kFloorDb) {
        return "  quiet";
    }
    return strf("%4.0f dBFS", dbfs);
}

// Lays out the bar as cells first, then joins equal neighbours into runs so that a run is styled
// once and not cell by cell. The filled part is coloured only while the squelch is open.
std::string meterBar(const ui::Style& style, bool open, int width, double level, double mark) {
    if (width <= 0) {
        return "";
    }
    const auto& g = style.glyphs();
    const double f = std::clamp(levelFrac(level), 0.0, 1.0);
    // Rounds to the nearest cell: -45 dBFS on a width of 16 gives trunc(8.5) = 8 full cells.
    const int full = std::min(width, static_cast<int>(std::trunc(width * f + 0.5)));
    enum Cell { Full, Empty, Marker };
    std::vector<Cell> cells(static_cast<size_t>(width), Empty);
    std::fill(cells.begin(), cells.begin() + full, Full);
    // NaN fails both comparisons, so an unknown mark draws nothing. A mark of 0 dBFS would land
    // one past the end (cell 16 of 16) and is pulled back to the last cell. The marker replaces
    // the cell below it.
    if (mark >= kFloorDb && mark <= 0) {
        const int at = std::min(width - 1, static_cast<int>(std::trunc(levelFrac(mark) * width)));
        cells[static_cast<size_t>(at)] = Marker;
    }
    std::string out;
    size_t i = 0;
    while (i < cells.size()) {
        size_t j = i;
        std::string run;
        while (j < cells.size() && cells[j] == cells[i]) {
            run += cells[i] == Full ? g.BarFull : cells[i] == Empty ? g.BarEmpty : g.Marker;
            ++j;
        }
        switch (cells[i]) {
        case Marker:
            out += run;
            break;
        case Empty:
            out += style.Muted(run);
            break;
        case Full:
            out += open ? style.Ok(run) : run;
            break;
        }
        i = j;
    }
    return out;
}

std::string meterDetail(const ui::Style& style, const v1::Meter* meter, const std::vector<double>& fracs,
                        double squelchDb) {
    // Two audio levels of exactly 0 are taken as not reported, since an unset protobuf number
    // reads as 0.
    if (meter == nullptr || style.width < 60 || std::isnan(meter->audio_dbfs()) ||
        (meter->audio_dbfs() == 0 && meter->audio_peak_dbfs() == 0)) {
        return "";
    }
    const bool open = meter->squelch_open();
    std::string signal = "  " + style.Pad(style.Label("signal"), 7) + " " +
                         meterBar(style, open, 16, meter->power_dbfs(), squelchDb) + "  " +
                         fmtMeterDb(meter->power_dbfs());
    if (!std::isnan(meter->snr_db())) {
        signal += "  " + style.Muted("snr ") + std::to_string(rounded(meter->snr_db())) + style.Muted(" dB");
    }
    // The sparkline needs one column per bucket and two for the gap; it is left out when the row
    // would outgrow the terminal.
    if (!fracs.empty() && style.width >= static_cast<int>(fracs.size()) + ui::Visible(signal) + 2) {
        signal += "  " + levelSparkline(style, fracs);
    }
    // The marker shows the audio peak here, while in the signal row it shows the squelch
    // threshold.
    std::string audio = "  " + style.Pad(style.Label("audio"), 7) + " " +
                        meterBar(style, open, 16, meter->audio_dbfs(), meter->audio_peak_dbfs()) + "  " +
                        fmtMeterDb(meter->audio_dbfs());
    if (!std::isnan(meter->audio_peak_dbfs()) && meter->audio_peak_dbfs() > kFloorDb) {
        audio += "  " + style.Muted("peak ") + std::to_string(rounded(meter->audio_peak_dbfs())) +
                 style.Muted(" dBFS");
    }
    return signal + "\n" + audio;
}

std::string meterRenderHistory(const ui::Style& style, uint64_t hz, v1::DemodMode mode,
                               const v1::Meter* meter, const std::vector<double>& fracs, bool onAirKnown,
                               uint64_t onAirSeconds, double squelchDb) {
    std::string line = meterLine(hz, mode, meter, onAirKnown, onAirSeconds);
    const std::string gate = meterGate(meter, onAirKnown, onAirSeconds);
    const bool open = meter != nullptr && meter->squelch_open();
    // Removes the plain gate words by byte count and puts them back in colour. This works only
    // because meterLine built them with the same arguments and added no styling.
    line = line.substr(0, line.size() - gate.size()) + (open ? style.Ok(gate) : style.Warn(gate));
    const std::string detail = meterDetail(style, meter, fracs, squelchDb);
    if (!detail.empty()) {
        return line + "\n" + detail;
    }
    if (style.width <= 0) {
        return line;
    }
    // The bar gets what the line leaves free, less two spaces. With 80 columns, a line of 60
    // leaves 18, capped to 16, while a line of 72 leaves 6, which is too short and drops the bar.
    int barWidth = style.width - ui::Visible(line) - 2;
    if (barWidth < 8) {
        barWidth = 0;
    } else if (barWidth > 16) {
        barWidth = 16;
    }
    const std::string bar =
        meterBar(style, open, barWidth, meter != nullptr ? meter->power_dbfs() : 0, squelchDb);
    return bar.empty() ? line : bar + "  " + line;
}

std::string MeterSink::line(uint64_t hz, v1::DemodMode mode, const v1::Meter* meter, bool onAirKnown,
                            uint64_t onAirSeconds, double squelchDb) {
    ui::Style st = style;
    if (!tty) {
        // A width of 0 switches off the detail rows and the bar, so output that is no terminal
        // gets a single plain line.
        st.width = 0;
    }
    const auto t = now ? now() : WallClock::now();
    // A missing meter is stored as NaN, which fracs reads as the floor. Using the same t for add
    // and fracs puts this reading in the newest bucket.
    history.add(t, meter != nullptr ? meter->power_dbfs() : std::nan(""));
    return meterRenderHistory(st, hz, mode, meter, history.fracs(t), onAirKnown, onAirSeconds, squelchDb);
}

void MeterSink::write(const std::string& block) {
    const std::vector<std::string> rows = splitRows(block);
    if (!tty) {
        const auto t = now ? now() : WallClock::now();
        // A default last means nothing was written yet, so the first block passes. Skipped blocks
        // leave last alone, otherwise a fast caller would hold back output for good.
        if (last != WallClock::time_point{} && t - last < std::chrono::seconds(1)) {
            return;
        }
        last = t;
        *w << rows.front() << '\n';
        w->flush();
        return;
    }
    std::string out;
    // The cursor rests on the last row of the block after a draw, so it goes up one row less than
    // the block has.
    if (lastRows > 1) {
        out += strf("\33[%dA", lastRows - 1);
    }
    std::vector<int> lens;
    for (size_t i = 0; i < rows.size(); ++i) {
        const int len = ui::Visible(rows[i]);
        lens.push_back(len);
        // Blanks cover the tail of a longer old row: 40 columns before and 35 now need 5. Visible
        // widths are compared because colour codes take bytes but no columns.
        const int pad = i < lastLens.size() ? lastLens[i] - len : 0;
        out += "\r" + rows[i] + blanks(pad);
        if (i + 1 < rows.size()) {
            out += "\n";
        }
    }
    const int drawn = static_cast<int>(rows.size());
    // When the block shrinks, the leftover rows are blanked and the cursor returns to the last new
    // row, where the next write and clear expect it.
    if (drawn < lastRows) {
        for (size_t i = rows.size(); i < lastLens.size(); ++i) {
            out += "\n\r" + blanks(lastLens[i]);
        }
        out += strf("\33[%dA\r", lastRows - drawn);
    }
    lastLens = std::move(lens);
    lastRows = drawn;
    *w << out;
    w->flush();
}

// Blanks the drawn rows and leaves the cursor at the start of the first, so other output can take
// their place. Forgetting the sizes makes the next write draw as if it were the first.
void MeterSink::clear() {
    if (!tty || lastRows == 0) {
        return;
    }
    std::string out;
    if (lastRows > 1) {
        out += strf("\33[%dA", lastRows - 1);
    }
    for (size_t i = 0; i < lastLens.size(); ++i) {
        out += "\r" + blanks(lastLens[i]);
        if (i + 1 < lastLens.size()) {
            out += "\n";
        }
    }
    if (lastRows > 1) {
        out += strf("\33[%dA", lastRows - 1);
    }
    out += "\r";
    lastRows = 0;
    lastLens.clear();
    *w << out;
    w->flush();
}

OnAir onAirSince(const v1::SampleTime* opened, const v1::SampleTime* now, uint64_t rate) {
    // Sample indexes compare only within one capture, and the order check keeps the unsigned
    // subtraction from wrapping. At a rate of 48000, a distance of 120000 samples gives 2 whole
    // seconds.
    if (opened == nullptr || now == nullptr || rate == 0 || opened->capture_id() != now->capture_id() ||
        now->sample_index() < opened->sample_index()) {
        return {};
    }
    return {true, (now->sample_index() - opened->sample_index()) / rate};
}

// Counts back from the transition by its duration in samples and converts that index to wall time
// through the anchor. The anchor must belong to the same capture, and a duration longer than the
// index is refused because the subtraction would wrap.
StartTime transmissionStart(const v1::SquelchTransition* transition, const v1::SampleTime* time,
                            const v1::CaptureAnchor* anchor) {
    if (transition == nullptr || time == nullptr || anchor == nullptr || anchor->capture_id().empty() ||
        anchor->capture_id() != time->capture_id() || anchor->host_time_ns() == 0 ||
        time->sample_index() < transition->duration_samples()) {
        return {};
    }
    const auto at = AnchorWallTime(anchor, time->sample_index() - transition->duration_samples());
    if (!at) {
        return {};
    }
    return {*at, true};
}

std::string fmtDuration(double seconds) {
    if (std::isnan(seconds) || std::isinf(seconds) || seconds < 0) {
        return "-";
    }
    if (seconds < 60) {
        return strf("%.1f s", seconds);
    }
    const auto whole = static_cast<long long>(std::trunc(seconds));
    const long long minutes = whole / 60;
    // The seconds are padded to two digits before the point, so 65.2 reads "1:05.2".
    return strf("%lld:%04.1f", minutes, seconds - static_cast<double>(minutes * 60));
}

std::string Transmission::render(const ui::Style& style) const {
    std::string out;
    if (startKnown) {
        const std::time_t t = WallClock::to_time_t(start);
        std::tm local{};
        localtime_r(&t, &local);
        out += style.Muted(strf("%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec)) + "  ";
    }
    out += style.Label("transmission");
    out += "  " + fmtDuration(seconds);
    if (!std::isnan(peakSNR)) {
        out += "  " + style.Muted("peak snr ") + std::to_string(rounded(peakSNR)) + style.Muted(" dB");
    }
    // Infinity is left out along with NaN, as neither can be rounded to an integer.
    if (std::isfinite(peakDbfs)) {
        out += "  " + style.Muted("peak ") + std::to_string(rounded(peakDbfs)) + style.Muted(" dBFS");
    }
    return out;
}

SubAudibleTracker::Reported SubAudibleTracker::line(const v1::SubAudible* tone, const ui::Style& style) {
    if (tone == nullptr) {
        return {};
    }
    // Only what identifies the tone goes into the key, so changes in deviation or SNR do not count
    // as a new tone.
    SubAudibleKey key;
    if (tone->kind() == v1::SUB_AUDIBLE_CTCSS) {
        key.kind = tone->kind();
        key.std = tone->standard_tone_hz();
    } else if (tone->kind() == v1::SUB_AUDIBLE_DCS) {
        key.kind = tone->kind();
        key.code = tone->dcs_code();
        key.inverted = tone->dcs_inverted();
    }
    if (haveLast && last == key) {
        return {};
    }
    // The absence of a tone is stored too, so the same tone is reported again when it returns. A
    // null message changes nothing.
    last = key;
    haveLast = true;
    std::string out;
    if (key.kind == v1::SUB_AUDIBLE_CTCSS) {
        out = style.Label("PL");
        if (tone->standard_tone_hz() > 0) {
            out += strf("  %.1f Hz", tone->standard_tone_hz());
        } else {
            // Without a standard tone the measured frequency is shown. All such tones share the
            // key value 0, so drift between them is not reported again.
            out += strf("  %.1f Hz", tone->tone_hz()) + "  " + style.Warn("between two standard tones");
        }
    } else if (key.kind == v1::SUB_AUDIBLE_DCS) {
        out = style.Label("DCS") + strf("  %03u", tone->dcs_code());
        if (tone->dcs_inverted()) {
            out += " inverted";
        }
    } else {
        return {};
    }
    if (!std::isnan(tone->deviation_hz()) && tone->deviation_hz() > 0) {
        out +=
            "  " + style.Muted("dev ") + std::to_string(rounded(tone->deviation_hz())) + style.Muted(" Hz");
    }
    if (key.kind == v1::SUB_AUDIBLE_CTCSS && !std::isnan(tone->tone_snr_db())) {
        out += "  " + style.Muted("tone/band ") + std::to_string(rounded(tone->tone_snr_db())) +
               style.Muted(" dB");
    }
    return {out, true};
}

bool ClipHold::fold(const v1::CaptureLevel* level, const v1::SampleTime* time, uint64_t rate) {
    const uint64_t total = level != nullptr ? level->total_samples() : 0;
    if (rate == 0 || total == 0) {
        return false;
    }
    const std::string id = time != nullptr ? time->capture_id() : std::string();
    // Indexes of another capture cannot continue a run, so the state starts over.
    if (id != captureID) {
        captureID = id;
        shown = false;
        running = false;
        runStart = 0;
    }
    const double ratio = static_cast<double>(level->clipped_samples()) / static_cast<double>(total);
    // A ratio of 0.007 % keeps a shown notice up but would not start one.
    const bool clipping = shown ? ratio >= 0.00005 : ratio >= 0.0001;
    // One reading that agrees with the current state breaks the run towards a change.
    if (clipping == shown) {
        running = false;
        return false;
    }
    const uint64_t end = time != nullptr ? time->sample_index() : 0;
    if (!running || end < runStart) {
        // The run starts where this reading's samples began, not where they ended. At a rate of
        // 48000, clipping readings of 24000 samples ending at 24000 and 48000 make a run from 0,
        // and the second one turns the notice on.
        runStart = end - std::min(total, end);
    }
    const uint64_t need = clipping ? rate : rate * 2;
    if (end - runStart >= need) {
        shown = clipping;
        running = false;
        return clipping;
    }
    running = true;
    return false;
}

} // namespace corvane::tools::cli
