/*
 * Drives the demodulator with two kinds of input and checks the bits and sample positions it
 * reports. Synthesised tones cover the constructor's limits, the NRZI decoding and reset, where
 * the expected counts can be worked out by hand. Audio written by gen_packets and read back as
 * floats serves to compare two ways of reaching one result: doubled ring against plain loop,
 * sliding sums against ring, several slicers against a lone one. Those comparisons skip themselves
 * when the generator command fails, so a run without it leaves them unchecked.
 */
#include "pkg/decoders/afsk/Demodulator.hpp"

#include "TempDir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvane::tools::afsk {
namespace {

Options systemOptions() {
    return Options{}; // the defaults are the APRS program's options
}

// The caller owns the phase and it advances past the last sample, so consecutive calls join
// without a jump even when the frequency changes. At 48000 samples per second 1200 Hz advances by
// 1/40 of a turn per sample, giving one cycle per 40-sample bit.
std::vector<float> tone(double hz, double rate, int n, double& phase) {
    std::vector<float> out;
    for (int i = 0; i < n; ++i) {
        out.push_back(static_cast<float>(std::sin(phase)));
        phase += 2 * std::numbers::pi * hz / rate;
    }
    return out;
}

TEST(AfskDemodulatorTest, WindowIsOneBitRoundedAndRatesOutsideTheBandAreRefused) {
    struct Case {
        double rate;
        int window;
    };
    // One bit is rate / 1200 samples: 22050 gives 18.375 and rounds down to 18, while 8000 gives
    // 6.67 and rounds up to 7. The end cases, 8000 and 96000, also show that both limits are
    // themselves accepted.
    for (const auto& c : {Case{48000, 40}, Case{22050, 18}, Case{8000, 7}, Case{96000, 80}}) {
        EXPECT_EQ(Demodulator(c.rate, systemOptions()).window(), c.window) << c.rate;
    }
    Options five = systemOptions();
    // moreSlicers excludes the first slicer, so four entries make five in all, one past
    // kMaxSlicers.
    five.moreSlicers.assign(4, Slicer{});
    try {
        Demodulator(48000, five);
        FAIL() << "five slicers were accepted";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "afsk: more than 4 slicers");
    }
    for (const double rate : {7999.0, 96001.0, 0.0}) {
        try {
            Demodulator(rate, systemOptions());
            FAIL() << rate << " was accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "afsk: rate outside 8 kHz to 96 kHz");
        }
    }
}

TEST(AfskDemodulatorTest, MarkIsOneAndEveryToneChangeIsOneZero) {
    Demodulator d(48000, systemOptions());
    double phase = 0;
    std::vector<std::pair<int, std::int64_t>> bits;
    const auto sink = [&](int bit, std::int64_t index) { bits.emplace_back(bit, index); };
    // A bit lasts 40 samples here, so 39 cannot fill the window. The next call brings the total to
    // 1200 samples, or 30 bit periods; the first period only fills the window, which leaves about
    // 29 bits against the bound of 25.
    d.feed(tone(1200, 48000, 39, phase), sink);
    EXPECT_TRUE(bits.empty()) << "a bit before the window was full";
    d.feed(tone(1200, 48000, 40 * 30 - 39, phase), sink);
    ASSERT_GE(bits.size(), 25u);
    // Bit 0 is left out because no earlier mark bit precedes it for the NRZI comparison.
    for (std::size_t i = 1; i < bits.size(); ++i) {
        EXPECT_EQ(bits[i].first, 1) << "bit " << i << " of a steady mark";
    }
    // Eight bits alternating space and mark, then mark again: each change is one 0, the rest 1s.
    bits.clear();
    // The tone before this loop was mark, so k = 0 is already a change, and k = 7 ends on mark.
    // That makes eight changes, and the four mark periods that follow add only ones: 8 zeros in 12
    // bits.
    for (int k = 0; k < 8; ++k) {
        d.feed(tone(k % 2 == 0 ? 2200 : 1200, 48000, 40, phase), sink);
    }
    d.feed(tone(1200, 48000, 40 * 4, phase), sink);
    int zeros = 0;
    for (const auto& [bit, index] : bits) {
        zeros += bit == 0;
    }
    EXPECT_EQ(zeros, 8);
    EXPECT_EQ(bits.size(), 12u);
}

