/*
 * Tests the 23-bit word arithmetic behind DCS codes and the decoder that finds such words in
 * demodulated audio. dcsStream() turns a word into a two-level signal, and feed() passes it to
 * analyse() in uneven chunks and keeps the last result. The decoder needs span() samples of
 * history before it claims anything, so the streams are several times longer than that. Codes are
 * written in octal here but reported as decimal numbers with the same digits: 0023 is read back as
 * 23.
 */
#include "EngineCore/DSP/Tones/DCSDecoder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace corvane::engine {
namespace {

constexpr double kAudioRate = 1000.0;
constexpr double kAudioFullScaleHz = 2500.0;

TEST(DCSTest, WordOperations) {
    const std::uint32_t d023 = DCS::encode(0023);
    // The first bits sent are the top twelve, 110010000001. Reversed they read 100 000 010 011:
    // the prefix 100, then octal 023 with its lowest bit sent first.
    EXPECT_EQ(d023, 0x640E37u);
    EXPECT_EQ(DCS::syndrome(d023), 0u);
    // Inverting the whole word gives another codeword, so a stream of reversed polarity cannot be
    // told apart by validity alone. A single flipped bit always leaves the code.
    EXPECT_TRUE(DCS::isCodeword(d023 ^ DCS::wordMask));
    EXPECT_FALSE(DCS::isCodeword(d023 ^ 0x10));
    for (std::uint16_t code : DCS::standardCodes) {
        const std::uint32_t word = DCS::encode(code);
        ASSERT_TRUE(DCS::isCodeword(word)) << code;
        for (int r = 0; r < 23; ++r)
            EXPECT_TRUE(DCS::isCodeword(DCS::rotate(word, r))) << code << " by " << r;
    }

    EXPECT_EQ(DCS::rotate(d023, 23), d023);
    // The rotation count is taken modulo 23, also when negative: -1 equals 22, and 46 is two full
    // turns.
    EXPECT_EQ(DCS::rotate(d023, -1), DCS::rotate(d023, 22));
    EXPECT_EQ(DCS::rotate(d023, 0), d023);
    EXPECT_EQ(DCS::rotate(0x400000, 1), 1u) << "bit 22 wraps into bit 0, within 23 bits";
    EXPECT_EQ(DCS::rotate(1, -1), 0x400000u);
    EXPECT_EQ(DCS::rotate(d023, 46), d023);

    EXPECT_EQ(DCS::octalAsDecimal(0754), 754);
    EXPECT_EQ(DCS::octalAsDecimal(0023), 23);
    EXPECT_EQ(DCS::octalAsDecimal(0), 0);
}

// NRZ samples of a repeating word, first transmitted bit (bit 22) first, starting `startBit` bits in.
std::vector<float> dcsStream(std::uint32_t word, std::size_t samples, double amplitude, int startBit = 0) {
    std::vector<float> out(samples);
    for (std::size_t n = 0; n < samples; ++n) {
        // A bit lasts about 7.44 samples at 1000 S/s, so edges fall between samples and the bit
        // number is found by rounding down.
        const auto bit =
            static_cast<std::int64_t>(std::floor(static_cast<double>(n) * DCS::bitRateHz / kAudioRate)) +
            startBit;
        // Bit 0 of the stream reads word bit 22, bit 22 reads word bit 0, and bit 23 starts the
        // word again. startBit must not be negative, or the shift would leave the word.
        const bool one = (word >> (22 - bit % 23)) & 1u;
        out[n] = static_cast<float>(one ? amplitude : -amplitude);
    }
    return out;
}

// Feeds the stream as the channel engine does: 512 samples, then 128 at a time; the last result.
DCSResult feed(DCSDecoder& decoder, const std::vector<float>& stream) {
    DCSResult last;
    std::size_t at = 0;
    for (std::size_t chunk = 512; at < stream.size(); chunk = 128) {
        // The last chunk may be shorter: 3000 samples are 512, nineteen times 128, and a rest of
        // 56.
        const std::size_t n = std::min(chunk, stream.size() - at);
        last = decoder.analyse(std::span<const float>(stream).subspan(at, n), kAudioFullScaleHz);
        at += n;
    }
    return last;
}

TEST(DCSDecoderTest, NothingBeforeTheHistoryFills) {
    DCSDecoder decoder(kAudioRate);
    // 70 bits are one more than three words: 1000 / 134.4 * 70 = 520.8, rounded up to 521, plus 2
    // gives 523 samples.
    EXPECT_EQ(decoder.span(), static_cast<std::int64_t>(std::ceil(kAudioRate / 134.4 * 70)) + 2);
    const auto stream = dcsStream(DCS::encode(0023), static_cast<std::size_t>(decoder.span() - 1), 0.2);
    const DCSResult result = decoder.analyse(stream, kAudioFullScaleHz);
    // The eye and deviation of an empty result are NaN, so this equality holds only because the
    // comparison treats two NaNs as equal.
    EXPECT_EQ(result, DCSResult{});
    EXPECT_FALSE(result.detected);
    EXPECT_EQ(result.wordsAgreeing, 0);
    EXPECT_TRUE(std::isnan(result.eye));
    EXPECT_TRUE(std::isnan(result.deviationHz));
    EXPECT_EQ(decoder.analyse({}, kAudioFullScaleHz), DCSResult{});
}

TEST(DCSDecoderTest, CleanStreamsAndPolarity) {
    struct Case {
        std::vector<std::uint16_t> codes;
        double sign;
        int startBit;
        std::int64_t code;
        bool inverted;
    };
    const std::vector<std::uint16_t> standard(DCS::standardCodes.begin(), DCS::standardCodes.end());
    // Inverting 023 produces the word of 047. With the full list the decoder reports 47 as not
    // inverted; with only 023 allowed it reports 23 as inverted.
    for (const Case& c :
         {Case{standard, 1, 0, 23, false}, Case{standard, 1, 9, 23, false}, Case{standard, 1, 17, 23, false},
          Case{standard, -1, 0, 47, false}, Case{{0023}, -1, 5, 23, true}}) {
        DCSDecoder decoder(kAudioRate, c.codes);
        const auto stream = dcsStream(DCS::encode(0023), 3000, 0.2 * c.sign, c.startBit);
        const DCSResult result = feed(decoder, stream);
        EXPECT_TRUE(result.detected) << "start bit " << c.startBit;
        EXPECT_EQ(result.code, c.code);
        EXPECT_EQ(result.inverted, c.inverted);
        EXPECT_EQ(result.wordsAgreeing, 3);
        EXPECT_EQ(result.bitErrors, 0);
        EXPECT_GE(result.eye, 8.0);
        EXPECT_EQ(result.confidence, 1.0);
        // 0.2 of the 2500 Hz full scale is 500 Hz, accepted within 25 Hz. The deviation is
        // positive for either polarity.
        EXPECT_NEAR(result.deviationHz, 0.2 * kAudioFullScaleHz, 0.05 * 0.2 * kAudioFullScaleHz);
    }
}

TEST(DCSDecoderTest, EveryRotationOfTheWordReadsAsTheSameCode) {
    // A stream starting r bits into the word is the word rotated left by r.
    for (int r = 0; r < 23; ++r) {
        // The decoder receives no word boundary and must find it itself, from any of the 23
        // starting bits.
        DCSDecoder decoder(kAudioRate);
        const DCSResult result = feed(decoder, dcsStream(DCS::encode(0023), 2000, 0.2, r));
        EXPECT_TRUE(result.detected) << "rotation " << r;
        EXPECT_EQ(result.code, 23) << "rotation " << r;
        EXPECT_FALSE(result.inverted) << "rotation " << r;
    }
}

TEST(DCSDecoderTest, ResetRefillsTheHistory) {
    DCSDecoder decoder(kAudioRate);
    const auto stream = dcsStream(DCS::encode(0023), 3000, 0.2);
    ASSERT_TRUE(feed(decoder, stream).detected);
    decoder.reset();
    // 128 samples are far below the 523 needed. Had the old history survived the reset, this call
    // would still detect the code.
    EXPECT_EQ(decoder.analyse(std::span<const float>(stream).first(128), kAudioFullScaleHz), DCSResult{});
    EXPECT_TRUE(feed(decoder, stream).detected);
}

TEST(DCSDecoderTest, NoiseAndNonFiniteInputGiveNoClaim) {
    std::mt19937 rng(5);
    std::normal_distribution<float> noise(0.0f, 0.2f);
    std::vector<float> stream(3000);
    for (float& s : stream)
        s = noise(rng);
    DCSDecoder decoder(kAudioRate);
    DCSResult result = feed(decoder, stream);
    EXPECT_FALSE(result.detected);
    EXPECT_EQ(result.confidence, 0.0);
    EXPECT_EQ(result.code, 0);
    // Deviation is measured once the history is full, whether or not a code is found, so only the
    // code and confidence stay at zero.
    EXPECT_TRUE(std::isfinite(result.deviationHz));
    EXPECT_GT(result.deviationHz, 0.0);

    // A NaN stretch counts as silence and the decoder recovers without a reset.
    std::vector<float> broken = dcsStream(DCS::encode(0023), 3000, 0.2);
    for (std::size_t i = 100; i < 200; ++i)
        broken[i] = NAN;
    broken[300] = INFINITY;
    DCSDecoder recovering(kAudioRate);
    // The window holds 523 samples, so the bad ones near the start have left it long before the
    // end. A NaN caught in a running sum would still spoil this last result.
    result = feed(recovering, broken);
    EXPECT_TRUE(result.detected);
    EXPECT_EQ(result.code, 23);
}

TEST(DCSDecoderTest, Confidence) {
    struct Case {
        std::int64_t words;
        double eye;
        double confidence;
    };
    // Word count and eye scale the result separately: two of three words at eye 8 give 2/3, three
    // words at eye 5 give 0.5. More than three words or a larger eye adds nothing, a negative
    // count gives 0, and a NaN or infinite eye does not lower the result.
    for (Case c : {Case{3, 8, 1}, Case{3, 5, 0.5}, Case{2, 8, 2.0 / 3}, Case{3, INFINITY, 1}, Case{3, NAN, 1},
                   Case{0, 8, 0}, Case{5, 14, 1}, Case{-1, 8, 0}, Case{3, 1, 0}}) {
        EXPECT_DOUBLE_EQ(DCSDecoder::confidence(c.words, c.eye), c.confidence) << c.words << ", " << c.eye;
    }
}

} // namespace
} // namespace corvane::engine
