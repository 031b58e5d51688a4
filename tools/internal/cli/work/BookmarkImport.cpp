/*
 * Imports a CHIRP CSV export into the bookmarks file and reports what was added, updated, skipped
 * or doubtful. The CSV is parsed in full first, then applied to the store in memory, and saved in
 * one go unless this is a dry run. Counts and line reasons go to stderr, which leaves stdout free
 * for the JSON result. The command at the end just binds the path and the --dry-run flag to that
 * function.
 */
#include "internal/cli/work/BookmarksCommand.hpp"

#include "internal/cli/shell/Commands.hpp"
#include "internal/cli/shell/parser/Errors.hpp"
#include "internal/ui/Sanitize.hpp"
#include "pkg/chirp/Apply.hpp"
#include "pkg/chirp/Parse.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>

namespace corvane::tools::cli {

namespace {

// Keys stay in insertion order, so line is printed before reason.
nlohmann::ordered_json lineReason(int line, const std::string& reason) {
    nlohmann::ordered_json j;
    j["line"] = line;
    j["reason"] = reason;
    return j;
}

} // namespace

// Returns the result together with an error. A failure to read, open or save gives no result; a
// failure to print gives both, because by then the import has already been saved.
std::pair<std::optional<nlohmann::ordered_json>, MaybeError>
runBookmarkImport(const App& app, const std::string& path, bool dryRun) {
    chirp::Parsed parsed;
    {
        // The inner block closes the CSV before the bookmarks file is opened. Binary mode hands
        // line endings to the parser unchanged on platforms that would otherwise translate them.
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            return {std::nullopt,
                    Error::exit(kExitUsage, "cannot read " + path + ": " + std::strerror(errno))};
        }
        auto p = chirp::Parse(in);
        if (!p) {
            // A readable file without a Frequency column is more likely the wrong file than a
            // damaged one, so it gets its own message.
            if (chirp::IsErrNoFrequency(p.error())) {
                return {
                    std::nullopt,
                    Error::exit(kExitUsage, path + " has no Frequency column; is it a CHIRP CSV export?")};
            }
            return {std::nullopt,
                    Error::exit(kExitUsage, "cannot read " + path + " as CSV: " + p.error().message())};
        }
        parsed = std::move(p).value();
    }
    // A dry run writes nothing, not even the lock file.
    auto open = openBookmarks(app, !dryRun);
    if (!open) {
        return {std::nullopt, open.error()};
    }
    const std::string tag = chirp::Tag(path);
    // Runs in a dry run too, against the store in memory. The counts therefore come from the same
    // code as a real import, and skipping Save is what keeps the file untouched.
    chirp::Result applied = chirp::Apply(open->store, parsed.rows, tag);
    // Saving comes before any output, so \"Imported\" is never printed for changes that failed to
    // reach the file. The lock taken for a real import lives in open and is held until the
    // function returns.
    if (!dryRun) {
        if (auto saved = open->store.Save(); !saved) {
            return {std::nullopt, Error::wrap("cannot write the bookmarks file: %w", saved.error())};
        }
    }
    // Rows can be dropped by the parser or later by Apply. The two lists are merged and put in
    // line order, and the stable sort keeps the parser's reason first when both name the same
    // line.
    std::vector<chirp::Skipped> skipped = parsed.skipped;
    skipped.insert(skipped.end(), applied.Skipped.begin(), applied.Skipped.end());
    std::stable_sort(skipped.begin(), skipped.end(),
                     [](const chirp::Skipped& a, const chirp::Skipped& b) { return a.Line < b.Line; });
    // Warnings belong to rows that parsed, so they are listed but not counted in the headline. A
    // row with two warnings gives two entries with the same line number.
    std::vector<chirp::Skipped> warnings;
    for (const chirp::Row& row : parsed.rows) {
        for (const std::string& w : row.Warnings) {
            warnings.push_back({row.Line, w});
        }
    }

    const ui::Style& es = app.ErrStyle;
    // With 3 added, 2 updated and 1 skipped the headline reads \"Imported 5 from memories.csv: 3
    // added, 2 updated, 1 skipped\".
    const size_t imported = applied.Added.size() + applied.Updated.size();
    const std::string base = std::filesystem::path(path).filename().string();
    std::string head = (dryRun ? "Would import " : "Imported ") + std::to_string(imported) + " from " +
                       ui::sanitize(base) + ": " + std::to_string(applied.Added.size()) + " added, " +
                       std::to_string(applied.Updated.size()) + " updated, " +
                       std::to_string(skipped.size()) + " skipped";
    if (dryRun) {
        head += " " + es.Muted("(dry run, nothing written)");
    }
    *app.Stderr << head << '\n';
    // Reasons quote cells of the file, which may hold anything.
    for (const auto* list : {&skipped, &warnings}) {
        for (const chirp::Skipped& s : *list) {
            *app.Stderr << "  line " << s.Line << ": " << ui::sanitize(s.Reason) << '\n';
        }
    }