TEST(AfskDemodulatorTest, ResetRefillsTheWindowBeforeTheNextBit) {
    Demodulator d(48000, systemOptions());
    double phase = 0;
    int count = 0;
    const auto sink = [&](int, std::int64_t) { ++count; };
    d.feed(tone(1200, 48000, 400, phase), sink);
    d.reset();
    // Bits from the first 400 samples are discarded, so the count covers only what follows the
    // reset.
    count = 0;
    // Exactly one window: these 40 samples refill the correlator, and the 41st would be the first
    // to give a magnitude. The index still reads 400 + 40, since reset() leaves the sample count
    // running.
    d.feed(tone(1200, 48000, 40, phase), sink);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(d.index(), 440);
}

// 16-bit PCM samples of a WAV file's data chunk.
std::vector<float> readWav(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    const auto at = bytes.find("data");
    std::vector<float> out;
    // Skips the four-byte tag and the four-byte chunk size. The size is not consulted, so samples
    // are read up to the end of the file, and an odd trailing byte is dropped.
    for (std::size_t i = at + 8; i + 1 < bytes.size(); i += 2) {
        // The bytes go through uint8_t first so that a low byte of 0x80 or more is not
        // sign-extended over the high one. Bytes 00 80 give 0x8000, which becomes -32768 and then
        // -1.0.
        const auto v = static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[i]) |
                                                 static_cast<std::uint8_t>(bytes[i + 1]) << 8);
        out.push_back(static_cast<float>(v) / 32768.0f);
    }
    return out;
}

TEST(AfskDemodulatorTest, TheDoubledRingCorrelatesExactlyAsThePlainLoop) {
    const corvane::testing::TempDir dir("afsk");
    const std::string path = dir.path() + "/packets.wav";
    const std::string command = "gen_packets -n 20 -r 22050 -o " + path + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) {
        GTEST_SKIP() << "gen_packets (direwolf) is not installed";
    }
    const auto audio = readWav(path);
    // Guards the zero-difference check below, which an empty or very short recording would pass
    // trivially.
    ASSERT_GT(audio.size(), 100000u);
    // The ring form has to be asked for: under the sliding form push() never writes the ring that
    // both correlate functions read.
    Demodulator d(22050, systemOptions(), Correlation::ring);
    std::size_t differing = 0;
    for (std::size_t i = 0; i < audio.size(); ++i) {
        // One sample per call, so the two sums are compared at every ring position, including the
        // wrap and the initial fill.
        d.feed({&audio[i], 1}, [](int, std::int64_t) {});
        double fastMark, fastSpace, plainMark, plainSpace;
        d.tones().correlate(fastMark, fastSpace);
        d.tones().correlatePlain(plainMark, plainSpace);
        // Counts samples where either magnitude differs. Exact comparison of doubles is fair
        // because both functions add the same products in the same order.
        differing += fastMark != plainMark || fastSpace != plainSpace;
    }
    EXPECT_EQ(differing, 0u);
}

