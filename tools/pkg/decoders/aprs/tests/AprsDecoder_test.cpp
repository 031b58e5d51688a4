#include "pkg/decoders/aprs/AprsDecoder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "corvane/v1/bulk.pb.h"
#include "corvane/v1/decode.pb.h"
#include "pkg/decoders/ax25/tests/support/HdlcBits.hpp"

namespace corvane::tools::aprs {
namespace {

std::string address(const std::string& call, bool last) {
    std::string out;
    for (std::size_t i = 0; i < 6; ++i) {
        out += static_cast<char>((i < call.size() ? call[i] : ' ') << 1);
    }
    return out + static_cast<char>(0x60 | (last ? 1 : 0));
}

// One UI frame as Bell 202 audio: flags, stuffed bits with the check sequence, NRZI, tones at a
// continuous phase.
std::vector<float> packetAudio(const std::string& info, double rate) {
    const auto bits = ax25::testing::hdlcBits(
        ax25::testing::withFCS(address("APRS", false) + address("N0CALL", true) + "\x03\xf0" + info), 20, 3);
    std::vector<float> audio;
    bool mark = true;
    double phase = 0, t = 0;
    for (const int b : bits) {
        if (b == 0) {
            mark = !mark;
        }
        for (t += rate / 1200; t >= 1; t -= 1) {
            audio.push_back(static_cast<float>(0.5 * std::sin(phase)));
            phase += 2 * std::numbers::pi * (mark ? 1200 : 2200) / rate;
        }
    }
    return audio;
}

std::vector<v1::DecodeRecord> decode(const std::vector<float>& audio, std::uint64_t span, std::size_t split,
                                     bool gapAtSplit) {
    AprsDecoder decoder(48000);
    v1::StreamDescriptor d;
    d.set_span_hz(span);
    decoder.start(d);
    std::vector<v1::DecodeRecord> out;
    const plugin::RecordSink sink = [&](const v1::DecodeRecord& r) { out.push_back(r); };
    v1::SampleTime at;
    at.set_capture_id("cap_1");
    at.set_sample_index(1000);
    decoder.feed({audio.data(), split}, &at, nullptr, sink);
    at.set_sample_index(5000000);
    v1::Gap gap;
    decoder.feed({audio.data() + split, audio.size() - split}, &at, gapAtSplit ? &gap : nullptr, sink);
    return out;
}

TEST(AprsDecoderTest, RecordsAreStampedInCaptureSamplesWhereTheirFrameEnded) {
    const auto audio = packetAudio("!4903.50N/07201.75W-Test", 48000);
    const auto inAudio = decode(audio, 0, 4800, false);
    const auto inCapture = decode(audio, 2048000, 4800, false);
    ASSERT_EQ(inAudio.size(), 1u);
    ASSERT_EQ(inCapture.size(), 1u);
    EXPECT_EQ(inAudio[0].kind(), "position");
    EXPECT_EQ(inAudio[0].time().capture_id(), "cap_1");
    // The frame ends in the second input frame, within its audio.
    const auto offset = inAudio[0].time().sample_index() - 5000000;
    EXPECT_GT(offset, audio.size() - 4800 - 48000 / 1200 * 40);
    EXPECT_LE(offset, audio.size() - 4800);
    EXPECT_EQ(inCapture[0].time().sample_index() - 5000000,
              static_cast<std::uint64_t>(static_cast<double>(offset) * 2048000 / 48000));
}

TEST(AprsDecoderTest, AGapInsideAFrameLosesIt) {
    const auto audio = packetAudio("!4903.50N/07201.75W-Test", 48000);
    EXPECT_TRUE(decode(audio, 0, audio.size() / 2, true).empty());
    EXPECT_EQ(decode(audio, 0, audio.size() / 2, false).size(), 1u);
}

} // namespace
} // namespace corvane::tools::aprs
