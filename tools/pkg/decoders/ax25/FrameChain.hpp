#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "pkg/decoders/ax25/Deframer.hpp"

namespace corvane::tools::ax25 {

// A bit demodulator feeding the HDLC deframer, as the APRS and AIS decoders chain them: a gap
// resets both, so no frame spans it, and each good frame reaches `onFrame` with its end counted
// in samples from the start of this block.
//
// A demodulator with several slicers (slicers() and bits tagged with their slicer) gets a
// deframer per slicer; a frame equal to the byte to one passed on less than `duplicateSamples`
// before is another slicer's copy of it and is dropped. Two sendings of one frame lie further
// apart than that: a frame takes well over a hundred bits.
template <class Demodulator> class FrameChain {
public:
    explicit FrameChain(Demodulator demodulator, std::int64_t duplicateSamples = 0)
        : dem_(std::move(demodulator)), duplicate_(duplicateSamples) {
        if constexpr (kSliced) {
            def_.resize(static_cast<std::size_t>(dem_.slicers()));
        } else {
            def_.resize(1);
        }
    }

    // onFrame(const std::string& bytes, std::int64_t offset)
    template <class OnFrame> void feed(std::span<const float> samples, bool gap, OnFrame&& onFrame) {
        if (gap) {
            dem_.reset();
            for (auto& def : def_) {
                def.reset();
            }
            recent_.clear();
        }
        const std::int64_t base = dem_.index();
        const Deframer::FrameSink sink = [&](const std::string& bytes, std::int64_t end) {
            if (def_.size() > 1) {
                std::erase_if(recent_, [&](const Sent& s) { return end - s.end >= duplicate_; });
                if (std::any_of(recent_.begin(), recent_.end(), [&](const Sent& s) { return s.bytes == bytes; })) {
                    return;
                }
                recent_.push_back(Sent{bytes, end});
            }
            onFrame(bytes, end - base);
        };
        if constexpr (kSliced) {
            dem_.feed(samples, [&](int slicer, int bit, std::int64_t index) {
                def_[static_cast<std::size_t>(slicer)].feed(bit, index, sink);
            });
        } else {
            dem_.feed(samples, [&](int bit, std::int64_t index) { def_[0].feed(bit, index, sink); });
        }
    }

private:
    static constexpr bool kSliced = requires(const Demodulator& d) { d.slicers(); };

    struct Sent {
        std::string bytes;
        std::int64_t end = 0;
    };

    Demodulator dem_;
    std::int64_t duplicate_;
    std::vector<Deframer> def_;
    std::vector<Sent> recent_;
};

} // namespace corvane::tools::ax25
