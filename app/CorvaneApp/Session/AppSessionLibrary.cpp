/*
 * Keeps the library page's selection and the recording data behind it. Picking a channel clears
 * the selected part, which in turn clears the selected over, and then followPage asks for the
 * manifests and speech lines of the channel's recordings. The callbacks given to store get the old
 * value while f_ already holds the new one. Replacing the manifests or speech lines drops the
 * speechCache entries of the recordings that changed.
 */
#include "Session/AppSession.hpp"

#include <algorithm>

namespace corvane::app {

std::vector<RecordingChannel> AppSession::recordingChannels() const {
    return Recordings::channels(f_.recordings, f_.bookmarks.list(),
                                std::vector<v1::Job>(f_.state.jobs.begin(), f_.state.jobs.end()));
}

std::optional<RecordingChannel> AppSession::selectedChannel() const {
    if (!f_.selectedRecordingChannel) {
        return std::nullopt;
    }
    for (RecordingChannel& c : recordingChannels()) {
        if (c.id() == *f_.selectedRecordingChannel) {
            // The vector is a temporary that dies with this return, so its element can be moved
            // out.
            return std::move(c);
        }
    }
    return std::nullopt;
}

bool AppSession::recordingsPageShown() const {
    // A set id is enough here, even if no channel carries it any more; followPage looks the
    // channel up as well.
    return f_.place == WindowPlace::library && f_.selectedRecordingChannel.has_value();
}

void AppSession::setSelectedRecordingChannel(std::optional<std::string> id) {
    store(Field::selectedRecordingChannel, f_.selectedRecordingChannel, std::move(id),
          [this](const std::optional<std::string>& old) {
              // Picking the same channel again keeps the selected part.
              if (old == f_.selectedRecordingChannel) {
                  return;
              }
              setSelectedPartURI(std::nullopt);
              followPage();
          });
}

void AppSession::setSelectedPartURI(std::optional<std::string> uri) {
    store(Field::selectedPartURI, f_.selectedPartURI, std::move(uri),
          [this](const std::optional<std::string>& old) {
              if (old != f_.selectedPartURI && f_.selectedOver) {
                  setSelectedOver(std::nullopt);
              }
          });
}

void AppSession::setSelectedOver(std::optional<int> over) {
    store(Field::selectedOver, f_.selectedOver, over);
}

void AppSession::setRecordings(std::vector<RecordingSummary> recordings) {
    store(Field::recordings, f_.recordings, std::move(recordings));
}

void AppSession::setManifests(std::map<std::string, RecordingManifest> manifests) {
    store(Field::manifests, f_.manifests, std::move(manifests),
          [this](const std::map<std::string, RecordingManifest>& old) { forgetSpeech(old, f_.manifests); });
}

void AppSession::setSpeechLines(std::map<std::string, std::vector<SpeechLine>> lines) {
    store(Field::speechLines, f_.speechLines, std::move(lines),
          [this](const std::map<std::string, std::vector<SpeechLine>>& old) { forgetSpeech(old, f_.speechLines); });
}

// Erases the cached speech of each id whose value was removed, changed or added. With old {a:1,
// b:2} and now {b:3, c:4}, the first loop erases a and b and the second erases c; an id with an
// equal value keeps its entry.
template <class V>
void AppSession::forgetSpeech(const std::map<std::string, V>& old, const std::map<std::string, V>& now) {
    if (f_.speechCache.empty()) {
        return;
    }
    for (const auto& [id, value] : old) {
        const auto it = now.find(id);
        if (it == now.end() || !(it->second == value)) {
            f_.speechCache.erase(id);
        }
    }
    for (const auto& [id, value] : now) {
        if (!old.contains(id)) {
            f_.speechCache.erase(id);
        }
    }
}

void AppSession::selectFirstChannel() {
    if (f_.selectedRecordingChannel && selectedChannel()) {
        return;
    }
    const std::vector<RecordingChannel> channels = recordingChannels();
    std::optional<std::string> first;
    if (!channels.empty()) {
        first = channels.front().id();
    }
    // The two can be equal here only when both are empty: a selection matching the first channel
    // has returned above.
    if (first == f_.selectedRecordingChannel) {
        return;
    }
    setSelectedRecordingChannel(std::move(first));
}

void AppSession::followPage() {
    if (!recordingsPageShown()) {
        return;
    }
    const std::optional<RecordingChannel> channel = selectedChannel();
    if (!channel) {
        return;
    }
    std::vector<std::string> unspoken;
    for (const RecordingSummary& r : channel->recordings) {
        readManifestIfNeeded(r.jobID);
    }
    for (const RecordingSummary& r : channel->recordings) {
        if (!f_.speechLines.contains(r.jobID)) {
            unspoken.push_back(r.jobID);
        }
    }
    loadSpeech(std::move(unspoken));
    readSpeechDecoderIfNeeded();
}

} // namespace corvane::app
