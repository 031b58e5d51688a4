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

} // namespace
} // namespace corvane::tools::iqstat
