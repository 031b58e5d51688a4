#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace corvane::tools::ax25 {

// True when the last two bytes of `frame` are the CRC-16/X.25 of the rest, low byte first.
bool checkFCS(std::span<const std::uint8_t> frame);

// A bit-level HDLC receiver: flags, bit unstuffing, bytes least significant bit first, the check
// sequence; each good frame of more than 16 bytes goes to the sink without its two check bytes.
class Deframer {
public:
    // frame bytes, sample index of the bit that completed the closing flag
    using FrameSink = std::function<void(const std::string& frame, std::int64_t index)>;

    static constexpr std::size_t kMaxFrameBytes = 512;

    void feed(int bit, std::int64_t index, const FrameSink& sink);
    void reset();

    std::uint64_t frames() const { return frames_; } // frames checked
    std::uint64_t bad() const { return bad_; }       // of those, failing the check

private:
    void close(std::int64_t index, const FrameSink& sink);
    void clear();

    int onesRun_ = 0;
    bool collecting_ = false;
    std::uint8_t bitBuf_ = 0;
    int bitCount_ = 0;
    std::string frame_;
    std::uint64_t frames_ = 0;
    std::uint64_t bad_ = 0;
};

} // namespace corvane::tools::ax25
