#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "EngineCore/BoundedQueue.hpp"
#include "EngineCore/Identifiers.hpp"
#include "EngineCore/SampleTime.hpp"
#include "corvane/v1/telemetry.pb.h"

namespace corvane::server {

// One detection of a scan or monitor job and the capture sample it refers to. Every subscriber's
// item shares the one detection.
struct DetectionItem {
    std::shared_ptr<const corvane::v1::Detection> detection;
    engine::SampleTime time;
};

// Where telemetry takes the detections of scans and monitors from: the job store once it exists.
class DetectionFeed {
public:
    static constexpr std::size_t streamCapacity = 64;

    // A subscriber's stream, keeping the newest 64, and the count of items it had to drop. The
    // subscriber closes the stream when it is done; the feed forgets a closed stream.
    struct Subscription {
        std::shared_ptr<engine::BoundedQueue<DetectionItem>> stream;
        std::shared_ptr<const std::atomic<std::uint64_t>> droppedCount;
    };

    virtual ~DetectionFeed() = default;

    // The detections of one capture, or of every capture without one.
    virtual Subscription detections(const std::optional<engine::CaptureID>& captureID) = 0;
};

} // namespace corvane::server
