// The IQ file reader over a samples file of any length, odd ones included: it delivers exactly the
// whole samples the file holds, the bytes of cf32 as they are and cu8 scaled into [-1, 1], and a
// rewind delivers the same again.
//
// Input: one byte choosing the format (bit 0: cu8) and the largest block (bits 1..6), one byte for the
// buffer's capacity, then the samples file.

#include "FuzzCheck.hpp"
#include "FuzzScratch.hpp"

#include "EngineCore/Devices/IQFileReader.hpp"
#include "EngineCore/EngineError.hpp"
#include "EngineCore/SampleBuffer.hpp"
#include "EngineCore/SampleFormat.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace corvane::engine;

namespace {

std::vector<float> readAll(IQFileReader& reader, std::ptrdiff_t capacity) {
    std::vector<float> all;
    std::vector<float> block(static_cast<std::size_t>(capacity) * 2);
    for (;;) {
        const std::ptrdiff_t got = reader.read(SampleBuffer{block.data(), capacity, SampleFormat::cf32});
        FUZZ_CHECK(got >= 0 && got <= capacity);
        if (got == 0)
            break;
        all.insert(all.end(), block.begin(), block.begin() + 2 * got);
    }
    FUZZ_CHECK(reader.read(SampleBuffer{block.data(), capacity, SampleFormat::cf32}) == 0);
    return all;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    const bool cu8 = (data[0] & 1) != 0;
    const std::ptrdiff_t maxBlock = 1 + ((data[0] >> 1) & 63);
    const std::ptrdiff_t capacity = 1 + (data[1] & 63);
    const std::uint8_t* samples = data + 2;
    const std::size_t bytes = size - 2;

    const corvane::fuzz::Scratch scratch;
    const std::string samplesPath = scratch.write(cu8 ? "take.cu8" : "take.cf32", samples, bytes);
    scratch.write("take.json", std::string(R"({"format": ")") + (cu8 ? "cu8" : "cf32") +
                                   R"(", "sample_rate": 48000, "center_hz": 100000000})");

    IQFileReader reader(samplesPath, maxBlock);
    const std::size_t bytesPerSample = cu8 ? 2 : 8;
    FUZZ_CHECK(reader.sampleCount() == bytes / bytesPerSample);
    FUZZ_CHECK(reader.sourceFormat() == (cu8 ? SampleFormat::cu8 : SampleFormat::cf32));

    const std::vector<float> first = readAll(reader, capacity);
    FUZZ_CHECK(first.size() == 2 * reader.sampleCount());
    FUZZ_CHECK(reader.sampleIndex() == reader.sampleCount());
    if (cu8) {
        for (float x : first)
            FUZZ_CHECK(x >= -1.0f && x <= 1.0f);
    } else if (!first.empty()) {
        FUZZ_CHECK(std::memcmp(first.data(), samples, first.size() * sizeof(float)) == 0);
    }

    reader.rewind();
    const std::vector<float> again = readAll(reader, capacity);
    FUZZ_CHECK(again.size() == first.size());
    FUZZ_CHECK(first.empty() || std::memcmp(again.data(), first.data(), first.size() * sizeof(float)) == 0);
    return 0;
}
