#pragma once

#include <corvane/v1/bulk.pb.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace corvane::tools {

namespace v1 = corvane::v1;

// Persistence counts, bin-major: the counts of bin b are Counts[b*Levels .. b*Levels+Levels-1].
struct PersistenceHistogram {
    uint32_t Bins = 0;
    uint32_t Levels = 0;
    std::vector<uint16_t> Counts;

    uint16_t At(uint32_t bin, uint32_t level) const { return Counts[size_t{bin} * Levels + level]; }
    uint16_t Peak() const;
};

// DB_U8: byte x step - offset dBFS each (common/DBU8.hpp); any other format: little-endian
// float32 values (a trailing partial value is ignored).
std::vector<float> DecodeFFTBins(std::string_view payload, v1::FftBinFormat format);
// F32: little-endian float32; any other format: little-endian int16 scaled by 2^-15.
std::vector<float> DecodeAudio(std::string_view payload, v1::AudioSampleFormat format);
// The first bins*levels little-endian uint16 counts; none unless both are above 0 and the payload
// holds them all.
std::optional<PersistenceHistogram> DecodePersistence(std::string_view payload, uint32_t bins,
                                                      uint32_t levels);

} // namespace corvane::tools