// Every bit, with the sample it was taken at, of the file under both correlators: the sliding sums'
// last bits differ from the ring's, and no decision may.
TEST(AfskDemodulatorTest, TheSlidingSumsDecideEveryBitAsTheRing) {
    struct Case {
        int rate;
        int packets;
    };
    // The two rates differ in how a bit fits the window: 48000 gives exactly 40 samples, 22050
    // gives 18.375 against a window of 18.
    for (const auto& c : {Case{48000, 100}, Case{22050, 100}}) {
        const corvane::testing::TempDir dir("afsk");
        const std::string path = dir.path() + "/sliding.wav";
        const std::string command = "gen_packets -n " + std::to_string(c.packets) + " -r " +
                                    std::to_string(c.rate) + " -o " + path + " >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) {
            GTEST_SKIP() << "gen_packets (direwolf) is not installed";
        }
        const auto audio = readWav(path);
        std::vector<std::pair<int, std::int64_t>> ring, sliding;
        Demodulator plain(c.rate, systemOptions(), Correlation::ring);
        Demodulator fast(c.rate, systemOptions(), Correlation::sliding);
        // Neither window divides 4096 (it leaves 16 over 40 and 10 over 18), so successive blocks
        // begin at different slots and the sliding sums must carry a partly finished lap from one
        // call to the next.
        for (std::size_t at = 0; at < audio.size(); at += 4096) {
            const std::span<const float> block(audio.data() + at,
                                               std::min<std::size_t>(4096, audio.size() - at));
            plain.feed(block, [&](int bit, std::int64_t index) { ring.emplace_back(bit, index); });
            fast.feed(block, [&](int bit, std::int64_t index) { sliding.emplace_back(bit, index); });
        }
        // One bit per bit period of the whole file, so the comparison covers it end to end.
        ASSERT_GT(ring.size(), audio.size() * 1200 / static_cast<std::size_t>(c.rate) * 9 / 10) << c.rate;
        // The four-iterator form stops at the end of the shorter list, so both iterators must
        // reach their ends; otherwise a missing or extra bit at the tail would go unnoticed. The
        // pairs compare the sample index as well as the bit.
        const auto [ringAt, slidingAt] =
            std::mismatch(ring.begin(), ring.end(), sliding.begin(), sliding.end());
        EXPECT_TRUE(ringAt == ring.end() && slidingAt == sliding.end())
            << c.rate << " Hz: bit " << (ringAt - ring.begin()) << " of " << ring.size() << " differs";
    }
}

// The first of several slicers takes every bit a lone slicer takes, at the same sample, across
// resets; a slicer at another weight or smoother decides differently somewhere on the noisy set.
TEST(AfskDemodulatorTest, TheFirstOfSeveralSlicersDecidesAsALoneOne) {
    const corvane::testing::TempDir dir("afsk");
    const std::string path = dir.path() + "/slicers.wav";
    if (std::system(("gen_packets -n 100 -r 48000 -o " + path + " >/dev/null 2>&1").c_str()) != 0) {
        GTEST_SKIP() << "gen_packets (direwolf) is not installed";
    }
    const auto audio = readWav(path);
    // Fields are twistDB, then smoothBits. The first two change only the space-tone weight, the
    // third only the smoother, which is 0.25 by default.
    const std::vector<Slicer> more = {{1.5, 0.25}, {-1.5, 0.25}, {0, 0.15}};
    for (std::size_t extra = 1; extra <= more.size(); ++extra) {
        const int slicers = static_cast<int>(extra) + 1;
        Options many = systemOptions();
        // Takes a prefix of the list, so the runs have 2, 3 and 4 slicers, the last being the
        // maximum.
        many.moreSlicers.assign(more.begin(), more.begin() + static_cast<std::ptrdiff_t>(extra));
        Demodulator lone(48000, systemOptions()), sliced(48000, many);
        std::vector<std::pair<int, std::int64_t>> alone;
        std::vector<std::vector<std::pair<int, std::int64_t>>> each(static_cast<std::size_t>(slicers));
        for (std::size_t at = 0; at < audio.size(); at += 4096) {
            // Both demodulators are reset before the same block, at sample 163840, so their clocks
            // restart together and their indexes stay comparable.
            if (at == 40 * 4096) {
                lone.reset();
                sliced.reset();
            }
            const std::span<const float> block(audio.data() + at, std::min<std::size_t>(4096, audio.size() - at));
            lone.feed(block, [&](int bit, std::int64_t index) { alone.emplace_back(bit, index); });
            // The three-parameter lambda selects the SlicedBitSink overload; the two-parameter one
            // above selects BitSink, which reports the first slicer alone.
            sliced.feed(block, [&](int slicer, int bit, std::int64_t index) {
                each[static_cast<std::size_t>(slicer)].emplace_back(bit, index);
            });
        }
        ASSERT_GT(alone.size(), audio.size() / 40 * 9 / 10);
        EXPECT_TRUE(alone == each[0]) << slicers << " slicers";
        for (int k = 1; k < slicers; ++k) {
            const auto& other = each[static_cast<std::size_t>(k)];
            // Without this bound a slicer that delivered few or no bits would satisfy the
            // inequality check that follows.
            EXPECT_GT(other.size(), alone.size() * 9 / 10) << "slicer " << k;
            EXPECT_FALSE(other == alone) << "slicer " << k << " of " << slicers;
        }
    }
}

} // namespace
} // namespace corvane::tools::afsk
