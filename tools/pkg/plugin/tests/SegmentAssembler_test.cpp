// The over as the assembler builds it, sample for sample: payload bits as they came, and zeros where
// a gap was marked, also when the over's storage held an earlier over's samples.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <unistd.h>
#include <vector>

#include "corvane/v1/bulk.pb.h"
#include "pkg/plugin/SegmentAssembler.hpp"

namespace corvane::tools::plugin {
namespace {

struct Piece {
    std::vector<float> values;
    std::uint64_t gapSamples = 0; // capture samples missing before this frame
};

v1::Frame frameOf(const Piece& piece, std::uint64_t at, v1::SegmentMark mark) {
    v1::Frame f;
    std::string payload(piece.values.size() * 4, '\0');
    if (!payload.empty())
        std::memcpy(payload.data(), piece.values.data(), payload.size());
    f.set_payload(std::move(payload));
    f.mutable_time()->set_sample_index(at);
    f.set_segment(mark);
    if (piece.gapSamples > 0) {
        f.mutable_gap()->set_from_sample(at - piece.gapSamples);
        f.mutable_gap()->set_to_sample(at);
    }
    return f;
}

std::vector<std::uint32_t> bitsOf(const float* samples, std::size_t n) {
    std::vector<std::uint32_t> out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = std::bit_cast<std::uint32_t>(samples[i]);
    return out;
}

// Capture at 4x the audio rate: a gap of 4k capture samples is k samples of silence.
constexpr double kAudioRate = 48000;
constexpr double kCaptureRate = 192000;

TEST(SegmentAssembler, AnOverHoldsItsFramesAndZerosForItsGaps) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        std::vector<Piece> pieces; // the first is the start frame
        std::vector<float> over;
    };
    const std::vector<Case> cases = {
        {"frames in order", {{{1, 2}}, {{3}}, {{4, 5, 6}}}, {1, 2, 3, 4, 5, 6}},
        {"a gap between frames", {{{1}}, {{2}, 12}, {{3}}}, {1, 0, 0, 0, 2, 3}},
        {"a gap shorter than a sample", {{{1}}, {{2}, 3}}, {1, 2}},
        {"a gap on the start frame is ignored", {{{1}, 400}, {{2}}}, {1, 2}},
        {"an empty frame's gap still counts", {{{1}}, {{}, 8}, {{2}}}, {1, 0, 0, 2}},
        {"bits pass as they came", {{{-0.0F, nan}}, {{1e-40F}, 4}}, {-0.0F, nan, 0, 1e-40F}},
    };
    std::vector<OverSamples> got;
    SegmentAssembler assembler(v1::F32, kAudioRate, kCaptureRate, 0,
                               [&](QueuedSegment s) { got.push_back(std::move(s.samples)); }, STDERR_FILENO);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An over of non-zero samples first, freed just before the case's over is built in the heap.
        got.clear();
        std::uint64_t at = 1000;
        ASSERT_EQ(assembler.frame(frameOf({std::vector<float>(4096, 7.0F)}, at, v1::SEGMENT_START)), "");
        ASSERT_EQ(assembler.frame(frameOf({}, at += 4096, v1::SEGMENT_END)), "");
        got.clear();
        for (std::size_t i = 0; i < c.pieces.size(); ++i) {
            at += 64 + c.pieces[i].gapSamples;
            ASSERT_EQ(assembler.frame(frameOf(c.pieces[i], at, i == 0 ? v1::SEGMENT_START : v1::SEGMENT_MARK_UNSPECIFIED)),
                      "");
        }
        ASSERT_EQ(assembler.frame(frameOf({{9}}, at + 64, v1::SEGMENT_END)), "");
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(bitsOf(got[0].data(), got[0].size()), bitsOf(c.over.data(), c.over.size()));
    }
}

TEST(SegmentAssembler, ABadPayloadLeavesTheOverAsItWas) {
    std::vector<OverSamples> got;
    SegmentAssembler assembler(v1::F32, kAudioRate, kCaptureRate, 0,
                               [&](QueuedSegment s) { got.push_back(std::move(s.samples)); }, STDERR_FILENO);
    ASSERT_EQ(assembler.frame(frameOf({{1, 2}}, 0, v1::SEGMENT_START)), "");
    v1::Frame bad = frameOf({{3}}, 100, v1::SEGMENT_MARK_UNSPECIFIED);
    bad.mutable_gap()->set_from_sample(80);
    bad.mutable_gap()->set_to_sample(100);
    bad.mutable_payload()->push_back('x');
    EXPECT_EQ(assembler.frame(bad), "plugin: F32 payload of 5 bytes is not a whole number of samples");
    ASSERT_EQ(assembler.frame(frameOf({{4}}, 200, v1::SEGMENT_MARK_UNSPECIFIED)), "");
    ASSERT_EQ(assembler.frame(frameOf({}, 300, v1::SEGMENT_END)), "");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(std::vector<float>(got[0].begin(), got[0].end()), (std::vector<float>{1, 2, 4}));
}

} // namespace
} // namespace corvane::tools::plugin
