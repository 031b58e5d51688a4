// The detection feed: hits of scans and monitors handed live to telemetry subscribers.

#include <string>
#include <utility>

#include "CorvaneServer/Jobs/JobStore.hpp"

namespace corvane::server {

DetectionFeed::Subscription JobStore::detections(const std::optional<engine::CaptureID>& captureID) {
    auto stream = std::make_shared<engine::BoundedQueue<DetectionItem>>(
        streamCapacity, engine::BoundedQueueOverflow::dropOldest);
    auto dropped = std::make_shared<std::atomic<std::uint64_t>>(0);
    std::lock_guard lock(mutex_);
    // Subscribers that closed while nothing was published are forgotten here as well.
    std::erase_if(detectionSinks_, [](const auto& sink) { return sink.second.stream->closed(); });
    detectionSinks_.emplace(nextSinkKey_++, DetectionSink{captureID, stream, dropped});
    return {std::move(stream), std::move(dropped)};
}

void JobStore::detected(const ScanHit& hit, const engine::CaptureID& captureID) {
    publish(proto(hit, captureID), hit.lastSeen, captureID);
}

void JobStore::publish(corvane::v1::Detection detection, const engine::SampleTime& at,
                       const engine::CaptureID& captureID) {
    const auto shared = std::make_shared<const corvane::v1::Detection>(std::move(detection));
    std::vector<std::pair<std::uint64_t, DetectionSink>> targets;
    {
        std::lock_guard lock(mutex_);
        targets.reserve(detectionSinks_.size());
        for (const auto& [key, sink] : detectionSinks_) {
            if (!sink.filter || *sink.filter == captureID)
                targets.emplace_back(key, sink);
        }
    }
    // Pushing never waits on a subscriber: a full stream gives up its oldest item and counts it.
    std::vector<std::uint64_t> closed;
    for (const auto& [key, sink] : targets) {
        const auto outcome = sink.stream->push(DetectionItem{shared, at}).outcome;
        using Outcome = engine::BoundedQueue<DetectionItem>::PushOutcome;
        if (outcome == Outcome::evictedOldest)
            sink.droppedCount->fetch_add(1, std::memory_order_relaxed);
        else if (outcome == Outcome::closed)
            closed.push_back(key);
    }
    if (closed.empty())
        return;
    std::lock_guard lock(mutex_);
    for (const std::uint64_t key : closed)
        detectionSinks_.erase(key);
}

std::size_t JobStore::detectionSinkCount() const {
    std::lock_guard lock(mutex_);
    return detectionSinks_.size();
}

corvane::v1::Detection JobStore::proto(const ScanHit& hit, const engine::CaptureID& captureID) {
    corvane::v1::Detection detection;
    // Not a ULID: every hit at one frequency carries the same id.
    detection.set_detection_id("det_" + std::to_string(hit.centerHz));
    detection.set_capture_id(captureID.string());
    detection.set_center_hz(hit.centerHz);
    detection.set_bandwidth_hz(hit.bandwidthHz);
    detection.set_snr_db(hit.snrDB);
    detection.mutable_first_seen()->set_capture_id(hit.firstSeen.captureID.string());
    detection.mutable_first_seen()->set_sample_index(hit.firstSeen.sampleIndex);
    detection.mutable_last_seen()->set_capture_id(hit.lastSeen.captureID.string());
    detection.mutable_last_seen()->set_sample_index(hit.lastSeen.sampleIndex);
    detection.set_looks(hit.looks);
    detection.set_looks_possible(hit.looksPossible);
    detection.set_floor_dbfs(hit.floorDBFS);
    return detection;
}

} // namespace corvane::server
