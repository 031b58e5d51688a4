#include "pkg/plugin/SegmentAssembler.hpp"

#include <algorithm>
#include <cmath>
#include <malloc.h>
#include <utility>

#include "corvane/v1/bulk.pb.h"
#include "pkg/plugin/FdText.hpp"
#include "pkg/plugin/Payload.hpp"

namespace corvane::tools::plugin {

namespace {

std::uint64_t sampleOf(const v1::Frame& frame) {
    return frame.has_time() ? frame.time().sample_index() : 0;
}

} // namespace

void keepOverBuffersOnTheHeap() {
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
}

std::string durationText(std::uint64_t seconds) {
    std::string out;
    if (seconds >= 3600) {
        out += std::to_string(seconds / 3600) + "h";
    }
    if (seconds >= 60) {
        out += std::to_string(seconds / 60 % 60) + "m";
    }
    return out + std::to_string(seconds % 60) + "s";
}

SegmentAssembler::SegmentAssembler(int format, double audioRate, double captureRate,
                                   std::uint32_t longestSeconds, Deliver deliver, int errorFd)
    : format_(format), audioRate_(audioRate), captureRate_(captureRate),
      limitSeconds_(longestSeconds == 0 ? kLongestOverSeconds : std::min(longestSeconds, kLongestOverSeconds)),
      maxSamples_(static_cast<std::uint64_t>(limitSeconds_ * audioRate)), deliver_(std::move(deliver)),
      errorFd_(errorFd) {}

void SegmentAssembler::log(const std::string& text) const {
    writeAll(errorFd_, "plugin: " + text + "\n");
}

void SegmentAssembler::reset() {
    open_ = false;
    dropping_ = false;
    at_.reset();
    buf_.clear();
}

std::string SegmentAssembler::frame(const v1::Frame& frame) {
    switch (frame.segment()) {
    case v1::SEGMENT_START:
        if (open_) {
            log("a segment started at sample " + std::to_string(sampleOf(frame)) + " inside the one from sample " +
                std::to_string(at_ ? at_->sample_index() : 0) + ", which had no end; dropped the earlier one");
        }
        reset();
        open_ = true;
        // Room for an over as long as the last one (up to 32 s, since queued overs keep their room), so a
        // usual over is not copied as it grows; a 30 s over with its gaps filled still fits.
        buf_.reserve(std::min<std::size_t>(lastOverSamples_, static_cast<std::size_t>(32 * audioRate_)));
        if (frame.has_time()) {
            at_ = frame.time();
        }
        strays_ = 0;
        ++started_;
        return add(frame, true);
    case v1::SEGMENT_END:
        if (!open_) {
            log("a segment end at sample " + std::to_string(sampleOf(frame)) + " with no start; ignored");
        } else if (!dropping_) {
            lastOverSamples_ = buf_.size();
            deliver_(QueuedSegment{started_, std::exchange(buf_, {}), at_});
        }
        reset();
        return {};
    default:
        if (open_) {
            return add(frame, false);
        }
        if (strays_ == 0) {
            log("audio at sample " + std::to_string(sampleOf(frame)) +
                " arrived outside a segment; ignored until the next segment starts");
        }
        ++strays_;
        return {};
    }
}

std::string SegmentAssembler::add(const v1::Frame& frame, bool starting) {
    if (dropping_) {
        return decodePayload(scratch_, frame.payload(), format_);
    }
    double gap = 0;
    if (!starting && frame.has_gap() && frame.gap().from_sample() < frame.gap().to_sample() && captureRate_ > 0) {
        gap = std::floor(static_cast<double>(frame.gap().to_sample() - frame.gap().from_sample()) * audioRate_ /
                         captureRate_);
    }
    // In floating point, so that a wild gap cannot overflow the count (nor be allocated).
    if (gap + static_cast<double>(buf_.size()) > static_cast<double>(maxSamples_)) {
        if (auto error = decodePayload(scratch_, frame.payload(), format_); !error.empty()) {
            return error;
        }
        drop();
        return {};
    }
    // Straight into the over: the gap's zeros, then the payload, with no copy in between.
    const std::size_t mark = buf_.size();
    buf_.resize(mark + static_cast<std::size_t>(gap), 0.0F);
    if (auto error = appendPayload(buf_, frame.payload(), format_); !error.empty()) {
        buf_.resize(mark);
        return error;
    }
    if (buf_.size() > maxSamples_) {
        drop();
    }
    return {};
}

void SegmentAssembler::drop() {
    log("the segment from sample " + std::to_string(at_ ? at_->sample_index() : 0) + " is longer than " +
        durationText(limitSeconds_) + "; dropped");
    dropping_ = true;
    buf_ = {};
}

void SegmentAssembler::end() {
    if (open_) {
        log("segment " + std::to_string(started_) + " cut off by end of input, dropped");
    }
    reset();
}

} // namespace corvane::tools::plugin
