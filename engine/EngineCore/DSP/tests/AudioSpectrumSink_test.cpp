/*
 * Feeds synthetic audio at 48 kHz to a spectrum sink and checks which rows reach a recording sink,
 * with what stamps and levels. The tests turn on two counts: the samples since the last row, which
 * must reach a hop, and the samples held, which must fill the transform. A row carries the index
 * of its last sample, so most expected values are a hop multiple minus one added to the start
 * index.
 */
#include "EngineCore/DSP/Spectrum/AudioSpectrumSink.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "EngineCore/DSP/Spectrum/FFTPlanCache.hpp"

#include "RecordingSpectrumSink.hpp"

namespace corvane::engine {
namespace {

using RecordingSink = RecordingSpectrumSink;
using Row = RecordingSpectrumSink::Row;

// One id serves all writes, so buffers at successive indices form one stream and the rows can be
// checked against it.
const CaptureID kSinkCapture;

class AudioSpectrumSinkTest : public ::testing::Test {
protected:
    // Runs before the suite's first test, so the rigor is set before any sink here is built.
    static void SetUpTestSuite() { FFTPlanCache::setRigor(FFTPlanCache::Rigor::estimate); }

    AudioSpectrumSink make(std::int64_t bins, double rate) {
        return AudioSpectrumSink(AudioTap::demod, bins, rate, 48'000, rows);
    }
    // `index` is the position of the buffer's first sample; callers advance it by the buffer
    // length to keep the stream continuous.
    void write(AudioSpectrumSink& sink, std::vector<float>& audio, std::uint64_t index) {
        sink.write(SampleBuffer{audio.data(), static_cast<std::ptrdiff_t>(audio.size()), SampleFormat::f32},
                   SampleTime{kSinkCapture, index});
    }

    // Shared with the sink under test, so a test can read or clear the rows while the sink lives.
    // GoogleTest builds a new fixture per test, so rows never carry over.
    std::shared_ptr<RecordingSink> rows = std::make_shared<RecordingSink>();
};

TEST_F(AudioSpectrumSinkTest, Rounding) {
    struct BinsCase {
        std::int64_t request, granted;
    };
    // Requests go up to the next power of two and are held to 256..4096: 600 gives 1024, while
    // 10000 is capped at 4096.
    for (BinsCase c : {BinsCase{0, 256}, BinsCase{-3, 256}, BinsCase{600, 1024}, BinsCase{2048, 2048},
                       BinsCase{3000, 4096}, BinsCase{10000, 4096}}) {
        EXPECT_EQ(AudioSpectrumSink::roundBins(c.request), c.granted) << c.request;
    }
    struct RateCase {
        double request, granted;
    };
    // Zero, negative and non-finite rates fall back to 10 rows per second; other values are
    // clamped to 0.1..20, so 25 gives 20 and 7.5 stays.
    for (RateCase c : {RateCase{0, 10}, RateCase{NAN, 10}, RateCase{-2, 10}, RateCase{INFINITY, 10},
                       RateCase{25, 20}, RateCase{0.01, 0.1}, RateCase{7.5, 7.5}}) {
        EXPECT_EQ(AudioSpectrumSink::roundRate(c.request), c.granted) << c.request;
    }
}

TEST_F(AudioSpectrumSinkTest, GeometryAndFirstRows) {
    AudioSpectrumSink sink = make(1024, 10);
    // 1024 bins need a real transform of 2048 samples, and 48000 / 10 gives the hop. The bins
    // cover 0 to 24 kHz, hence a centre of 12 kHz.
    EXPECT_EQ(sink.size(), 2048);
    EXPECT_EQ(sink.hop(), 4800);
    EXPECT_EQ(sink.centerHz(), 12'000u);
    EXPECT_EQ(sink.spanHz(), 24'000u);
    EXPECT_DOUBLE_EQ(static_cast<double>(sink.spanHz()) / static_cast<double>(sink.bins()), 23.4375);
    EXPECT_EQ(sink.tap(), AudioTap::demod);
    // A full-scale sine puts half its amplitude at the positive frequency, and a window averaging
    // one half halves it again: a peak of 2048 / 4, which this offset brings to 0 dB.
    EXPECT_NEAR(sink.offsetDB(), -20 * std::log10(2048.0 / 4), 1e-4);

    std::vector<float> audio(100, 0.1f);
    // 150 buffers of 100 make 15000 samples: three hops of 4800 with 600 left over. No buffer
    // length divides the timing, as rows are stamped per sample and not per buffer.
    for (int k = 0; k < 150; ++k)
        write(sink, audio, 1000 + 100u * k);
    EXPECT_EQ(rows->indices(), (std::vector<std::uint64_t>{1000 + 4799, 1000 + 9599, 1000 + 14399}));
    for (const Row& r : rows->rows) {
        EXPECT_EQ(r.values.size(), 1024u);
        EXPECT_EQ(r.at.captureID, kSinkCapture);
        EXPECT_EQ(r.centerHz, 12'000u);
        EXPECT_EQ(r.spanHz, 24'000u);
        EXPECT_EQ(r.looks, 1);
    }
}

TEST_F(AudioSpectrumSinkTest, NoRowBeforeTheRingFills) {
    // 4096 bins need 8192 samples, more than three hops of 2400 (7200), so the fourth boundary at
    // 9600 samples gives the first row.
    AudioSpectrumSink sink = make(4096, 20);
    ASSERT_EQ(sink.hop(), 2400);
    std::vector<float> audio(1);
    for (std::uint64_t n = 0; n < 9599; ++n)
        write(sink, audio, n);
    EXPECT_TRUE(rows->rows.empty()) << "hop boundaries at 2400, 4800 and 7200 pass without a row";
    write(sink, audio, 9599);
    EXPECT_EQ(rows->indices(), (std::vector<std::uint64_t>{9599}));
}

TEST_F(AudioSpectrumSinkTest, OneBufferMayEmitSeveralRows) {
    AudioSpectrumSink sink = make(1024, 10);
    std::vector<float> audio(9600, 0.0f);
    write(sink, audio, 0);
    ASSERT_EQ(rows->rows.size(), 2u);
    rows->rows.clear();
    const std::uint64_t s = 9600;
    audio.assign(12'000, 0.0f);
    write(sink, audio, s);
    EXPECT_EQ(rows->indices(), (std::vector<std::uint64_t>{s + 4799, s + 9599}));
    // sinceRow is left at 2400: the next row completes 2400 samples later.
    rows->rows.clear();
    // 2400 + 2399 = 4799, one sample short of the hop.
    audio.assign(2399, 0.0f);
    write(sink, audio, s + 12'000);
    EXPECT_TRUE(rows->rows.empty());
    audio.assign(1, 0.0f);
    write(sink, audio, s + 14'399);
    EXPECT_EQ(rows->indices(), (std::vector<std::uint64_t>{s + 14'399}));
}

TEST_F(AudioSpectrumSinkTest, FullScaleSineOnABinReadsZeroDB) {
    AudioSpectrumSink sink = make(1024, 10);
    constexpr int bin = 100;
    // Bin 100 is 2343.75 Hz, exactly 100 cycles in 2048 samples, so the peak falls on the bin
    // centre and loses no level between bins.
    const double hz = bin * 48'000.0 / 2048.0;
    std::vector<float> audio(4800);
    for (std::size_t n = 0; n < audio.size(); ++n)
        audio[n] =
            static_cast<float>(std::sin(2 * std::numbers::pi * hz * static_cast<double>(n) / 48'000.0));
    write(sink, audio, 0);
    ASSERT_EQ(rows->rows.size(), 1u);
    const auto& row = rows->rows[0].values;
    EXPECT_NEAR(row[bin], 0.0, 0.05);
    EXPECT_EQ(std::max_element(row.begin(), row.end()) - row.begin(), bin);
    EXPECT_LT(row[bin + 10], -60.0f);
}

TEST_F(AudioSpectrumSinkTest, IgnoredWrites) {
    AudioSpectrumSink sink = make(256, 20);
    std::vector<float> complex(2 * 6000, 0.5f);
    // 6000 samples would pass two hops of 2400, so an empty record shows that the complex format
    // itself was refused.
    sink.write(SampleBuffer{complex.data(), 6000, SampleFormat::cf32}, SampleTime{kSinkCapture, 0});
    sink.write(SampleBuffer{complex.data(), 0, SampleFormat::f32}, SampleTime{kSinkCapture, 0});
    EXPECT_TRUE(rows->rows.empty());
    std::vector<float> audio(6000, 0.5f);
    write(sink, audio, 0);
    EXPECT_EQ(rows->rows.size(), 2u);
    sink.close();
    sink.flush();
    // 1200 samples were left over from the last write; with 6000 more, an open sink would have
    // passed further hop boundaries.
    write(sink, audio, 6000);
    EXPECT_EQ(rows->rows.size(), 2u) << "nothing after close()";
}

} // namespace
} // namespace corvane::engine
