#pragma once

#include <cstdint>

#include "pkg/decoders/afsk/Demodulator.hpp"
#include "pkg/decoders/ax25/FrameChain.hpp"
#include "pkg/plugin/CaptureRate.hpp"
#include "pkg/plugin/Runtime.hpp"

namespace corvane::v1 {
class DecoderManifest;
} // namespace corvane::v1

namespace corvane::tools::aprs {

// The corvdec-aprs chain: AFSK bits, HDLC frames, AX.25, then the APRS parser; each record is
// stamped with the capture sample at which its frame ended.
class AprsDecoder : public plugin::Decoder {
public:
    // rate : audio samples per second (std::invalid_argument outside 8 ... 96 kHz)
    explicit AprsDecoder(std::uint32_t rate);

    void start(const v1::StreamDescriptor& descriptor) override;
    void feed(std::span<const float> samples, const v1::SampleTime* at, const v1::Gap* gap,
              const plugin::RecordSink& sink) override;

    static afsk::Options demodulatorOptions();

private:
    ax25::FrameChain<afsk::Demodulator> chain_;
    plugin::CaptureRate clock_;
};

// The program's manifest.
v1::DecoderManifest aprsManifest();

} // namespace corvane::tools::aprs
