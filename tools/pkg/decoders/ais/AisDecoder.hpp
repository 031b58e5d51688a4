#pragma once

#include <cstdint>

#include "pkg/decoders/ais/Demodulator.hpp"
#include "pkg/decoders/ax25/FrameChain.hpp"
#include "pkg/plugin/CaptureRate.hpp"
#include "pkg/plugin/Runtime.hpp"

namespace corvane::v1 {
class DecoderManifest;
} // namespace corvane::v1

namespace corvane::tools::ais {

// The corvdec-ais chain: discriminator bits, the HDLC deframer AX.25 uses, then the message
// parser; each record is stamped with the capture sample at which its frame ended.
class AisDecoder : public plugin::Decoder {
public:
    explicit AisDecoder(std::uint32_t rate);

    void start(const v1::StreamDescriptor& descriptor) override;
    void feed(std::span<const float> samples, const v1::SampleTime* at, const v1::Gap* gap,
              const plugin::RecordSink& sink) override;

private:
    ax25::FrameChain<Demodulator> chain_;
    plugin::CaptureRate clock_;
};

v1::DecoderManifest aisManifest();

} // namespace corvane::tools::ais
