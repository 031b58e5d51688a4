/*
 * Provides the presets and bands commands and the answer to a lookup of one band, preset or
 * frequency, all from the bandplan tables. Lists are printed either as ordered JSON or as a table;
 * for the grouped tables groupRows works out a row order, the columns are filled in that order and
 * its labels go along to printColumns. A lookup tries its text as a band name before it tries it
 * as a dial target, and both routes end in printBandAnswer. The mode and bandwidth in that answer
 * are derived from a frequency, so a band asked for by name is represented by its centre.
 */
#include "internal/cli/tune/Bands.hpp"

#include "internal/cli/shell/parser/Output.hpp"
#include "internal/cli/shell/parser/Text.hpp"
#include "internal/cli/shell/tuning/DialTarget.hpp"
#include "pkg/bandplan/BandTable.hpp"
#include "pkg/bandplan/Lookup.hpp"
#include "pkg/bandplan/Presets.hpp"
#include "pkg/corvane/Modes.hpp"
#include "pkg/corvane/base/Format.hpp"
#include "pkg/units/Frequency.hpp"

#include <map>
#include <ostream>

namespace corvane::tools::cli {

namespace {

// Starting from array() makes an empty list print as [] and not as null, so readers of the JSON
// can iterate over it without a check.
nlohmann::ordered_json textList(const std::vector<std::string>& items) {
    nlohmann::ordered_json a = nlohmann::ordered_json::array();
    for (const auto& s : items) {
        a.push_back(s);
    }
    return a;
}

// The family is already the group's label in the band table, so repeating it in each note would
// waste width. Only a note that starts with the family, a comma and a space is cut: "amateur
// radio, X" becomes "X", while a bare "amateur radio" stays whole.
std::string withoutFamily(const bandplan::Band& b) {
    const std::string prefix = bandFamily(b) + ", ";
    return b.Note.rfind(prefix, 0) == 0 ? b.Note.substr(prefix.size()) : b.Note;
}

// The printing commands only need to know whether the table was written, so the strings in a
// successful result are dropped and just the error is passed on.
MaybeError printed(const Result<std::vector<std::string>>& r) {
    return r.ok() ? MaybeError{} : r.error();
}

} // namespace

std::string bandModeName(const bandplan::Band& band) {
    return band.Mode == v1::DEMOD_MODE_UNSPECIFIED ? "usb/lsb" : ModeName(band.Mode);
}

// The tests run in order and the first match wins, so a band whose note starts with "amateur
// radio" stays in that family even if its name contains "broadcast". rfind with position 0 is a
// starts-with test. The returned text serves both as the group label and as the prefix
// withoutFamily removes, so rewording a family here also changes which notes are shortened.
std::string bandFamily(const bandplan::Band& band) {
    if (band.Note.rfind("amateur radio", 0) == 0) {
        return "amateur radio";
    }
    if (band.Name.find("broadcast") != std::string::npos) {
        return "broadcast";
    }
    if (band.Name.rfind("GMRS", 0) == 0 || band.Name.rfind("MURS", 0) == 0) {
        return "GMRS and MURS";
    }
    return "other services";
}

// ordered_json keeps keys in the order they are inserted, so the order of these statements is the
// order in the output. The help text of the bands command lists the same keys and has to change
// along with them. The parts and channels keys are absent, not empty, when a band has none.
nlohmann::ordered_json bandRow(const bandplan::Band& b) {
    nlohmann::ordered_json j;
    j["name"] = b.Name;
    j["aliases"] = textList(b.Aliases);
    j["min_hz"] = b.MinHz;
    j["max_hz"] = b.MaxHz;
    j["mode"] = bandModeName(b);
    j["bandwidth_hz"] = b.BandwidthHz;
    j["step_hz"] = b.StepHz;
    j["note"] = b.Note;
    if (!b.Parts.empty()) {
        j["parts"] = textList(b.Parts);
    }
    if (!b.Channels.empty()) {
        nlohmann::ordered_json chans = nlohmann::ordered_json::array();
        for (const auto& c : b.Channels) {
            nlohmann::ordered_json cj;
            cj["name"] = c.Name;
            cj["aliases"] = textList(c.Aliases);
            cj["hz"] = c.Hz;
            // An unspecified mode or a bandwidth of 0 means the channel sets no value of its own.
            // The key is then left out, and a reader falls back to the band's value.
            if (c.Mode != v1::DEMOD_MODE_UNSPECIFIED) {
                cj["mode"] = ModeName(c.Mode);
            }
            if (c.BandwidthHz != 0) {
                cj["bandwidth_hz"] = c.BandwidthHz;
            }
            cj["note"] = c.Note;
            if (!c.Decoder.empty()) {
                cj["decoder"] = c.Decoder;
            }
            chans.push_back(std::move(cj));
        }
        j["channels"] = std::move(chans);
    }
    return j;
}

// Returns indexes and leaves the rows themselves where they are, so callers can look up their own
// data by them. Keys {a, b, a} give order {0, 2, 1} and labels {"a", "", "b"}. Both vectors end up
// as long as keys, and no keys give two empty vectors. Each new key scans the rest of the list,
// which suits short tables.
RowGroups groupRows(const std::vector<std::string>& keys) {
    RowGroups g;
    std::map<std::string, bool> seen;
    for (size_t i = 0; i < keys.size(); ++i) {
        // operator[] inserts false for a key not met before, so the first lookup falls through and
        // later ones skip a key whose rows are already placed.
        if (seen[keys[i]]) {
            continue;
        }
        seen[keys[i]] = true;
        bool first = true;
        // The scan can start at i because an earlier row with this key would have marked it as
        // seen.
        for (size_t j = i; j < keys.size(); ++j) {
            if (keys[j] == keys[i]) {
                g.order.push_back(j);
                g.labels.push_back(first ? keys[i] : std::string());
                first = false;
            }
        }
    }
    return g;
}

// Rows are grouped by the preset's Band, so presets of one band print together even when the input
// has them apart.
MaybeError printPresetTable(App& app, const std::vector<bandplan::Preset>& presets) {
    const ui::Style st = tableStyle(app);
    std::vector<std::string> keys;
    for (const auto& p : presets) {
        keys.push_back(p.Band);
    }
    const RowGroups g = groupRows(keys);
    std::vector<column> cols = {makeColumn("NAME"), makeColumn("FREQUENCY"), makeColumn("MODE"),
                                makeColumn("ALIASES", 0, 1), makeColumn("DESCRIPTION", 14, 2)};
    // Each pass adds exactly one cell to every column, and g.labels has one entry per pass.
    // Skipping a cell for some row would shift the rest of that column against the others.
    for (size_t i : g.order) {
        const auto& p = presets[i];
        cols[0].cells.push_back(p.Name);
        cols[1].cells.push_back(units::FormatFrequency(p.Hz));
        cols[2].cells.push_back(ModeName(p.Mode));
        cols[3].cells.push_back(p.Aliases.empty() ? st.glyphs().Absent : st.Muted(joinText(p.Aliases, ", ")));
        cols[4].cells.push_back(p.Note);
    }
    return printed(printColumns(*app.Stdout, st, std::move(cols), &g.labels));
}

// Takes its grouping key from bandFamily, which is also why the NOTE cells go through
// withoutFamily. Only the first alias is shown; the JSON output carries them all.
MaybeError printBandTable(App& app, const std::vector<bandplan::Band>& bands) {
    const ui::Style st = tableStyle(app);
    std::vector<std::string> keys;
    for (const auto& b : bands) {
        keys.push_back(bandFamily(b));
    }
    const RowGroups g = groupRows(keys);
    std::vector<column> cols = {
        makeColumn("NAME"),       makeColumn("ALIAS"),           makeColumn("RANGE"),
        makeColumn("MODE"),       makeColumn("BANDWIDTH", 0, 3), makeColumn("CHANNELS", 0, 2, false, true),
        makeColumn("NOTE", 13, 1)};
    for (size_t i : g.order) {
        const auto& b = bands[i];
        cols[0].cells.push_back(b.Name);
        cols[1].cells.push_back(b.Aliases.empty() ? std::string() : b.Aliases.front());
        cols[2].cells.push_back(units::FormatFrequency(b.MinHz) + " to " + units::FormatFrequency(b.MaxHz));
        cols[3].cells.push_back(bandModeName(b));
        cols[4].cells.push_back(formatBandwidth(b.BandwidthHz));
        // A band without channels shows the absent glyph and not a 0, while a missing alias is
        // left blank.
        cols[5].cells.push_back(b.Channels.empty() ? st.glyphs().Absent : std::to_string(b.Channels.size()));
        cols[6].cells.push_back(withoutFamily(b));
    }
    return printed(printColumns(*app.Stdout, st, std::move(cols), &g.labels));
}

// The first alias of a channel fills the PRESET column and the others go under ALSO: aliases {p,
// q, r} show p and then "q, r".
MaybeError printPlanTable(App& app, const std::vector<bandplan::Channel>& plan) {
    const ui::Style st = tableStyle(app);
    std::vector<column> cols = {makeColumn("CHANNEL"), makeColumn("FREQUENCY"), makeColumn("PRESET"),
                                makeColumn("ALSO", 0, 1, true), makeColumn("NOTE", 14, 2)};
    for (const auto& c : plan) {
        // With no alias or just one, both iterators are the end and the vector is empty. The size
        // test matters because begin() + 1 on an empty list would be past the end.
        const std::vector<std::string> more(c.Aliases.size() > 1 ? c.Aliases.begin() + 1 : c.Aliases.end(),
                                            c.Aliases.end());
        cols[0].cells.push_back(c.Name);
        cols[1].cells.push_back(units::FormatFrequency(c.Hz));
        cols[2].cells.push_back(c.Aliases.empty() ? std::string() : c.Aliases.front());
        cols[3].cells.push_back(more.empty() ? st.glyphs().Absent : st.Muted(joinText(more, ", ")));
        cols[4].cells.push_back(c.Note);
    }
    // One blank label per row: a plan belongs to a single band, so there are no groups to name.
    const std::vector<std::string> labels(plan.size());
    return printed(printColumns(*app.Stdout, st, std::move(cols), &labels));
}

// The mode and width are computed from hz and not read from band, so the caller must pass a
// frequency that stands for what was asked. An empty reason means the wording is chosen here: the
// band's default, or the NFM fallback when there is no band.
MaybeError printBandAnswer(App& app, uint64_t hz, const std::optional<bandplan::Band>& band,
                           const std::string& reason, bool wholeBand) {
    const bandplan::DefaultChoice choice = bandplan::DefaultMode(hz);
    const uint32_t width = bandplan::BandwidthFor(hz, choice.mode);
    std::string why = reason;
    if (why.empty()) {
        why = band ? band->Name + " band default" : "no band recognised, using NFM";
    }
    // The JSON answer ends here and ignores wholeBand. The band is null when none was found, and a
    // plan appears inside the band's row and not as a table.
    if (app.JSON) {
        nlohmann::ordered_json j;
        j["hz"] = hz;
        j["band"] = band ? bandRow(*band) : nlohmann::ordered_json(nullptr);
        j["mode"] = ModeName(choice.mode);
        j["bandwidth_hz"] = width;
        j["reason"] = why;
        return app.printArray(j);
    }
    const ui::Style& st = app.Style;
    std::string text;
    if (!band) {
        text = units::FormatFrequency(hz) + " is in no band corv knows\n";
    } else if (wholeBand) {
        text = band->Name + " is " + units::FormatFrequency(band->MinHz) + " to " +
               units::FormatFrequency(band->MaxHz) + "\n";
    } else {
        text = units::FormatFrequency(hz) + " is in " + band->Name + " (" +
               units::FormatFrequency(band->MinHz) + " to " + units::FormatFrequency(band->MaxHz) + ")\n";
    }
    // Lines are collected in text and written in one go below, before any plan table.
    auto row = [&](const std::string& label, const std::string& value, const std::string& note) {
        text += "  " + st.Pad(st.Label(label), 10) + value;
        if (!note.empty()) {
            text += "  " + st.Muted(note);
        }
        text += "\n";
    };
    row("mode", ModeName(choice.mode), why);
    row("bandwidth", formatBandwidth(width), "");
    std::vector<bandplan::Channel> plan;
    if (band) {
        if (const std::string note = withoutFamily(*band); !note.empty()) {
            row("note", note, "");
        }
        if (!band->Aliases.empty()) {
            row("alias", band->Aliases.front(), "");
        }
        // The plan stays empty without a band, and it is counted and listed only when the band
        // itself was asked for. A frequency inside the band gets the short answer.
        plan = band->Plan();
        if (wholeBand && !plan.empty()) {
            row("channels", std::to_string(plan.size()),
                "corv tune <channel> --band " +
                    (band->Aliases.empty() ? std::string() : band->Aliases.front()));
        }
    }
    *app.Stdout << text;
    // A failed write ends the answer here, before the plan table is started on the same stream.
    if (MaybeError e = flushed(*app.Stdout)) {
        return e;
    }
    if (band && wholeBand && !plan.empty()) {
        if (MaybeError e = printPlanTable(app, plan)) {
            return e;
        }
    }
    // Only a band with an alias can be suggested for corv spectrum --band; without one the hint
    // points back to the list of bands.
    const std::string hint =
        band && !band->Aliases.empty() ? "corv spectrum --band " + band->Aliases.front() : "corv bands";
    *app.Stdout << "  " << st.Cmd(hint) << "\n";
    return flushed(*app.Stdout);
}

// Band names are tried first because some also read as frequencies: the help says 2m means 2 MHz
// where a frequency is expected, but here it has to find the band.
MaybeError runBandLookup(App& app, const std::string& arg) {
    if (auto band = bandplan::ResolveBand(arg)) {
        // Adding half the width to the lower edge avoids forming the sum of both edges: 144000000
        // to 148000000 gives 144000000 + 2000000 = 146000000. The centre is the frequency from
        // which printBandAnswer works out mode and bandwidth.
        const uint64_t centre = band->MinHz + (band->MaxHz - band->MinHz) / 2;
        // Text that also parses as a frequency gets a remark on how it was read, unless that
        // frequency is the centre used anyway. It goes to standard error so that standard output,
        // which may be JSON, holds only the answer.
        if (auto hz = units::ParseFrequency(arg); hz && *hz != centre) {
            *app.Stderr << app.ErrStyle.Muted("reading " + Quote(arg) +
                                              " as the band; for the frequency say " +
                                              units::FormatFrequency(*hz))
                        << "\n";
        }
        return printBandAnswer(app, centre, *band, "", true);
    }
    auto target = resolveDialTarget(arg, "bands", "corv bands, corv bands 146.52, corv bands 2m",
                                    "146.52 (MHz)", nullptr);
    if (!target) {
        return target.error();
    }
    // Only a preset brings its own reason. A plain frequency leaves this empty, and
    // printBandAnswer then names the band default or the fallback.
    std::string reason;
    if (target->preset) {
        reason = "preset " + target->preset->Name + ": " + target->preset->Description;
    }
    // BandFor may find nothing; the answer then says the frequency is in no known band.
    return printBandAnswer(app, target->hz, bandplan::BandFor(target->hz), reason, false);
}

// The table and the JSON come from the same preset list, but only the table is grouped by band;
// the array keeps the list's order.
std::unique_ptr<Command> newPresetsCommand(App& app) {
    auto c = std::make_unique<Command>();
    c->Use = "presets";
    c->Short = "List the named frequencies tune accepts";
    c->Long = "Presets are the names corv tune takes in place of a frequency, each with the frequency and\n"
              "mode it stands for. The table lives in corv, not the daemon: a preset is translated into the\n"
              "same tune the number would do, and nothing is probed or scanned. corv help presets explains\n"
              "them in prose.\n\n"
              "Every preset is a channel of a band's plan, named by the word that resolves without a band\n"
              "(wx3, marine16, cb19, murs1, ch5). The ALIASES column carries what the band's radios print\n"
              "(WX3, 16), which corv tune 16 --band marine takes, and older names that still work.\n\n"
              "--json prints an array of {name, aliases, hz, mode, bandwidth_hz, description}: client-local\n"
              "data with no proto message, so it is not the proto3 JSON mapping.";
    c->Example = "  corv presets                        # the table\n"
                 "  corv presets --json | jq -r .[].name\n"
                 "  corv tune noaa                      # what a preset is for";
    c->GroupID = "looking";
    c->Args = NoArgs();
    // The lambda holds app by reference, so the App has to outlive the command that is returned.
    c->Run = [&app](const Context&, Command&, const std::vector<std::string>&) -> MaybeError {
        const auto presets = bandplan::Presets();
        if (app.JSON) {
            nlohmann::ordered_json a = nlohmann::ordered_json::array();
            for (const auto& p : presets) {
                // These keys and their order match the list in the --json paragraph of the help
                // above, so a change to one needs the other. Here description is filled from
                // Description, while the table's column of that name shows Note.
                nlohmann::ordered_json j;
                j["name"] = p.Name;
                j["aliases"] = textList(p.Aliases);
                j["hz"] = p.Hz;
                j["mode"] = ModeName(p.Mode);
                j["bandwidth_hz"] = p.BandwidthHz;
                j["description"] = p.Description;
                a.push_back(std::move(j));
            }
            return app.printArray(a);
        }
        return printPresetTable(app, presets);
    };
    return c;
}

// One optional argument splits the command in two: with it the lookup answers for a single band or
// frequency, and without it everything is listed.
std::unique_ptr<Command> newBandsCommand(App& app) {
    auto c = std::make_unique<Command>();
    c->Use = "bands [frequency|preset|band]";
    c->Short = "List the bands corv recognises and their defaults";
    c->Long =
        "The bands are the slices of spectrum corv knows by name, with the mode and bandwidth corv tune\n"
        "uses there when --mode and --bw are not given; outside every band tune falls back to NFM and\n"
        "says so. The table lives in corv and never reaches the daemon.\n\n"
        "The ALIAS column is what corv spectrum --band, corv waterfall --band and corv phosphor --band\n"
        "accept. Aliases are not accepted where a frequency is, because 2m, 20m and 160m already mean\n"
        "2, 20 and 160 MHz there and a band name in that position would quietly redefine them.\n"
        "usb/lsb means that the sideband follows the amateur convention: USB at and above 10 MHz, LSB\n"
        "below. CHANNELS counts the band's plan: corv bands noaa lists one, and corv tune 16 --band\n"
        "marine tunes one by its number.\n\n"
        "--json prints an array of {name, aliases, min_hz, max_hz, mode, bandwidth_hz, step_hz, note,\n"
        "parts, channels}: client-local data, not the proto3 JSON mapping. step_hz is the channel\n"
        "spacing (what one arrow key moves the dial by), not the bandwidth, so airband is 10 kHz wide\n"
        "and spaced 25 kHz. channels, on a band with a plan, is an array of {name, aliases, hz, mode,\n"
        "bandwidth_hz, note, decoder} with mode and bandwidth_hz only where they differ from the\n"
        "band's. The desktop app reads the same array.";
    c->Example =
        "  corv bands                                   # the table\n"
        "  corv bands 146.52                            # what is this, and what will tune do here?\n"
        "  corv bands 2m                                # the same answer, asked by name\n"
        "  corv bands noaa                              # a band and its plan, WX1 to WX7\n"
        "  corv bands --json | jq -r '.[] | .aliases[0]'\n"
        "  corv spectrum --band noaa                    # the whole NOAA weather band";
    c->GroupID = "looking";
    c->Args = MaximumNArgs(1);
    c->Run = [&app](const Context&, Command&, const std::vector<std::string>& args) -> MaybeError {
        if (!args.empty()) {
            return runBandLookup(app, args[0]);
        }
        // The band groups are appended to a local copy of the list, so they take part in both
        // outputs. The JSON keeps them last, while the table regroups by family and may print them
        // among the single bands.
        std::vector<bandplan::Band> all = bandplan::Bands();
        for (auto& g : bandplan::BandGroups()) {
            all.push_back(std::move(g));
        }
        if (app.JSON) {
            nlohmann::ordered_json a = nlohmann::ordered_json::array();
            for (const auto& b : all) {
                a.push_back(bandRow(b));
            }
            return app.printArray(a);
        }
        return printBandTable(app, all);
    };
    return c;
}

} // namespace corvane::tools::cli
