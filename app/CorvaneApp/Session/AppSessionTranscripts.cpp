/*
 * Exports, plays and searches the transcribed speech of recordings. Export and playback both take
 * their pre-roll and hang times from the speech decoder, so the times in a file and the range
 * played for an over rest on the same figures. Search loads the speech that is still absent, and
 * speechHit then matches the query against the cache. Choosing a hit selects its channel, part and
 * over, and opens the day that holds it.
 */
#include "Session/AppSession.hpp"

#include <QSaveFile>
#include <QString>

#include <algorithm>

namespace corvane::app {

// Gives true only once the file is committed. Without speech or a manifest for the recording it
// returns false with no notice, while a failed write also shows one.
Task<bool> AppSession::exportSpeech(std::string recordingID, SpeechExportFormat format, std::string path) {
    const RecordingSpeech* lines = speech(recordingID);
    const auto manifest = f_.manifests.find(recordingID);
    if (lines == nullptr || manifest == f_.manifests.end()) {
        co_return false;
    }
    const auto timings = SpeechRecords::timings(f_.speechDecoder ? &*f_.speechDecoder : nullptr);
    // The text is made in full before the first wait, so neither the speech pointer nor the
    // manifest iterator is used after it, when the maps may have changed.
    const SpeechRecords::Export made = SpeechRecords::exportSpeech(*lines, manifest->second, format, calendar().zone,
                                                                   timings.preRollMs, timings.hangMs);
    auto alive = alive_;
    // The whole file or nothing: a failed write leaves the file that was there.
    auto write = offFileWrites([path, text = made.text](std::stop_token) -> std::optional<std::string> {
        QSaveFile file(QString::fromStdString(path));
        if (!file.open(QIODevice::WriteOnly)) {
            return file.errorString().toStdString();
        }
        // QSaveFile writes to a temporary file. A count that differs from the text size, including
        // -1 for an error, means the write failed; the reason is read before cancelWriting so that
        // it is the write's own.
        if (file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size())) {
            const std::string why = file.errorString().toStdString();
            file.cancelWriting();
            return why;
        }
        // Commit renames the temporary file over the target. Until it succeeds, the file at the
        // path is the old one.
        if (!file.commit()) {
            return file.errorString().toStdString();
        }
        return std::nullopt;
    });
    std::optional<std::string> failed;
    try {
        failed = co_await write;
    } catch (...) {
        // An exception from the task ends up in the same string as a file error, so one branch
        // reports both.
        failed = CorvaneError::fromCurrentException().description();
    }
    if (!*alive) {
        co_return false;
    }
    if (failed) {
        setNotice("Could not export the words: " + *failed);
        co_return false;
    }
    log("speech", recordingID + " exported as " + SpeechRecords::rawValue(format) + " to " + path);
    // Lines without a date are left out and counted in the log only; the export still counts as
    // done.
    if (made.skipped > 0) {
        log("speech", std::to_string(made.skipped) + " lines left out of the SRT: nothing dates them");
    }
    co_return true;
}

