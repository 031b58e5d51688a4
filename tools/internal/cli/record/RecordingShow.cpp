/*
 * Prints one recording's manifest and deletes recordings. Both commands dial the daemon and turn
 * the typed reference into a job id. Show then finds the recording's directory and reads the
 * manifest from disk, while delete looks up the resource, asks for consent and sends the request.
 * Reports and JSON go to standard output, while hints and the "Kept" and "Deleted" lines go to
 * standard error, so piped output holds only data. Manifest strings pass through ui::sanitize on
 * their way into the report.
 */
#include "internal/cli/record/RecordingShow.hpp"
#include "internal/cli/record/RecordRun.hpp"
#include "internal/cli/record/RecordingsCommand.hpp"
#include "internal/cli/shell/ClientCloser.hpp"
#include "internal/cli/shell/Consent.hpp"
#include "internal/cli/shell/parser/Errors.hpp"
#include "internal/cli/shell/parser/Output.hpp"
#include "internal/cli/shell/parser/Text.hpp"
#include "internal/cli/shell/plots/Charts.hpp"
#include "internal/cli/shell/records/RecordingCells.hpp"
#include "internal/cli/shell/records/RecordingLookup.hpp"
#include "internal/cli/shell/tuning/GainWords.hpp"
#include "internal/cli/shell/tuning/VerbSession.hpp"
#include "internal/ui/Sanitize.hpp"
#include "pkg/corvane/Client.hpp"
#include "pkg/corvane/RecordingReaders.hpp"
#include "pkg/units/Frequency.hpp"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <ostream>
#include <sstream>

namespace corvane::tools::cli {

namespace {

// Gives the time in the machine's local zone. Both formats used here need at most 20 bytes with
// the terminator. A longer one must still fit the 32, because strftime leaves the buffer
// unspecified when it does not.
std::string localStamp(WallTime t, const char* format) {
    const std::time_t secs =
        std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(t));
    std::tm tm{};
    localtime_r(&secs, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, format, &tm); // digits only: no locale in these fields
    return buf;
}

// The rate must not be zero, so callers test it first. Dividing as doubles keeps the fraction:
// 72000 samples at 48000 per second are 1.5 s, where integer division would give 1.
std::chrono::duration<double> samplesAt(uint64_t samples, uint64_t rate) {
    return std::chrono::duration<double>(static_cast<double>(samples) / static_cast<double>(rate));
}

// Switches to seconds at 100 ms: 99 reads "99 ms", 100 reads "0.1 s" and 1500 reads "1.5 s". Zero
// or less becomes a dash.
std::string clipWords(int64_t ms) {
    if (ms > 99) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.1f s", static_cast<double>(ms) / 1000);
        return buf;
    }
    if (ms >= 1) {
        return std::to_string(ms) + " ms";
    }
    return "-";
}

} // namespace

// Compares the raw reason and sanitizes only the printed text, so the choice of ink does not
// depend on the sanitizer. A reason not listed here is still printed, without ink.
std::string endedByPhrase(const ui::Style& style, const std::string& endedBy) {
    const std::string text = "ended by " + ui::sanitize(endedBy);
    if (endedBy == "error" || endedBy == "store full") {
        return style.Err(text);
    }
    if (endedBy == "restart") {
        return style.Warn("ended by a daemon restart");
    }
    if (endedBy == "quiet" || endedBy == "duration" || endedBy == "cancelled" || endedBy == "channel ended") {
        return style.Ok(text);
    }
    return text;
}

