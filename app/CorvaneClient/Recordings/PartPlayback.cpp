/*
 * Keeps the state of playing recorded parts: the playback owned, what it plays and what waits in
 * the queue. Its methods start or stop nothing themselves but hand back the uri or playback ID to
 * act on. started records an ID, observe tells when that playback has gone, and end with the same
 * ID releases it and moves to the next part.
 */
#include "CorvaneClient/Recordings/PartPlayback.hpp"

#include "CorvaneClient/Recordings/RecordingPages.hpp"
#include "CorvaneClient/Recordings/RecordingPartRef.hpp"

#include <algorithm>

namespace corvane::app {

// Queues the chips after the chosen one and returns the chosen one itself: with chips A, B, C and
// at = B, it returns B and leaves C pending. An unknown uri or a group without chips clears the
// queue.
std::optional<std::string> PlayQueue::start(const RecordingGroup& group, const std::optional<std::string>& at) {
    std::vector<std::string> uris;
    for (const RecordingChip& chip : group.chips)
        uris.push_back(chip.uri);
    auto from = uris.begin();
    if (at) {
        from = std::find(uris.begin(), uris.end(), *at);
        if (from == uris.end()) {
            clear();
            return std::nullopt;
        }
    }
    if (from == uris.end()) {
        clear();
        return std::nullopt;
    }
    std::string first = *from;
    recordingURI = group.uri;
    pending.assign(from + 1, uris.end());
    active = true;
    return first;
}

std::optional<std::string> PlayQueue::start(const std::vector<std::string>& parts) {
    if (parts.empty()) {
        clear();
        return std::nullopt;
    }
    // A plain list may mix recordings, so holds has to find them through the pending parts.
    recordingURI.reset();
    pending.assign(parts.begin() + 1, parts.end());
    active = true;
    return parts.front();
}

std::optional<std::string> PlayQueue::next() {
    if (pending.empty()) {
        clear();
        return std::nullopt;
    }
    std::string first = std::move(pending.front());
    pending.erase(pending.begin());
    return first;
}

bool PlayQueue::holds(const std::string& uri) const {
    if (recordingURI == uri)
        return true;
    return std::any_of(pending.begin(), pending.end(), [&](const std::string& part) {
        const auto ref = RecordingPartRef::parse(part);
        return ref && ref->recordingURI() == uri;
    });
}

std::optional<std::string> PartPlayback::replace(bool sinkAttached) {
    if (playbackID) {
        auto owned = std::move(playbackID);
        // A moved-from optional still counts as set, so without the reset the old ID would seem
        // owned.
        playbackID.reset();
        return owned;
    }
    // Taken when nothing plays yet. A part that follows another must not overwrite what was noted
    // before the first.
    if (!playingURI)
        reattachAfterPlayback = sinkAttached;
    return std::nullopt;
}

void PartPlayback::playing(std::string uri, std::optional<corvane::v1::SampleTime> row, std::optional<int> over) {
    playingURI = std::move(uri);
    playingRowStart = std::move(row);
    playingOver = over;
}

void PartPlayback::started(std::string id, Clock::time_point at) {
    playbackID = std::move(id);
    startedAt = at;
    seen = false;
}

// Leaves reattachAfterPlayback alone, so takeReattach can still answer after a failure.
void PartPlayback::failed() {
    playingURI.reset();
    playingRowStart.reset();
    playingOver.reset();
    queue.clear();
}

// Returns the ID of a playback that has gone, without clearing it. Once seen, a single absence is
// enough; before that it has dropAfter to appear: with 5 s, absence at 3 s is ignored and at 6 s
// is reported.
std::optional<std::string> PartPlayback::observe(bool listed, Clock::time_point now, std::chrono::duration<double> dropAfter) {
    if (!playbackID)
        return std::nullopt;
    if (listed) {
        seen = true;
        return std::nullopt;
    }
    if (seen || now - startedAt > dropAfter)
        return playbackID;
    return std::nullopt;
}

std::optional<PartPlayback::Ending> PartPlayback::end(const std::string& id) {
    // An ID that is not the current one changes nothing and gives no Ending, unlike an Ending
    // without a uri, which means the queue has run out.
    if (playbackID != id)
        return std::nullopt;
    playbackID.reset();
    seen = false;
    playingRowStart.reset();
    playingOver.reset();
    if (!queue.pending.empty()) {
        // playingURI names the next part at once, while playbackID stays empty until started is
        // called.
        playingURI = queue.pending.front();
        queue.pending.erase(queue.pending.begin());
        return Ending{playingURI};
    }
    queue.clear();
    playingURI.reset();
    return Ending{std::nullopt};
}

bool PartPlayback::takeReattach() {
    // Reading clears the flag, so a second call gives false.
    return std::exchange(reattachAfterPlayback, false);
}

bool operator==(const PartPlayback& a, const PartPlayback& b) {
    // Rows are equal when both are absent or when capture ID and sample index agree.
    const auto sameRow = [](const std::optional<corvane::v1::SampleTime>& x, const std::optional<corvane::v1::SampleTime>& y) {
        if (x.has_value() != y.has_value())
            return false;
        return !x || (x->capture_id() == y->capture_id() && x->sample_index() == y->sample_index());
    };
    return a.playbackID == b.playbackID && a.playingURI == b.playingURI && sameRow(a.playingRowStart, b.playingRowStart) &&
           a.playingOver == b.playingOver && a.queue == b.queue && a.seen == b.seen && a.startedAt == b.startedAt &&
           a.reattachAfterPlayback == b.reattachAfterPlayback;
}

} // namespace corvane::app
