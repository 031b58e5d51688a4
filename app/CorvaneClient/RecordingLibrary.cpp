/*
 * Groups recordings by exact frequency, keeping channels and their recordings in the order first
 * met; a channel's mode is that of its first recording.
 */
#include "CorvaneClient/RecordingLibrary.hpp"

#include <algorithm>

namespace corvane::app {

std::vector<RecordingChannel> plainChannels(const std::vector<RecordingSummary>& recordings) {
    std::vector<RecordingChannel> out;
    for (const RecordingSummary& r : recordings) {
        auto it = std::find_if(out.begin(), out.end(),
                               [&](const RecordingChannel& c) { return c.frequencyHz == r.frequencyHz; });
        if (it == out.end()) {
            out.push_back(RecordingChannel{r.frequencyHz, r.mode, {}});
            // push_back may move the elements, so the iterator is taken afresh.
            it = out.end() - 1;
        }
        it->recordings.push_back(r);
    }
    return out;
}

} // namespace corvane::app
