#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "CorvaneServer/Bulk/FrameRing.hpp"
#include "corvane/v1/bulk.pb.h"

namespace corvane::server {

// The numbering and gap marks of an IQ job's frames across plug-in restarts: every frame offered to a
// plug-in takes the next seq whether it got through or not, and the first frame that does carries as
// its gap everything no plug-in received since the last whole frame: frames taken while no plug-in
// was there, frames it had no room for, and frames the ring dropped.
class IQFeed {
public:
    // A frame as it goes on the pipe, in two pieces so the payload is never copied: `head` holds the
    // length prefix and every field before the payload's own bytes, which are the slot's.
    struct Framed {
        std::string_view head;
        std::span<const std::byte> payload;
    };

    explicit IQFeed(std::string streamID) : streamID_(std::move(streamID)) {}

    // The framed frame for `slot` when a plug-in is there to take it; none when none is (the slot is
    // dropped without a seq, its samples owed as a gap). Valid until the next call and while `slot`
    // holds its payload.
    std::optional<Framed> take(const FrameRing::Popped& slot, const std::string& captureID, bool plugin);
    // The frame take() gave went out whole.
    void delivered() { gapFrom_.reset(); }
    // It did not: its samples, and all after them, go into the next frame's gap.
    void missed() {
        if (!gapFrom_)
            gapFrom_ = lastStart_;
    }

private:
    // Frames out_ for a payload of that many bytes into head_.
    std::string_view frame(std::size_t payloadBytes);

    const std::string streamID_;
    std::uint64_t seq_ = 0;
    std::uint64_t expected_ = 0; // just past the last slot taken
    bool taken_ = false;
    std::optional<std::uint64_t> gapFrom_;
    std::uint64_t lastStart_ = 0;
    v1::Frame out_;    // the fields before the payload
    std::string head_; // its framed form, reused so that no frame allocates
};

} // namespace corvane::server
