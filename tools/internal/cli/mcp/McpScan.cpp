/*
 * Runs a single frequency sweep as a tool call and reports the carriers found, as text and as a
 * Scan message. The arguments are collected in a ScanOptions, a session is opened, the radio and
 * its gain are checked, and only then does the sweep start. The printing helpers write into the
 * call's own app, whose text is gathered after a headline. Errors worded for the command line are
 * reworded to name the tool's arguments before they are returned.
 */
#include "internal/cli/mcp/McpScan.hpp"

#include "internal/cli/mcp/McpResults.hpp"
#include "internal/cli/mcp/McpTools.hpp"
#include "internal/cli/shell/parser/VerbSessionFormat.hpp"
#include "internal/cli/shell/tuning/FrequencyTargets.hpp"
#include "internal/cli/shell/tuning/VerbSession.hpp"
#include "pkg/bandplan/Lookup.hpp"
#include "pkg/corvane/base/Format.hpp"
#include "pkg/units/Frequency.hpp"
#include "pkg/units/Levels.hpp"

namespace corvane::tools::cli {

namespace {

using mcp::FieldKind;
using mcp::Json;
using mcp::ToolResult;

// Replaces the first occurrence; false when there is none.
bool replaceFirst(std::string& text, std::string_view from, std::string_view to) {
    const size_t at = text.find(from);
    if (at == std::string::npos) {
        return false;
    }
    text.replace(at, from.size(), to);
    return true;
}

std::string spanWords(const ScanOptions& o) {
    const std::string edges = units::FormatFrequency(o.minHz) + " to " + units::FormatFrequency(o.maxHz);
    // A range typed as numbers leaves bandName empty and shows just its edges; a resolved band
    // puts its name in front of them.
    return o.bandName.empty() ? edges : "the " + o.bandName + " band, " + edges;
}

// The scan argument as a range, else as a band name; the refusal names both reasons.
MaybeError readRange(const std::string& text, ScanOptions& o) {
    // The range reading wins, so a text is looked up as a band only when it does not parse as a
    // range. The range error is kept because the final refusal quotes it.
    auto range = parseRange(text);
    if (range.ok()) {
        o.minHz = range->low;
        o.maxHz = range->high;
        o.rangeInput = text;
        return std::nullopt;
    }
    auto band = bandplan::ResolveBand(text);
    if (!band.ok()) {
        return Error::text(range.error().message() + ", and no band called " + Quote(text) +
                           "; list_devices says what the radio tunes and corv bands the band names");
    }
    o.minHz = band->MinHz;
    o.maxHz = band->MaxHz;
    // The resolved band's own name is stored, not the text as typed, so later wording uses the
    // band plan's spelling.
    o.rangeInput = band->Name;
    o.bandName = band->Name;
    return std::nullopt;
}

// Gain and range are checked before the session opens, so a typing mistake costs no connection.
// The checks that need the daemon's state, on device and gain, follow once the session has
// supplied it.
ToolResult runScanTool(McpServer& server, const Context& ctx, const Json& args) {
    ScanOptions o;
    o.gain = textArg(args, "gain");
    if (!o.gain.empty()) {
        // The parsed gains are dropped: this is only an early check, and the sweep gets the
        // original string in the options.
        if (auto g = units::ParseGains(o.gain); !g.ok()) {
            return toolFailure("gain " + g.error().message());
        }
    }
    if (MaybeError bad = readRange(textArg(args, "range"), o)) {
        return toolFailure(bad->message());
    }
    // Zero stands for an omitted dwell_ms; the help text below gives the daemon's default for it.
    o.dwellMs = static_cast<uint32_t>(numberArg(args, "dwell_ms", 0));
    o.minSNR = numberArg(args, "min_snr", 0);
    o.takeOver = flagArg(args, "take_over");
    o.device = textArg(args, "device");

    auto t = server.toolApp();
    auto vs = callSession(ctx, *t);
    if (!vs.ok()) {
        return toolError(vs.error());
    }
    // Lives until the handler returns, so the early returns below pass through its destructor as
    // well as the normal ending. It is declared after the session and is therefore destroyed
    // before it.
    SessionCloser closer{*vs};
    if (!o.device.empty()) {
        auto dev = pickDevice(vs->Session.State, o.device);
        if (!dev.ok()) {
            return toolError(dev.error());
        }
        o.deviceID = dev->device_id();
    }
    // Has to follow the device lookup, because an empty deviceID means no particular radio was
    // asked for and is judged against all of them.
    if (auto refused = gainlessRadio(vs->Session.State, o.deviceID, o.gain)) {
        return toolFailure(*refused);
    }
    // ownGrace is consulted only when the caller did not ask to take over. If it applies, the
    // sweep runs as a takeover, and the flag is remembered so that the result text says so.
    bool grace = false;
    if (!o.takeOver && server.ownGrace(vs->Session.State, o.deviceID)) {
        o.takeOver = true;
        grace = true;
    }
    auto swept = sweep(ctx, *vs, o);
    if (!swept.ok()) {
        return toolError(scanToolFailure(swept.error()));
    }
    // A sweep can succeed without yielding a scan. What it wrote to the error stream is then the
    // only explanation, so that text becomes the failure.
    if (!swept->scan) {
        return toolFailure(std::string(TrimSpace(t->err.str())));
    }
    const v1::Scan& scan = *swept->scan;
    // The sweep's progress lines are not part of the result.
    t->err.str("");
    std::string text = scanToolText(*t, scan, scanGainElements(vs->Session.State, o.deviceID, scan), o);
    if (grace) {
        text += std::string(kGraceNote) + "\n";
    }
    if (o.minSNR <= 0) {
        return protoResult(scan, text);
    }
    // The copy keeps the other scan fields and only its detections are filtered. With min_snr 10
    // and detections at 14, 10 and 7 dB, the first two stay because the limit itself is included,
    // and the note reports one left out of three. The full scan must stay untouched for that
    // count.
    v1::Scan kept = scan;
    kept.clear_detections();
    for (const v1::Detection& d : scan.detections()) {
        if (d.snr_db() >= o.minSNR) {
            *kept.add_detections() = d;
        }
    }
    if (const int left = scan.detections_size() - kept.detections_size(); left > 0) {
        text += strf("%s under %.0f dB left out of the result; corv://scans/%s carries all %d.\n",
                     countOf(static_cast<size_t>(left), "detection").c_str(), o.minSNR,
                     scan.scan_id().c_str(), scan.detections_size());
    }
    return protoResult(kept, text);
}

} // namespace

// The headline is built apart from the printed output and put in front of it at the end, so the
// count and span come first even though the helpers write to the app. An empty scan gets a reason
// and hints in place of the table and notes.
std::string scanToolText(ToolApp& t, const v1::Scan& scan, const GainElements& elements,
                         const ScanOptions& o) {
    const auto rows = scanRows(scan, o);
    std::string first;
    if (rows.empty()) {
        first = "0 signals over " + spanWords(o) + ": " + emptyScanLine(scan, o, elements) + "\n";
        emptyScanHints(t.app, scan, o);
    } else {
        first = countOf(rows.size(), "signal") + " over " + spanWords(o) + floorPhrase(scan) +
                gainPhrase(scan, elements) + "\n";
        printScanTable(t.app, scan, rows, o);
        printScanNotes(t.app, scan, rows, o);
    }
    return first + callText(t);
}

// Only errors carrying an exit status are reworded; others come back unchanged with their type
// intact, so toolError can still find a daemon code and target in them.
Error scanToolFailure(const Error& err) {
    if (findExit(err) == nullptr) {
        return err;
    }
    std::string message = err.message();
    bool changed =
        replaceFirst(message, "corv scan --take-over sweeps anyway", "take_over: true sweeps anyway");
    // The call stands to the left of the || so that it runs even when the first replacement
    // succeeded; the other way round, short-circuiting would skip it.
    changed =
        replaceFirst(message, "corv spectrum draws that span instead", "snapshot draws that span instead") ||
        changed;
    // A reworded message becomes a plain text error, while an untouched one is returned as the
    // original.
    return changed ? Error::text(message) : err;
}

// Returns a refusal only if the requested gain could not apply. For a named radio, that radio
// alone decides. With no radio named, a single one with gain elements is enough to let the request
// through, so one file device beside a tunable radio is not refused.
std::optional<std::string> gainlessRadio(const v1::GetStateResponse& state, const std::string& deviceID,
                                         const std::string& gain) {
    if (gain.empty()) {
        return std::nullopt;
    }
    for (const v1::DeviceDescriptor& d : state.devices()) {
        if (!deviceID.empty() && d.device_id() != deviceID) {
            continue;
        }
        if (d.gain_elements_size() > 0) {
            return std::nullopt;
        }
        if (!deviceID.empty()) {
            return (d.model().empty() ? d.device_id() : d.model()) +
                   " has no gain to set (a file device plays its recording as it was made); leave gain out";
        }
    }
    // Without a named radio, this is reached when no listed device has gain elements, which
    // includes an empty device list.
    return "no radio here has a gain to set (file devices play their recordings as they were made); leave "
           "gain "
           "out";
}

// The names listed here are the keys runScanTool reads and must change together with them. The
// take_over wording also matches what scanToolFailure puts into refusals, so a caller can act on
// the refusal directly.
void registerScanTool(McpServer& server) {
    addTool(
        server, "scan", mcp::Hints::Change,
        "Sweep a frequency range and report the carriers that stood above the measured noise floor: centre, "
        "width, SNR and how many looks saw each (Jobs.StartJob(ScanConfig{once}) then Jobs.GetScan; corv "
        "scan). A detection on a plan channel is named by it (wx3, marine16, cb19, ch18), the same words "
        "tune "
        "takes. A detection is a carrier, not a protocol or a station. Takes seconds and owns the radio "
        "meanwhile; refuses a radio somebody is using unless take_over is true. gain pins the tuner for the "
        "sweep (a sweep of a quiet band at low gain reads as a deaf receiver; ask for auto or a level and "
        "read "
        "Scan.gains). Returns a Scan.",
        {
            {"range", FieldKind::Text,
             "a frequency range such as 144M..148M or 462.5M..462.75M, or a band name such as 2m, gmrs, "
             "airband, noaa",
             false},
            {"dwell_ms", FieldKind::Uint32,
             "milliseconds to listen at each stop; longer finds weaker signals (default: the daemon's 250)"},
            {"min_snr", FieldKind::Number,
             "leave out detections weaker than this many dB over the noise floor (default: 0, report "
             "everything found)"},
            {"device", FieldKind::Text,
             "which radio: an id, id prefix or row number from list_devices (default: the daemon picks an "
             "idle "
             "one)"},
            {"take_over", FieldKind::Flag,
             "sweep even when somebody is using the radio; it is theirs again afterwards (default: false). "
             "Send it only after a refusal named who is using it"},
            {"gain", FieldKind::Text,
             gainHelp(
                 "; the sweep holds it still and Scan.gains says where; default: the gain the radio is on, "
                 "which is whatever the last client left")},
        },
        runScanTool);
}

} // namespace corvane::tools::cli
