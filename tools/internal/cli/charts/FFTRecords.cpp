/*
 * Packs spectrum rows into binary records and walks a buffer of them back into views. One size
 * rule, fftRecordPayload, serves writer and reader; a record carries no mark of its bin format, so
 * both must be given the same u8. The reader finds each record by adding up the sizes before it
 * and gives up at the first break, returning an error instead of a partial list.
 */
#include "internal/cli/charts/FFTRecords.hpp"

#include "internal/cli/shell/parser/VerbSessionFormat.hpp"

#include <cstring>

namespace corvane::tools::cli {

namespace {

constexpr char kMagic[4] = {'C', 'R', 'V', 'F'};

// Shifting makes the byte order independent of the host: 1024 (0x400) goes out as 00 04 00 00.
template <class T> void putLE(char* p, T v) {
    for (size_t i = 0; i < sizeof(T); ++i) {
        p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    }
}

// The unsigned char step stops a byte of 0x80 or more from sign-extending over the higher bits.
template <class T> T getLE(const char* p) {
    T v = 0;
    for (size_t i = 0; i < sizeof(T); ++i) {
        v |= static_cast<T>(static_cast<unsigned char>(p[i])) << (8 * i);
    }
    return v;
}

} // namespace

// Widened before the multiply, since 2^30 bins times 4 would wrap to 0 in 32 bits.
uint64_t fftRecordPayload(uint32_t bins, bool u8) {
    return u8 ? uint64_t{bins} : uint64_t{bins} * 4;
}

std::array<char, kFFTRecordHeader> fftRecordHeader(uint32_t bins, uint64_t seq) {
    std::array<char, kFFTRecordHeader> h{};
    std::memcpy(h.data(), kMagic, sizeof kMagic);
    putLE<uint32_t>(h.data() + 4, bins);
    putLE<uint64_t>(h.data() + 8, seq);
    return h;
}

bool appendFFTRecord(std::string& out, uint32_t bins, uint64_t seq, std::string_view payload, bool u8) {
    if (payload.size() != fftRecordPayload(bins, u8)) {
        return false;
    }
    const auto h = fftRecordHeader(bins, seq);
    out.append(h.data(), h.size());
    out.append(payload);
    return true;
}

Result<std::vector<FFTRecord>> readFFTRecords(std::string_view bytes, bool u8) {
    std::vector<FFTRecord> records;
    size_t at = 0;
    while (at < bytes.size()) {
        const size_t left = bytes.size() - at;
        if (left < kFFTRecordHeader) {
            return Error::text(strf("record %zu at byte %zu is cut short: %zu of its 16 header bytes",
                                    records.size() + 1, at, left));
        }
        const char* p = bytes.data() + at;
        if (std::memcmp(p, kMagic, sizeof kMagic) != 0) {
            return Error::text(
                strf("record %zu at byte %zu does not begin with CRVF", records.size() + 1, at));
        }
        FFTRecord r;
        r.bins = getLE<uint32_t>(p + 4);
        r.seq = getLE<uint64_t>(p + 8);
        const uint64_t want = fftRecordPayload(r.bins, u8);
        // left is at least 16 here, so the subtraction cannot wrap.
        if (want > left - kFFTRecordHeader) {
            return Error::text(strf("record %zu at byte %zu is cut short: %zu of its %llu payload bytes",
                                    records.size() + 1, at, left - kFFTRecordHeader,
                                    static_cast<unsigned long long>(want)));
        }
        r.payload = bytes.substr(at + kFFTRecordHeader, want);
        records.push_back(r);
        at += kFFTRecordHeader + want;
    }
    return records;
}

} // namespace corvane::tools::cli
