#pragma once

#include "pkg/corvane/base/Result.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::tools::cli {

// A binary row record: "CRVF", u32 bins, u64 seq (little-endian), then the payload unchanged.
inline constexpr size_t kFFTRecordHeader = 16;

// The payload a record of that many bins must carry: 4 bytes a bin, 1 with u8.
uint64_t fftRecordPayload(uint32_t bins, bool u8);
std::array<char, kFFTRecordHeader> fftRecordHeader(uint32_t bins, uint64_t seq);
// Appends the record only when the payload is exactly the size the header promises, so a reader
// never loses the framing; false (nothing appended) otherwise.
bool appendFFTRecord(std::string& out, uint32_t bins, uint64_t seq, std::string_view payload, bool u8);

// One record read back; the payload points into the bytes read.
struct FFTRecord {
    uint32_t bins = 0;
    uint64_t seq = 0;
    std::string_view payload;
};

// Every record of a file of records; an error names where the framing breaks.
Result<std::vector<FFTRecord>> readFFTRecords(std::string_view bytes, bool u8);

} // namespace corvane::tools::cli
