/*
 * Gives an agent four tools over the user's bookmarks: listing, adding, removing and importing
 * from CHIRP. registerBookmarkTools hands the server the descriptions and a small lambda per tool,
 * and the lambda calls the matching run function. Listing builds verb arguments and goes through
 * localVerb, while the other three check their required argument, take a fresh app from the server
 * and call the bookmark function directly. Those three return the text the run left in that app
 * together with the resulting row or counts as JSON. Nothing is kept here between calls.
 */
#include "internal/cli/mcp/McpResults.hpp"
#include "internal/cli/mcp/McpTools.hpp"
#include "internal/cli/shell/Commands.hpp"
#include "internal/cli/work/BookmarksCommand.hpp"
#include "pkg/corvane/base/Format.hpp"

#include <filesystem>
#include <system_error>

namespace corvane::tools::cli {

namespace {

using mcp::FieldKind;
using mcp::Json;
using mcp::ToolResult;

// Writes compact JSON on one line and leaves non-ASCII characters unescaped. The replace handler
// matters because bookmark names and notes are free text: with nlohmann's default handler a byte
// that is not valid UTF-8 would throw, whereas here it becomes the replacement character.
std::string dumped(const nlohmann::ordered_json& j) {
    return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// The copy is made in the same expression as textArg, while its temporary still lives, so the
// result stands on its own even if TrimSpace returns a view. An argument of nothing but spaces
// comes back empty and so meets the callers' "is required" checks.
std::string trimmedArg(const Json& args, const char* key) {
    return std::string(TrimSpace(textArg(args, key)));
}

ToolResult runListBookmarks(McpServer& server, const Context& ctx, const Json& args) {
    std::vector<std::string> verbArgs;
    // The contains test has to come first, because indexing a const nlohmann object with a missing
    // key is not allowed. A tag that is not a string is ignored, which lists everything.
    if (args.contains("tag") && args["tag"].is_string()) {
        verbArgs = {"--tag", args["tag"].get<std::string>()};
    }
    return localVerb(server, ctx, newBookmarksCommand, verbArgs);
}

// Only frequency is trimmed and checked here; the other fields go on as given, and judging them is
// left to runBookmarkAdd, whose error becomes the tool's error.
ToolResult runAddBookmark(McpServer& server, const Json& args) {
    const std::string frequency = trimmedArg(args, "frequency");
    if (frequency.empty()) {
        return toolFailure("frequency is required: a frequency, a preset, or a plan channel with band");
    }
    BookmarkAdd add;
    add.argument = frequency;
    add.name = textArg(args, "name");
    add.mode = textArg(args, "mode");
    add.bandwidth = textArg(args, "bandwidth");
    add.band = textArg(args, "band");
    add.tone = textArg(args, "tone");
    add.note = textArg(args, "note");
    add.tags = wordsArg(args, "tags");
    auto t = server.toolApp();
    auto [kept, err] = runBookmarkAdd(t->app, add);
    if (err) {
        return toolError(*err);
    }
    // The text is read after the run, since t->out is where the run's output gathers.
    return jsonResult(t->out.str(), dumped(bookmarkJSON(kept)));
}

// Works on a reference that may be an id or a name. The removed row is returned, so the caller
// still sees what was deleted.
ToolResult runRemoveBookmark(McpServer& server, const Json& args) {
    const std::string reference = trimmedArg(args, "bookmark");
    if (reference.empty()) {
        return toolFailure("bookmark is required: an id or a name from list_bookmarks");
    }
    auto t = server.toolApp();
    auto [removed, err] = runBookmarkRemove(t->app, reference);
    if (err) {
        return toolError(*err);
    }
    return jsonResult(t->out.str(), dumped(bookmarkJSON(removed)));
}

// Resolves the path, then runs the import. With dry_run set the same call and the same result
// shape are used, so a preview and a real import can be compared field by field.
ToolResult runImportChirp(McpServer& server, const Json& args) {
    const std::string given = trimmedArg(args, "path");
    if (given.empty()) {
        return toolFailure("path is required: the CHIRP CSV export to read");
    }
    // Relative to where corv mcp was started, which is where its client meant.
    std::error_code ec;
    // The error_code overload reports failure instead of throwing. On failure the path is used as
    // it was given.
    std::filesystem::path path = std::filesystem::absolute(given, ec);
    if (ec) {
        path = given;
    }
    auto t = server.toolApp();
    auto [result, err] = runBookmarkImport(t->app, path.string(), flagArg(args, "dry_run"));
    if (err) {
        return toolError(*err);
    }
    // The text part comes from err here, not from out as in add and remove. The result is
    // dereferenced only once err has been ruled out.
    return jsonResult(t->err.str(), dumped(*result));
}

} // namespace

// The hint belongs to the tool and not to a single call, so import_chirp is marked Change even
// though a dry run writes nothing, and remove_bookmark is marked Destroy.
void registerBookmarkTools(McpServer& server) {
    addTool(server, "list_bookmarks", mcp::Hints::Read,
            "The frequencies the user has kept, lowest first, with the mode, bandwidth, tone, note and tags "
            "of each (corv bookmarks). The file is the user's, shared with the desktop app's sidebar. "
            "Returns the array 'corv bookmarks --json' prints: {id, name, hz, mode, bandwidth_hz, "
            "updated_ns, tone, note, tags, offset_hz, duplex}; client-local data, not a proto message.",
            {{"tag", FieldKind::Text, "only the bookmarks filed under this tag (default: all of them)"}},
            [](McpServer& s, const Context& ctx, const Json& args) { return runListBookmarks(s, ctx, args); });
    addTool(
        server, "add_bookmark", mcp::Hints::Change,
        "Keep a frequency under a name in the user's bookmarks (corv bookmarks add). The frequency is read as "
        "tune reads one, and the mode comes from the band unless given. The same name at the same frequency "
        "updates that bookmark and keeps its tone, note and tags. Adding several at once is the user's to "
        "confirm first. Returns the row 'corv bookmarks add --json' prints.",
        {
            {"frequency", FieldKind::Text,
             "what to keep: a frequency (a bare number is MHz: 146.94; units are exact: 162550k), a preset "
             "such as noaa or marine16, or with band a channel of that band's plan (5 with band gmrs)",
             false},
            {"name", FieldKind::Text, "what to call it in the list, e.g. Local repeater", false},
            {"band", FieldKind::Text,
             "read frequency as a channel of this band's plan, as its radios print it: gmrs, marine, noaa "
             "(list_bands names them)"},
            {"mode", FieldKind::Text, "how to decode it: nfm, wfm, am, usb, lsb, cw (default: by band, as tune "
                                      "does)"},
            {"bandwidth", FieldKind::Text,
             "how wide a slice to listen to: a bare number is kHz (12.5), or 200k (default: the mode's usual "
             "width, which the bookmark keeps following)"},
            {"tone", FieldKind::Text,
             "the tone the repeater requires on its input, as CHIRP spells it: a CTCSS tone with one decimal "
             "(100.0) or a DCS code (D023N, D023I). Kept as a record; nothing gates audio on it"},
            {"note", FieldKind::Text, "free text kept beside it, e.g. 600 kHz down, club net Tuesdays"},
            {"tags", FieldKind::Words, "words to file it under; they join any it has"},
        },
        [](McpServer& s, const Context&, const Json& args) { return runAddBookmark(s, args); });
    addTool(server, "remove_bookmark", mcp::Hints::Destroy,
            "Forget one bookmark, by id or by name in any case (corv bookmarks remove). This cannot be "
            "undone; two bookmarks answering to one name are named and neither is removed. Returns the row "
            "that was removed, as 'corv bookmarks remove --json' prints.",
            {{"bookmark", FieldKind::Text, "the bookmark: its id (bm_...) or its name, in any case", false}},
            [](McpServer& s, const Context&, const Json& args) { return runRemoveBookmark(s, args); });
    addTool(server, "import_chirp", mcp::Hints::Change,
            "Read a CHIRP CSV export into the user's bookmarks, one per memory, tagged with the file's name "
            "(corv bookmarks import). Rows already kept under their name and frequency are updated. This "
            "writes many bookmarks at once: run it with dry_run first and show the user what it would add "
            "before importing. Returns {added, updated, skipped, warnings}, as 'corv bookmarks import "
            "--json' prints.",
            {
                {"path", FieldKind::Text,
                 "the CHIRP CSV export (File > Export in CHIRP) on the machine corv mcp runs on; a relative "
                 "path is read from the directory corv mcp was started in",
                 false},
                {"dry_run", FieldKind::Flag,
                 "say what the import would add, update and skip, and write nothing (default: false)"},
            },
            [](McpServer& s, const Context&, const Json& args) { return runImportChirp(s, args); });
}

} // namespace corvane::tools::cli
