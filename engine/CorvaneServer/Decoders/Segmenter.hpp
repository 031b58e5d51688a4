#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <variant>
#include <vector>

#include "corvane/v1/bulk.pb.h"

namespace corvane::server {

// Cuts a decode job's channel audio into transmissions from the channel's squelch: a segment opens
// when the squelch opens, reaching back by a pre-roll into audio heard while it was closed, stays open
// for a hang time after it closes, and ends with an empty SEGMENT_END piece. Times are capture sample
// indices; no clock is read. A plain value: its owner keeps it behind a lock.
class Segmenter {
public:
    // Capture samples [from, to).
    struct Range {
        std::uint64_t from = 0;
        std::uint64_t to = 0;
        friend bool operator==(const Range&, const Range&) = default;
    };
    struct Frame {
        std::uint64_t start = 0;   // capture sample of the first audio sample
        std::uint64_t count = 0;   // capture samples the frame covers
        std::vector<float> floats; // audio at the audio rate
        std::uint64_t dropped = 0; // samples lost before this frame; not 0 marks a discontinuity
    };
    // A squelch transition, or a meter reading that states whether the squelch is open.
    struct Heard {
        enum class Kind { squelch, meter };
        Kind kind = Kind::squelch;
        bool open = false;
        std::uint64_t at = 0;
    };
    struct Piece {
        std::uint64_t time = 0;
        std::vector<float> floats;
        corvane::v1::SegmentMark mark = corvane::v1::SEGMENT_MARK_UNSPECIFIED;
        std::optional<Range> gap;
        friend bool operator==(const Piece&, const Piece&) = default;
    };
    // A recorded segment: capture samples [start, end), beginning with squelch opening `over`.
    struct Span {
        std::uint64_t start = 0;
        std::uint64_t end = 0;
        std::uint32_t over = 0;
        friend bool operator==(const Span&, const Span&) = default;
    };
    struct Start {
        std::uint64_t start = 0;
        std::uint32_t index = 0;
        friend bool operator==(const Start&, const Start&) = default;
    };

    static constexpr std::size_t maxStarts = 256;
    static constexpr std::size_t preRollPiece = 4096;

    // `preRollMs` and `hangMs` of 0 mean 500; `blockSize` is the capture's block in samples.
    Segmenter(double captureRate, std::uint32_t audioRate, std::uint32_t preRollMs, std::uint32_t hangMs,
              std::uint64_t blockSize);

    void add(Frame frame);
    void add(Heard heard);
    // The pieces that can be made now: waiting audio goes out once the squelch is known past its end,
    // or once more than two seconds of audio wait behind it.
    std::vector<Piece> release();
    // The job's input ends: every waiting frame goes out with the squelch as known, and a segment that
    // carried audio ends at the last frame's end.
    std::vector<Piece> finish();

    // The newest segment starts, oldest first.
    const std::deque<Start>& starts() const noexcept { return starts_; }
    std::uint64_t preRollSamples() const noexcept { return preRollSamples_; }
    std::uint64_t hangSamples() const noexcept { return hangSamples_; }
    std::uint64_t toleranceSamples() const noexcept { return toleranceSamples_; }

private:
    struct Closed {};
    struct Open {};
    struct Hanging {
        std::uint64_t closedAt = 0;
    };

    bool isClosed() const noexcept { return std::holds_alternative<Closed>(state_); }
    void process(const Frame& frame, std::vector<Piece>& out);
    void emit(std::vector<float> floats, std::uint64_t time, std::vector<Piece>& out);
    void toRing(const float* begin, const float* end, std::uint64_t ringEnd);
    void apply(const Heard& heard, std::uint64_t cursor, std::vector<Piece>& out);
    void openSegment(std::uint64_t wanted, std::uint64_t cursor, std::vector<Piece>& out);

    std::uint64_t preRollSamples_;
    std::uint64_t hangSamples_;
    double perAudio_;
    std::size_t ringCapacity_;
    std::uint64_t heardSlack_;
    std::uint64_t maxHoldSamples_;
    std::uint64_t toleranceSamples_;

    std::variant<Closed, Open, Hanging> state_;
    std::deque<Frame> waiting_;
    std::deque<Heard> heard_;
    std::optional<std::uint64_t> heardThrough_;
    bool squelchKnown_ = false;
    bool started_ = false;
    std::uint64_t startSample_ = 0;
    std::vector<float> ring_;
    std::uint64_t ringEnd_ = 0;
    std::uint64_t segmentStart_ = 0;
    bool startOwed_ = false;
    std::optional<Range> owedGap_;
    std::uint64_t lastEnd_ = 0;
    std::deque<Start> starts_;
    std::uint32_t segments_ = 0;
};

} // namespace corvane::server
