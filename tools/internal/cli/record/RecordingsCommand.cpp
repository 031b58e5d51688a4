/*
 * Lists the daemon's recordings as a table or JSON, and prints where one of them lies on this
 * machine. The list checks its flags before it dials, so a bad one fails without the daemon. Kind
 * and frequency then go to the daemon as a filter, while age and limit are applied here to what
 * comes back. The path command resolves its reference to an id and asks the client for the local
 * path. The parent command runs the list itself and carries show, path and delete below it.
 */
#include "internal/cli/record/RecordingsCommand.hpp"

#include "internal/cli/shell/ClientCloser.hpp"
#include "internal/cli/shell/parser/Errors.hpp"
#include "internal/cli/shell/parser/NumberFlag.hpp"
#include "internal/cli/shell/parser/Output.hpp"
#include "internal/cli/shell/records/Ages.hpp"
#include "internal/cli/shell/records/RecordingCells.hpp"
#include "internal/cli/shell/records/RecordingLookup.hpp"
#include "internal/cli/shell/tuning/DialTarget.hpp"
#include "internal/ui/Sanitize.hpp"
#include "pkg/corvane/Client.hpp"
#include "pkg/corvane/RecordingReaders.hpp"
#include "pkg/units/Frequency.hpp"

#include <charconv>
#include <ostream>

