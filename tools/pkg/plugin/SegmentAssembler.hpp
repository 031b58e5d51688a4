#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pkg/plugin/SegmentWorker.hpp"

namespace corvane::v1 {
class Frame;
} // namespace corvane::v1

namespace corvane::tools::plugin {

// Collects the frames of each over, between its SEGMENT_START and SEGMENT_END, into one block of
// samples, with silence where the daemon marked a gap, and hands each finished over on.
class SegmentAssembler {
public:
    static constexpr std::uint32_t kLongestOverSeconds = 600;

    using Deliver = std::function<void(QueuedSegment)>;

    // format : the descriptor's AudioSampleFormat number; captureRate : span_hz, 0 when not given;
    // longestSeconds : the decoder's own limit, 0 for none (the smaller of it and 600 s holds)
    SegmentAssembler(int format, double audioRate, double captureRate, std::uint32_t longestSeconds,
                     Deliver deliver, int errorFd);

    // The per-frame step: empty, or the payload error that ends the run.
    std::string frame(const v1::Frame& frame);
    // The input ended: an open over is cut off.
    void end();

private:
    std::string add(const v1::Frame& frame, bool starting);
    void reset();
    void drop();
    void log(const std::string& text) const;

    const int format_;
    const double audioRate_;
    const double captureRate_;
    const std::uint32_t limitSeconds_;
    const std::uint64_t maxSamples_;
    const Deliver deliver_;
    const int errorFd_;
    bool open_ = false;
    bool dropping_ = false;
    std::optional<v1::SampleTime> at_;
    OverSamples buf_;
    std::vector<float> scratch_;
    std::uint64_t strays_ = 0;
    std::uint64_t started_ = 0;
    std::size_t lastOverSamples_ = 0;
};

// Over buffers (up to 115 MB each) come from the heap and are reused there, rather than as fresh
// mapped pages for every over, whose first touch costs far more than the copying.
void keepOverBuffersOnTheHeap();

// Whole seconds as a duration in the form 10m0s, 1h0m0s, 45s.
std::string durationText(std::uint64_t seconds);

} // namespace corvane::tools::plugin
