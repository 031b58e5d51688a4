/*
 * Reads the speech records of recordings from the daemon, keeps them as lines per recording, and
 * starts the jobs that transcribe. loadSpeech picks recordings, stamps them with a token and
 * queues one query; pumpSpeechQueries runs it off the thread; landSpeech files the answer and asks
 * again for recordings that changed meanwhile. followTranscriptions closes the loop by reloading a
 * recording whenever its transcription job changes. The session's fields are changed without
 * locks, and only the daemon calls are handed to other threads.
 */
#include "CorvaneClient/Link/DaemonConnection.hpp"
#include "Session/AppSession.hpp"

#include <algorithm>
#include <iterator>

namespace corvane::app {

namespace {

// Speech queries run behind one another, two at a time, so a burst of them never holds the call
// pool from the record switch.
constexpr size_t speechQueriesInFlight = 2;

std::string recordingURIOf(const std::string& id) {
    return RecordingPartRef{id, 0}.recordingURI();
}

// A decode job counts when it reads from a source URI, whichever decoder it names.
// followTranscriptions later turns that URI back into a recording id.
bool isTranscription(const v1::Job& job) {
    return job.has_decode() && !job.decode().source_uri().empty();
}

} // namespace

// Built on first use and cached. Null means no answer has landed for the recording, whereas one
// read and found silent has an entry with no lines. The pointer leads into the cache, so it must
// not be kept past a change to that entry.
const RecordingSpeech* AppSession::speech(const std::string& recordingID) {
    if (const auto it = f_.speechCache.find(recordingID); it != f_.speechCache.end()) {
        return &it->second;
    }
    const auto lines = f_.speechLines.find(recordingID);
    if (lines == f_.speechLines.end()) {
        return nullptr;
    }
    const auto manifest = f_.manifests.find(recordingID);
    // The manifest may not have been read yet, and the speech is then built without one. The
    // result is cached either way, so a change to the lines or the manifest shows only once the
    // cached entry is dropped.
    const RecordingManifest* m = manifest == f_.manifests.end() ? nullptr : &manifest->second;
    return &f_.speechCache.insert_or_assign(recordingID, RecordingSpeech(lines->second, m)).first->second;
}

void AppSession::loadSpeech(const std::string& recordingID) {
    if (f_.speechLoads.contains(recordingID)) {
        // The query already under way may have been answered before the change that led to this
        // call. The mark makes landSpeech ask once more when it lands.
        f_.staleSpeech.insert(recordingID);
        return;
    }
    // Asking for one recording by name is a deliberate retry, and the batch overload skips ids
    // that failed before.
    f_.failedSpeech.erase(recordingID);
    loadSpeech(std::vector<std::string>{recordingID});
}

void AppSession::loadSpeech(std::vector<std::string> recordingIDs) {
    if (!f_.daemon) {
        return;
    }
    std::vector<RecordingSummary> kept;
    for (const RecordingSummary& r : f_.recordings) {
        // Leaves out recordings that are not in the listing, are already loading or failed
        // earlier. Asked for a, b and c with a loading and b failed, only c is queried.
        if (std::find(recordingIDs.begin(), recordingIDs.end(), r.jobID) != recordingIDs.end() &&
            !f_.speechLoads.contains(r.jobID) && !f_.failedSpeech.contains(r.jobID)) {
            kept.push_back(r);
        }
    }
    if (kept.empty()) {
        return;
    }
    // The whole batch shares one token. landSpeech takes an id only while its entry still carries
    // that token, so a late answer cannot overwrite a newer load.
    const uint64_t token = ++f_.speechTokens;
    std::vector<std::string> ids;
    for (const RecordingSummary& r : kept) {
        f_.speechLoads[r.jobID] = token;
        ids.push_back(r.jobID);
    }
    const v1::RecordQuery query = SpeechRecords::query(kept, wallNow());
    // Capturing this is sound because pumpSpeechQueries checks that the session is alive before it
    // calls the answer.
    askSpeech(query, [this, ids, token](std::variant<v1::RecordPage, CorvaneError> outcome) {
        landSpeech(std::move(outcome), ids, token);
    });
}

void AppSession::askSpeech(v1::RecordQuery query, SpeechAnswer answer) {
    f_.speechQueries.push_back({std::move(query), std::move(answer)});
    pumpSpeechQueries();
}

// Starts queued queries until two are running. Without a daemon the queue is left as it is, and
// waits for a later call.
void AppSession::pumpSpeechQueries() {
    while (f_.speechQueriesRunning < speechQueriesInFlight && !f_.speechQueries.empty() && f_.daemon) {
        SessionFields::SpeechQuery next = std::move(f_.speechQueries.front());
        f_.speechQueries.pop_front();
        ++f_.speechQueriesRunning;
        // Everything the coroutine needs arrives as a parameter, as captures would die with this
        // lambda at the end of the loop's pass.
        auto run = [](AppSession* self, std::weak_ptr<bool> alive, std::shared_ptr<DaemonConnection> daemon,
                      SessionFields::SpeechQuery q) -> Task<> {
            auto call = self->offThread([daemon, query = q.query](std::stop_token stop) {
                return daemon->call(daemon->decoders(), &v1::Decoders::Stub::QueryRecords, query, stop);
            });
            // A thrown error becomes the other half of the variant, so the answer runs on failure
            // too. Otherwise the ids would stay marked as loading and the running count would
            // never fall.
            std::variant<v1::RecordPage, CorvaneError> outcome;
            try {
                outcome = co_await call;
            } catch (...) {
                outcome = CorvaneError::fromCurrentException();
            }
            const auto a = alive.lock();
            if (!a || !*a) {
                co_return;
            }
            // The slot is freed before the answer runs, because the answer may queue a reload that
            // wants it at once.
            --self->f_.speechQueriesRunning;
            q.answer(std::move(outcome));
            // Takes up whatever still waits, even when the answer asked for nothing itself.
            self->pumpSpeechQueries();
        };
        spawn(run(this, alive_, f_.daemon, std::move(next)));
    }
}

void AppSession::landSpeech(std::variant<v1::RecordPage, CorvaneError> outcome, const std::vector<std::string>& ids,
                            uint64_t token) {
    std::vector<std::string> mine;
    // Entries are cleared before anything else. A reload at the end would otherwise find its id
    // still loading and only mark it stale again.
    for (const std::string& id : ids) {
        const auto it = f_.speechLoads.find(id);
        if (it != f_.speechLoads.end() && it->second == token) {
            f_.speechLoads.erase(it);
            mine.push_back(id);
        }
    }
    std::string joined;
    for (const std::string& id : mine) {
        joined += (joined.empty() ? "" : ", ") + id;
    }
    if (const auto* failed = std::get_if<CorvaneError>(&outcome)) {
        // Batch loads skip these ids from now on, so a failing query is not repeated without end.
        // A load by single id clears the mark.
        f_.failedSpeech.insert(mine.begin(), mine.end());
        log("speech", "speech of " + joined + " not read: " + failed->description());
    } else {
        v1::RecordPage& page = std::get<v1::RecordPage>(outcome);
        const int records = page.records_size();
        // The page is this call's own: its records are moved, not copied, into the grouping.
        auto grouped = SpeechRecords::byRecording(std::vector<v1::DecodeRecord>(
            std::make_move_iterator(page.mutable_records()->begin()), std::make_move_iterator(page.mutable_records()->end())));
        // The work is done on copies and stored at the end, so observers see one change for the
        // whole page.
        auto lines = f_.speechLines;
        bool changed = false;
        auto truncated = f_.speechTruncated;
        // Each id is in mine once (its load's entry went with the first), so its group moves.
        for (const std::string& id : mine) {
            const auto found = grouped.find(id);
            // A recording without records gets an empty list rather than no entry, which is how
            // speech() tells "read, nothing said" from "not read".
            std::vector<SpeechLine> now = found == grouped.end() ? std::vector<SpeechLine>() : std::move(found->second);
            const auto old = lines.find(id);
            if (old == lines.end() || old->second != now) {
                lines[id] = std::move(now);
                changed = true;
            }
            // The page says only that it was cut, not which recording lost records, so every
            // recording of the batch is marked.
            if (page.truncated()) {
                truncated.insert(id);
            } else {
                truncated.erase(id);
            }
        }
        if (changed) {
            setSpeechLines(std::move(lines));
        }
        store(Field::speechTruncated, f_.speechTruncated, std::move(truncated));
        log("speech", std::to_string(records) + " speech records for " + std::to_string(mine.size()) +
                          " recordings" + (page.truncated() ? ", cut at the query's limit" : ""));
    }
    for (const std::string& id : mine) {
        // The erase both tests and clears the mark, so each mark leads to one more load, also
        // after a failure.
        if (f_.staleSpeech.erase(id) > 0) {
            loadSpeech(id);
        }
    }
}

void AppSession::readSpeechDecoderIfNeeded() {
    if (f_.speechDecoderRead || !f_.daemon) {
        return;
    }
    // Set before the call goes out, so further calls do not send a second one. A failure clears it
    // to allow a retry, while an answer without a speech decoder leaves it set.
    f_.speechDecoderRead = true;
    auto read = [](AppSession* self, std::weak_ptr<bool> alive, std::shared_ptr<DaemonConnection> daemon) -> Task<> {
        auto call = self->offThread([daemon](std::stop_token stop) {
            return daemon->call(daemon->decoders(), &v1::Decoders::Stub::ListDecoders, v1::ListDecodersRequest(), stop);
        });
        std::optional<v1::ListDecodersResponse> listed;
        std::optional<CorvaneError> failed;
        try {
            listed = co_await call;
        } catch (...) {
            failed = CorvaneError::fromCurrentException();
        }
        const auto a = alive.lock();
        if (!a || !*a) {
            co_return;
        }
        if (failed) {
            self->f_.speechDecoderRead = false;
            self->log("speech", "decoders not listed: " + failed->description());
            co_return;
        }
        std::optional<v1::DecoderManifest> decoder;
        for (const v1::DecoderManifest& d : listed->decoders()) {
            // A decoder may carry the protocol as its name or as an alias, and the first match is
            // taken.
            if (d.name() == SpeechRecords::protocolName ||
                std::find(d.aliases().begin(), d.aliases().end(), SpeechRecords::protocolName) != d.aliases().end()) {
                decoder = d;
                break;
            }
        }
        // Logged before the store, which moves the decoder away.
        self->log("speech", decoder ? "speech decoder " + decoder->name() + " " + decoder->version()
                                    : std::string("no speech decoder installed"));
        self->store(Field::speechDecoder, self->f_.speechDecoder, std::move(decoder));
    };
    spawn(read(this, alive_, f_.daemon));
}

// Empty when no transcription job belongs to the recording, and also when there is one but its
// status line has nothing to say.
std::optional<std::pair<v1::Job, std::string>> AppSession::transcriptionStatus(const std::string& recordingID) {
    const auto job = SpeechRecords::transcription(recordingURIOf(recordingID),
                                                  std::vector<v1::Job>(f_.state.jobs.begin(), f_.state.jobs.end()));
    if (!job) {
        return std::nullopt;
    }
    const auto line = SpeechRecords::statusLine(*job, speech(recordingID));
    if (!line) {
        return std::nullopt;
    }
    return std::pair(*job, *line);
}

// One part whose squelch opened at least once is enough. A recording without a manifest counts as
// not gated.
bool AppSession::isGated(const std::string& recordingID) const {
    const auto it = f_.manifests.find(recordingID);
    return it != f_.manifests.end() && std::any_of(it->second.parts.begin(), it->second.parts.end(),
                                                   [](const RecordingPart& p) { return p.squelchOpens >= 1; });
}

// Only puts the question up and starts nothing: transcribe() does the work once it is answered.
// Both the manifest and the decoder are needed to word the question.
void AppSession::askTranscribe(const std::string& recordingID, const std::string& model) {
    const auto manifest = f_.manifests.find(recordingID);
    if (manifest == f_.manifests.end() || !f_.speechDecoder) {
        setNotice(std::string("Could not transcribe: the recording or the speech decoder has not been read yet."));
        return;
    }
    TranscribeAsk ask{recordingID, model,
                      SpeechRecords::question(manifest->second, *f_.speechDecoder, model, f_.state.ai)};
    store(Field::transcribeAsk, f_.transcribeAsk, std::optional(std::move(ask)));
}

void AppSession::cancelTranscribe() {
    store(Field::transcribeAsk, f_.transcribeAsk, std::optional<TranscribeAsk>());
}

Task<bool> AppSession::transcribe(std::string recordingID, std::string model) {
    // Cleared ahead of every early return, so the question closes whatever comes of the attempt.
    store(Field::transcribeAsk, f_.transcribeAsk, std::optional<TranscribeAsk>());
    auto daemon = f_.daemon;
    if (!daemon || !f_.speechDecoder) {
        co_return false;
    }
    // Copied because the field can change while the calls below are awaited.
    const v1::DecoderManifest decoder = *f_.speechDecoder;
    // Remembers the model choice in force, to be put back if the job does not start. With no
    // choice on record it keeps just the feature name and an empty model.
    v1::FeatureModel previous;
    previous.set_feature(std::string(SpeechRecords::feature));
    for (const v1::FeatureModel& f : f_.state.ai.features()) {
        if (f.feature() == SpeechRecords::feature) {
            previous = f;
            break;
        }
    }
    auto alive = alive_;
    const auto choose = [this, daemon](v1::FeatureModel choice) {
        return offThread([daemon, choice](std::stop_token stop) {
            return daemon->call(daemon->credentials(), &v1::Credentials::Stub::SetFeatureModel, choice, stop);
        });
    };
    // The choice has to reach the daemon before the job starts. An empty model leaves the daemon's
    // present choice alone, and a refused one ends the attempt with no job started.
    if (!model.empty()) {
        v1::FeatureModel choice;
        choice.set_feature(std::string(SpeechRecords::feature));
        choice.set_provider(decoder.credential_provider());
        choice.set_model(model);
        std::optional<CorvaneError> refused;
        try {
            co_await choose(choice);
        } catch (...) {
            refused = CorvaneError::fromCurrentException();
        }
        if (!*alive) {
            co_return false;
        }
        if (refused) {
            setNotice("Could not choose the speech model: " + noticeReason(*refused));
            co_return false;
        }
    }
    v1::StartJobRequest request;
    *request.mutable_decode() = SpeechRecords::transcribeConfig(recordingURIOf(recordingID), decoder.name());
    auto start = offWaiting([daemon, request](std::stop_token stop) {
        return daemon->call(daemon->jobs(), &v1::Jobs::Stub::StartJob, request, stop,
                            DaemonConnection::noDeadline);
    });
    std::optional<v1::Job> started;
    std::optional<CorvaneError> failed;
    try {
        started = co_await start;
    } catch (...) {
        failed = CorvaneError::fromCurrentException();
    }
    if (!*alive) {
        co_return false;
    }
    if (!failed) {
        log("speech", started->job_id() + " transcribing " + recordingID + (model.empty() ? "" : " with " + model));
        co_return true;
    }
    log("speech", recordingID + " not transcribed: " + failed->code() + " " + failed->message());
    setNotice("Could not transcribe: " + noticeReason(*failed));
    // The job did not start, so the model chosen for it is undone. With a previous model of "a"
    // and "b" asked for, "a" is sent again; with none before, a choice with no provider or model
    // is sent. An error here is dropped, as the notice is already up, and nothing after the await
    // touches the session.
    if (!model.empty()) {
        v1::FeatureModel back;
        back.set_feature(std::string(SpeechRecords::feature));
        if (!previous.model().empty()) {
            back = previous;
        }
        try {
            co_await choose(back);
        } catch (...) {
        }
    }
    co_return false;
}

void AppSession::followTranscriptions() {
    std::vector<v1::Job> jobs;
    for (const v1::Job& job : f_.state.jobs) {
        if (isTranscription(job)) {
            jobs.push_back(job);
        }
    }
    const auto same = [](const v1::Job& a, const v1::Job& b) { return messagesEqual(a, b); };
    // Leaves at once when the list matches the last one in content and order, so job events of
    // other kinds cause no speech queries.
    if (std::equal(jobs.begin(), jobs.end(), f_.transcriptionsSeen.begin(), f_.transcriptionsSeen.end(), same)) {
        return;
    }
    std::vector<v1::Job> changed;
    for (const v1::Job& job : jobs) {
        // Compared by whole content, not by id: a job moving from running to completed counts as
        // changed and reloads its recording, while the untouched ones do not. A job that merely
        // vanished triggers nothing.
        if (std::none_of(f_.transcriptionsSeen.begin(), f_.transcriptionsSeen.end(),
                         [&](const v1::Job& seen) { return same(job, seen); })) {
            changed.push_back(job);
        }
    }
    f_.transcriptionsSeen = std::move(jobs);
    for (const v1::Job& job : changed) {
        // A source that does not name a recording has no speech lines to reload.
        const auto id = RecordingPartRef::recordingID(job.decode().source_uri());
        if (!id) {
            continue;
        }
        loadSpeech(*id);
        // The status line is made from the lines already held, since the reload just asked for has
        // yet to land.
        if (job.state() == v1::FAILED) {
            if (const auto line = SpeechRecords::statusLine(job, speech(*id))) {
                setNotice(*line);
            }
        }
    }
}

} // namespace corvane::app
