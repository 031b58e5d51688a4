/*
 * Prints a snapshot as one aligned table per kind of object, in the order devices, captures,
 * channels, sinks, playbacks. printStateTables builds the rows of each table as strings and hands
 * them to titledTable, which writes and flushes them, and the first error ends the run. Names and
 * ids go out as they stand in the snapshot, so the caller must have made them fit for a terminal,
 * as the state command does with makeTerminalSafe.
 */
#include "internal/cli/inspect/StateTables.hpp"

#include "internal/cli/shell/DeviceTable.hpp"
#include "internal/cli/shell/StateTree.hpp"
#include "internal/cli/shell/parser/Output.hpp"
#include "internal/cli/shell/parser/Text.hpp"
#include "internal/cli/shell/tuning/Wording.hpp"
#include "pkg/corvane/Modes.hpp"
#include "pkg/units/Frequency.hpp"

#include <algorithm>
#include <ostream>

namespace corvane::tools::cli {

namespace v1 = corvane::v1;

namespace {

// to_string already writes the minus sign, so only the plus is added; zero reads as "+0".
std::string signedDecimal(int64_t v) {
    return (v < 0 ? "" : "+") + std::to_string(v);
}

// A protobuf getter returns a default message when the field is unset, so the has flag is what
// tells "no client" from an empty one. The pointer refers into the snapshot and is valid only as
// long as that is.
const v1::ClientInfo* optionalClient(bool has, const v1::ClientInfo& client) {
    return has ? &client : nullptr;
}

// The title on its own line, then the table, flushed.
MaybeError titledTable(const App& app, const std::string& title, const std::vector<std::string>& head,
                       const std::vector<std::vector<std::string>>& rows) {
    *app.Stdout << "\n" << title << "\n";
    // Each table gets its own writer, so column widths are not shared between tables.
    TableWriter t = app.table();
    t.row(head);
    for (const auto& r : rows) {
        t.row(r);
    }
    return t.Flush().maybeError();
}

} // namespace

std::string captureGainsCell(const v1::GetStateResponse& state, const v1::Capture& capture) {
    if (capture.gains().empty()) {
        return "-";
    }
    const GainElements& elements = deviceGainElements(state, capture);
    std::string out;
    for (const auto& g : capture.gains()) {
        // The element's description is looked up by name, because stageLevel needs it beside the
        // gain setting itself.
        std::string item = g.element() + "=" + stageLevel(g, gainElement(elements, g.element()));
        // Spaces are removed so that each gain is one unbroken word in the cell: "LNA=16 dB"
        // becomes "LNA=16dB", and the comma alone parts the items.
        item.erase(std::remove(item.begin(), item.end(), ' '), item.end());
        out += (out.empty() ? "" : ",") + item;
    }
    return out;
}

MaybeError printStateTables(const App& app, const v1::GetStateResponse& state) {
    *app.Stdout << "Devices\n";
    if (MaybeError e = printDeviceTable(app, state.devices(), true)) {
        return e;
    }
    // One vector serves all the later tables, so it must be cleared before each refill or the rows
    // of the table before would be printed again.
    std::vector<std::vector<std::string>> rows;
    for (const auto& c : state.captures()) {
        rows.push_back({c.capture_id(), c.device_id(), units::FormatFrequency(c.center_hz()),
                        ratesString(c.sample_rate()), enumName(captureStateName(c.state())),
                        captureGainsCell(state, c),
                        std::to_string(c.has_activity() ? c.activity().live_audio_sinks() : 0),
                        clientString(optionalClient(c.has_created_by(), c.created_by()))});
    }
    if (MaybeError e = titledTable(
            app, "Captures",
            {"ID", "DEVICE", "CENTER", "RATE", "STATE", "GAINS", "AUDIO SINKS", "CREATED BY"}, rows)) {
        return e;
    }
    rows.clear();
    for (const auto& ch : state.channels()) {
        // The cells must follow the order of the headings passed to titledTable below; nothing
        // checks that the two lists agree.
        rows.push_back({ch.channel_id(), ch.capture_id(), treeFreqLabel(state, ch),
                        signedDecimal(ch.offset_hz()), ModeName(ch.mode()), std::to_string(ch.bandwidth_hz()),
                        channelSquelch(&ch), enumName(channelStateName(ch.state())),
                        ch.persistent() ? "true" : "false",
                        clientString(optionalClient(ch.has_owner(), ch.owner()))});
    }
    if (MaybeError e = titledTable(
            app, "Channels",
            {"ID", "CAPTURE", "FREQ", "OFFSET", "MODE", "BW", "SQUELCH", "STATE", "PERSISTENT", "OWNER"},
            rows)) {
        return e;
    }
    rows.clear();
    for (const auto& s : state.sinks()) {
        auto [kind, detail] = sinkStrings(s);
        rows.push_back({s.sink_id(), s.channel_id(), kind, detail});
    }
    if (MaybeError e = titledTable(app, "Sinks", {"ID", "CHANNEL", "KIND", "DETAIL"}, rows)) {
        return e;
    }
    // Playbacks are the one table left out when empty; the others print their title in any case.
    if (state.playbacks().empty()) {
        return std::nullopt;
    }
    rows.clear();
    for (const auto& p : state.playbacks()) {
        rows.push_back({p.playback_id(), p.resource_uri(), playbackPosition(&p),
                        clientString(optionalClient(p.has_created_by(), p.created_by()))});
    }
    return titledTable(app, "Playbacks", {"ID", "RESOURCE", "POSITION", "CREATED BY"}, rows);
}

} // namespace corvane::tools::cli
