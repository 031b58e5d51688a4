/*
 * Checks the APRS decoder end to end, on audio synthesized in memory and on noisy packets from an
 * external generator. address and packetAudio turn an information field into tone samples, and
 * decode feeds them to a fresh decoder in two blocks, collecting what reaches the sink. The tests
 * then compare the records: their time stamps, the effect of a gap, one record per frame sent, and
 * the gain of several slicers over one. Each test builds its own decoders, so no state passes
 * between tests.
 */
#include "pkg/decoders/aprs/AprsDecoder.hpp"

#include "TempDir.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "corvane/v1/bulk.pb.h"
#include "corvane/v1/decode.pb.h"
#include "pkg/decoders/aprs/Parse.hpp"
#include "pkg/decoders/ax25/Frame.hpp"
#include "pkg/decoders/ax25/tests/support/HdlcBits.hpp"

namespace corvane::tools::aprs {
namespace {

// Builds one seven-byte AX.25 address. Characters move up one bit because bit 0 of an address byte
// marks the end of the address field, so 'A' (0x41) becomes 0x82. A short call is padded with
// spaces and a call over six characters is cut.
std::string address(const std::string& call, bool last) {
    std::string out;
    for (std::size_t i = 0; i < 6; ++i) {
        out += static_cast<char>((i < call.size() ? call[i] : ' ') << 1);
    }
    // SSID 0 with both reserved bits set: 0x61 on the final address, 0x60 before it.
    return out + static_cast<char>(0x60 | (last ? 1 : 0));
}

// One UI frame as Bell 202 audio: flags, stuffed bits with the check sequence, NRZI, tones at a
// continuous phase.
std::vector<float> packetAudio(const std::string& info, double rate) {
    // Destination goes before source; control 0x03 and PID 0xF0 follow, without which parse gives
    // no record.
    const auto bits = ax25::testing::hdlcBits(
        ax25::testing::withFCS(address("APRS", false) + address("N0CALL", true) + "\x03\xf0" + info), 20, 3);
    std::vector<float> audio;
    bool mark = true;
    double phase = 0, t = 0;
    for (const int b : bits) {
        // A 0 switches the tone and a 1 holds it, so data lies in the changes and not in which
        // tone comes first.
        if (b == 0) {
            mark = !mark;
        }
        // t carries the fraction of a sample over to the next bit, which keeps the average at 1200
        // bits a second: 48000 gives 40 samples a bit, while 44100 would give 36 and then 37, as
        // 0.75 + 36.75 = 37.5.
        for (t += rate / 1200; t >= 1; t -= 1) {
            audio.push_back(static_cast<float>(0.5 * std::sin(phase)));
            phase += 2 * std::numbers::pi * (mark ? 1200 : 2200) / rate;
        }
    }
    return audio;
}

// Runs the audio through one decoder in two blocks cut at split, which must not exceed the audio's
// size or the second length wraps round. The second block starts at index 5000000, which does not
// continue the first one's 1000, so a stamp shows which block it was counted from.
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
    // 40 bits of 40 samples are 1600 samples, so the stamp must fall in the last 1600 of the
    // audio. One counted from the first block's 1000 breaks the upper bound.
    EXPECT_GT(offset, audio.size() - 4800 - 48000 / 1200 * 40);
    EXPECT_LE(offset, audio.size() - 4800);
    // One audio sample spans 2048000 / 48000 = 42.67 capture samples and the fraction is cut: an
    // offset of 100 would become 4266.
    EXPECT_EQ(inCapture[0].time().sample_index() - 5000000,
              static_cast<std::uint64_t>(static_cast<double>(offset) * 2048000 / 48000));
}

TEST(AprsDecoderTest, AGapInsideAFrameLosesIt) {
    const auto audio = packetAudio("!4903.50N/07201.75W-Test", 48000);
    EXPECT_TRUE(decode(audio, 0, audio.size() / 2, true).empty());
    // The same cut without a gap keeps the record, so the loss above is due to the gap and not to
    // the split.
    EXPECT_EQ(decode(audio, 0, audio.size() / 2, false).size(), 1u);
}

// Every slicer reads a clean frame; one record each, however many times a frame was sent, and a
// frame sent again after the first is a record of its own.
TEST(AprsDecoderTest, TheSlicersCopiesOfAFrameAreOneRecord) {
    const auto one = packetAudio("!4903.50N/07201.75W-Test", 48000);
    for (const int copies : {1, 2, 3}) {
        std::vector<float> audio;
        for (int c = 0; c < copies; ++c) {
            audio.insert(audio.end(), one.begin(), one.end());
        }
        // With two copies the cut falls between them; with one or three it falls inside a copy.
        const auto records = decode(audio, 0, audio.size() / 2, false);
        EXPECT_EQ(records.size(), static_cast<std::size_t>(copies)) << copies << " copies";
    }
}

// The frames of gen_packets' noisy set, by the four slicers and by the first alone: the first
// slicer decides as a lone one, so the decoder keeps all its frames, and the others add to them.
TEST(AprsDecoderTest, TheSlicersReadEveryFrameTheFirstAloneReadsAndMore) {
    const corvane::testing::TempDir dir("aprs");
    const std::string path = dir.path() + "/slicers.wav";
    const std::string command = "gen_packets -n 100 -r 48000 -o " + path + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) {
        GTEST_SKIP() << "gen_packets (direwolf) is not installed";
    }
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<float> audio;
    // Skips the "data" tag and its four-byte length. Samples are 16-bit, low byte first, and the
    // cast restores the sign: bytes 00 80 make 0x8000, then -32768, then -1.0.
    for (std::size_t i = bytes.find("data") + 8; i + 1 < bytes.size(); i += 2) {
        audio.push_back(static_cast<float>(static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[i]) |
                                                                     static_cast<std::uint8_t>(bytes[i + 1]) << 8)) /
                        32768.0f);
    }
    ASSERT_GT(audio.size(), 48000u * 60);
    auto alone = AprsDecoder::demodulatorOptions();
    alone.moreSlicers.clear();
    ax25::FrameChain<afsk::Demodulator> first(afsk::Demodulator(48000, alone));
    std::set<std::string> firstFrames;
    AprsDecoder decoder(48000);
    decoder.start(v1::StreamDescriptor{});
    // A multiset, so that a frame written twice shows in the counts below.
    std::multiset<std::string> all;
    const plugin::RecordSink sink = [&](const v1::DecodeRecord& r) { all.insert(r.raw()); };
    for (std::size_t at = 0; at < audio.size(); at += 4096) {
        const std::span<const float> block(audio.data() + at, std::min<std::size_t>(4096, audio.size() - at));
        first.feed(block, false, [&](const std::string& frame, std::int64_t) {
            const auto parsed = ax25::parse(frame);
            if (const auto* f = std::get_if<ax25::Frame>(&parsed)) {
                // The decoder's sink sees records, not frames, so a frame that gives no record is
                // not asked of it.
                if (const auto record = parse(*f)) {
                    firstFrames.insert(record->raw());
                }
            }
        });
        decoder.feed(block, nullptr, nullptr, sink);
    }
    // Guards against a near-empty set, with which the loop below would prove little.
    ASSERT_GT(firstFrames.size(), 50u);
    for (const auto& raw : firstFrames) {
        EXPECT_EQ(all.count(raw), 1u) << raw;
    }
    EXPECT_GT(std::set<std::string>(all.begin(), all.end()).size(), firstFrames.size());
    EXPECT_EQ(std::set<std::string>(all.begin(), all.end()).size(), all.size()) << "a frame written twice";
}

} // namespace
} // namespace corvane::tools::aprs
