/*
 * Drives the spectrum ladder with blocks at hand-picked sample indices and compares the rows that
 * reach recording sinks. Time is nothing but the index passed to process(), and a row interval is
 * span / rate samples: 2400000 / 10 = 240000. Since rows go out only with a block, a row carries
 * the index of the first block at or after its due point. The tests cover this schedule, the
 * sharing of transforms, the mean and max accumulation, and what short blocks, jumps and cancels
 * do.
 */
#include "EngineCore/DSP/Spectrum/DefaultSpectrumLadder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "EngineCore/DSP/Spectrum/FFTPlanCache.hpp"
#include "EngineCore/Signpost.hpp"

#include "RecordingSpectrumSink.hpp"

namespace corvane::engine {
namespace {

using RecordingSink = RecordingSpectrumSink;
using Row = RecordingSpectrumSink::Row;

// Complex noise blocks, a different one for every call.
class Blocks {
public:
    explicit Blocks(std::int64_t size = 16384) : samples_(static_cast<std::size_t>(2 * size)) {}
    SampleBuffer next(double amplitude = 0.1) {
        std::normal_distribution<float> noise(0.0f, static_cast<float>(amplitude));
        for (float& s : samples_)
            s = noise(rng_);
        return current();
    }
    SampleBuffer zeros() {
        std::fill(samples_.begin(), samples_.end(), 0.0f);
        return current();
    }
    // Returns the present samples without changing them. A negative count means the whole block;
    // another count must not exceed the block size, as it is not checked here.
    SampleBuffer current(std::int64_t count = -1) {
        return SampleBuffer{samples_.data(),
                            count < 0 ? static_cast<std::ptrdiff_t>(samples_.size() / 2) : count,
                            SampleFormat::cf32};
    }

private:
    std::mt19937 rng_{42};
    std::vector<float> samples_;
};

const CaptureID kCapture;
constexpr std::uint64_t kCenter = 100'000'000;
constexpr std::uint64_t kSpan = 2'400'000;

SampleTime at(std::uint64_t index) {
    return SampleTime{kCapture, index};
}

class LadderTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, ahead of any ladder the fixture builds.
    static void SetUpTestSuite() { FFTPlanCache::setRigor(FFTPlanCache::Rigor::estimate); }

    // The sink is shared by the ladder and the test, so its rows stay readable after a cancel. The
    // granted subscription is copied out only when a test needs the rounded values or the id.
    std::shared_ptr<RecordingSink> subscribe(SpectrumAccumulation accumulation, std::int64_t bins,
                                             double rate, SpectrumSubscription* granted = nullptr) {
        auto sink = std::make_shared<RecordingSink>();
        const auto s = ladder.subscribe(bins, rate, accumulation, DeliveryPolicy::latestWins, sink);
        if (granted)
            *granted = s;
        return sink;
    }

