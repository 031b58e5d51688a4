#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace corvane::engine::probe {

// Raw interleaved IQ read whole samples at a time from a file or standard input; a file may loop.
// A regular file is mapped and handed out in place, so its samples are never copied on their way
// to the capture; anything else is read into buffers of the input's own.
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
    // As read, but points data at the samples instead of copying them. The view stays valid until
    // the call after the next one, so a caller may hold one block while it fetches the following.
    std::int64_t next(const void*& data, std::int64_t maxSamples);

private:
    std::int64_t readOnce(std::uint8_t* out, std::int64_t maxSamples);
    std::int64_t mappedOnce(const void*& data, std::int64_t maxSamples);

    std::FILE* file_ = nullptr;
    bool owned_ = false;
    bool loop_ = false;
    std::int64_t bytesPerSample_;
    std::string path_;
    const std::uint8_t* map_ = nullptr; // the whole file when it is a regular one
    std::int64_t mapSamples_ = 0;
    std::int64_t mapPosition_ = 0; // samples handed out
    std::vector<std::uint8_t> buffers_[2];
    int nextBuffer_ = 0;
};

} // namespace corvane::engine::probe
