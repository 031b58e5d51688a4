#pragma once

#include "CorvaneClient/Link/FftRow.hpp"

#include <corvane/v1/bulk.pb.h>

#include <string_view>
#include <vector>

namespace corvane::app {

// The payloads of bulk frames, decoded as corv decodes them.
struct BulkDecode {
    // DB_U8: byte * 0.5 - 120 dB; any other format: little-endian floats.
    static std::vector<float> fftLevels(std::string_view payload, corvane::v1::FftBinFormat format);
    // Little-endian floats bit for bit; a trailing 1 to 3 bytes are ignored.
    static std::vector<float> f32(std::string_view payload);
    // F32: little-endian floats; any other format: little-endian int16 / 32768.
    static std::vector<float> audio(std::string_view payload, corvane::v1::AudioSampleFormat format);
    // One row of one frame: its seq, time and gap, the payload decoded in the given format.
    static FFTRow row(const corvane::v1::Frame& frame, corvane::v1::FftBinFormat format);
};

} // namespace corvane::app
