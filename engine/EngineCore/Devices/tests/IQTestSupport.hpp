#pragma once

// Small fixtures shared by the IQ file, file radio and registry tests.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "EngineCore/EngineError.hpp"

namespace corvane::engine::testing {

// A fresh directory under /tmp, removed with everything in it at the end of the
// test.
class TempDir {
public:
    TempDir() {
        std::string pattern = "/tmp/corvane-iq-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// The EngineError that `body` throws, or none.
template <typename Body> std::optional<EngineError> errorOf(Body&& body) {
    try {
        body();
    } catch (const EngineError& error) {
        return error;
    }
    return std::nullopt;
}

inline void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

inline void appendFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot append to " + path);
}

// In one read: recordings run to tens of megabytes, and a byte at a time through a stream iterator
// took seconds a file in the sanitizer tree. Empty when the file cannot be read.
inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : -1;
    if (size <= 0)
        return {};
    std::string bytes(static_cast<std::size_t>(size), '\0');
    in.seekg(0);
    in.read(bytes.data(), size);
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

inline std::string sidecarText(std::uint64_t sampleRate, std::uint64_t centerHz,
                               const std::string& extra = "") {
    return "{\"format\": \"cf32\", \"sample_rate\": " + std::to_string(sampleRate) +
           ", \"center_hz\": " + std::to_string(centerHz) + extra + "}";
}

// cf32 samples whose I is the sample's index and Q its negation, so any
// misplaced byte shows.
inline std::vector<float> rampCF32(std::size_t samples, std::size_t first = 0) {
    std::vector<float> floats(samples * 2);
    for (std::size_t i = 0; i < samples; ++i) {
        floats[2 * i] = static_cast<float>(first + i);
        floats[2 * i + 1] = -static_cast<float>(first + i) - 0.5f;
    }
    return floats;
}

inline std::string bytesOf(const std::vector<float>& floats) {
    return std::string(reinterpret_cast<const char*>(floats.data()), floats.size() * sizeof(float));
}

// A pair <stem>.cf32 + <stem>.json holding `samples` ramp samples.
inline void writeCF32Pair(const std::string& stem, std::size_t samples, std::uint64_t sampleRate = 48000,
                          std::uint64_t centerHz = 100'000'000, const std::string& extra = "") {
    writeFile(stem + ".cf32", bytesOf(rampCF32(samples)));
    writeFile(stem + ".json", sidecarText(sampleRate, centerHz, extra));
}

} // namespace corvane::engine::testing
