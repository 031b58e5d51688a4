#include "CorvaneServer/Decoders/IQFeed.hpp"

namespace corvane::server {

const v1::Frame* IQFeed::take(const FrameRing::Popped& slot, const std::string& captureID, bool plugin) {
    const std::uint64_t start = slot.sampleStart;
    // The ring's drop counter can lag a take behind; the frame numbers and sample positions do not.
    if (taken_ && !gapFrom_ && (slot.lostFrames() > 0 || start > expected_))
        gapFrom_ = expected_;
    taken_ = true;
    expected_ = start + slot.sampleCount;
    lastStart_ = start;
    if (!plugin) {
        missed();
        return nullptr;
    }
    out_.set_stream_id(streamID_);
    out_.set_seq(++seq_);
    out_.mutable_time()->set_capture_id(captureID);
    out_.mutable_time()->set_sample_index(start);
    if (gapFrom_) {
        out_.mutable_gap()->set_from_sample(*gapFrom_);
        out_.mutable_gap()->set_to_sample(start);
    } else {
        out_.clear_gap();
    }
    out_.mutable_payload()->assign(reinterpret_cast<const char*>(slot.payload.data()), slot.payload.size());
    return &out_;
}

} // namespace corvane::server
