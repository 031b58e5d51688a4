/*
 * Reads recording manifests and level graphs away from the session's own thread and keeps them in
 * f_ by recording id and part URI. Both loads ask the daemon for a local path, read the file
 * there, and then store a changed copy of the whole map. After each wait a load checks that the
 * session still exists before touching it. prunePage discards what belongs to recordings no longer
 * listed, and the query methods at the end build what the page shows from these maps.
 */
#include "CorvaneClient/Link/DaemonConnection.hpp"
#include "CorvaneClient/Plan/BookmarkGroup.hpp"
#include "CorvaneClient/Plan/BookmarkNaming.hpp"
#include "CorvaneClient/Plan/Plans.hpp"
#include "Session/AppSession.hpp"

#include <date/tz.h>

#include <algorithm>

namespace corvane::app {

namespace {

// The recording id of a part or recording URI; none when it parses as neither.
std::optional<std::string> recordingOf(const std::string& uri) {
    if (const auto part = RecordingPartRef::parse(uri)) {
        return part->jobID;
    }
    return RecordingPartRef::recordingID(uri);
}

} // namespace

// A stale id is loaded again even when it is cached, failed or already loading. Otherwise one
// attempt is enough: a failed id is not asked for again here until it is marked stale.
void AppSession::readManifestIfNeeded(const std::string& recordingID) {
    if (f_.staleManifests.contains(recordingID)) {
        loadManifest(recordingID);
        return;
    }
    if (f_.manifests.contains(recordingID) || f_.failedManifests.contains(recordingID) ||
        f_.manifestLoads.contains(recordingID)) {
        return;
    }
    loadManifest(recordingID);
}

void AppSession::loadManifest(const std::string& recordingID) {
    if (!f_.daemon) {
        return;
    }
    // Cleared only once there is a daemon to ask, so a stale id stays stale while there is none.
    f_.staleManifests.erase(recordingID);
    if (const auto it = f_.manifestLoads.find(recordingID); it != f_.manifestLoads.end()) {
        it->second.cancel();
        f_.manifestLoads.erase(it);
    }
    Task<> read = readManifest(recordingID, f_.daemon);
    // The read may finish before it returns, and it removes its own manifestLoads entry when it
    // does. Storing a finished task would put an entry back that nothing removes, and
    // readManifestIfNeeded would then take the id as still loading.
    if (!read.done()) {
        f_.manifestLoads[recordingID] = std::move(read);
    }
}

// The parameters are taken by value because the coroutine outlives the call that started it.
Task<> AppSession::readManifest(std::string recordingID, std::shared_ptr<DaemonConnection> daemon) {
    const std::stop_token stop = co_await CurrentStop();
    const std::weak_ptr<bool> alive = alive_;
    // The stop test matters as much as the lifetime test: a cancelled load must leave before the
    // erase below, since the entry under its id may by then belong to the load that replaced it.
    const auto gone = [&] {
        const auto a = alive.lock();
        return !a || !*a || stop.stop_requested();
    };
    auto resolve = offThread([daemon, uri = RecordingPartRef{recordingID, 0}.recordingURI()](std::stop_token token) {
        v1::ResourceRef ref;
        ref.set_uri(uri);
        return daemon->call(daemon->resources(), &v1::Resources::Stub::ResolveLocalPath, ref, token).path();
    });
    std::optional<std::string> path;
    std::optional<RecordingManifest> read;
    std::optional<CorvaneError> failed;
    try {
        path = co_await resolve;
    } catch (...) {
        failed = CorvaneError::fromCurrentException();
    }
    if (gone()) {
        co_return;
    }
    if (path) {
        // The worker gets its own copy, because f_.manifests may be replaced while the file is
        // being read.
        std::optional<RecordingManifest> previous;
        if (const auto it = f_.manifests.find(recordingID); it != f_.manifests.end()) {
            previous = it->second;
        }
        auto parse = offFiles([location = *path, previous = std::move(previous)](std::stop_token) {
            return RecordingManifest::read(location, previous ? &*previous : nullptr);
        });
        try {
            read = co_await parse;
        } catch (...) {
            failed = CorvaneError::fromCurrentException();
        }
        if (gone()) {
            co_return;
        }
    }
    f_.manifestLoads.erase(recordingID);
    if (failed) {
        // A manifest read earlier stays in f_.manifests; only the new attempt is marked as failed.
        f_.failedManifests.insert(recordingID);
        log("record", "manifest of " + recordingID + " not read: " + failed->description());
        co_return;
    }
    // Looked up afresh, as the map may have changed during the waits. With no failure, both path
    // and read hold a value here.
    const auto cached = f_.manifests.find(recordingID);
    // Equal compares NaN squelch levels as equal, so an auto squelch's re-read stores nothing.
    if (cached != f_.manifests.end() && cached->second == *read) {
        co_return;
    }
    if (cached == f_.manifests.end() || cached->second.parts.size() != read->parts.size()) {
        log("record", recordingID + ": " + std::to_string(read->parts.size()) + " parts read from " + *path);
    }
    if (cached != f_.manifests.end()) {
        // This has to come before setManifests, which replaces the map that cached points into.
        dropGrownGraphs(cached->second, *read);
    }
    auto next = f_.manifests;
    next[recordingID] = std::move(*read);
    setManifests(std::move(next));
}

void AppSession::dropGrownGraphs(const RecordingManifest& before, const RecordingManifest& after) {
    // A running part is graphed from the bytes written by then; once it grows, it is graphed again.
    std::map<std::string, std::vector<float>> graphs = f_.levelGraphs;
    // Only parts present in both manifests count. A part going from 48000 to 96000 samples loses
    // its graph, so loadLevelGraph will accept its URI again; a part that is new in after has no
    // old graph to drop.
    bool dropped = false;
    for (const RecordingPart& part : after.parts) {
        const auto old = std::find_if(before.parts.begin(), before.parts.end(),
                                      [&](const RecordingPart& p) { return p.part == part.part; });
        if (old == before.parts.end() || (old->samples == part.samples && old->endSample == part.endSample)) {
            continue;
        }
        // The erase stands first so that it still runs once dropped is true; the other way round,
        // || would skip it after the first hit.
        dropped = graphs.erase(after.uriOf(part)) > 0 || dropped;
    }
    if (dropped) {
        store(Field::levelGraphs, f_.levelGraphs, std::move(graphs));
    }
}

// Keeps what belongs to a listed recording or to the current recording job, whose id is kept even
// when the list lacks it.
void AppSession::prunePage() {
    std::set<std::string> keep;
    for (const RecordingSummary& r : f_.recordings) {
        keep.insert(r.jobID);
    }
    if (const auto job = recordingJob()) {
        keep.insert(job->job_id());
    }
    const auto kept = [&](const std::string& id) { return keep.contains(id); };

    // Testing first avoids copying and storing a map that would not change.
    if (std::any_of(f_.manifests.begin(), f_.manifests.end(), [&](const auto& e) { return !kept(e.first); })) {
        auto manifests = f_.manifests;
        std::erase_if(manifests, [&](const auto& e) { return !kept(e.first); });
        setManifests(std::move(manifests));
    }
    if (std::any_of(f_.speechLines.begin(), f_.speechLines.end(), [&](const auto& e) { return !kept(e.first); })) {
        auto lines = f_.speechLines;
        std::erase_if(lines, [&](const auto& e) { return !kept(e.first); });
        setSpeechLines(std::move(lines));
    }
    std::erase_if(f_.manifestLoads, [&](const auto& e) {
        if (kept(e.first)) {
            return false;
        }
        // Cancelling makes the running read leave without storing a manifest for the pruned
        // recording.
        e.second.cancel();
        return true;
    });
    std::erase_if(f_.staleManifests, [&](const std::string& id) { return !kept(id); });
    if (f_.selectedPartURI) {
        const auto id = recordingOf(*f_.selectedPartURI);
        if (id && !kept(*id)) {
            setSelectedPartURI(std::nullopt);
        }
    }
    // A graph whose key does not parse is dropped too, while a selected URI that does not parse is
    // left alone above.
    const auto goneGraph = [&](const auto& e) {
        const auto id = recordingOf(e.first);
        return !id || !kept(*id);
    };
    if (std::any_of(f_.levelGraphs.begin(), f_.levelGraphs.end(), goneGraph)) {
        auto graphs = f_.levelGraphs;
        std::erase_if(graphs, goneGraph);
        store(Field::levelGraphs, f_.levelGraphs, std::move(graphs));
    }
}

// Starts at most one load per URI at a time. A failed load stores an empty graph, which counts as
// present, so the part is not tried again until dropGrownGraphs or prunePage removes the entry.
void AppSession::loadLevelGraph(const PartRow& row) {
    if (f_.levelGraphs.contains(row.uri) || f_.levelGraphLoads.contains(row.uri) || !f_.daemon) {
        return;
    }
    f_.levelGraphLoads.insert(row.uri);
    // The lambda takes parameters instead of captures: captures live in the closure, which is gone
    // when loadLevelGraph returns, while parameters are kept in the coroutine's own frame.
    auto graph = [](AppSession* self, std::weak_ptr<bool> alive, std::shared_ptr<DaemonConnection> daemon,
                    std::string uri, int columns) -> Task<> {
        auto resolve = self->offThread([daemon, uri](std::stop_token token) {
            v1::ResourceRef ref;
            ref.set_uri(uri);
            return daemon->call(daemon->resources(), &v1::Resources::Stub::ResolveLocalPath, ref, token).path();
        });
        std::optional<std::string> path;
        try {
            path = co_await resolve;
        } catch (...) {
        }
        {
            // The inner scope releases the strong reference before the next wait.
            const auto a = alive.lock();
            if (!a || !*a) {
                co_return;
            }
        }
        std::vector<float> levels;
        if (path) {
            auto read = self->offFiles([file = *path, columns](std::stop_token) {
                return LevelGraph::columns(file, columns);
            });
            try {
                levels = co_await read;
            } catch (...) {
                levels.clear();
            }
        }
        const auto a = alive.lock();
        if (!a || !*a) {
            co_return;
        }
        self->f_.levelGraphLoads.erase(uri);
        if (levels.empty()) {
            self->log("record", "no level graph for " + uri);
        }
        // Copied after the waits, so graphs stored by other loads in the meantime are kept.
        auto graphs = self->f_.levelGraphs;
        graphs[uri] = std::move(levels);
        self->store(Field::levelGraphs, self->f_.levelGraphs, std::move(graphs));
    };
    spawn(graph(this, alive_, f_.daemon, row.uri, LevelGraph::columnCount(row.seconds)));
}

void AppSession::toggleOpened(const std::string& day) {
    std::set<std::string> days = f_.openedDays;
    if (!days.erase(day)) {
        days.insert(day);
    }
    store(Field::openedDays, f_.openedDays, std::move(days));
}

// The selected part wins over the playing one, and a selected URI that does not parse gives
// nothing instead of falling back. The part's manifest and its recording's summary must both be
// present.
std::optional<AppSession::InspectedPart> AppSession::inspectedPart() const {
    if (f_.place != WindowPlace::library) {
        return std::nullopt;
    }
    const auto& uri = f_.selectedPartURI ? f_.selectedPartURI : f_.partPlayback.playingURI;
    const auto ref = uri ? RecordingPartRef::parse(*uri) : std::nullopt;
    if (!ref) {
        return std::nullopt;
    }
    const auto manifest = f_.manifests.find(ref->jobID);
    if (manifest == f_.manifests.end()) {
        return std::nullopt;
    }
    const auto& parts = manifest->second.parts;
    const auto part = std::find_if(parts.begin(), parts.end(), [&](const RecordingPart& p) { return p.part == ref->part; });
    const auto summary = std::find_if(f_.recordings.begin(), f_.recordings.end(),
                                      [&](const RecordingSummary& r) { return r.jobID == ref->jobID; });
    if (part == parts.end() || summary == f_.recordings.end()) {
        return std::nullopt;
    }
    const bool running = std::any_of(f_.state.jobs.begin(), f_.state.jobs.end(), [&](const v1::Job& j) {
        return j.job_id() == ref->jobID && Recordings::isActive(j);
    });
    return InspectedPart{manifest->second, *part, RecordingGroup(*summary, manifest->second, running)};
}

std::vector<DayRows> AppSession::pageDays(const RecordingChannel& channel) const {
    const std::vector<v1::Job> jobs(f_.state.jobs.begin(), f_.state.jobs.end());
    return Recordings::dayRows(Recordings::groups(channel.recordings, f_.manifests, jobs), wallNow(), calendar());
}

Calendar AppSession::calendar() const {
    try {
        // A leading colon is cut off, so ":Europe/Berlin" looks up "Europe/Berlin". An empty TZ
        // counts as unset and gives the system's zone, but an unknown name throws and ends in UTC.
        if (const auto tz = services_.environment.find("TZ"); tz != services_.environment.end() && !tz->second.empty()) {
            return Calendar{date::locate_zone(tz->second.front() == ':' ? tz->second.substr(1) : tz->second)};
        }
        return Calendar{date::current_zone()};
    } catch (const std::exception&) {
        // No zone database entry for it: the words read in UTC.
        return Calendar{};
    }
}

// Tries the most specific name first: a bookmark group, then a band plan channel, then the
// frequency in words.
std::optional<std::string> AppSession::listeningName() const {
    const auto hz = tunedHz();
    if (!hz) {
        return std::nullopt;
    }
    if (const auto group = BookmarkGroup::at(*hz, f_.bookmarks)) {
        return group->words();
    }
    if (const auto hit = Plans::channel(*hz, f_.bands); hit && hit->channel != nullptr) {
        return hit->channel->name;
    }
    return BookmarkNaming::frequencyWords(*hz);
}

RecordingTime AppSession::wallNow() const {
    return services_.wallNow ? services_.wallNow() : std::chrono::system_clock::now();
}

} // namespace corvane::app
