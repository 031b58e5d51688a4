/*
 * Cuts a stream of single bits into frames and passes on those whose check sequence holds. feed
 * follows the run of 1 bits to tell data, stuffed bits, flags and aborts apart, close tests a
 * finished frame, and clear drops what was gathered. Bits must come in order, as the state carries
 * over between calls.
 */
#include "pkg/decoders/ax25/Deframer.hpp"

namespace corvane::tools::ax25 {

bool checkFCS(std::span<const std::uint8_t> frame) {
    if (frame.size() <= 2) {
        return false;
    }
    std::uint16_t crc = 0xffff;
    for (std::size_t i = 0; i + 2 < frame.size(); ++i) {
        crc ^= frame[i];
        for (int k = 0; k < 8; ++k) {
            crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0x8408)
                            : static_cast<std::uint16_t>(crc >> 1);
        }
    }
    crc ^= 0xffff;
    return frame[frame.size() - 2] == (crc & 0xff) && frame[frame.size() - 1] == (crc >> 8);
}

void Deframer::clear() {
    bitBuf_ = 0;
    bitCount_ = 0;
    frame_.clear();
}

void Deframer::reset() {
    onesRun_ = 0;
    collecting_ = false;
    clear();
}

void Deframer::close(std::int64_t index, const FrameSink& sink) {
    // At least 17 bytes: two 7-byte addresses, a control byte and the two check bytes.
    if (collecting_ && frame_.size() > 16) {
        ++frames_;
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(frame_.data());
        if (!checkFCS({bytes, frame_.size()})) {
            ++bad_;
        } else {
            sink(frame_.substr(0, frame_.size() - 2), index);
        }
    }
    // The flag's 0 and first five 1s were taken as data before the flag was recognised; those six
    // bits are dropped here.
    clear();
}

void Deframer::feed(int bit, std::int64_t index, const FrameSink& sink) {
    switch (onesRun_) {
    case 5:
        if (bit == 0) {
            onesRun_ = 0; // a stuffed bit
        } else {
            onesRun_ = 6;
        }
        return;
    case 6:
        if (bit == 0) {
            close(index, sink);
            onesRun_ = 0;
            // One flag both closes a frame and opens the next.
            collecting_ = true;
        } else {
            // A seventh 1 is an abort: the frame is dropped unchecked.
            collecting_ = false;
            clear();
            onesRun_ = 7;
        }
        return;
    case 7:
        if (bit == 0) {
            onesRun_ = 0;
        }
        return;
    default:
        break;
    }
    onesRun_ = bit == 0 ? 0 : onesRun_ + 1;
    if (!collecting_) {
        return;
    }
    if (bit != 0) {
        bitBuf_ |= static_cast<std::uint8_t>(1u << bitCount_);
    }
    if (++bitCount_ == 8) {
        frame_ += static_cast<char>(bitBuf_);
        bitBuf_ = 0;
        bitCount_ = 0;
        if (frame_.size() > kMaxFrameBytes) {
            collecting_ = false;
            clear();
        }
    }
}

} // namespace corvane::tools::ax25
