#include "CorvaneClient/Link/BulkDecode.hpp"

#include "pkg/corvane/Payload.hpp"

namespace corvane::app {

namespace v1 = corvane::v1;

std::vector<float> BulkDecode::fftLevels(std::string_view payload, v1::FftBinFormat format) {
    return tools::DecodeFFTBins(payload, format);
}

std::vector<float> BulkDecode::f32(std::string_view payload) {
    return tools::DecodeFFTBins(payload, v1::DB_F32);
}

std::vector<float> BulkDecode::audio(std::string_view payload, v1::AudioSampleFormat format) {
    return tools::DecodeAudio(payload, format);
}

FFTRow BulkDecode::row(const v1::Frame& frame, v1::FftBinFormat format) {
    FFTRow r;
    r.seq = frame.seq();
    r.time = frame.time();
    r.levelsDB = fftLevels(frame.payload(), format);
    if (frame.has_gap()) {
        r.gap = frame.gap();
    }
    return r;
}

} // namespace corvane::app
