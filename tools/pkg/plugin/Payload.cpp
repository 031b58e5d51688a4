/*
 * Turns payload bytes into float samples: audio from F32 or S16, IQ from pairs of 32-bit floats.
 * The audio functions share appendTo, which checks format and length before growing the vector, so
 * a refused payload leaves the samples already there as they were. decodePayload clears the vector
 * first, so there a refusal leaves it empty. For IQ, checkIQFormat judges the format separately,
 * and decodeIQPayload assumes CF32.
 */
#include "pkg/plugin/Payload.hpp"

#include <bit>
#include <cstdint>
#include <cstring>

#include "corvane/v1/bulk.pb.h"
#include "pkg/plugin/EnumText.hpp"

namespace corvane::tools::plugin {

namespace {

// Reads four little-endian bytes on a host of either byte order: 00 00 80 3f gives 0x3f800000,
// which is 1.0. The uint8_t casts stop a signed char from spreading its sign bit over the higher
// bytes.
float floatAt(const char* p) {
    std::uint32_t bits = static_cast<std::uint8_t>(p[0]) |
                         static_cast<std::uint32_t>(static_cast<std::uint8_t>(p[1])) << 8 |
                         static_cast<std::uint32_t>(static_cast<std::uint8_t>(p[2])) << 16 |
                         static_cast<std::uint32_t>(static_cast<std::uint8_t>(p[3])) << 24;
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

template <typename Samples> std::string appendTo(Samples& samples, std::string_view payload, int format) {
    const std::size_t at = samples.size();
    if (format == v1::F32 || format == v1::AUDIO_SAMPLE_FORMAT_UNSPECIFIED) {
        if (payload.size() % 4 != 0) {
            return "plugin: F32 payload of " + std::to_string(payload.size()) +
                   " bytes is not a whole number of samples";
        }
        // For OverSamples the new elements are uninitialised here, so the code below must write
        // each of them.
        samples.resize(at + payload.size() / 4);
        float* out = samples.data() + at;
        if constexpr (std::endian::native == std::endian::little) {
            // An empty view may have a null data pointer, which memcpy must not be given even for
            // zero bytes.
            if (!payload.empty()) {
                std::memcpy(out, payload.data(), payload.size());
            }
        } else {
            for (std::size_t i = 0; i < payload.size() / 4; ++i) {
                out[i] = floatAt(payload.data() + 4 * i);
            }
        }
        return {};
    }
    if (format == v1::S16) {
        if (payload.size() % 2 != 0) {
            return "plugin: S16 payload of " + std::to_string(payload.size()) +
                   " bytes is not a whole number of samples";
        }
        samples.resize(at + payload.size() / 2);
        float* out = samples.data() + at;
        for (std::size_t i = 0; i < payload.size() / 2; ++i) {
            const auto raw = static_cast<std::int16_t>(static_cast<std::uint8_t>(payload[2 * i]) |
                                                       static_cast<std::uint8_t>(payload[2 * i + 1]) << 8);
            // Scales to -1 up to just below 1: bytes 00 80 are -32768 and give -1.0, ff 7f are
            // 32767 and give about 0.99997.
            out[i] = static_cast<float>(raw) / 32768.0f;
        }
        return {};
    }
    return "plugin: unsupported audio format " + enumText(v1::AudioSampleFormat_descriptor(), format);
}

} // namespace

std::string decodePayload(std::vector<float>& samples, std::string_view payload, int format) {
    samples.clear();
    return appendPayload(samples, payload, format);
}

std::string appendPayload(std::vector<float>& samples, std::string_view payload, int format) {
    return appendTo(samples, payload, format);
}

std::string appendPayload(OverSamples& samples, std::string_view payload, int format) {
    return appendTo(samples, payload, format);
}

std::string checkIQFormat(int format) {
    if (format == v1::CF32 || format == v1::SAMPLE_FORMAT_UNSPECIFIED) {
        return {};
    }
    return "plugin: unsupported IQ format " + enumText(v1::SampleFormat_descriptor(), format);
}

std::size_t decodeIQPayload(std::vector<std::complex<float>>& samples, std::string_view payload) {
    // Takes whole samples and returns the count of bytes left over: 20 bytes give 2 samples and
    // return 4. Earlier contents are overwritten, not appended to.
    samples.resize(payload.size() / 8);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = {floatAt(payload.data() + 8 * i), floatAt(payload.data() + 8 * i + 4)};
    }
    return payload.size() % 8;
}

} // namespace corvane::tools::plugin
