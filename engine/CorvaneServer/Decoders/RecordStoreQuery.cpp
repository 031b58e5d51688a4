// The record store's query: file-level filters, then every record of each remaining file parsed
// from its mapping, dated, filtered and kept in a bounded page.
#include "CorvaneServer/Decoders/RecordStore.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "CorvaneServer/Decoders/Haversine.hpp"
#include "CorvaneServer/Decoders/RecordsFile.hpp"
#include "EngineCore/WallClock.hpp"

namespace corvane::server {

namespace {

// Wall time of a record from its sidecar's anchors: the anchor of the record's capture (or, when
// none is of that capture, of any) with the largest from_sample not above the record's sample.
std::int64_t wallTime(const v1::DecodeRecord& record, const RecordSidecar& sidecar) {
    if (sidecar.anchors.empty())
        return sidecar.createdAtNs;
    const std::uint64_t sample = record.time().sample_index();
    const std::string& capture = record.time().capture_id();
    bool anyOfCapture = false;
    for (const auto& anchor : sidecar.anchors) {
        if (sidecar.captureOf(anchor) == capture) {
            anyOfCapture = true;
            break;
        }
    }
    const StoredAnchor* first = nullptr;
    const StoredAnchor* chosen = nullptr;
    for (const auto& anchor : sidecar.anchors) {
        if (anyOfCapture && sidecar.captureOf(anchor) != capture)
            continue;
        if (first == nullptr)
            first = &anchor;
        if (anchor.fromSample <= sample && (chosen == nullptr || anchor.fromSample >= chosen->fromSample))
            chosen = &anchor;
    }
    return (chosen != nullptr ? chosen : first)->hostTime(sample);
}

bool sameValue(const v1::FieldValue& a, const v1::FieldValue& b) {
    if (a.value_case() != b.value_case())
        return false;
    switch (a.value_case()) {
    case v1::FieldValue::kText:
        return a.text() == b.text();
    case v1::FieldValue::kInteger:
        return a.integer() == b.integer();
    case v1::FieldValue::kNumber:
        return a.number() == b.number();
    case v1::FieldValue::kFlag:
        return a.flag() == b.flag();
    case v1::FieldValue::kData:
        return a.data() == b.data();
    case v1::FieldValue::VALUE_NOT_SET:
        return true;
    }
    return false;
}

// The record filters of a query, in their order; each applies only when set.
bool matches(const v1::DecodeRecord& record, const v1::RecordQuery& query, std::int64_t nowNs) {
    if (!query.device_id().empty() && record.device_id() != query.device_id())
        return false;
    if (!query.kind().empty() && record.kind() != query.kind())
        return false;
    // A radius of 0, below 0 or NaN turns the geographic filter off.
    if (query.has_near() && query.radius_m() > 0) {
        if (!record.has_position() || !(haversineMetres(query.near(), record.position()) <= query.radius_m()))
            return false;
    }
    if (query.in_effect()) {
        if (!record.has_validity())
            return false;
        const auto& validity = record.validity();
        if (validity.start_ns() != 0 && nowNs < validity.start_ns())
            return false;
        if (validity.end_ns() != 0 && validity.end_ns() < nowNs)
            return false;
    }
    for (const auto& match : query.fields()) {
        const auto found = record.fields().find(match.name());
        if (found == record.fields().end() || !sameValue(found->second, match.equals()))
            return false;
    }
    return true;
}

// A record on the page so far: where its encoding lies, so that only the records that stay on the
// page are decoded a second time and kept.
struct Hit {
    std::int64_t t = 0;
    std::uint64_t ordinal = 0; // order of discovery: file name order, then file order
    std::size_t job = 0;       // index of its sidecar
    std::string_view encoding; // inside its file's mapping
};

// Newest first; equal times in the order they were found.
bool before(const Hit& a, const Hit& b) {
    return a.t != b.t ? a.t > b.t : a.ordinal < b.ordinal;
}

} // namespace

bool RecordStore::spanCanMatch(const v1::RecordQuery& query, const RecordSidecar& sidecar) const {
    if (query.until_ns() != 0) {
        std::int64_t earliest = sidecar.createdAtNs;
        for (const auto& anchor : sidecar.anchors)
            earliest = std::min(earliest, anchor.hostTime(anchor.fromSample));
        if (query.until_ns() < earliest)
            return false;
    }
    if (query.since_ns() != 0) {
        struct stat status {};
        std::int64_t latest =
            ::stat(recordsPath(sidecar.jobID).c_str(), &status) == 0
                ? static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec
                : engine::WallClock::nowNs();
        for (const auto& anchor : sidecar.anchors)
            latest = std::max(latest, anchor.hostTime(anchor.fromSample));
        if (latest < query.since_ns())
            return false;
    }
    return true;
}

v1::RecordPage RecordStore::query(const v1::RecordQuery& query) const {
    const std::size_t limit = query.limit() == 0 ? kDefaultLimit : query.limit();
    const std::int64_t nowNs = engine::WallClock::realNowNs();
    const std::vector<Listed> listed = sidecars();

    // The page so far, as a heap whose top is its oldest hit: a hit stays while it is among the
    // `limit` newest and it fits in kMaxPageBytes together with the newer ones, so memory stays
    // bounded however many records match. The files stay mapped until the page is decoded.
    std::vector<Hit> page;
    std::size_t pageBytes = 0;
    bool truncated = false;
    std::uint64_t ordinal = 0;
    std::vector<std::unique_ptr<MappedRecordsFile>> files;
    v1::DecodeRecord parsed; // every record is parsed into this one

    for (std::size_t job = 0; job < listed.size(); ++job) {
        const RecordSidecar& sidecar = listed[job].sidecar;
        if (!query.protocol().empty() && sidecar.decoder != query.protocol())
            continue;
        if (!query.job_id().empty() && sidecar.jobID != query.job_id())
            continue;
        if (!spanCanMatch(query, sidecar))
            continue;
        // A running writer may cut its file back to its last good write: read no further than that.
        // Its length is read before the file is mapped, so the mapping holds all of it.
        std::optional<std::uint64_t> committed;
        if (const auto shared = open_->committed(sidecar.jobID))
            committed = shared->load(std::memory_order_acquire);
        files.push_back(std::make_unique<MappedRecordsFile>(recordsPath(sidecar.jobID)));
        std::string_view bytes = files.back()->bytes();
        if (committed)
            bytes =
                bytes.substr(0, static_cast<std::size_t>(std::min<std::uint64_t>(*committed, bytes.size())));
        forEachRecord(bytes, parsed, [&](const v1::DecodeRecord& record, std::string_view encoding) {
            const std::int64_t t = wallTime(record, sidecar);
            if ((query.since_ns() != 0 && t < query.since_ns()) ||
                (query.until_ns() != 0 && t > query.until_ns()))
                return;
            if (!matches(record, query, nowNs))
                return;
            const Hit hit{t, ordinal++, job, encoding};
            if (page.size() >= limit && !before(hit, page.front())) {
                truncated = true;
                return;
            }
            pageBytes += encoding.size();
            page.push_back(hit);
            std::push_heap(page.begin(), page.end(), before);
            while (!page.empty() && (page.size() > limit || pageBytes > kMaxPageBytes)) {
                std::pop_heap(page.begin(), page.end(), before);
                pageBytes -= page.back().encoding.size();
                page.pop_back();
                truncated = true;
            }
        });
        if (files.back()->bytes().empty())
            files.pop_back();
    }

    std::sort_heap(page.begin(), page.end(), before);
    v1::RecordPage result;
    std::set<std::size_t> jobs;
    result.mutable_records()->Reserve(static_cast<int>(page.size()));
    for (const auto& hit : page) {
        jobs.insert(hit.job);
        // The same bytes parsed before: this cannot fail.
        result.add_records()->ParseFromArray(hit.encoding.data(), static_cast<int>(hit.encoding.size()));
    }
    std::map<std::string_view, std::size_t> byJobID;
    for (const std::size_t job : jobs)
        byJobID.emplace(listed[job].sidecar.jobID, job);
    for (const auto& [jobID, job] : byJobID) {
        const RecordSidecar& sidecar = listed[job].sidecar;
        for (const auto& anchor : sidecar.anchors) {
            auto& out = *result.add_anchors();
            out.mutable_anchor()->set_capture_id(sidecar.captureOf(anchor));
            out.mutable_anchor()->set_host_time_ns(anchor.hostTimeNs);
            out.mutable_anchor()->set_sample_rate(anchor.sampleRate);
            out.mutable_anchor()->set_drift_ppm(anchor.driftPpm);
            out.set_from_sample(anchor.fromSample);
        }
    }
    result.set_truncated(truncated);
    return result;
}

} // namespace corvane::server
