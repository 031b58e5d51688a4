/*
 * Turns recording summaries, and manifests where they are at hand, into the groups of a channel's
 * page, and finds the part before or after a given one. Recordings::groups joins summaries,
 * manifests and running jobs by job id and leaves the choice between manifest and summary figures
 * to the RecordingGroup constructor. The chips and neighbourPart both take their order from
 * partsInOrder, so stepping follows the order on the page.
 */
#include "CorvaneClient/Recordings/RecordingPages.hpp"

#include "CorvaneClient/Recordings/RecordingPartRef.hpp"

#include <algorithm>
#include <set>

namespace corvane::app {

namespace v1 = corvane::v1;

namespace {

} // namespace

// The pointers lead into manifest.parts, so the manifest must outlive the result and its parts
// must stay unchanged meanwhile.
std::vector<const RecordingPart*> partsInOrder(const RecordingManifest& manifest) {
    std::vector<const RecordingPart*> out;
    out.reserve(manifest.parts.size());
    for (const auto& p : manifest.parts)
        out.push_back(&p);
    std::stable_sort(out.begin(), out.end(), [](const RecordingPart* a, const RecordingPart* b) { return a->part < b->part; });
    return out;
}

RecordingGroup::RecordingGroup(const RecordingSummary& summary, const std::optional<RecordingManifest>& m, bool isRunning)
    : jobID(summary.jobID), uri(summary.uri), running(isRunning), manifest(m) {
    // Without a manifest there is nothing to build chips from, so they stay empty and the totals
    // come from the summary.
    if (!m) {
        startedAt = summary.startedAt;
        endedAt = running ? std::nullopt : summary.endedAt;
        parts = summary.parts;
        // A negative duration counts as 0; 1500 ms gives 1.5.
        seconds = static_cast<double>(std::max<int64_t>(summary.durationMs, 0)) / 1000;
        bytes = summary.sizeBytes;
        endedBy = summary.endedBy;
        return;
    }
    const auto sorted = partsInOrder(*m);
    for (const RecordingPart* p : sorted) {
        chips.push_back(RecordingChip{m->uriOf(*p), p->part, m->startTime(*p), m->seconds(*p)});
        seconds += chips.back().seconds;
    }
    startedAt = sorted.empty() ? std::nullopt : m->startTime(*sorted.front());
    // Reached when there are no parts or the lowest-numbered one has no start time.
    if (!startedAt)
        startedAt = Recordings::instant(m->startedAtNs);
    if (!running) {
        endedAt = sorted.empty() ? std::nullopt : m->endTime(*sorted.back());
        if (!endedAt)
            endedAt = Recordings::instant(m->endedAtNs);
    }
    parts = static_cast<int64_t>(m->parts.size());
    bytes = m->bytes;
    endedBy = m->endedBy;
}

std::vector<RecordingGroup> Recordings::groups(const std::vector<RecordingSummary>& summaries,
                                               const std::map<std::string, RecordingManifest>& manifests,
                                               const std::vector<v1::Job>& jobs) {
    std::set<std::string> running;
    for (const auto& job : jobs) {
        if (isRunningRecord(job))
            running.insert(job.job_id());
    }
    std::vector<RecordingGroup> out;
    out.reserve(summaries.size());
    for (const RecordingSummary& s : summaries) {
        const auto found = manifests.find(s.jobID);
        out.emplace_back(s, found == manifests.end() ? std::nullopt : std::optional(found->second),
                         running.count(s.jobID) != 0);
    }
    return out;
}

std::optional<uint32_t> Recordings::channelWidth(const std::vector<RecordingGroup>& groups, const RecordingChannel& channel) {
    // A manifest's width wins over a summary's, and 0 counts as unknown in both.
    for (const auto& g : groups) {
        if (g.manifest && g.manifest->bandwidthHz != 0)
            return g.manifest->bandwidthHz;
    }
    for (const auto& s : channel.recordings) {
        if (s.bandwidthHz != 0)
            return s.bandwidthHz;
    }
    return std::nullopt;
}

std::optional<std::string> Recordings::neighbourPart(std::string_view partURI, const RecordingManifest& manifest, int64_t step) {
    const auto ref = RecordingPartRef::parse(partURI);
    // Part numbers repeat between recordings, so a part of another job must not match by its
    // number alone.
    if (!ref || ref->jobID != manifest.jobID)
        return std::nullopt;
    const auto sorted = partsInOrder(manifest);
    const auto at = std::find_if(sorted.begin(), sorted.end(), [&](const RecordingPart* p) { return p->part == ref->part; });
    if (at == sorted.end())
        return std::nullopt;
    const int64_t index = (at - sorted.begin());
    // Writing -(step + 1) keeps the lowest int64_t from overflowing, as -step would. With three
    // parts and index 1, step 1 passes because 1 < 3 - 1, while step 2 gives none.
    if ((step < 0 && -(step + 1) >= index) || (step > 0 && step >= static_cast<int64_t>(sorted.size()) - index))
        return std::nullopt;
    return manifest.uriOf(*sorted[static_cast<size_t>(index + step)]);
}

} // namespace corvane::app