    // All four keys are created as arrays up front, so an empty group prints as [] and scripts can
    // index it without checking.
    nlohmann::ordered_json result;
    result["added"] = nlohmann::ordered_json::array();
    result["updated"] = nlohmann::ordered_json::array();
    result["skipped"] = nlohmann::ordered_json::array();
    result["warnings"] = nlohmann::ordered_json::array();
    for (const auto& b : applied.Added) {
        result["added"].push_back(bookmarkJSON(b));
    }
    for (const auto& b : applied.Updated) {
        result["updated"].push_back(bookmarkJSON(b));
    }
    for (const auto& s : skipped) {
        result["skipped"].push_back(lineReason(s.Line, s.Reason));
    }
    for (const auto& w : warnings) {
        result["warnings"].push_back(lineReason(w.Line, w.Reason));
    }
    if (app.JSON) {
        // Printing has to come before the move in the return, which empties result.
        MaybeError e = app.printArray(result);
        return {std::move(result), e};
    }
    // The hint lists what was just filed under the file's tag, so it is left out when nothing was
    // written or nothing came in.
    if (!dryRun && imported > 0) {
        *app.Stderr << "  " << es.Cmd(ui::sanitize("corv bookmarks --tag " + tag)) << '\n';
    }
    return {std::move(result), {}};
}

CommandPtr newBookmarksImportCommand(App& app) {
    auto c = std::make_unique<Command>();
    c->Use = "import <file.csv> [--dry-run]";
    c->Short = "Read a CHIRP CSV export in as bookmarks";
    c->Long =
        "import reads the CSV that CHIRP exports (File > Export in CHIRP) and keeps\neach memory as a "
        "bookmark, so a "
        "radio's memories reach corv and the desktop app's\nsidebar without being typed again. Name, "
        "Frequency and "
        "Comment become the\nname, frequency and note; FM and NFM become NFM at 25 or 12.5 kHz, AM, "
        "USB,\nLSB, CW and "
        "WFM stay themselves, and a mode corv does not decode (DV, P25)\ntakes the band's default; the tone "
        "is the "
        "one the radio transmits, read\nfrom rToneFreq, cToneFreq or DtcsCode by what the Tone column says "
        "(Tone,\nTSQL, DTCS or Cross), and Duplex and Offset are kept as duplex and\noffset_hz. The full "
        "mapping is "
        "docs/design/channels.md, \"CHIRP import\".\n\nA row already bookmarked at its frequency under its "
        "name is "
        "updated, and a\nblank column never clears a tone or note you typed; a blank Name takes the\nplan "
        "channel "
        "the frequency sits on (ch5), else the frequency. Every row is\ntagged with the file's name without "
        "its "
        "extension, so 'corv bookmarks --tag\nmemories' lists what memories.csv filed. A row whose frequency "
        "is not "
        "a\nnumber is skipped and reported with its line; a file with no Frequency\ncolumn is refused and "
        "nothing "
        "is written.\n\nThe counts and the skipped lines go to stderr. --dry-run prints them and\nwrites "
        "nothing. "
        "--json prints {added, updated, skipped, warnings}: the rows\nin 'corv bookmarks --json' shape, and "
        "{line, "
        "reason} for the rest.";
    c->Example =
        "  corv bookmarks import ~/memories.csv\n  corv bookmarks import ~/memories.csv --dry-run      # the "
        "counts, nothing written\n  corv bookmarks import ~/memories.csv --json | jq '.skipped'";
    c->Args = ExactArgs(1);
    // The flag parser writes through the raw pointer, and the copy held by Run keeps the value
    // alive after this function returns.
    auto dryRun = std::make_shared<bool>(false);
    c->AddFlag(boolFlag("dry-run", dryRun.get(),
                        "print what the import would add, update and skip, and write nothing"));
    c->Run = [&app, dryRun](const Context&, Command&, const std::vector<std::string>& args) -> MaybeError {
        // The result has already been printed by this point, so the command passes on just the
        // error.
        return runBookmarkImport(app, args[0], *dryRun).second;
    };
    return c;
}

} // namespace corvane::tools::cli
