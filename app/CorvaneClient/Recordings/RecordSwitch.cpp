// The record switch, running recordings, and the words about them.

#include "CorvaneClient/Readings/FrequencyEntry.hpp"
#include "CorvaneClient/Recordings/RecordingPages.hpp"

#include <algorithm>
#include <cmath>

namespace corvane::app {

namespace v1 = corvane::v1;

// The distance is larger minus smaller, since unsigned subtraction the other way round would wrap.
// A distance equal to the tolerance still matches, and an unspecified mode on either side matches
// whatever the other side has.
bool Recordings::sameChannel(uint64_t a, v1::DemodMode am, uint64_t b, v1::DemodMode bm) {
    const uint64_t distance = a > b ? a - b : b - a;
    return distance <= matchToleranceHz &&
           (am == bm || am == v1::DEMOD_MODE_UNSPECIFIED || bm == v1::DEMOD_MODE_UNSPECIFIED);
}

bool RecordSwitchClick::names(uint64_t hz, v1::DemodMode m) const { return Recordings::sameChannel(frequencyHz, mode, hz, m); }

// A `now` before the click gives a negative elapsed time, which counts as not held. The hold ends
// exactly at `holdSeconds`.
bool RecordSwitchClick::isHeld(Clock::time_point now) const {
    const auto elapsed = now - at;
    return elapsed >= Clock::duration::zero() && elapsed < holdSeconds;
}

// A held click for the tuned channel wins over `running`, so the switch keeps its new position
// while the job list catches up. Once the hold lapses or the tuning moves to another channel,
// `running` shows again.
bool RecordSwitchClick::shown(const std::optional<RecordSwitchClick>& pending, std::optional<uint64_t> frequencyHz,
                              v1::DemodMode mode, bool running, Clock::time_point now) {
    if (pending && frequencyHz && pending->isHeld(now) && pending->names(*frequencyHz, mode))
        return pending->on;
    return running;
}

// Walks the list from the back, so of several matching jobs the one listed last is returned.
std::optional<v1::Job> Recordings::activeJob(const std::vector<v1::Job>& jobs, uint64_t frequencyHz, v1::DemodMode mode) {
    for (auto it = jobs.rbegin(); it != jobs.rend(); ++it) {
        if (recordJobMatches(*it, frequencyHz, mode))
            return *it;
    }
    return std::nullopt;
}

std::vector<std::string> Recordings::recordingIDs(uint64_t frequencyHz, v1::DemodMode mode,
                                                  const std::vector<RecordingSummary>& summaries,
                                                  const std::optional<std::string>& running) {
    std::vector<const RecordingSummary*> kept;
    for (const auto& s : summaries) {
        if (s.frequencyHz == frequencyHz && sameChannel(s.frequencyHz, s.mode, frequencyHz, mode))
            kept.push_back(&s);
    }
    // Newest first. An empty start time compares less than a set one, so undated recordings come
    // last, and equal times keep the order of `summaries`.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const RecordingSummary* a, const RecordingSummary* b) { return a->startedAt > b->startedAt; });
    std::vector<std::string> ids;
    if (running)
        ids.push_back(*running);
    for (const RecordingSummary* s : kept) {
        // The running job already heads the list; its own summary is left out so that the ID does
        // not appear twice.
        if (!running || s->jobID != *running)
            ids.push_back(s->jobID);
    }
    return ids;
}

v1::RecordConfig Recordings::config(uint64_t frequencyHz, v1::DemodMode mode, uint32_t bandwidthHz, double squelchDBFS) {
    v1::RecordConfig c;
    c.set_frequency_hz(frequencyHz);
    c.set_mode(mode);
    c.set_bandwidth_hz(bandwidthHz);
    c.set_squelch_dbfs(squelchDBFS);
    c.set_gate(v1::SQUELCH);
    c.set_pre_roll_ms(windowPreRollMs);
    c.set_hang_ms(windowHangMs);
    return c;
}

// A channel whose width the groups do not tell is asked for with 0, and the squelch level is NaN,
// the same value a manifest without a level carries.
v1::RecordConfig Recordings::pageConfig(const RecordingChannel& channel, const std::vector<RecordingGroup>& groups) {
    return config(channel.frequencyHz, channel.mode, channelWidth(groups, channel).value_or(0),
                  std::numeric_limits<double>::quiet_NaN());
}

// Jobs that fit in the capture's present span but not in lowHz to highHz. At centre 100,000,000
// and rate 2,400,000 the span is 98,800,000 to 101,200,000; a job at 101,000,000 with bandwidth
// 12,500 reaches 101,006,250, so a highHz of 100,900,000 leaves it out.
std::vector<v1::Job> Recordings::leftOut(const std::string& captureID, uint64_t lowHz, uint64_t highHz,
                                         const MirrorState& mirror) {
    const auto capture = mirror.capture(captureID);
    if (!capture || capture->sample_rate() == 0)
        return {};
    const uint64_t half = capture->sample_rate() / 2;
    const uint64_t spanLow = capture->center_hz() > half ? capture->center_hz() - half : 0;
    const uint64_t spanHigh = capture->center_hz() + half;
    std::vector<v1::Job> out;
    for (const v1::Job& job : jobs(captureID, mirror)) {
        const auto& record = job.record();
        uint64_t f = record.frequency_hz();
        // A job tied to a channel takes its frequency from that channel's capture centre plus
        // offset, not from its own record. If the channel or its capture is not in the mirror, the
        // job is skipped.
        if (!record.channel_id().empty()) {
            const auto channel = mirror.channel(record.channel_id());
            const auto own = channel ? mirror.capture(channel->capture_id()) : std::nullopt;
            if (!own)
                continue;
            // Summed in signed 128 bits: the offset can be negative, and the unsigned centre may
            // not fit in 64 signed bits.
            const auto centre = static_cast<__int128>(own->center_hz()) + channel->offset_hz();
            if (centre < 0)
                continue;
            f = static_cast<uint64_t>(centre);
        }
        const uint64_t w = record.bandwidth_hz() / 2;
        const uint64_t low = f > w ? f - w : 0;
        const uint64_t high = f + w;
        // A job already outside the present span is not counted, because the move is not what
        // would cut it.
        if (low < spanLow || high > spanHigh)
            continue;
        if (low < lowHz || high > highHz)
            out.push_back(job);
    }
    return out;
}

std::optional<std::string> Recordings::retuneWords(const std::vector<v1::Job>& jobs) {
    if (jobs.empty())
        return std::nullopt;
    if (jobs.size() == 1)
        return jobs[0].job_id() + " is recording on this radio; moving the radio would leave a gap in it.";
    std::string names;
    // Joins the names before the last with commas; the last follows "and". Three jobs a, b and c
    // read "a, b and c are recording".
    for (size_t i = 0; i + 1 < jobs.size(); ++i)
        names += (i == 0 ? "" : ", ") + jobs[i].job_id();
    return names + " and " + jobs.back().job_id() + " are recording on this radio; moving the radio would leave a gap in them.";
}

std::optional<std::string> Recordings::failureNotice(const v1::Job& job) {
    if (job.state() != v1::FAILED)
        return std::nullopt;
    // The first text that is not empty wins: error message, then status detail, then the bare
    // error code.
    const std::string& reason = !job.error().message().empty() ? job.error().message()
                                : !job.status_detail().empty() ? job.status_detail()
                                                               : job.error().code();
    std::string notice = "Could not record: " + reason;
    if (job.error().code() == "DEVICE_BUSY" && job.has_record() && job.record().frequency_hz() != 0) {
        notice += ". Tune to " + FrequencyEntry::fieldText(job.record().frequency_hz()) +
                  " MHz first, and the recording shares the radio.";
    }
    return notice;
}

// A degraded job's detail replaces the whole line. Parts and size are added just when the manifest
// is of this very job, so another recording's numbers cannot show here.
std::string Recordings::statusLine(const v1::Job& job, const RecordingManifest* manifest, const date::time_zone* zone) {
    if (job.state() == v1::DEGRADED && !job.status_detail().empty())
        return job.status_detail();
    std::string line = sinceWords(job.created_at_ns(), zone);
    if (manifest != nullptr && manifest->jobID == job.job_id()) {
        line += " \u00b7 " + RecordingSummary::partsWords(static_cast<int64_t>(manifest->parts.size())) + " \u00b7 " +
                sizeWords(manifest->bytes);
    }
    return line + ". Keeps going if you tune away.";
}

uint64_t Recordings::storeUsedBytes(const std::vector<RecordingSummary>& summaries) {
    uint64_t sum = 0;
    // Saturates at the largest value instead of wrapping, so a huge reported size cannot make the
    // store look nearly empty.
    for (const auto& s : summaries)
        sum = s.sizeBytes > UINT64_MAX - sum ? UINT64_MAX : sum + s.sizeBytes;
    return sum;
}

} // namespace corvane::app
