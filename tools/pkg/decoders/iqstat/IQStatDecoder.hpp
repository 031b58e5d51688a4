#pragma once

#include <cstdint>
#include <optional>

#include "pkg/plugin/CaptureRate.hpp"
#include "pkg/plugin/Runtime.hpp"

namespace corvane::v1 {
class DecoderManifest;
} // namespace corvane::v1

namespace corvane::tools::iqstat {

// One record per half second of IQ: the block's mean power in dBFS, the rate, the sample count and
// the centre frequency, stamped just after the block's last sample. A gap the daemon marks drops
// the block it cuts; the next record says how many capture samples lie between the last record and
// its own block, so that a reader can tell a block that follows on from one that does not.
class IQStatDecoder : public plugin::IQDecoder {
public:
    explicit IQStatDecoder(std::uint32_t rate);

    void start(const v1::StreamDescriptor& descriptor) override;
    void feedIQ(std::span<const std::complex<float>> samples, const v1::SampleTime* at, const v1::Gap* gap,
                const plugin::RecordSink& sink) override;

private:
    void flush(const v1::SampleTime* at, std::int64_t offset, const plugin::RecordSink& sink);
    // The capture sample `offset` of this decoder's samples after `at`, as a record is stamped.
    std::uint64_t captureIndex(const v1::SampleTime* at, std::int64_t offset) const;

    plugin::CaptureRate clock_;
    std::uint64_t centerHz_ = 0;
    std::int64_t block_;
    double sumSq_ = 0;
    std::int64_t count_ = 0;
    // Capture samples: just past the last record's block (the first frame's start before any), and
    // the first sample of the block being counted. Known only once a frame with a time came.
    std::optional<std::uint64_t> lastEnd_;
    std::uint64_t blockStart_ = 0;
    bool afterGap_ = false;
};

v1::DecoderManifest iqstatManifest();

} // namespace corvane::tools::iqstat