// Adds up the parts first, because the "Holds" and "Gate" lines need totals, then writes the
// labelled lines, the table of parts and the gaps. Lines whose data the manifest lacks are left
// out. The elements may be empty, and are used only to word the gains.
void printRecordingManifest(const App& app, const RecordingManifest& m, const std::string& directory,
                            const GainElements& elements) {
    const ui::Style& st = app.Style;
    std::ostream& out = *app.Stdout;
    auto line = [&](const std::string& label, const std::string& text) {
        // The padding is counted from the bare label, so ink codes cannot shift the text: "Gate"
        // gets 5 spaces and "Recording" none, plus one for both. The size test keeps the unsigned
        // subtraction from wrapping on a label longer than 9.
        out << st.Label(label) << std::string(label.size() < 9 ? 9 - label.size() : 0, ' ') << " " << text
            << '\n';
    };
    // Audio with a mode reads "nfm audio"; anything else shows its kind alone.
    const std::string kind = m.Kind == "audio" && !m.Mode.empty() ? m.Mode + " audio" : m.Kind;
    line("Recording",
         units::FormatFrequency(m.FrequencyHz) + " " + ui::sanitize(kind) + ", " + ui::sanitize(m.Format));

    uint64_t samples = 0;
    int opens = 0;
    size_t gapCount = 0;
    uint64_t dropped = 0;
    for (const auto& p : m.Parts) {
        samples += p.Samples;
        opens += p.SquelchOpens;
        gapCount += p.Gaps.size();
        dropped += p.DroppedSamples();
    }
    // Two rates are in use: the samples a part holds are turned into time with SampleRate, dropped
    // samples and gap spans with CaptureRate. Swapping them gives wrong lengths whenever the two
    // differ.
    const uint64_t captureRate = m.CaptureRate();
    std::chrono::milliseconds signal{0};
    // Without a sample rate the signal stays at 0 ms instead of dividing by zero.
    if (m.SampleRate != 0) {
        signal = std::chrono::duration_cast<std::chrono::milliseconds>(samplesAt(samples, m.SampleRate));
    }
    std::string holds = forPhrase(signal) + " of signal in " +
                        countOf(static_cast<int64_t>(m.Parts.size()), "part") + ", " +
                        recordingSize(m.Bytes) + " of samples";
    // An unknown capture rate still reports how many gaps there were, with a lost time of zero.
    if (gapCount > 0) {
        const auto lost =
            captureRate == 0
                ? std::chrono::nanoseconds(0)
                : std::chrono::duration_cast<std::chrono::nanoseconds>(samplesAt(dropped, captureRate));
        holds += "; " + st.Warn(droppedPhrase(static_cast<int64_t>(gapCount), lost) +
                                " dropped, the daemon falling behind the radio");
    }
    line("Holds", holds);
    // Zero stands for no known start. The way the recording ended shares this line, so it is left
    // out with it.
    if (m.StartedAtNS != 0) {
        std::string started = localStamp(m.StartedAt(), "%Y-%m-%d %H:%M:%S");
        if (!m.EndedBy.empty()) {
            started += ", " + endedByPhrase(st, m.EndedBy);
        }
        line("Started", started);
    }
    if (m.Device && !m.Device->Model.empty()) {
        std::string radio = ui::sanitize(m.Device->Model) + " (" + ui::sanitize(m.Device->Driver) + ")";
        if (!m.Gains.empty()) {
            // stageGainWords takes protobuf gain states, so the manifest's gains are copied into
            // that form. The pointer from Add belongs to the list and must not be freed.
            GainStates states;
            for (const auto& g : m.Gains) {
                v1::GainState* s = states.Add();
                s->set_element(g.Element);
                s->set_db(g.ValueDB);
            }
            radio += ", " + ui::sanitize(stageGainWords(states, elements));
        }
        line("Radio", radio);
    }
    // The transmissions are the squelch openings added up over all the parts, not those of one
    // part.
    if (m.Gate) {
        line("Gate", ui::sanitize(m.Gate->Kind) + ", " + std::to_string(m.Gate->PreRollMs) +
                         " ms pre-roll, " + forPhrase(std::chrono::milliseconds(m.Gate->HangMs)) + " hang, " +
                         countOf(opens, "transmission"));
    }
    out << st.Muted(ui::sanitize(directory)) << '\n';
    if (!m.Parts.empty()) {
        out << '\n';
        ui::Style fitted = st;
        // An unset IsTTY counts as no terminal. The width is changed in a copy, so the app's own
        // style keeps its value.
        if (!(app.IsTTY && app.IsTTY())) {
            fitted.width = 0;
        }
        // The loop below fills these columns by index, so a change in their order must be made in
        // both places. Each part adds one cell to each of the eight, which keeps the rows aligned.
        std::vector<column> cols = {
            makeColumn("PART"),        makeColumn("STARTED"),          makeColumn("LENGTH"),
            makeColumn("PEAK", 0, 1),  makeColumn("CLIP", 0, 1, true), makeColumn("DROPPED", 0, 1, true),
            makeColumn("OVERS", 0, 2), makeColumn("FILE", 12)};
        for (const auto& p : m.Parts) {
            cols[0].cells.push_back(std::to_string(p.Part));
            // The second value says whether the start of the part is known; without it the time is
            // not used.
            const auto [at, dated] = m.PartStartedAt(p);
            cols[1].cells.push_back(dated ? localStamp(at, "%H:%M:%S") : "-");
            cols[2].cells.push_back(m.SampleRate == 0 ? "-" : forPhrase(samplesAt(p.Samples, m.SampleRate)));
            // The dash stays when no peak was stored. A stored 0.0 is a real full-scale reading
            // and is printed as such.
            char peak[32] = "-";
            if (p.PeakDBFS) {
                std::snprintf(peak, sizeof peak, "%.1f dBFS", *p.PeakDBFS);
            }
            cols[3].cells.push_back(peak);
            cols[4].cells.push_back(clipWords(p.ClippedMs));
            cols[5].cells.push_back(!p.Gaps.empty() && captureRate != 0
                                        ? droppedPhrase(static_cast<int64_t>(p.Gaps.size()),
                                                        std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                            samplesAt(p.DroppedSamples(), captureRate)))
                                        : "-");
            cols[6].cells.push_back(p.SquelchOpens > 0 ? std::to_string(p.SquelchOpens) : "-");
            cols[7].cells.push_back(ui::sanitize(p.File));
        }
        (void)printColumns(out, fitted, std::move(cols));
    }
    // These are the gaps of the whole recording, each with its reason. The gaps held by the parts
    // were counted above as dropped samples.
    if (!m.Gaps.empty() && m.SampleRate != 0) {
        out << '\n'
            << st.Muted(countOf(static_cast<int64_t>(m.Gaps.size()), "gap") + " where nothing was recorded:")
            << '\n';
        for (const auto& g : m.Gaps) {
            // A gap that ends at or before its start counts as zero, since the unsigned
            // subtraction would otherwise wrap to a huge span. From 48000 to 96000 at a capture
            // rate of 48000 is 1 s.
            const uint64_t span = g.ToSample > g.FromSample ? g.ToSample - g.FromSample : 0;
            const auto length =
                captureRate == 0 ? std::chrono::duration<double>(0) : samplesAt(span, captureRate);
            const std::string words =
                g.Reason == "samples dropped"
                    ? droppedAmount(std::chrono::duration_cast<std::chrono::nanoseconds>(length))
                    : forPhrase(length);
            out << "  " << words << "  " << st.Muted(ui::sanitize(g.Reason)) << '\n';
        }
    }
    // With no parts there is nothing to play, so no command is suggested.
    if (!m.Parts.empty()) {
        *app.Stderr << app.ErrStyle.Muted("Listen:") << " "
                    << app.ErrStyle.Cmd("corv play " + ui::sanitize(m.JobID)) << '\n';
    }
}

