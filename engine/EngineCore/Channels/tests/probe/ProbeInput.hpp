#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace corvane::engine::probe {

// Raw interleaved IQ read whole samples at a time from a file or standard input; a file may loop.
class ProbeInput {
public:
    // path: a file, or "-" for standard input (which cannot loop). Throws std::runtime_error when
    // the file cannot be opened, std::invalid_argument for a looping standard input.
    ProbeInput(const std::string& path, std::int64_t bytesPerSample, bool loop);
    ~ProbeInput();
    ProbeInput(const ProbeInput&) = delete;
    ProbeInput& operator=(const ProbeInput&) = delete;

    // Up to maxSamples whole samples into out (room for maxSamples); 0 only at the end of the input.
    // A trailing partial sample is dropped. Throws std::runtime_error on a read error.
    std::int64_t read(void* out, std::int64_t maxSamples);

private:
    std::int64_t readOnce(std::uint8_t* out, std::int64_t maxSamples);

    std::FILE* file_ = nullptr;
    bool owned_ = false;
    bool loop_ = false;
    std::int64_t bytesPerSample_;
    std::string path_;
};

} // namespace corvane::engine::probe
