// A recording part's WAV file as it may be found: any bytes open as mono 16-bit PCM or are refused with
// EngineError; an opened file's data lies inside the file, and reads deliver exactly its samples, from
// the start and after a seek.

#include "FuzzCheck.hpp"
#include "FuzzScratch.hpp"

#include "CorvaneServer/Recording/WAVReader.hpp"
#include "EngineCore/EngineError.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

using corvane::engine::EngineError;
using corvane::server::WAVReader;

namespace {

float sampleAt(const std::uint8_t* data, std::uint64_t offset) {
    const auto raw = static_cast<std::int16_t>(data[offset] | (data[offset + 1] << 8));
    return static_cast<float>(raw) / 32768.0f;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const corvane::fuzz::Scratch scratch;
    const std::string path = scratch.write("part-0001.wav", data, size);
    std::optional<WAVReader> reader;
    try {
        reader.emplace(path);
    } catch (const EngineError&) {
        return 0;
    }
    FUZZ_CHECK(reader->isOpen() && reader->channels() == 1 && reader->sampleRate() != 0);
    FUZZ_CHECK(reader->frames() > 0);
    FUZZ_CHECK(reader->dataOffset() + 2 * reader->frames() <= size);

    // The block size comes from the input, so reads end inside and at the edge of the data.
    const std::size_t block = 1 + (size > 0 ? data[size - 1] : 0);
    std::vector<float> samples;
    std::vector<float> buffer(block);
    for (;;) {
        const std::size_t got = reader->read(std::span<float>(buffer));
        FUZZ_CHECK(got <= block);
        if (got == 0)
            break;
        samples.insert(samples.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got));
    }
    FUZZ_CHECK(samples.size() == reader->frames());
    for (std::size_t i = 0; i < samples.size(); ++i)
        FUZZ_CHECK(samples[i] == sampleAt(data, reader->dataOffset() + 2 * i));

    const std::uint64_t middle = reader->frames() / 2;
    reader->seek(middle);
    const std::vector<float> tail = reader->read(static_cast<std::int64_t>(reader->frames()));
    FUZZ_CHECK(tail.size() == reader->frames() - middle);
    FUZZ_CHECK(std::equal(tail.begin(), tail.end(), samples.begin() + static_cast<std::ptrdiff_t>(middle)));
    reader->seek(reader->frames() + 1);
    FUZZ_CHECK(reader->read(1).empty());
    reader->close();
    FUZZ_CHECK(reader->read(1).empty());
    return 0;
}
