#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "CorvaneServer/Bulk/AudioFrameSource.hpp"
#include "corvane/v1/bulk.pb.h"

namespace corvane::server {

// The numbering and gap marks of a live job's frames across plug-in restarts: every frame offered to
// a plug-in takes the next seq whether it got through or not, and the first frame that does carries
// as its gap everything no plug-in received since the last whole frame.
class ContinuousFeed {
public:
    explicit ContinuousFeed(std::string streamID) : streamID_(std::move(streamID)) {}

    // The wire frame for `frame` when a plug-in is there to take it; null when none is (the frame is
    // dropped without a seq, its samples owed as a gap). Valid until the next call.
    const v1::Frame* take(const AudioFrameSource::Frame& frame, const std::string& captureID, bool plugin);
    // The frame take() gave went out whole.
    void delivered() { pendingGap_.reset(); }

private:
    const std::string streamID_;
    std::uint64_t seq_ = 0;
    std::optional<std::uint64_t> pendingGap_; // the first sample no plug-in got since a whole frame
    std::uint64_t previousEnd_ = 0;
    v1::Frame out_;
};

} // namespace corvane::server
