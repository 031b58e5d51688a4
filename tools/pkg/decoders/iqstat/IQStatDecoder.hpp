#pragma once

#include <cstdint>

#include "pkg/plugin/CaptureRate.hpp"
#include "pkg/plugin/Runtime.hpp"

namespace corvane::v1 {
class DecoderManifest;
} // namespace corvane::v1

namespace corvane::tools::iqstat {

// One record per half second of IQ: the block's mean power in dBFS, the rate, the sample count and
// the centre frequency, stamped just after the block's last sample.
class IQStatDecoder : public plugin::IQDecoder {
public:
    explicit IQStatDecoder(std::uint32_t rate);

    void start(const v1::StreamDescriptor& descriptor) override;
    void feedIQ(std::span<const std::complex<float>> samples, const v1::SampleTime* at, const v1::Gap* gap,
                const plugin::RecordSink& sink) override;

private:
    void flush(const v1::SampleTime* at, std::int64_t offset, const plugin::RecordSink& sink);

    plugin::CaptureRate clock_;
    std::uint64_t centerHz_ = 0;
    std::int64_t block_;
    double sumSq_ = 0;
    std::int64_t count_ = 0;
};

v1::DecoderManifest iqstatManifest();

} // namespace corvane::tools::iqstat
