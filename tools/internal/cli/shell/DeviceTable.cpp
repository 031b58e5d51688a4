/*
 * Turns device descriptors into a listing with one row per device. printDeviceTable builds the
 * columns, fills them device by device and hands them to printListing together with the text for
 * an empty list. deviceStateCell takes its wording from deviceStateString and adds only a style,
 * so that the state reads the same with and without colour. The checklist is a separate text that
 * the table does not print.
 */
#include "internal/cli/shell/DeviceTable.hpp"

#include "internal/cli/shell/parser/Output.hpp"
#include "internal/cli/shell/parser/Text.hpp"
#include "internal/cli/shell/tuning/Wording.hpp"

#include <ostream>

namespace corvane::tools::cli {

namespace v1 = corvane::v1;

const char* const kNoRadioChecklist = "no radio found. Check, in order:\n"
                                      "  1. the SDR is plugged in (try another USB port or cable)\n"
                                      "  2. rtl_test sees it (or the vendor's own test tool)\n"
                                      "  3. nothing else has it open (SDR apps, another daemon)\n"
                                      "  4. corv daemon logs, for driver errors";

// heldExternally is defined once for corv_cli, in VerbSession.cpp (same declaration there).

std::string deviceStateString(const v1::DeviceDescriptor& device) {
    return enumName(deviceStateName(device.state())) + (heldExternally(device) ? " (other program)" : "");
}

std::string deviceStateCell(const ui::Style& style, const v1::DeviceDescriptor& device) {
    // The order of the checks matters: a finished file device is muted before the switch could
    // show it as an error, and a radio held by another program gets the warning style whatever its
    // state says.
    const std::string text = deviceStateString(device);
    if (device.driver() == "file" && device.state() == v1::DISCONNECTED) {
        return style.Muted(text); // a file device that has played to its end
    }
    if (heldExternally(device)) {
        return style.Warn(text);
    }
    switch (device.state()) {
    case v1::AVAILABLE:
        return style.Ok(text);
    case v1::IN_USE:
        return style.Warn(text);
    case v1::DISCONNECTED:
        return style.Err(text);
    default:
        return style.Muted(text);
    }
}

MaybeError printDeviceTable(const App& app, const DeviceList& devices, bool wide) {
    const ui::Style& style = app.Style;
    // An unset IsTTY counts as no terminal; calling it unset would throw.
    const bool terminal = app.IsTTY && app.IsTTY();
    const std::string absent = style.glyphs().Absent;
    std::vector<column> cols = {makeColumn("MODEL", 20), makeColumn("STATE"), makeColumn("RANGE"),
                                makeColumn("RATES", 0, 1), makeColumn("GAIN", 0, 2)};
    if (wide) {
        cols.push_back(makeColumn("DRIVER"));
        cols.push_back(makeColumn("SERIAL"));
        cols.push_back(makeColumn("ID"));
    }
    // Each device adds one cell to every column, with the absent glyph for an empty range or
    // serial, since a skipped cell would shift later devices up in that column. Columns 5 to 7
    // exist only when wide is set, so their cells need the same condition.
    for (const auto& d : devices) {
        const std::string range = rangesPhrase(d.tuning_ranges());
        cols[0].cells.push_back(d.model());
        cols[1].cells.push_back(deviceStateCell(style, d));
        cols[2].cells.push_back(range.empty() ? absent : range);
        cols[3].cells.push_back(ratesString(d.sample_rates()));
        cols[4].cells.push_back(gainsString(d.gain_elements()));
        if (wide) {
            cols[5].cells.push_back(d.driver());
            cols[6].cells.push_back(d.serial().empty() ? absent : d.serial());
            cols[7].cells.push_back(style.Muted(d.device_id()));
        }
    }
    // The columns are moved into the call and must not be used after it. An empty device list
    // still goes through here, flagged by devices.empty().
    return printListing(*app.Stdout, style, std::move(cols),
                        {wide,
                         terminal,
                         devices.empty(),
                         "(no radios found)",
                         "corv devices --wide",
                         {"DRIVER", "SERIAL", "ID"}});
}

} // namespace corvane::tools::cli