    DefaultSpectrumLadder ladder;
    Blocks blocks;
};

TEST_F(LadderTest, Rounding) {
    struct BinsCase {
        std::int64_t request, granted;
    };
    // Bins go up to the next power of two and are held between 256 and 16384: 300 becomes 512,
    // 8193 becomes 16384, and so does 20000.
    for (BinsCase c : {BinsCase{0, 256}, BinsCase{-5, 256}, BinsCase{256, 256}, BinsCase{300, 512},
                       BinsCase{1024, 1024}, BinsCase{2000, 2048}, BinsCase{4096, 4096}, BinsCase{5000, 8192},
                       BinsCase{8193, 16384}, BinsCase{20000, 16384}}) {
        EXPECT_EQ(DefaultSpectrumLadder::roundBins(c.request), c.granted) << c.request;
    }
    struct RateCase {
        double request, granted;
    };
    // Rates are held between 0.1 and 30 rows per second. Zero, negative and non-finite requests
    // get 30, not the lower limit; values inside the range are kept unrounded.
    for (RateCase c : {RateCase{0, 30}, RateCase{-1, 30}, RateCase{NAN, 30}, RateCase{INFINITY, 30},
                       RateCase{0.05, 0.1}, RateCase{45, 30}, RateCase{12.5, 12.5}}) {
        EXPECT_EQ(DefaultSpectrumLadder::roundRate(c.request), c.granted) << c.request;
    }

    SpectrumSubscription s;
    subscribe(SpectrumAccumulation::mean, 700, 100, &s);
    EXPECT_EQ(s.actualBins, 1024);
    EXPECT_EQ(s.actualRate, 30);
    EXPECT_EQ(s.looksPerRow, 64);
    EXPECT_EQ(s.accumulation, SpectrumAccumulation::mean);
    SpectrumSubscription t;
    subscribe(SpectrumAccumulation::snapshot, 256, 5, &t);
    EXPECT_EQ(t.looksPerRow, 1);
    EXPECT_NE(s.id, t.id);
    EXPECT_EQ(ladder.subscriberCount(), 2);
}

// Due points stay on multiples of the interval instead of counting from the last row sent, so
// lateness does not add up.
TEST_F(LadderTest, SnapshotScheduleKeepsItsOwnGrid) {
    auto sink = subscribe(SpectrumAccumulation::snapshot, 1024, 10);
    const SampleBuffer block = blocks.next();
    for (std::uint64_t index = 0; index < 1'000'000; index += 16384)
        ladder.process(block, at(index), kCenter, kSpan);
    // Due at 240000, 480000, 720000 and 960000, each served by the next multiple of 16384.
    // Counting from the row at 491520 would put the next due point at 731520 and send that row at
    // 737280 instead of 720896.
    EXPECT_EQ(sink->indices(), (std::vector<std::uint64_t>{0, 245'760, 491'520, 720'896, 966'656}));
    for (const Row& r : sink->rows) {
        EXPECT_EQ(r.looks, 1);
        EXPECT_EQ(r.centerHz, kCenter);
        EXPECT_EQ(r.spanHz, kSpan);
        EXPECT_EQ(r.values.size(), 1024u);
    }
}

TEST_F(LadderTest, OneTransformPerSizePerBlock) {
    auto a = subscribe(SpectrumAccumulation::snapshot, 1024, 30);
    // 1000 bins are rounded to 1024, so this subscriber must share the transform of the first.
    auto b = subscribe(SpectrumAccumulation::snapshot, 1000, 30);
    auto c = subscribe(SpectrumAccumulation::max, 4096, 30);
    Signpost::setEnabled(true);
    const std::uint64_t span = 16384 * 30; // a row due with every block
    // The totals keep running over the whole process, so only the difference from this reading
    // counts.
    const std::uint64_t before = Signpost::totals(Signpost::Name::fft).intervals;
    const std::uint64_t passesBefore = Signpost::totals(Signpost::Name::ladderPass).intervals;
    constexpr int blockCount = 5;
    for (int k = 0; k < blockCount; ++k)
        ladder.process(blocks.next(), at(16384u * k), kCenter, span);
    const std::uint64_t transforms = Signpost::totals(Signpost::Name::fft).intervals - before;
    const std::uint64_t passes = Signpost::totals(Signpost::Name::ladderPass).intervals - passesBefore;
    Signpost::setEnabled(false);
    EXPECT_EQ(transforms, 2u * blockCount) << "sizes 1024 and 4096, once each per block";
    EXPECT_EQ(passes, static_cast<std::uint64_t>(blockCount));
    ASSERT_EQ(a->rows.size(), static_cast<std::size_t>(blockCount));
    ASSERT_EQ(b->rows.size(), static_cast<std::size_t>(blockCount));
    for (int k = 0; k < blockCount; ++k) {
        // Equal addresses show that both sinks were given the same row, not two equal copies.
        EXPECT_EQ(a->rows[k].data, b->rows[k].data) << "one shared buffer";
        EXPECT_EQ(a->rows[k].values, b->rows[k].values);
    }
    EXPECT_FALSE(c->rows.empty());
}

TEST_F(LadderTest, NothingWithoutSubscribersOrSpan) {
    Signpost::setEnabled(true);
    const std::uint64_t before = Signpost::totals(Signpost::Name::fft).intervals;
    const std::uint64_t passesBefore = Signpost::totals(Signpost::Name::ladderPass).intervals;
    // Two ways to have no work: first no subscriber, then a subscriber but a span of 0, from which
    // no row interval can be formed. Neither may count as a pass.
    ladder.process(blocks.next(), at(0), kCenter, kSpan);
    auto sink = subscribe(SpectrumAccumulation::snapshot, 1024, 10);
    ladder.process(blocks.next(), at(16384), kCenter, 0);
    EXPECT_EQ(Signpost::totals(Signpost::Name::fft).intervals, before);
    EXPECT_EQ(Signpost::totals(Signpost::Name::ladderPass).intervals, passesBefore);
    Signpost::setEnabled(false);
    EXPECT_TRUE(sink->rows.empty());
}

// Rows of the same blocks from an analyzer of our own.
std::vector<std::vector<float>> referenceRows(const std::vector<std::vector<float>>& blockSamples,
                                              std::int64_t size) {
    SpectrumAnalyzer analyzer(size);
    std::vector<std::vector<float>> rows;
    for (const auto& samples : blockSamples) {
        std::vector<float> row(static_cast<std::size_t>(size));
        // The cast is needed because SampleBuffer takes a non-const pointer while the samples are
        // const here.
        analyzer.analyze(SampleBuffer{const_cast<float*>(samples.data()),
                                      static_cast<std::ptrdiff_t>(samples.size() / 2), SampleFormat::cf32},
                         row);
        rows.push_back(row);
    }
    return rows;
}

TEST_F(LadderTest, MeanAndMaxRows) {
    auto mean = subscribe(SpectrumAccumulation::mean, 1024, 10);
    auto max = subscribe(SpectrumAccumulation::max, 1024, 10);
    std::vector<std::vector<float>> seen;
    std::uint64_t index = 0;
    // Feeds blocks until the first mean row appears and keeps a copy of each, because the next
    // call overwrites the storage.
    while (mean->rows.empty()) {
        const SampleBuffer block = blocks.next();
        const float* f = block.floats().data();
        seen.emplace_back(f, f + 2 * block.count);
        ladder.process(block, at(index), kCenter, kSpan);
        index += 16384;
        // Ends the loop if no row ever comes.
        ASSERT_LT(index, 1'000'000u);
    }
    // The first row is due one interval (240000) after the first block: 16 blocks of looks.
    ASSERT_EQ(mean->rows.size(), 1u);
    ASSERT_EQ(max->rows.size(), 1u);
    // 240000 / 16384 = 14.6, so the sixteenth block, at 15 * 16384 = 245760, is the first past the
    // due point, and its own look is included.
    EXPECT_EQ(mean->rows[0].at.sampleIndex, 245'760u);
    EXPECT_EQ(mean->rows[0].looks, 16);
    EXPECT_EQ(max->rows[0].looks, 16);

    const auto rows = referenceRows(seen, 1024);
    for (std::size_t bin = 0; bin < 1024; ++bin) {
        double sum = 0;
        float highest = -INFINITY;
        for (const auto& row : rows) {
            // The mean is taken over power, not over decibels: looks of 0 and -10 dB average to
            // 0.55, or about -2.6 dB, where averaging the decibels would give -5.
            sum += std::pow(10.0, row[bin] / 10.0);
            highest = std::max(highest, row[bin]);
        }
        EXPECT_NEAR(mean->rows[0].values[bin], 10.0 * std::log10(sum / rows.size()), 2e-3) << bin;
        // The maximum picks one of the looks unchanged, so it must match exactly, while the mean
        // goes through a logarithm and needs a tolerance.
        EXPECT_EQ(max->rows[0].values[bin], highest) << bin;
    }
}

// Zero power has no finite logarithm, so the mean has to stop at a floor. The interval is 2400000
// / 30 = 80000, which puts rows inside the 200000 samples fed.
TEST_F(LadderTest, MeanOfSilenceStopsAtMinus200) {
    auto mean = subscribe(SpectrumAccumulation::mean, 512, 30);
    const SampleBuffer block = blocks.zeros();
    for (std::uint64_t index = 0; index < 200'000; index += 16384)
        ladder.process(block, at(index), kCenter, kSpan);
    ASSERT_FALSE(mean->rows.empty());
    for (const Row& r : mean->rows)
        for (float v : r.values)
            EXPECT_EQ(v, -200.0f);
}

TEST_F(LadderTest, ShortBlocksGiveNoRowAndNoLook) {
    auto snapshot = subscribe(SpectrumAccumulation::snapshot, 4096, 10);
    auto max = subscribe(SpectrumAccumulation::max, 4096, 10);
    blocks.next();
    // One sample short of the 4096 bins. The snapshot stays due and is taken from the next block,
    // so its row carries index 4095.
    ladder.process(blocks.current(4095), at(0), kCenter, kSpan);
    EXPECT_TRUE(snapshot->rows.empty());
    ladder.process(blocks.current(4096), at(4095), kCenter, kSpan);
    EXPECT_EQ(snapshot->indices(), (std::vector<std::uint64_t>{4095}));
    // The max entry started on the short block but took its only look from the long one.
    for (std::uint64_t index = 8191; max->rows.empty() && index < 400'000; index += 4096)
        ladder.process(blocks.current(1000), at(index), kCenter, kSpan);
    ASSERT_EQ(max->rows.size(), 1u);
    EXPECT_EQ(max->rows[0].looks, 1);
}

TEST_F(LadderTest, AJumpGivesOneRowAndAShrunkSpanPullsTheDuePointIn) {
    auto sink = subscribe(SpectrumAccumulation::snapshot, 1024, 10);
    const SampleBuffer block = blocks.next();
    ladder.process(block, at(0), kCenter, kSpan);
    ladder.process(block, at(10'000'000), kCenter, kSpan);
    ladder.process(block, at(10'016'384), kCenter, kSpan);
    ladder.process(block, at(10'240'000), kCenter, kSpan);
    // The jump skips many due points but gives one row, not a burst. The block at 10016384 is less
    // than an interval later and gives none.
    EXPECT_EQ(sink->indices(), (std::vector<std::uint64_t>{0, 10'000'000, 10'240'000}));

    // Span 240000 at 10 rows/s: rows every 24000 samples, due at most one interval ahead.
    sink->rows.clear();
    for (std::uint64_t index = 10'256'384; index < 10'256'384 + 5 * 16384; index += 16384)
        ladder.process(block, at(index), kCenter, 240'000);
    // The first block at the new span pulls the due point in to 10256384 + 24000 = 10280384,
    // served at 10289152. The next is 10304384, served at 10305536, and the one after, 10328384,
    // lies past the last block.
    EXPECT_EQ(sink->indices(), (std::vector<std::uint64_t>{10'289'152, 10'305'536}));
}

// With a span of 16384 * 30 at 30 rows per second both sinks get a row from each block, so a
// missing row can only come from the cancel.
TEST_F(LadderTest, CancelTakesEffectFromTheNextBlock) {
    SpectrumSubscription s;
    auto sink = subscribe(SpectrumAccumulation::snapshot, 1024, 30, &s);
    auto other = subscribe(SpectrumAccumulation::snapshot, 1024, 30);
    const SampleBuffer block = blocks.next();
    ladder.process(block, at(0), kCenter, 16384 * 30);
    SpectrumSubscription unknown = s;
    unknown.id = StreamID();
    // An id the ladder did not grant is ignored, even though the other fields match a live
    // subscription.
    ladder.cancel(unknown);
    EXPECT_EQ(ladder.subscriberCount(), 2);
    ladder.cancel(s);
    // Cancelling twice is harmless: the count drops by one and the other subscriber on the same
    // transform size keeps its rows.
    ladder.cancel(s);
    EXPECT_EQ(ladder.subscriberCount(), 1);
    ladder.process(block, at(16384), kCenter, 16384 * 30);
    EXPECT_EQ(sink->rows.size(), 1u);
    EXPECT_EQ(other->rows.size(), 2u);
}

} // namespace
} // namespace corvane::engine