// Builds the name from the metadata that is there: frequency, then "IQ" or the mode. An IQ
// recording reads "IQ" even if it also carries a mode. With neither frequency nor mode the job id
// takes their place, so the question still names something.
std::string deleteSummary(const v1::Resource& r) {
    std::vector<std::string> words;
    if (const uint64_t hz = positiveNumber(recordingMeta(r, "frequency_hz")); hz > 0) {
        words.push_back(units::FormatFrequency(hz));
    }
    if (recordingMeta(r, "kind") == "iq") {
        words.push_back("IQ");
    } else if (!recordingMeta(r, "mode").empty()) {
        words.push_back(recordingMeta(r, "mode"));
    }
    std::string what;
    for (const auto& w : words) {
        what += (what.empty() ? "" : " ") + w;
    }
    if (what.empty()) {
        what = r.originating_job_id();
    }
    const auto parts = static_cast<int64_t>(positiveNumber(recordingMeta(r, "parts")));
    return ui::sanitize(what) + ", " + recordingLength(recordingMeta(r, "duration_ms")) + " in " +
           countOf(parts, "part") + ", " + recordingSize(r.size_bytes());
}

// The cancel command is given the resolved job id, because the reference the user typed may be a
// prefix or a URI. The daemon's error is passed along with the friendlier words.
Error recordingDeleteFailure(const App& app, const std::string& reference, const std::string& jobID,
                             const Error& err) {
    if (Code(err) == "FAILED_PRECONDITION") {
        return Error::friendly(daemonMessage(err) + ". Run: " + app.ErrStyle.Cmd("corv jobs cancel " + jobID),
                               err);
    }
    return recordingNotFound(app, reference, err);
}