// Asking for the over that is already playing toggles its pause. Anything else empties the queue
// and starts afresh.
Task<> AppSession::play(std::string partURI, int over) {
    setSelectedPartURI(partURI);
    setSelectedOver(over);
    if (f_.partPlayback.playingURI == partURI && f_.partPlayback.playingOver == over) {
        // If the daemon no longer lists the playback, there is nothing to pause, and the code goes
        // on to start it again.
        if (const auto listed = playback()) {
            co_await pausePlayback(!listed->paused());
            co_return;
        }
    }
    // Emptied before the new start, so parts queued by an earlier playback do not follow this one.
    PartPlayback next = f_.partPlayback;
    next.queue.clear();
    store(Field::partPlayback, f_.partPlayback, std::move(next));
    // Stays empty when the address does not parse, or its manifest or part is not found. The whole
    // part is then played.
    std::optional<std::pair<uint64_t, uint64_t>> range;
    if (const auto ref = RecordingPartRef::parse(partURI)) {
        if (const auto manifest = f_.manifests.find(ref->jobID); manifest != f_.manifests.end()) {
            const auto& parts = manifest->second.parts;
            const auto part = std::find_if(parts.begin(), parts.end(), [&](const RecordingPart& p) { return p.part == ref->part; });
            if (part != parts.end()) {
                const auto timings = SpeechRecords::timings(f_.speechDecoder ? &*f_.speechDecoder : nullptr);
                range = SpeechRecords::range(over, *part, manifest->second, timings.preRollMs, timings.hangMs);
            }
        }
    }
    log("playback", "over " + std::to_string(over) + " of " + partURI + (range ? "" : ", whole part"));
    // The over is passed only together with a range. Without one the playback is started as a
    // whole part, with no over attached.
    co_await startPlayback(partURI, std::nullopt, range ? std::optional(over) : std::nullopt, range);
}

// A query made only of spaces and tabs asks for nothing, so typing a blank does not load every
// recording's speech.
void AppSession::searchSpeech() {
    const std::string& query = f_.recordingsQuery;
    const auto first = query.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return;
    }
    // Without a daemon, or once every recording's speech is in, asked for or refused, there is
    // nothing to ask: the channels are not made again, as on most keystrokes.
    const bool asks = f_.daemon && std::any_of(f_.recordings.begin(), f_.recordings.end(), [&](const RecordingSummary& r) {
        return !f_.speechLines.contains(r.jobID) && !f_.speechLoads.contains(r.jobID) && !f_.failedSpeech.contains(r.jobID);
    });
    if (!asks) {
        return;
    }
    for (const RecordingChannel& channel : recordingChannels()) {
        // Recordings are gathered by channel, so each channel makes at most one loadSpeech call,
        // and none when all its speech is in.
        std::vector<std::string> unspoken;
        for (const RecordingSummary& r : channel.recordings) {
            if (!f_.speechLines.contains(r.jobID)) {
                unspoken.push_back(r.jobID);
            }
        }
        if (!unspoken.empty()) {
            loadSpeech(std::move(unspoken));
        }
    }
}

std::optional<SpeechHit> AppSession::speechHit(const RecordingChannel& channel) {
    // Fills the cache for this channel; the search reads only this channel's recordings from it.
    for (const RecordingSummary& r : channel.recordings) {
        // Called for its effect on the cache; the result is not used.
        speech(r.jobID);
    }
    return SpeechRecords::hit(f_.recordingsQuery, channel, f_.speechCache);
}

// The channel is set before openDay, which looks for the part among the selected channel's days.
// With the old channel still selected it would search the wrong pages.
void AppSession::select(const SpeechHit& hit, const RecordingChannel& channel) {
    if (f_.selectedRecordingChannel != channel.id()) {
        setSelectedRecordingChannel(channel.id());
    }
    setSelectedPartURI(hit.partURI());
    setSelectedOver(static_cast<int>(hit.over()));
    openDay(hit.partURI());
}

// Finds the first day that holds the part and stops there. Only a day marked earlier has to be
// added to the opened set; others need no entry. With no channel selected, or no day holding the
// part, nothing changes.
void AppSession::openDay(const std::string& partURI) {
    const auto channel = selectedChannel();
    if (!channel) {
        return;
    }
    for (const DayRows& day : pageDays(*channel)) {
        const bool holds = std::any_of(day.rows.begin(), day.rows.end(), [&](const PartRow& r) { return r.uri == partURI; });
        if (!holds) {
            continue;
        }
        if (day.earlier && !f_.openedDays.contains(day.id)) {
            // The set is copied, extended and handed to store(), and a day that is already open
            // causes no store at all.
            auto days = f_.openedDays;
            days.insert(day.id);
            store(Field::openedDays, f_.openedDays, std::move(days));
        }
        return;
    }
}

} // namespace corvane::app
