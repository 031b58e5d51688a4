#include "pkg/decoders/iqstat/IQStatDecoder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

#include "corvane/v1/bulk.pb.h"
#include "corvane/v1/decode.pb.h"

namespace corvane::tools::iqstat {
namespace {

struct Feed {
    std::vector<std::complex<float>> samples;
    bool gap = false;
    std::uint64_t missing = 0; // capture samples lost before this frame
};

std::vector<v1::DecodeRecord> run(std::uint32_t rate, const std::vector<Feed>& feeds,
                                  std::uint64_t span = 0) {
    IQStatDecoder d(rate);
    v1::StreamDescriptor desc;
    desc.set_span_hz(span);
    desc.set_center_hz(162000000);
    d.start(desc);
    std::vector<v1::DecodeRecord> out;
    v1::SampleTime at;
    at.set_capture_id("cap_1");
    std::uint64_t index = 0;
    for (const auto& f : feeds) {
        index += f.missing;
        at.set_sample_index(index);
        v1::Gap gap;
        d.feedIQ(f.samples, &at, f.gap ? &gap : nullptr,
                 [&](const v1::DecodeRecord& r) { out.push_back(r); });
        index += f.samples.size();
    }
    return out;
}

std::vector<std::complex<float>> tone(std::size_t n, double amplitude) {
    std::vector<std::complex<float>> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = std::polar(static_cast<float>(amplitude), static_cast<float>(0.01 * static_cast<double>(i)));
    }
    return out;
}

TEST(IQStatDecoderTest, OneRecordPerHalfSecondAtTheBlocksEnd) {
    const auto records = run(2048000, {{tone(4096000, 1.0)}});
    ASSERT_EQ(records.size(), 4u);
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_NEAR(records[i].fields().at("power_dbfs").number(), 0.0, 1e-6);
        EXPECT_EQ(records[i].fields().at("samples").integer(), 1024000);
        EXPECT_EQ(records[i].fields().at("sample_rate").integer(), 2048000);
        EXPECT_EQ(records[i].fields().at("center_hz").integer(), 162000000);
        EXPECT_EQ(records[i].time().sample_index(), 1024000 * (i + 1));
    }
}

TEST(IQStatDecoderTest, PowerOfAToneInNoiseIsTheMeanSquare) {
    auto samples = tone(20000, 0.1);
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0, 0.01f);
    double sum = 0;
    for (auto& s : samples) {
        s += std::complex<float>(noise(random), noise(random));
        sum += std::norm(std::complex<double>(s));
    }
    const auto records = run(40000, {{samples}});
    ASSERT_EQ(records.size(), 1u);
    EXPECT_NEAR(records[0].fields().at("power_dbfs").number(), 10 * std::log10(sum / 20000), 1e-9);
}

// The sum runs in lanes of four samples with the rest one by one, so frames and blocks of every
// length modulo four, ending anywhere in a frame, must still count each sample exactly once.
TEST(IQStatDecoderTest, EverySplitOfTheSamplesGivesTheirMeanSquare) {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> level(-1, 1);
    std::vector<std::complex<float>> samples(4099 * 3);
    for (auto& s : samples) {
        s = {level(random), level(random)};
    }
    struct Case {
        std::uint32_t block;
        std::vector<std::size_t> frames; // lengths, taken from the samples in turn
    };
    const std::vector<Case> cases = {
        {4099, {4099}},
        {4099, {1, 3, 4, 5, 7, 8, 9, 4062}},
        {4096, {4099, 4099}},
        {13, {4099}},
        {7, {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}},
        {1, {9}},
    };
    for (const auto& c : cases) {
        std::vector<Feed> feeds;
        std::size_t used = 0;
        for (const auto n : c.frames) {
            feeds.push_back({{samples.begin() + static_cast<std::ptrdiff_t>(used),
                              samples.begin() + static_cast<std::ptrdiff_t>(used + n)}});
            used += n;
        }
        const auto records = run(2 * c.block, feeds);
        ASSERT_EQ(records.size(), used / c.block) << c.block;
        for (std::size_t r = 0; r < records.size(); ++r) {
            double sum = 0;
            for (std::size_t i = r * c.block; i < (r + 1) * c.block; ++i) {
                sum += std::norm(std::complex<double>(samples[i]));
            }
            EXPECT_NEAR(records[r].fields().at("power_dbfs").number(), 10 * std::log10(sum / c.block), 1e-9)
                << "block " << c.block << ", record " << r;
        }
    }
}

