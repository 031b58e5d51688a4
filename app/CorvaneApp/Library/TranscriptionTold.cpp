/*
 * Requests transcriptions through the session and remembers, for each recording, the words to tell
 * and the job that was there before. follow() runs when the session's state changes, passes over
 * that earlier job and acts on a different one. An entry is dropped once its new job is neither
 * running nor degraded.
 */
#include "Library/TranscriptionTold.hpp"

#include "CorvaneClient/Recordings/SpeechRecords.hpp"
#include "Library/LibraryTold.hpp"
#include "Library/LibraryWords.hpp"
#include "Session/AppSession.hpp"

#include <QWidget>

#include <vector>

namespace corvane::app {

namespace v1 = corvane::v1;

namespace {

// The question without its verb and its mark: what is transcribed.
QString subjectOf(const std::string& question) {
    // "Transcribe 3 parts with whisper-1?" becomes "3 parts with whisper-1"; 11 is the length of
    // the verb and its space. Other wording is kept, less a final question mark.
    QString words = LibraryWords::q(question);
    if (words.startsWith(QStringLiteral("Transcribe "))) {
        words = words.mid(11);
    }
    if (words.endsWith(QLatin1Char('?'))) {
        words.chop(1);
    }
    return words;
}

} // namespace

TranscriptionTold::TranscriptionTold(AppSession& session, QWidget* over)
    : QObject(over), session_(session), over_(over), jobs_(session, {Field::state}, [this] { follow(); }) {}

std::optional<std::string> TranscriptionTold::jobOf(const std::string& recordingID) const {
    const auto manifest = session_.fields().manifests.find(recordingID);
    if (manifest == session_.fields().manifests.end()) {
        return std::nullopt;
    }
    const auto& jobs = session_.fields().state.jobs;
    const auto job =
        SpeechRecords::transcription(manifest->second.uri, std::vector<v1::Job>(jobs.begin(), jobs.end()));
    return job ? std::optional(job->job_id()) : std::nullopt;
}

void TranscriptionTold::start(const std::string& recordingID, const std::string& model,
                              const std::string& question) {
    if (!session_.fields().daemon || !session_.fields().speechDecoder) {
        // Nothing can start; the session says nothing either, and nothing is told.
        (void)session_.transcribe(recordingID, model);
        return;
    }
    const QString what = subjectOf(question);
    // The earlier job is noted before the request; noted afterwards, the new job could be mistaken
    // for it and its end never told. Asking again for the same recording replaces the entry.
    followed_[recordingID] = Followed{what, jobOf(recordingID)};
    tellIfSucceeded(over_, QStringLiteral("Transcribing ") + what, session_.transcribe(recordingID, model));
}

void TranscriptionTold::follow() {
    const auto& jobs = session_.fields().state.jobs;
    const std::vector<v1::Job> all(jobs.begin(), jobs.end());
    for (auto it = followed_.begin(); it != followed_.end();) {
        const auto manifest = session_.fields().manifests.find(it->first);
        const auto job = manifest == session_.fields().manifests.end()
                             ? std::nullopt
                             : SpeechRecords::transcription(manifest->second.uri, all);
        // Keep waiting while no job is found or the earlier one still is. With "tr_1" noted,
        // "tr_2" passes; with none noted, the first job found does.
        if (!job || job->job_id() == it->second.before) {
            ++it;
            continue;
        }
        if (job->state() == v1::COMPLETED) {
            tellInLibrary(over_, QStringLiteral("Transcribed ") + it->second.what);
        }
        // A job that ended without completing is dropped silently here. erase() returns the next
        // entry, so that branch must not advance the iterator itself.
        if (job->state() == v1::RUNNING || job->state() == v1::DEGRADED) {
            ++it;
        } else {
            it = followed_.erase(it);
        }
    }
}

} // namespace corvane::app
