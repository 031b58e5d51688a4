#pragma once

#include "CorvaneClient/Link/ClientStream.hpp"
#include "CorvaneClient/Link/FftRow.hpp"
#include "common/ThreadStart.hpp"

#include <corvane/v1/bulk.pb.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace corvane::app {

// The payloads of bulk frames, decoded as corv decodes them.
struct BulkDecode {
    // DB_U8: byte x step - offset dB (common/DBU8.hpp); any other format: little-endian floats.
    static std::vector<float> fftLevels(std::string_view payload, corvane::v1::FftBinFormat format);
    // Little-endian floats bit for bit; a trailing 1 to 3 bytes are ignored.
    static std::vector<float> f32(std::string_view payload);
    // F32: little-endian floats; any other format: little-endian int16 / 32768.
    static std::vector<float> audio(std::string_view payload, corvane::v1::AudioSampleFormat format);
    // One row of one frame: its seq, time and gap, the payload decoded in the given format.
    static FFTRow row(const corvane::v1::Frame& frame, corvane::v1::FftBinFormat format);

    // The frames as rows in the given format, one row a frame in arrival order, keeping the newest
    // `buffer` unread rows (at least one). The frames' end or failure ends the rows the same way.
    // However the rows end (the frames ended, or the reader cancelled or dropped them), the frames
    // are cancelled and then onTermination runs once, on the decoder's own thread: it must not wait.
    // The decoder starts through `start` (a plain thread when empty); when it cannot start, this
    // throws what the start threw, the frames are cancelled and onTermination never runs.
    static std::unique_ptr<ClientStream<FFTRow>>
    fftRows(std::unique_ptr<ClientStream<corvane::v1::Frame>> frames, corvane::v1::FftBinFormat format,
            std::size_t buffer, std::function<void()> onTermination, const JThreadStart& start = {});
};

} // namespace corvane::app
