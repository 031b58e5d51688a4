/*
 * Turns audio frames into numbered messages that mark the samples missed before them. The result
 * points to a reused member, so the next message built overwrites it.
 */
#include "CorvaneServer/Decoders/ContinuousFeed.hpp"

namespace corvane::server {

const v1::Frame* ContinuousFeed::take(const AudioFrameSource::Frame& frame, const std::string& captureID,
                                      bool plugin) {
    const std::uint64_t start = frame.sampleStart;
    // An older pending gap wins, so a run of losses merges: with 100 pending, a frame starting at
    // 300 reports 100 to 300.
    std::optional<std::uint64_t> gapStart = pendingGap_;
    if (!gapStart && frame.droppedSamples > 0)
        gapStart = previousEnd_;
    // Should this frame not get through, the next one's gap begins here.
    pendingGap_ = gapStart ? *gapStart : start;
    previousEnd_ = start + frame.sampleCount;
    // Returns only after the bookkeeping above, so the next gap covers this frame too; no sequence
    // number is spent.
    if (!plugin)
        return nullptr;
    out_.Clear();
    out_.set_stream_id(streamID_);
    out_.set_seq(++seq_);
    out_.mutable_time()->set_capture_id(captureID);
    out_.mutable_time()->set_sample_index(start);
    if (gapStart) {
        out_.mutable_gap()->set_from_sample(*gapStart);
        out_.mutable_gap()->set_to_sample(start);
    }
    out_.set_payload(reinterpret_cast<const char*>(frame.payload.data()), frame.payload.size());
    return &out_;
}

} // namespace corvane::server
