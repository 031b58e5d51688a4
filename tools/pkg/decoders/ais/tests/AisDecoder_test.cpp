/*
 * Runs the AIS decoder end to end on synthetic discriminator audio and checks the window lengths
 * and the upper rate limit. A packed message is framed, NRZI-coded and smoothed into samples, fed
 * in one block, and compared with the single record that should come out.
 */
#include "pkg/decoders/ais/AisDecoder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

#include "AisPacker.hpp"
#include "corvane/v1/bulk.pb.h"
#include "corvane/v1/decode.pb.h"
#include "pkg/decoders/ax25/tests/support/HdlcBits.hpp"

namespace corvane::tools::ais {
namespace {

// The frame as a transmitter keys it: training bits, flags, the message bytes least significant
// bit first with the check sequence, stuffing, NRZI; as discriminator levels, 5 samples a bit,
// smoothed a little as the channel would.
std::vector<float> discriminator(const std::string& message) {
    std::vector<int> bits;
    for (int i = 0; i < 24; ++i) {
        bits.push_back(i % 2); // the training sequence
    }
    const auto frame = ax25::testing::hdlcBits(ax25::testing::withFCS(message), 1, 2);
    bits.insert(bits.end(), frame.begin(), frame.end());
    // Silence before the signal, matched by as much after it, so the frame lies well inside the
    // block.
    std::vector<float> out(200, 0.0f);
    double level = 1, smooth = 0;
    for (const int b : bits) {
        // NRZI: a 0 flips the level and a 1 holds it, so the alternating training bits flip it
        // every second bit.
        if (b == 0) {
            level = -level;
        }
        for (int s = 0; s < 5; ++s) {
            // Each sample covers half the remaining distance: after a flip from -1 to 1 the five
            // samples are 0, 0.5, 0.75, 0.875 and 0.9375.
            smooth += 0.5 * (level - smooth);
            out.push_back(static_cast<float>(0.3 * smooth));
        }
    }
    out.resize(out.size() + 200, 0.0f);
    return out;
}

TEST(AisDecoderTest, AFrameOffTheDiscriminatorBecomesARecord) {
    const auto message = AisPacker()
                             .u(1, 6)
                             .u(0, 2)
                             .u(244123456, 30)
                             .u(0, 4)
                             .u(0, 8)
                             .u(100, 10)
                             .u(0, 1)
                             .i(3 * 600000, 28)
                             .i(52 * 600000, 27)
                             .u(450, 12)
                             .u(45, 9)
                             .u(0, 31)
                             .bytes();
    // 48000 samples at 9600 bit/s is the 5 samples a bit that discriminator() produces.
    AisDecoder d(48000);
    v1::StreamDescriptor desc;
    desc.set_span_hz(96000);
    d.start(desc);
    std::vector<v1::DecodeRecord> records;
    v1::SampleTime at;
    at.set_sample_index(1000);
    const auto audio = discriminator(message);
    d.feed(audio, &at, nullptr, [&](const v1::DecodeRecord& r) { records.push_back(r); });
    // An assertion, not an expectation, because the lines below index the first record.
    ASSERT_EQ(records.size(), 1u);
    // raw equals the packed message, so the check sequence has been taken off.
    EXPECT_EQ(records[0].raw(), message);
    EXPECT_EQ(records[0].device_id(), "244123456");
    EXPECT_NEAR(records[0].position().latitude(), 52, 1e-9);
    // Stamped in capture samples, at twice the audio rate.
    EXPECT_GT(records[0].time().sample_index(), 1000 + 2 * (audio.size() - 400 - 5 * 24));
    // The frame cannot end after the last sample fed, which bounds the stamp from above.
    EXPECT_LE(records[0].time().sample_index(), 1000 + 2 * audio.size());
}

TEST(AisDecoderTest, WindowsAndRates) {
    EXPECT_EQ(Demodulator(48000).window(), 5);
    // One sample a bit would make a window of 1; the demodulator reports 2.
    EXPECT_EQ(Demodulator(9600).window(), 2);
    try {
        // One above the highest rate accepted.
        AisDecoder(96001);
        FAIL() << "96,001 was accepted";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "ais: rate outside 8 kHz to 96 kHz");
    }
}

} // namespace
} // namespace corvane::tools::ais
