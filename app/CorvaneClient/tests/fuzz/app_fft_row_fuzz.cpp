// A Bulk.Stream frame as the socket delivers it: any bytes either fail to parse or give one row per
// format, with one level per byte (DB_U8) or per whole four bytes (any other format).

#include "FuzzCheck.hpp"

#include "CorvaneClient/Link/BulkDecode.hpp"
#include "common/DBU8.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace DBU8 = corvane::common::DBU8;
    corvane::v1::Frame frame;
    if (!frame.ParseFromArray(data, static_cast<int>(size))) {
        return 0;
    }
    const std::size_t n = frame.payload().size();
    const auto u8 = corvane::app::BulkDecode::row(frame, corvane::v1::DB_U8);
    FUZZ_CHECK(u8.levelsDB.size() == n && u8.seq == frame.seq() && u8.gap.has_value() == frame.has_gap());
    for (float level : u8.levelsDB) {
        FUZZ_CHECK(level >= -DBU8::offset && level <= 255 * DBU8::step - DBU8::offset);
    }
    const auto f32 = corvane::app::BulkDecode::row(frame, corvane::v1::DB_F32);
    FUZZ_CHECK(f32.levelsDB.size() == n / 4);
    const auto other =
        corvane::app::BulkDecode::row(frame, static_cast<corvane::v1::FftBinFormat>(frame.seq() % 7));
    FUZZ_CHECK(other.levelsDB.size() == (frame.seq() % 7 == corvane::v1::DB_U8 ? n : n / 4));
    const auto audio = corvane::app::BulkDecode::audio(frame.payload(), corvane::v1::S16);
    FUZZ_CHECK(audio.size() == n / 2);
    for (float s : audio) {
        FUZZ_CHECK(s >= -1.0f && s < 1.0f);
    }
    return 0;
}