namespace {

// Needs the daemon even though the manifest is a local file, because the id and the directory both
// come through the client. This process must therefore be able to read the daemon's store itself.
MaybeError runRecordingsShow(const Context& ctx, App& app, const std::string& reference) {
    auto client = app.dial(ctx);
    if (!client) {
        return app.notRunning(client.error());
    }
    ClientCloser closer(*client);
    auto id = resolveRecordingID(ctx, **client, reference);
    if (!id) {
        return id.error();
    }
    auto dir = (*client)->ResolveLocalPath(ctx, "corv://recordings/" + *id);
    if (!dir) {
        return recordingNotFound(app, reference, dir.error());
    }
    // Read before the --json branch, so a manifest the reader rejects is an error in both forms of
    // output.
    auto manifest = ReadRecordingManifest(*dir);
    if (!manifest) {
        return Error::wrap("the recording's manifest could not be read (" + *dir + "): %w", manifest.error());
    }
    // Reads the file's text a second time instead of writing out the parsed manifest, so fields
    // the struct does not hold are not lost.
    if (app.JSON) {
        const std::string path = *dir + "/recording.json";
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        // Catches a file that did not open. An empty one gets past this and is refused by the next
        // test, as is one cut off in the middle.
        if (!in.good() && !in.eof()) {
            return Error::text("cannot read " + path);
        }
        if (!nlohmann::json::accept(text.str())) {
            return Error::text("cannot read " + path + ": it is not JSON");
        }
        // Compacted as written: re-dumping would re-spell the numbers.
        *app.Stdout << compactJSON(text.str()) << '\n';
        return {};
    }
    // The daemon's state only helps to word the gains. If it cannot be had, the elements stay
    // empty and the report is printed all the same.
    GainElements elements;
    if (auto state = (*client)->State(ctx)) {
        elements = manifestGainElements(state->devices(), *manifest);
    }
    printRecordingManifest(app, *manifest, *dir, elements);
    return {};
}

// Checks that somebody can answer before it dials, so a script without --yes gets the usage error
// whether or not the daemon runs.
MaybeError runRecordingsDelete(const Context& ctx, App& app, const std::string& reference, bool yes) {
    if (!yes && !(app.IsInTTY && app.IsInTTY())) {
        return Error::exit(kExitUsage, "stdin is not a terminal, so nobody can confirm the delete. Run: corv "
                                       "recordings delete " +
                                           reference + " --yes");
    }
    auto client = app.dial(ctx);
    if (!client) {
        return app.notRunning(client.error());
    }
    ClientCloser closer(*client);
    std::string jobID, uri;
    // A URI that names a part is sent as typed. The other branch builds its URI from the job id
    // alone, so sending a part that way would ask for the whole recording to be deleted. The job
    // id is kept for the messages.
    if (const auto parsed = ParseRecordingURI(reference); parsed && parsed->Part > 0) {
        jobID = parsed->JobID;
        uri = reference; // the daemon decides about a part
    } else {
        auto id = resolveRecordingID(ctx, **client, reference);
        if (!id) {
            return id.error();
        }
        jobID = *id;
        uri = "corv://recordings/" + jobID;
    }
    // The lookup serves only the question, so --yes skips it. Answering no returns without an
    // error, as nothing went wrong.
    if (!yes) {
        auto resource = (*client)->GetResource(ctx, uri);
        if (!resource) {
            return recordingNotFound(app, reference, resource.error());
        }
        if (!askConsent(app, "Delete " + deleteSummary(*resource) + "? [y/N] ")) {
            *app.Stderr << "Kept " << jobID << "; nothing was deleted.\n";
            return {};
        }
    }
    auto deleted = (*client)->DeleteRecording(ctx, uri);
    if (!deleted) {
        return recordingDeleteFailure(app, reference, jobID, deleted.error());
    }
    *app.Stderr << app.ErrStyle.Ok("Deleted") << " " << jobID << ", " << recordingSize(deleted->freed_bytes())
                << " freed\n";
    // The "Deleted" line went to standard error, so the JSON stands alone on standard output.
    if (app.JSON) {
        return app.printJSON(*deleted);
    }
    return {};
}

} // namespace