TEST(IQStatDecoderTest, EdgeCases) {
    // Silence floors at -200 dBFS.
    EXPECT_EQ(run(4, {{std::vector<std::complex<float>>(2)}}).at(0).fields().at("power_dbfs").number(), -200);
    // A gap drops the partial block: the next record counts only what followed it.
    const auto gapped = run(8, {{tone(3, 1.0)}, {tone(4, 0.5), true}});
    ASSERT_EQ(gapped.size(), 1u);
    EXPECT_NEAR(gapped[0].fields().at("power_dbfs").number(), 20 * std::log10(0.5), 1e-6);
    EXPECT_EQ(gapped[0].time().sample_index(), 3u + 4u);
    // A rate of 1 gives a record per sample; a block still open at the end gives none.
    EXPECT_EQ(run(1, {{tone(5, 1.0)}}).size(), 5u);
    EXPECT_TRUE(run(100, {{tone(49, 1.0)}}).empty());
    // Times count capture samples when the capture runs faster than the IQ handed over.
    EXPECT_EQ(run(8, {{tone(4, 1.0)}}, 16).at(0).time().sample_index(), 8u);
}

std::int64_t skipped(const v1::DecodeRecord& record) {
    const auto found = record.fields().find("skipped_samples");
    return found == record.fields().end() ? -1 : found->second.integer();
}

// Only a marked gap restarts a block; the record after it tells the capture samples from the last
// record's end (or the first frame) to its own block, the cut block and the gap together.
TEST(IQStatDecoderTest, TheRecordAfterAGapTellsWhatItSkipped) {
    struct Case {
        const char* name;
        std::vector<Feed> feeds;
        std::vector<std::uint64_t> times;
        std::vector<std::int64_t> skips; // -1: no field
    };
    const std::vector<Case> cases = {
        {"no gap", {{tone(4, 1.0)}, {tone(4, 1.0)}}, {4, 8}, {-1, -1}},
        {"a gap between blocks", {{tone(4, 1.0)}, {tone(4, 1.0), true, 5}}, {4, 13}, {-1, 5}},
        {"a gap cutting a block", {{tone(6, 1.0)}, {tone(4, 1.0), true, 2}}, {4, 12}, {-1, 4}},
        {"a gap before the first record", {{tone(2, 1.0)}, {tone(4, 1.0), true, 3}}, {9}, {5}},
        {"two gaps in one block", {{tone(5, 1.0)}, {tone(1, 1.0), true, 2}, {tone(4, 1.0), true, 1}}, {4, 13},
         {-1, 5}},
        {"a jump without a mark stays in the times", {{tone(4, 1.0)}, {tone(4, 1.0), false, 3}}, {4, 11}, {-1, -1}},
    };
    for (const auto& c : cases) {
        const auto records = run(8, c.feeds);
        ASSERT_EQ(records.size(), c.times.size()) << c.name;
        for (std::size_t i = 0; i < records.size(); ++i) {
            EXPECT_EQ(records[i].time().sample_index(), c.times[i]) << c.name << ", record " << i;
            EXPECT_EQ(skipped(records[i]), c.skips[i]) << c.name << ", record " << i;
            EXPECT_EQ(records[i].fields().at("samples").integer(), 4) << c.name << ", record " << i;
        }
    }
}

} // namespace
} // namespace corvane::tools::iqstat