namespace corvane::tools::cli {

namespace {

// Zero means there is no usable frequency, so it becomes a dash and not a reading of 0.
std::string frequencyCell(const std::string& text) {
    const uint64_t hz = positiveNumber(text);
    return hz == 0 ? "-" : units::FormatFrequency(hz);
}

} // namespace

// An empty string counts as a flag not given. The fields are filled one after another, so after a
// refusal the options may be half set and must not be used. The limit is not read here; the caller
// sets it.
MaybeError checkRecordingFlags(const std::string& kind, const std::string& freq, const std::string& since,
                               RecordingsOptions& out) {
    if (!kind.empty() && kind != "audio" && kind != "iq") {
        return Error::exit(kExitUsage,
                           "--kind " + Quote(kind) +
                               " is not a kind of recording; audio and iq are the ones there are");
    }
    out.kind = kind;
    if (!freq.empty()) {
        auto t = resolveDial(freq, "146.52 (MHz)", nullptr);
        if (!t) {
            return Error::exit(kExitUsage, "--freq " + t.error().message());
        }
        out.freqHz = t->hz;
    }
    if (!since.empty()) {
        auto age = parseAge(since);
        if (!age) {
            return Error::exit(kExitUsage, "--since " + age.error().message());
        }
        out.since = *age;
    }
    return {};
}

// Nothing is sorted, so the limit keeps the front of the daemon's list. The time is passed in,
// which makes the result depend on the arguments alone.
std::vector<v1::Resource> keepRecordings(std::vector<v1::Resource> all, const RecordingsOptions& o,
                                         int64_t nowNs) {
    // Zero switches the age test off. With an age of 1 h the cut-off is 3600000000000 ns before
    // now, and a recording made exactly then is kept because only older ones are erased.
    if (o.since >= std::chrono::nanoseconds(1)) {
        const int64_t from = nowNs - o.since.count();
        std::erase_if(all, [from](const v1::Resource& r) { return r.created_at_ns() < from; });
    }
    // The first test keeps a limit of 0 from emptying the list. The second keeps resize from
    // growing it: a limit of 20 on 7 rows would otherwise add 13 blank resources.
    if (o.limit > 0 && static_cast<size_t>(o.limit) < all.size()) {
        all.resize(static_cast<size_t>(o.limit));
    }
    return all;
}

// An empty list still goes through the table code, and then gets a line that says how to make a
// recording.
void printRecordingsTable(const App& app, const std::vector<v1::Resource>& resources) {
    ui::Style style = app.Style;
    if (!(app.IsTTY && app.IsTTY())) {
        style.width = 0;
    }
    const std::string absent = style.glyphs().Absent;
    // Metadata that is missing shows the style's absent mark, so a cell built here is not left
    // blank.
    auto cell = [&](const std::string& text) { return text.empty() ? absent : ui::sanitize(text); };
    // The loop fills these nine columns by index, so their order and the pushes below must change
    // together.
    std::vector<column> cols = {makeColumn("STARTED"),
                                makeColumn("FREQUENCY"),
                                makeColumn("MODE", 0, 2),
                                makeColumn("KIND", 0, 3),
                                makeColumn("LENGTH"),
                                makeColumn("PARTS", 0, 1),
                                makeColumn("DROPPED", 0, 2, true),
                                makeColumn("SIZE"),
                                makeColumn("ID", 8)};
    for (const auto& r : resources) {
        cols[0].cells.push_back(recordingClock(r.created_at_ns()));
        cols[1].cells.push_back(frequencyCell(recordingMeta(r, "frequency_hz")));
        cols[2].cells.push_back(cell(recordingMeta(r, "mode")));
        cols[3].cells.push_back(cell(recordingMeta(r, "kind")));
        cols[4].cells.push_back(recordingLength(recordingMeta(r, "duration_ms")));
        cols[5].cells.push_back(cell(recordingMeta(r, "parts")));
        cols[6].cells.push_back(droppedWords(recordingMeta(r, "gaps"), recordingMeta(r, "dropped_ms")));
        cols[7].cells.push_back(recordingSize(r.size_bytes()));
        // Sanitized first and inked after, so the ink codes do not pass through the sanitizer.
        cols[8].cells.push_back(style.Muted(ui::sanitize(r.originating_job_id())));
    }
    (void)printColumns(*app.Stdout, style, std::move(cols));
    if (resources.empty()) {
        *app.Stdout << style.Muted("(no recordings; corv record 146.52 --for 30s makes one)") << '\n';
    }
}

namespace {

// Filters in two steps, first at the daemon and then in keepRecordings. The table and the JSON
// both show what is left after the second.
MaybeError runRecordings(const Context& ctx, App& app, const RecordingsOptions& o) {
    auto client = app.dial(ctx);
    if (!client) {
        return app.notRunning(client.error());
    }
    ClientCloser closer(*client);
    // Only options that were set enter the map, so an empty kind or 0 Hz is not sent as a value to
    // match. 146.52 MHz goes out as "146520000".
    std::map<std::string, std::string> filter;
    if (!o.kind.empty()) {
        filter["kind"] = o.kind;
    }
    if (o.freqHz != 0) {
        filter["frequency_hz"] = std::to_string(o.freqHz);
    }
    auto all = (*client)->ListRecordings(ctx, filter);
    if (!all) {
        return app.notRunning(all.error());
    }
    // The wall clock counted from the epoch, because it is compared with created_at_ns; a steady
    // clock has another starting point.
    const int64_t nowNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
    const auto kept = keepRecordings(std::move(all).value(), o, nowNs);
    // No note is printed for an empty list here: the response simply holds no resources.
    if (app.JSON) {
        v1::ListResourcesResponse out;
        for (const auto& r : kept) {
            *out.add_resources() = r;
        }
        return app.printJSON(out);
    }
    printRecordingsTable(app, kept);
    return {};
}

// Resolves the reference first, so a part is looked up under the full id even when a prefix was
// typed.
MaybeError runRecordingsPath(const Context& ctx, App& app, const std::string& reference, int part) {
    auto client = app.dial(ctx);
    if (!client) {
        return app.notRunning(client.error());
    }
    ClientCloser closer(*client);
    auto id = resolveRecordingID(ctx, **client, reference);
    if (!id) {
        return id.error();
    }
    std::string uri = "corv://recordings/" + *id;
    if (part > 0) {
        uri += "/" + std::to_string(part);
    }
    auto path = (*client)->ResolveLocalPath(ctx, uri);
    if (!path) {
        return recordingNotFound(app, reference, path.error());
    }
    // Without --json the path is the whole output, which lets $(...) use it as it is.
    if (app.JSON) {
        v1::LocalPath out;
        out.set_path(*path);
        return app.printJSON(out);
    }
    *app.Stdout << *path << '\n';
    return {};
}

CommandPtr newRecordingsPathCommand(App& app) {
    auto c = std::make_unique<Command>();
    c->Use = "path <id>";
    c->Short = "Print where a recording is on this machine";
    c->Long =
        "path prints the recording's directory, or one part's file with --part, and\nnothing else, so it "
        "composes:\n\n  xdg-open \"$(corv recordings path job_01J...)\"      opens it in the file manager\n  "
        "xdg-open \"$(corv recordings path job_01J... --part 1)\"\n\nWithout --json the path is printed "
        "alone, "
        "so it composes into a shell command.\nWith --json it is a LocalPath object ({\"path\": \"...\"}), "
        "which is the shape the\ncontract carries and what every other --json output in corv is.";
    c->Example =
        "  corv recordings path job_01J...\n  xdg-open \"$(corv recordings path job_01J...)\"\n  corv "
        "recordings path job_01J... --part 2 --json | jq -r .path";
    c->Args = ExactArgs(1);
    // Shared between the flag, which holds a bare pointer, and the Run lambda, whose copy keeps
    // the number alive once this function has returned.
    auto part = std::make_shared<int>(0);
    c->AddFlag(numberFlag<int>("part", part.get(), "int",
                               "print this part's samples file instead of the directory, e.g. 1"));
    c->Run = [&app, part](const Context& ctx, Command& cmd,
                          const std::vector<std::string>& args) -> MaybeError {
        // An absent --part is passed as 0, which runRecordingsPath takes as the directory.
        return runRecordingsPath(ctx, app, args[0], cmd.FlagChanged("part") ? *part : 0);
    };
    return c;
}

// The flags as typed. They become RecordingsOptions only after checkRecordingFlags has accepted
// the text.
struct ListFlags {
    std::string kind, freq, since;
    int64_t limit = 0;
};

} // namespace

// Takes no arguments of its own; an id belongs to one of the subcommands. They all keep a
// reference to app, so it must outlive the whole tree.
CommandPtr newRecordingsCommand(App& app) {
    auto c = std::make_unique<Command>();
    c->Use = "recordings";
    c->GroupID = "looking";
    c->Short = "List the recordings the daemon has kept";
    c->Long =
        "recordings reads the daemon's store: what 'corv record' wrote, newest first.\nA recording is one "
        "directory of files -- 'corv recordings path' says where, so\n'xdg-open \"$(corv recordings path "
        "<id>)\"' opens it in the file manager.\n\n'corv recordings delete' removes one. The store is a "
        "plain "
        "directory, so a\nrecording deleted there in the file manager is gone too, and the daemon does not "
        "have\nto be told; the daemon drops the oldest when the store passes its cap\n(corvaned "
        "--recordings-cap).\n\n--json prints a ListResourcesResponse.";
    c->Example =
        "  corv recordings                       # everything kept, newest first\n  corv recordings --kind "
        "audio          # just the WAVs\n  corv recordings --freq 146.52         # one frequency\n  corv "
        "recordings show job_01J...       # the manifest: parts, gaps, the radio\n  xdg-open \"$(corv "
        "recordings path job_01J...)\"\n  corv recordings delete job_01J...     # asks first; --yes does "
        "not";
    c->Args = NoArgs();
    // One block holds all four values. The flags point into it and the Run lambda owns a share, so
    // dropping that capture would leave the pointers dangling.
    auto f = std::make_shared<ListFlags>();
    c->AddFlag(textFlag("kind", &f->kind, "only audio or iq recordings"));
    c->AddFlag(textFlag("freq", &f->freq, "only recordings of this frequency or preset, e.g. 146.52"));
    c->AddFlag(
        textFlag("since", &f->since, "only recordings started more recently than this, e.g. 1h, 30m, 2d"));
    c->AddFlag(numberFlag<int64_t>("limit", &f->limit, "int",
                                   "at most this many rows, e.g. 20 (default: all of them)"));
    c->Run = [&app, f](const Context& ctx, Command& cmd, const std::vector<std::string>&) -> MaybeError {
        // Made anew for each run, so options left half set by a refusal are thrown away with it.
        RecordingsOptions o;
        if (MaybeError e = checkRecordingFlags(f->kind, f->freq, f->since, o)) {
            return e;
        }
        // Without the flag the limit is 0, which keepRecordings reads as no limit.
        o.limit = cmd.FlagChanged("limit") ? f->limit : 0;
        return runRecordings(ctx, app, o);
    };
    c->AddCommand(newRecordingsShowCommand(app));
    c->AddCommand(newRecordingsPathCommand(app));
    c->AddCommand(newRecordingsDeleteCommand(app));
    return c;
}

} // namespace corvane::tools::cli
