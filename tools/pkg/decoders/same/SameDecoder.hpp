#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "corvane/v1/decode.pb.h"
#include "pkg/decoders/same/Demodulator.hpp"
#include "pkg/plugin/CaptureRate.hpp"
#include "pkg/plugin/Runtime.hpp"

namespace corvane::v1 {
class DecoderManifest;
} // namespace corvane::v1

namespace corvane::tools::same {

// The corvdec-same decoder: one record per alert, written once the copies of its header within
// 10 s of audio settle it byte by byte: each byte is the one at least two copies hold there (two
// copies must agree on all of it; of three, any two on each byte), cut-short copies voting with
// the bytes they have. A lone copy may carry a bit error, so none is written alone. The further
// copies of a written header (within 10 s of the last one) are dropped, and an end-of-message
// mark or a gap forgets the alert.
class SameDecoder : public plugin::Decoder {
public:
    using Clock = std::function<std::int64_t()>; // nanoseconds since the epoch, UTC

    explicit SameDecoder(std::uint32_t rate, Clock now = {});

    void start(const v1::StreamDescriptor& descriptor) override;
    void feed(std::span<const float> samples, const v1::SampleTime* at, const v1::Gap* gap,
              const plugin::RecordSink& sink) override;

private:
    Demodulator dem_;
    plugin::CaptureRate clock_;
    Clock now_;
    std::string lastKey_;
    std::int64_t lastEnd_ = 0;
    // The last copies not yet settled, each with a record stamped where it ended.
    struct Pending {
        std::string text;
        std::int64_t end = 0;
        v1::DecodeRecord stamp;
    };
    static constexpr std::size_t kPendingCopies = 3;
    std::vector<Pending> pending_;
};

v1::DecoderManifest sameManifest();

} // namespace corvane::tools::same
