#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "CorvaneServer/Bulk/FrameRing.hpp"
#include "corvane/v1/bulk.pb.h"

namespace corvane::server {

// The numbering and gap marks of an IQ job's frames across plug-in restarts: every frame offered to a
// plug-in takes the next seq whether it got through or not, and the first frame that does carries as
// its gap everything no plug-in received since the last whole frame: frames taken while no plug-in
// was there, frames it had no room for, and frames the ring dropped.
class IQFeed {
public:
    explicit IQFeed(std::string streamID) : streamID_(std::move(streamID)) {}

    // The wire frame for `slot` when a plug-in is there to take it; null when none is (the slot is
    // dropped without a seq, its samples owed as a gap). Valid until the next call.
    const v1::Frame* take(const FrameRing::Popped& slot, const std::string& captureID, bool plugin);
    // The frame take() gave went out whole.
    void delivered() { gapFrom_.reset(); }
    // It did not: its samples, and all after them, go into the next frame's gap.
    void missed() {
        if (!gapFrom_)
            gapFrom_ = lastStart_;
    }

private:
    const std::string streamID_;
    std::uint64_t seq_ = 0;
    std::uint64_t expected_ = 0; // just past the last slot taken
    bool taken_ = false;
    std::optional<std::uint64_t> gapFrom_;
    std::uint64_t lastStart_ = 0;
    v1::Frame out_;
};

} // namespace corvane::server
