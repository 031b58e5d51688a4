#include "pkg/decoders/same/Demodulator.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string_view>

#include "pkg/plugin/CaptureRate.hpp"

namespace corvane::tools::same {

namespace {

constexpr double kBaud = 520.0 + 5.0 / 6.0;
constexpr double kMarkHz = 2083.0 + 1.0 / 3.0;
constexpr double kSpaceHz = 1562.5;
constexpr std::size_t kMaxPayload = 269;
constexpr std::string_view kStart = "ZCZC-";
// Broken preamble bytes looked through for the header's start.
constexpr std::size_t kMaxLead = 8;
// Two 0xAB bytes least significant bit first, oldest first: 1,1,0,1,0,1,0,1 twice; read with the
// newest bit in bit 0, the oldest is bit 15.
constexpr std::uint16_t kPreamble = 0b1101010111010101;
// Three of them: what ends a burst under way. No text of uppercase, digits and "+-/" holds
// this run at any bit offset, as it could two 0xAB bytes ("WW" and an odd byte does).
constexpr std::uint32_t kResync = 0b110101011101010111010101;

} // namespace

Demodulator::Demodulator(double rate, afsk::Correlation correlation)
    : tones_(plugin::audioRateInRange(rate, "same"), static_cast<int>(std::lround(rate / kBaud)), kMarkHz,
             kSpaceHz, correlation),
      smGain_(1 / (0.25 * rate / kBaud)), clock_(2 * kBaud / rate, 0.25) {}

void Demodulator::reset() {
    tones_.reset();
    smooth_ = 0;
    clock_.reset();
    ring_ = 0;
    rcount_ = 0;
    endFrame();
}

void Demodulator::endFrame() {
    synced_ = false;
    curByte_ = 0;
    bitIn_ = 0;
    payload_.clear();
    kind_ = 0;
    plus_ = false;
    dashes_ = 0;
}

void Demodulator::feed(std::span<const float> samples, const FrameSink& sink) {
    for (std::size_t at = 0; at < samples.size(); at += kChunk) {
        const std::size_t n = std::min(kChunk, samples.size() - at);
        std::copy_n(samples.begin() + static_cast<std::ptrdiff_t>(at), n, samples_.begin());
        const std::size_t first = tones_.slide(samples_.data(), n, mark_.data(), space_.data());
        index_ += static_cast<std::int64_t>(first);
        // The discriminator apart, where its divisions run in vector lanes, times the smoother's gain.
        const double gain = smGain_;
        for (std::size_t i = first; i < n; ++i) {
            const double m = mark_[i], s = space_[i];
            samples_[i] = gain * ((m - s) / (s + m + 1e-12));
        }
        // The loop-carried state in locals, so it stays in registers across the chunk.
        double smooth = smooth_;
        auto clock = clock_;
        auto index = index_;
        const auto take = [&](double smoothed) {
            if (clock.tick(smoothed >= 0)) {
                index_ = index;            // a frame ends at this bit's sample
                feedBit(smoothed >= 0, sink); // SAME bits are the levels themselves, no NRZI
            }
            ++index;
        };
        // The smoother two samples a step: the second from the one before the pair, so a sample
        // waits for half a multiply and add rather than a whole subtract, multiply and add.
        const double keep = 1 - gain, keep2 = keep * keep;
        std::size_t i = first;
        for (; i + 1 < n; i += 2) {
            const double a = samples_[i], b = samples_[i + 1];
            const double before = keep * smooth + a;
            smooth = keep2 * smooth + (keep * a + b);
            take(before);
            take(smooth);
        }
        if (i < n) {
            smooth = keep * smooth + samples_[i];
            take(smooth);
        }
        smooth_ = smooth;
        clock_ = clock;
        index_ = index;
    }
}

void Demodulator::cutFrame(const FrameSink& sink) {
    if ((kind_ == 'Z' || kind_ == '?') && !payload_.empty()) {
        sink(Frame{true, payload_, index_, true});
    }
    endFrame();
}

void Demodulator::feedBit(bool bit, const FrameSink& sink) {
    ring_ = ring_ << 1 | (bit ? 1u : 0u);
    if (rcount_ < 32) {
        ++rcount_;
    }
    if (!synced_) {
        if (rcount_ >= 16 && static_cast<std::uint16_t>(ring_) == kPreamble) {
            endFrame();
            synced_ = true;
        }
        return;
    }
    if ((kind_ == 'Z' || kind_ == '?') && rcount_ >= 24 && (ring_ & 0xffffff) == kResync) {
        // The next copy's preamble, in step from here on.
        cutFrame(sink);
        synced_ = true;
        return;
    }
    if (bit) {
        curByte_ |= static_cast<std::uint8_t>(1u << bitIn_);
    }
    if (++bitIn_ == 8) {
        const std::uint8_t byte = curByte_;
        curByte_ = 0;
        bitIn_ = 0;
        consumeByte(byte, sink);
    }
}

void Demodulator::consumeByte(std::uint8_t byte, const FrameSink& sink) {
    if (kind_ == 0) {
        if (byte == 0xab) {
            return;
        }
        kind_ = byte == 'N' ? 'N' : '?';
    }
    payload_ += static_cast<char>(byte);
    if (kind_ == '?') {
        // A preamble byte noise broke reads as a byte of its own: the header starts at the first
        // "ZCZC-" read with at most one byte wrong, which no shift of it resembles.
        if (payload_.size() >= kStart.size()) {
            const std::string_view last = std::string_view(payload_).substr(payload_.size() - kStart.size());
            int wrong = 0;
            for (std::size_t i = 0; i < kStart.size(); ++i) {
                wrong += last[i] != kStart[i];
            }
            if (wrong <= 1) {
                payload_.erase(0, payload_.size() - kStart.size());
                kind_ = 'Z';
                return;
            }
            if (payload_.ends_with("NNNN")) {
                sink(Frame{false, "NNNN", index_});
                endFrame();
                return;
            }
        }
        if (payload_.size() < kStart.size() + kMaxLead) {
            return;
        }
        kind_ = 'Z'; // no start found: the bytes as they came, for what they are worth
    }
    if (kind_ == 'N') {
        if (payload_.size() == 4) {
            sink(Frame{false, payload_, index_});
            endFrame();
        }
        return;
    }
    if (byte == '+') {
        plus_ = true;
    } else if (byte == '-' && plus_ && ++dashes_ == 3) {
        sink(Frame{true, payload_, index_});
        endFrame();
        return;
    }
    if (payload_.size() >= kMaxPayload) {
        cutFrame(sink);
    }
}

} // namespace corvane::tools::same
