/*
 * Decodes the payload bytes of bulk frames into floats or histogram counts. Each decoder copies
 * into storage of its own, so the results do not depend on the payload staying alive. Bytes beyond
 * the last whole sample are ignored.
 */
#include "pkg/corvane/Payload.hpp"

#include "common/DBU8.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace corvane::tools {

namespace {

// The wire is little-endian and so is every host we build for; memcpy keeps the loads aligned-safe.
static_assert(std::endian::native == std::endian::little, "payload decoding assumes a little-endian host");

// Built once, on first use; C++ makes the initialization of a local static thread-safe. Each byte
// maps to byte * step - offset.
const std::array<float, 256>& dbU8Table() {
    static const std::array<float, 256> table = [] {
        std::array<float, 256> t{};
        for (size_t i = 0; i < t.size(); ++i) {
            t[i] = static_cast<float>(i) * common::DBU8::step - common::DBU8::offset;
        }
        return t;
    }();
    return table;
}

std::vector<float> floats(std::string_view payload) {
    std::vector<float> out(payload.size() / 4);
    // memcpy of nothing from an empty payload is still undefined with its null pointers.
    if (!out.empty()) {
        std::memcpy(out.data(), payload.data(), out.size() * 4);
    }
    return out;
}

} // namespace

uint16_t PersistenceHistogram::Peak() const {
    return Counts.empty() ? 0 : *std::max_element(Counts.begin(), Counts.end());
}

std::vector<float> DecodeFFTBins(std::string_view payload, v1::FftBinFormat format) {
    // Every format but DB_U8 is read as 32-bit floats, so a new format needs its own branch here.
    if (format != v1::DB_U8) {
        return floats(payload);
    }
    const auto& table = dbU8Table();
    std::vector<float> out(payload.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(payload.data());
    for (size_t i = 0; i < out.size(); ++i) {
        out[i] = table[bytes[i]];
    }
    return out;
}

std::vector<float> DecodeAudio(std::string_view payload, v1::AudioSampleFormat format) {
    // Every format but F32 is read as 16-bit integers.
    if (format == v1::F32) {
        return floats(payload);
    }
    const size_t n = payload.size() / 2;
    std::vector<int16_t> raw(n);
    if (n > 0) {
        std::memcpy(raw.data(), payload.data(), n * 2);
    }
    std::vector<float> out(n);
    // Dividing by 32768 maps -32768 to exactly -1 and 16384 to 0.5; the largest sample, 32767,
    // stays just below 1.
    constexpr float scale = 1.0f / 32768.0f;
    for (size_t i = 0; i < n; ++i) {
        out[i] = static_cast<float>(raw[i]) * scale;
    }
    return out;
}

// Four bins by two levels need eight 16-bit counts, so 16 bytes; a 15-byte payload gives nullopt,
// and in a longer one the tail is ignored.
std::optional<PersistenceHistogram> DecodePersistence(std::string_view payload, uint32_t bins,
                                                      uint32_t levels) {
    const size_t count = size_t{bins} * levels;
    if (bins == 0 || levels == 0 || payload.size() < count * 2) {
        return std::nullopt;
    }
    PersistenceHistogram h{bins, levels, std::vector<uint16_t>(count)};
    std::memcpy(h.Counts.data(), payload.data(), count * 2);
    return h;
}

} // namespace corvane::tools