// The command keeps a reference to app, which must outlive it.
CommandPtr newRecordingsShowCommand(App& app) {
    auto c = std::make_unique<Command>();
    c->Use = "show <id>";
    c->Short = "Print one recording's manifest";
    c->Long =
        "show prints what the daemon wrote beside a recording's files: the radio and\nthe gain it was made "
        "on, "
        "the parts with their span on the capture's timeline,\nthe times nothing was recorded and why, and "
        "how "
        "it ended.\n\nThe id is a job id, an id prefix, or a corv://recordings/ URI.\n\n--json prints the "
        "manifest itself, the same document 'recording.json' holds.";
    c->Example =
        "  corv recordings show job_01J...\n  corv recordings show job_01J... --json | jq '.parts[].file'";
    c->Args = ExactArgs(1);
    // Reading args[0] relies on the ExactArgs(1) set above.
    c->Run = [&app](const Context& ctx, Command&, const std::vector<std::string>& args) -> MaybeError {
        return runRecordingsShow(ctx, app, args[0]);
    };
    return c;
}

CommandPtr newRecordingsDeleteCommand(App& app) {
    auto c = std::make_unique<Command>();
    c->Use = "delete <id>";
    c->Short = "Delete a recording: every part and its manifest";
    c->Long =
        "delete removes one recording whole, its parts, their sidecars and the\nmanifest, and prints how "
        "much "
        "space that freed. A single part cannot be\ndeleted: the manifest lists every part, and a recording "
        "with one missing\nwould not match it.\n\nThe daemon refuses while the recording's job is running, "
        "because it has a\npart open; 'corv jobs cancel <id>' stops it, and the recording is complete\nwhen "
        "it "
        "stops.\n\nOn a terminal it asks first, naming the recording; --yes deletes without\nasking, and is "
        "required when stdin is not a terminal. Deleting the directory\nin the file manager or with rm does "
        "the same thing.\n\nThe id is a job id, an id prefix, or a corv://recordings/ URI.\n\n--json prints "
        "a "
        "DeletedResource: the uri and freed_bytes.";
    c->Example =
        "  corv recordings delete job_01J...\n  corv recordings delete job_01J... --yes\n  corv recordings "
        "--freq 462.5625 --json | jq -r '.resources[].uri' | xargs -n1 corv recordings delete --yes";
    c->Args = ExactArgs(1);
    // The flag holds a bare pointer to this bool. The copy of the shared pointer in the Run lambda
    // keeps it alive after this function returns; without that capture the flag would write to
    // freed memory.
    auto yes = std::make_shared<bool>(false);
    Flag y = boolFlag("yes", yes.get(), "delete without asking");
    y.shorthand = 'y';
    c->AddFlag(y);
    c->Run = [&app, yes](const Context& ctx, Command&, const std::vector<std::string>& args) -> MaybeError {
        // Read when the command runs, not when it is built, so it sees the parsed value.
        return runRecordingsDelete(ctx, app, args[0], *yes);
    };
    return c;
}

} // namespace corvane::tools::cli
