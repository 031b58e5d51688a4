/*
 * Turns the daemon's recording resources into summaries and groups summaries into channels by
 * frequency. Resource metadata arrives as text, so numbers go through one strict parser, and what
 * is missing or malformed becomes zero, unspecified or no value instead of an error.
 */
#include "CorvaneClient/Recordings/RecordingLibrary.hpp"

#include "CorvaneClient/Text/DemodMode.hpp"

#include <algorithm>
#include <charconv>

namespace corvane::app {

namespace {

// The whole text must be the number: "12500" reads as 12500, while "12500 Hz", an empty text or a
// value outside the range of N gives none.
template <class N> std::optional<N> number(const corvane::v1::Resource& r, const std::string& key) {
    const auto it = r.metadata().find(key);
    if (it == r.metadata().end()) {
        return std::nullopt;
    }
    const std::string& text = it->second;
    N value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// Zero and negative stamps mean no time, so an unset field does not show as 1970.
std::optional<RecordingSummary::Time> atNs(std::optional<int64_t> ns) {
    if (!ns || *ns <= 0) {
        return std::nullopt;
    }
    return RecordingSummary::Time(std::chrono::duration_cast<RecordingSummary::Time::duration>(
        std::chrono::nanoseconds(*ns)));
}

} // namespace

RecordingSummary RecordingSummary::from(const corvane::v1::Resource& resource) {
    RecordingSummary s;
    s.uri = resource.uri();
    s.jobID = resource.originating_job_id();
    s.frequencyHz = number<uint64_t>(resource, "frequency_hz").value_or(0);
    if (const auto it = resource.metadata().find("mode"); it != resource.metadata().end()) {
        s.mode = DemodMode::named(it->second).value_or(corvane::v1::DEMOD_MODE_UNSPECIFIED);
    }
    s.bandwidthHz = number<uint64_t>(resource, "bandwidth_hz").value_or(0);
    s.startedAt = atNs(number<int64_t>(resource, "started_at_ns"));
    // A missing, malformed or zero start falls back to the resource's creation time.
    if (!s.startedAt) {
        s.startedAt = atNs(resource.created_at_ns());
    }
    s.endedAt = atNs(number<int64_t>(resource, "ended_at_ns"));
    s.durationMs = number<int64_t>(resource, "duration_ms").value_or(0);
    s.parts = number<int64_t>(resource, "parts").value_or(0);
    if (const auto it = resource.metadata().find("ended_by"); it != resource.metadata().end()) {
        s.endedBy = it->second;
    }
    s.sizeBytes = resource.size_bytes();
    return s;
}

// Channels come in the order their frequency first appears, and a channel keeps the mode of its
// first recording even when later ones differ.
std::vector<RecordingChannel> plainChannels(const std::vector<RecordingSummary>& recordings) {
    std::vector<RecordingChannel> out;
    for (const RecordingSummary& r : recordings) {
        auto it = std::find_if(out.begin(), out.end(),
                               [&](const RecordingChannel& c) { return c.frequencyHz == r.frequencyHz; });
        if (it == out.end()) {
            out.push_back(RecordingChannel{r.frequencyHz, r.mode, {}});
            // push_back may move the storage, so the iterator is taken anew before it is used.
            it = out.end() - 1;
        }
        it->recordings.push_back(r);
    }
    return out;
}

} // namespace corvane::app
