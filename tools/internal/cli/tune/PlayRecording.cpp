/*
 * Turns a job id or recording URI into something playable: the file path of an IQ part, or a
 * finished playback of an audio part. resolveRecordingPlayPath asks the daemon for the recording's
 * directory, reads the manifest there and picks the part. For audio, spanRange works out the
 * samples and playAudioPart tries the daemon's audio first, falling back to a local player only
 * when the daemon has no output. The audio functions report a normal end with errDone(), so
 * success travels up the same way as a failure and callers must not treat each error as a fault.
 */
#include "internal/cli/tune/PlayRecording.hpp"

#include "internal/cli/shell/Keys.hpp"
#include "internal/cli/shell/parser/Errors.hpp"
#include "internal/cli/shell/parser/VerbSessionFormat.hpp"
#include "internal/cli/shell/records/RecordingLookup.hpp"
#include "internal/cli/shell/tuning/VerbSession.hpp"
#include "internal/cli/tune/LocalPlayer.hpp"
#include "internal/cli/tune/PlaybackFollow.hpp"
#include "pkg/corvane/Client.hpp"
#include "pkg/corvane/Requests.hpp"
#include "pkg/corvane/base/Format.hpp"

#include <corvane/v1/jobs.pb.h>

#include <ostream>

namespace corvane::tools::cli {

namespace {

// Parts are matched by their own number, not by position in the list. The result points into the
// manifest, which must outlive it.
const RecordingPart* partNumbered(const RecordingManifest& manifest, int n) {
    for (const RecordingPart& p : manifest.Parts) {
        if (p.Part == n) {
            return &p;
        }
    }
    return nullptr;
}

std::string partCount(size_t n) {
    return n == 1 ? "1 part" : std::to_string(n) + " parts";
}

} // namespace

// The prefix alone decides, without asking whether such a job exists. A local file whose name
// starts with `job_` is therefore taken for a recording unless it is typed with a path, such as
// `./job_x.cf32`.
bool namesARecording(const std::string& text) {
    return text.starts_with("job_") || ParseRecordingURI(text).has_value();
}

// Empty words mean the whole part, and later steps test the words rather than the numbers to tell
// whether a stretch was asked for. Only --over needs the part's sidecar, so the other cases work
// without one. `--over 3` gives the range from OverRange with the words "over 3"; `--from 48000`
// alone gives start 48000 and end 0.
Result<SpanRange> spanRange(const std::string& directory, const RecordingManifest& manifest,
                            const PlaySpan& span, const RecordingPart& part) {
    if (span.over != 0) {
        auto sidecar = ReadPartSidecar(directory, part);
        if (!sidecar.ok()) {
            return Error::text(
                strf("part %d's sidecar, which lists its overs, could not be read: ", part.Part) +
                sidecar.error().message());
        }
        auto range = OverRange(manifest, *sidecar, part, span.over);
        if (!range.ok()) {
            return usageError(range.error());
        }
        return SpanRange{range->first, range->second, strf("over %d", span.over)};
    }
    if (span.from != 0 || span.to != 0) {
        return SpanRange{span.from, span.to, "a stretch"};
    }
    return SpanRange{};
}

Result<std::string> resolveRecordingPlayPath(const Context& ctx, App& app, const std::string& arg, int part,
                                             const PlaySpan& span) {
    const auto uri = ParseRecordingURI(arg);
    // Part numbers use 0 for "not named". A URI part and --part may both be given as long as they
    // agree: 2 and 2 pass, 2 and 3 are refused.
    const int named = uri ? uri->Part : 0;
    if (named != 0 && part != 0 && named != part) {
        return usageError(
            Error::text(strf("the uri names part %d and --part says %d; give one of them", named, part)));
    }
    const std::string jobID = uri ? uri->JobID : arg;
    std::string directory;
    {
        auto client = app.dial(ctx);
        if (!client.ok()) {
            return app.notRunning(client.error());
        }
        // The lookup uses the URI of the whole recording, without a part, because the directory is
        // what is wanted. The client is closed before the result is examined, so both outcomes
        // release it.
        auto resolved = (*client)->ResolveLocalPath(ctx, RecordingURI(jobID));
        (void)(*client)->Close();
        if (!resolved.ok()) {
            return recordingNotFound(app, jobID, app.notRunning(resolved.error()));
        }
        directory = *resolved;
    }
    auto manifest = ReadRecordingManifest(directory);
    const std::string unreadable = "the recording's manifest could not be read (" + directory + "): ";
    if (!manifest.ok()) {
        return Error::text(unreadable + manifest.error().message());
    }
    // This check must stay ahead of the call to front() below, which is undefined on an empty
    // list.
    if (manifest->Parts.empty()) {
        return Error::friendly(jobID + " has no parts yet; " +
                               app.ErrStyle.Cmd("corv recordings show " + jobID) +
                               " says how it is getting on");
    }
    // --part comes first, then the URI's part, then the first part in the manifest under whatever
    // number it carries.
    const int n = part != 0 ? part : named != 0 ? named : manifest->Parts.front().Part;
    const RecordingPart* chosen = partNumbered(*manifest, n);
    if (chosen == nullptr) {
        return usageError(
            Error::text(strf("%s has no part %d; it has %s (corv recordings show %s lists them)",
                             jobID.c_str(), n, partCount(manifest->Parts.size()).c_str(), jobID.c_str())));
    }
    // A manifest names files inside its own directory only; anything else could be any file here.
    if (!IsBareFileName(chosen->File)) {
        return Error::text(unreadable + strf("part %d's file ", n) + Quote(chosen->File) +
                           " is not a file name inside the recording's directory");
    }
    // The slash is added only if the directory lacks one, so "/r" and "/r/" both give "/r/a.cf32"
    // for the file a.cf32.
    const std::string path = (directory.ends_with('/') ? directory : directory + "/") + chosen->File;
    if (manifest->Kind == "iq") {
        if (span.set()) {
            return usageError(Error::text(jobID + " is an IQ recording, which is tuned rather than played; "
                                                  "--from, --to and --over play part of an audio one"));
        }
        // The note appears only when the part was picked by default and there are others. It goes
        // to stderr, leaving stdout to the run's results.
        if (part == 0 && named == 0 && manifest->Parts.size() > 1) {
            *app.Stderr << app.ErrStyle.Muted(strf("playing part %d of %zu; --part 2 plays the next", n,
                                                   manifest->Parts.size()))
                        << "\n";
            app.Stderr->flush();
        }
        return path;
    }
    auto range = spanRange(directory, *manifest, span, *chosen);
    if (!range.ok()) {
        return range.error();
    }
    // Returning an Error here makes the Result a failed one even when the audio played to its end,
    // and that stops runPlay from tuning the file.
    return playAudioPart(ctx, app, jobID, path, *manifest, n, range->start, range->end, range->words);
}

Error playAudioPart(const Context& ctx, App& app, const std::string& jobID, const std::string& path,
                    const RecordingManifest& manifest, int part, uint64_t start, uint64_t end,
                    const std::string& words) {
    std::string where = jobID;
    if (manifest.Parts.size() > 1) {
        where = strf("%s, part %d of %zu", jobID.c_str(), part, manifest.Parts.size());
    }
    if (!words.empty()) {
        where += ", " + words;
    }
    // With --json the path is the whole answer: it is printed, no playback starts and the done
    // error ends the command.
    if (app.JSON) {
        v1::LocalPath local;
        local.set_path(path);
        if (MaybeError e = app.printJSON(local)) {
            return *e;
        }
        return errDone();
    }
    DaemonPlay played = playThroughDaemon(ctx, app, jobID, where, part, start, end, words);
    // Only a missing audio output leads to the local player. Any other outcome, a failure
    // included, is final, so an error from the daemon is not hidden by a second attempt.
    if (!played.noAudioOutput) {
        return played.err.value_or(errDone());
    }
    // The local player is handed just the path, so a requested stretch cannot be kept and the user
    // is told before it starts.
    if (!words.empty()) {
        *app.Stderr << app.ErrStyle.Muted(
                           "the whole part plays: a player opened on the file starts at its beginning")
                    << "\n";
        app.Stderr->flush();
    }
    return playThroughLocalPlayer(app, where, path);
}

DaemonPlay playThroughDaemon(const Context& ctx, App& app, const std::string& jobID, const std::string& where,
                             int part, uint64_t start, uint64_t end, const std::string& words) {
    auto vs = openSession(ctx, app);
    if (!vs.ok()) {
        return {false, vs.error()};
    }
    SessionCloser closer{*vs};
    auto started = vs->Session.Client->StartPlaybackRange(ctx, RecordingPartURI(jobID, part), -1, start, end);
    if (!started.ok()) {
        const std::string code = Code(started.error());
        if (code == "PLATFORM_UNSUPPORTED") {
            // Nothing was started in this case, so there is no playback to stop before the caller
            // falls back.
            return {true, std::nullopt};
        }
        // When a stretch was asked for, an invalid argument is put down to the user's numbers and
        // reported as a usage error. Without one it is passed on unchanged.
        if (code == "INVALID_ARGUMENT" && !words.empty()) {
            return {false, usageError(Error::text(daemonMessage(started.error())))};
        }
        return {false, started.error()};
    }
    // Every way out stops the playback, Ctrl-C included; its answer does not matter.
    struct Stop {
        const Context& ctx;
        Client& client;
        std::string id;
        ~Stop() {
            auto [cleanup, cancel] = CleanupContext(ctx, std::chrono::seconds(2));
            (void)client.StopPlayback(cleanup, id);
            cancel();
        }
    } stop{ctx, *vs->Session.Client, started->playback_id()};
    // Playback is already running here, so if the keyboard cannot be set up, the guard above stops
    // it on the way out.
    auto pressed = keyPresses(app);
    if (!pressed.ok()) {
        return {false, pressed.error()};
    }
    KeyInput keys = std::move(*pressed);
    // Declared after the move so that it refers to the KeyInput in use. The guards unwind in
    // reverse order: the keyboard is restored, the playback is stopped, and then the session that
    // the stop call needs is closed.
    struct Restore {
        KeyInput& k;
        ~Restore() { k.restore(); }
    } restore{keys};
    const ui::Style& style = app.ErrStyle;
    *app.Stderr << style.Label("Playing") << " " << where << " through the daemon's audio\n"
                << style.Muted(playbackLength(*started) + ". " +
                               (keys.queue ? "Space pauses, Ctrl-C stops." : "Ctrl-C stops."))
                << "\n";
    app.Stderr->flush();
    if (MaybeError e = followPlayback(ctx, *vs, *started, keys.queue)) {
        return {false, e};
    }
    return {false, errDone()};
}

} // namespace corvane::tools::cli
