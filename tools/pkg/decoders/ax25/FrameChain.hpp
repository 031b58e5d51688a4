#pragma once

#include <cstdint>
#include <span>
#include <string>

#include <utility>

#include "pkg/decoders/ax25/Deframer.hpp"

namespace corvane::tools::ax25 {

// A bit demodulator feeding the HDLC deframer, as the APRS and AIS decoders chain them: a gap
// resets both, so no frame spans it, and each good frame reaches `onFrame` with its end counted
// in samples from the start of this block.
template <class Demodulator> class FrameChain {
public:
    explicit FrameChain(Demodulator demodulator) : dem_(std::move(demodulator)) {}

    // onFrame(const std::string& bytes, std::int64_t offset)
    template <class OnFrame> void feed(std::span<const float> samples, bool gap, OnFrame&& onFrame) {
        if (gap) {
            dem_.reset();
            def_.reset();
        }
        const std::int64_t base = dem_.index();
        const Deframer::FrameSink sink = [&](const std::string& bytes, std::int64_t end) {
            onFrame(bytes, end - base);
        };
        dem_.feed(samples, [&](int bit, std::int64_t index) { def_.feed(bit, index, sink); });
    }

private:
    Demodulator dem_;
    Deframer def_;
};

} // namespace corvane::tools::ax25
