/*
 * Turns a finished scan into what the user reads: the table of signals on standard output, and the
 * summary, notes and next command on standard error, so a pipe receives only the table. printScan
 * filters and sorts the detections once and hands the same rows to the table and the notes, or
 * goes to the empty-scan path when none are left. Phrase helpers return an empty string when they
 * have nothing to say and bring their own leading comma or line end, so callers join them without
 * tests. The scan id and the failure wording that sweep needs are also read out of the job here.
 */
#include "internal/cli/work/ScanCommand.hpp"

#include "internal/cli/shell/parser/Output.hpp"
#include "internal/cli/shell/parser/VerbSessionFormat.hpp"
#include "internal/cli/shell/plots/Charts.hpp"
#include "internal/ui/Sanitize.hpp"
#include "pkg/bandplan/Lookup.hpp"
#include "pkg/units/Frequency.hpp"

#include <algorithm>
#include <cmath>
#include <ostream>

namespace corvane::tools::cli {

namespace {

constexpr const char* kScanPrefix = "corv://scans/";

std::string frequencyText(uint64_t hz) {
    return units::FormatFrequency(hz);
}

} // namespace

// Plurals are made by adding an s, so the noun must be one that takes it. Zero is plural: "0
// signals".
std::string countOf(size_t n, const std::string& noun) {
    return n == 1 ? "1 " + noun : strf("%zu %ss", n, noun.c_str());
}

std::string trimZeros(double mhz) {
    std::string s = strf("%.3f", mhz);
    while (!s.empty() && s.back() == '0') {
        s.pop_back();
    }
    if (!s.empty() && s.back() == '.') {
        s.pop_back();
    }
    return s.empty() || s == "-" ? "0" : s;
}

// With a filter of 10 dB the scale runs from 10 to 50, so 30 dB lies halfway. A negative filter
// counts as 0.
std::string snrInk(const ui::Style& style, std::string_view text, double minSNR, double snr) {
    const double f = std::max(0.0, minSNR);
    return style.Level(text, rampFrac(snr, f, f + 40));
}

Result<std::string> scanIDOf(const v1::Job& job) {
    for (const auto& uri : job.result_uris()) {
        if (uri.size() > std::string_view(kScanPrefix).size() && uri.rfind(kScanPrefix, 0) == 0) {
            return uri.substr(std::string_view(kScanPrefix).size());
        }
    }
    if (job.result_uris().empty()) {
        return Error::text("the daemon named no scan");
    }
    std::string all;
    for (const auto& uri : job.result_uris()) {
        all += (all.empty() ? "" : ", ") + uri;
    }
    return Error::text("the daemon named no scan, only " + all);
}

// The job's status detail is preferred, and the error's message stands in only when a code is set
// and the detail is empty. Codes with a known way out get a command to try; others are shown in
// brackets after the text.
std::string scanFailure(const v1::Job& job, const ui::Style& st) {
    std::string detail = ui::sanitize(job.status_detail());
    const std::string& code = job.error().code();
    if (code.empty()) {
        return detail;
    }
    if (detail.empty()) {
        detail = ui::sanitize(job.error().message());
    }
    if (code == "NO_DEVICE" || code == "FREQ_OUT_OF_RANGE") {
        return detail + ". " + st.Cmd("corv devices") + " lists what is here and what it can tune";
    }
    if (code == "BLIND_SPOT") {
        return detail + ". " + st.Cmd("corv spectrum") + " draws that span instead, DC spike and all";
    }
    if (code == "DEVICE_BUSY") {
        return detail + ". " + st.Cmd("corv scan --take-over") +
               " sweeps anyway, and hands the radio back afterwards";
    }
    return detail + " [" + code + "]";
}

// An id from the caller wins over the one in the scan's config. Once there is an id, the answer is
// that device or nothing; the matching below is never used as a fallback for an unknown id.
GainElements scanGainElements(const v1::GetStateResponse& state, const std::string& deviceID,
                              const v1::Scan& scan) {
    const std::string& id = !deviceID.empty() ? deviceID : scan.config().device_id();
    if (!id.empty()) {
        for (const auto& d : state.devices()) {
            if (d.device_id() == id) {
                return d.gain_elements();
            }
        }
        return {};
    }
    const v1::DeviceDescriptor* match = nullptr;
    int matches = 0;
    for (const auto& d : state.devices()) {
        // Equal counts plus every element found means that a radio with extra stages does not
        // match. Radios without elements are skipped because all_of is true for an empty list, so
        // a scan without gains would match them.
        if (d.gain_elements().empty() || d.gain_elements_size() != scan.gains_size()) {
            continue;
        }
        const bool all = std::all_of(scan.gains().begin(), scan.gains().end(), [&](const v1::GainState& g) {
            return gainElement(d.gain_elements(), g.element()) != nullptr;
        });
        if (all) {
            match = &d;
            ++matches;
        }
    }
    // Two radios with the same stages cannot be told apart, so no elements are returned. match is
    // set whenever the count is 1.
    return matches == 1 ? match->gain_elements() : GainElements{};
}

std::vector<v1::Detection> scanRows(const v1::Scan& scan, const ScanOptions& o) {
    std::vector<v1::Detection> rows;
    for (const auto& d : scan.detections()) {
        // A filter of zero or below hides nothing, not even a negative SNR. A signal exactly at
        // the limit stays.
        if (o.minSNR > 0 && d.snr_db() < o.minSNR) {
            continue;
        }
        rows.push_back(d);
    }
    // Both sorts are stable, so signals with equal keys keep the order the scan listed them in.
    if (o.sortBySNR) {
        std::stable_sort(rows.begin(), rows.end(), [](const v1::Detection& a, const v1::Detection& b) {
            return a.snr_db() > b.snr_db();
        });
    } else {
        std::stable_sort(rows.begin(), rows.end(), [](const v1::Detection& a, const v1::Detection& b) {
            return a.center_hz() < b.center_hz();
        });
    }
    return rows;
}

std::string widthCell(const v1::Detection& d, const v1::Scan& scan) {
    // A width finer than the resolution can't be vouched for: 600 Hz measured at 1000 Hz reads as
    // under the resolution, and so does a width of zero. A width equal to the resolution is
    // quoted. With no resolution given, a zero width becomes a dash.
    if (scan.resolution_hz() > 0 && scan.resolution_hz() > d.bandwidth_hz()) {
        return "under " + frequencyText(scan.resolution_hz());
    }
    return d.bandwidth_hz() != 0 ? frequencyText(d.bandwidth_hz()) : "-";
}

std::string bandCell(const v1::Detection& d) {
    std::string cell;
    if (const auto band = bandplan::BandFor(d.center_hz())) {
        cell = band->Name;
    }
    // The channel is looked up apart from the band, so a cell may hold a band, a band with an
    // alias, or an alias alone in brackets. Only the first alias is used, and a dash means neither
    // was found.
    if (const auto hit = bandplan::ChannelAt(d.center_hz()); hit && !hit->channel.Aliases.empty()) {
        cell += (cell.empty() ? "(" : " (") + hit->channel.Aliases.front() + ")";
    }
    return cell.empty() ? "-" : cell;
}

std::string floorPhrase(const v1::Scan& scan) {
    std::vector<double> floors;
    for (const auto& seg : scan.noise_floor()) {
        // Infinite or NaN floors are dropped, as a NaN would break the ordering that sort relies
        // on.
        if (std::isfinite(seg.floor_dbfs())) {
            floors.push_back(seg.floor_dbfs());
        }
    }
    if (floors.empty()) {
        return "";
    }
    std::sort(floors.begin(), floors.end());
    // With an even count this is the upper of the two middle values: -100, -98, -96 and -90 give
    // -96.
    const double median = floors[floors.size() / 2];
    if (scan.resolution_hz() > 0) {
        return strf(", floor %.0f dBFS per %s bin", median, frequencyText(scan.resolution_hz()).c_str());
    }
    return strf(", floor %.0f dBFS", median);
}

std::string gainPhrase(const v1::Scan& scan, const GainElements& elements) {
    GainStates finite;
    for (const auto& g : scan.gains()) {
        if (std::isfinite(g.db())) {
            *finite.Add() = g;
        }
    }
    return finite.empty() ? "" : ", " + stageGainWords(finite, elements);
}

// Gives back the words that repeat the scan. The band flag comes first, then the range as input,
// and the edges in megahertz only when neither is set: 144000000 and 148000000 give "144..148".
std::string scanArg(const ScanOptions& o) {
    if (!o.bandName.empty()) {
        return "--band " + o.bandName;
    }
    if (!o.rangeInput.empty()) {
        return o.rangeInput;
    }
    return trimZeros(static_cast<double>(o.minHz) / 1e6) + ".." +
           trimZeros(static_cast<double>(o.maxHz) / 1e6);
}

std::string coverageNote(const v1::Scan& scan, const ScanOptions& o) {
    if (!scan.has_covered()) {
        return "";
    }
    const uint64_t lo = scan.covered().min_hz();
    const uint64_t hi = scan.covered().max_hz();
    // Each edge may fall short by up to 1 kHz without a note: for 144000000 to 148000000, a cover
    // of 144000800 to 147999500 stays silent. The slack is added to hi because subtracting it from
    // an unsigned maxHz could wrap. An empty or reversed cover also says nothing.
    if (lo >= hi || (lo <= o.minHz + 1000 && hi + 1000 >= o.maxHz)) {
        return "";
    }
    return "covered " + frequencyText(lo) + " to " + frequencyText(hi) + " of the " + frequencyText(o.minHz) + " to " + frequencyText(o.maxHz) +
           " asked for\n";
}

std::string unconfirmedNote(const std::vector<v1::Detection>& rows) {
    std::string list;
    for (const auto& d : rows) {
        // Fewer than half is strict: 3 of 8 is listed, 4 of 8 is not. A signal with a single
        // possible look is left out, and 2ULL does the doubling in 64 bits so it cannot wrap.
        if (d.looks_possible() > 1 && 2ULL * d.looks() < d.looks_possible()) {
            list += (list.empty() ? "" : ", ") + frequencyText(d.center_hz()) +
                    strf(" (%u/%u)", d.looks(), d.looks_possible());
        }
    }
    if (list.empty()) {
        return "";
    }
    return "seen by fewer than half the looks, so a burst or the floor moving rather than a carrier that "
           "stayed: " +
           list + ". A longer dwell settles it.\n";
}

// Meant for a scan whose filtered rows are empty. Detections that are still present must then all
// have been hidden by the filter, which is why the line can call them below it.
std::string emptyScanLine(const v1::Scan& scan, const ScanOptions& o, const GainElements& elements) {
    if (scan.detections_size() > 0) {
        return strf("%s below %.0f dB, so nothing to show%s",
                    countOf(static_cast<size_t>(scan.detections_size()), "signal").c_str(), o.minSNR,
                    floorPhrase(scan).c_str());
    }
    return "nothing stood above the noise floor" + floorPhrase(scan) + gainPhrase(scan, elements);
}

void emptyScanHints(const App& app, const v1::Scan& scan, const ScanOptions& o) {
    std::ostream& err = *app.Stderr;
    const ui::Style& es = app.ErrStyle;
    if (scan.detections_size() > 0) {
        // scanArg never includes --min-snr, so the suggested command repeats the scan without the
        // filter. The dwell hint and coverage note below are for scans that found nothing at all.
        err << "drop the filter to see them: " << es.Cmd("corv scan " + scanArg(o)) << "\n";
        return;
    }
    err << "a longer look finds weaker signals: " << es.Cmd("corv scan " + scanArg(o) + " --dwell 1000")
        << "\n"
        << coverageNote(scan, o);
}

void printScanTable(const App& app, const v1::Scan& scan, const std::vector<v1::Detection>& rows,
                    const ScanOptions& o) {
    const ui::Style st = tableStyle(app);
    column f = makeColumn("FREQUENCY");
    column w = makeColumn("WIDTH");
    column s = makeColumn("SNR (dB)", 0, 0, false, true);
    column seen = makeColumn("SEEN", 0, 0, false, true); // its head is already 4 wide
    column band = makeColumn("BAND", 8, 1, true);
    // Each pass adds one cell to every column, which keeps the columns the same length and the
    // rows aligned.
    for (const auto& d : rows) {
        f.cells.push_back(frequencyText(d.center_hz()));
        w.cells.push_back(widthCell(d, scan));
        s.cells.push_back(snrInk(st, strf("%.0f", d.snr_db()), o.minSNR, d.snr_db()));
        // No possible looks shows as a dash, not as 0/0.
        seen.cells.push_back(d.looks_possible() == 0 ? "-" : strf("%u/%u", d.looks(), d.looks_possible()));
        band.cells.push_back(bandCell(d));
    }
    (void)printColumns(*app.Stdout, st, {f, w, s, seen, band});
    // Flushed here so that, on a shared terminal, the table appears before the summary that
    // printScan sends to standard error.
    app.Stdout->flush();
}

void printScanNotes(const App& app, const v1::Scan& scan, const std::vector<v1::Detection>& rows,
                    const ScanOptions& o) {
    std::ostream& err = *app.Stderr;
    err << unconfirmedNote(rows) << coverageNote(scan, o);
    const v1::Detection* best = nullptr;
    for (const auto& d : rows) {
        // Finds the strongest signal whatever the sort order; on a tie the earlier row wins. It
        // becomes the frequency in the suggested listen command.
        if (best == nullptr || d.snr_db() > best->snr_db()) {
            best = &d;
        }
    }
    if (best != nullptr) {
        err << "  "
            << app.ErrStyle.Cmd("corv listen " + trimZeros(static_cast<double>(best->center_hz()) / 1e6))
            << "\n";
    }
    err.flush();
}

void printEmptyScan(const App& app, const v1::Scan& scan, const GainElements& elements,
                    const ScanOptions& o) {
    *app.Stderr << emptyScanLine(scan, o, elements) << "\n";
    emptyScanHints(app, scan, o);
    app.Stderr->flush();
}

void printScan(const App& app, const v1::Scan& scan, const GainElements& elements, const ScanOptions& o) {
    const auto rows = scanRows(scan, o);
    if (rows.empty()) {
        printEmptyScan(app, scan, elements, o);
        return;
    }
    printScanTable(app, scan, rows, o);
    *app.Stderr << countOf(rows.size(), "signal") << floorPhrase(scan) << gainPhrase(scan, elements) << "\n";
    // The flush at the end of the notes also pushes out the summary line written just above.
    printScanNotes(app, scan, rows, o);
}

} // namespace corvane::tools::cli
