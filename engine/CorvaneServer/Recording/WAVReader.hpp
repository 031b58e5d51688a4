#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace corvane::server {

// Reads the mono 16-bit PCM WAV parts that audio recordings write. Owns its file descriptor:
// movable, not copyable. Not safe for concurrent use.
class WAVReader {
public:
    // Opens and validates the file. Throws EngineError INVALID_ARGUMENT with the path as target:
    // "cannot open <path>", "<path> is not a WAV file" or "<path> is not the mono 16-bit PCM WAV a
    // recording writes (format <tag>, <bits>-bit, <channels> channel)". A read error of the file
    // system while walking the header is thrown as std::system_error.
    explicit WAVReader(const std::string& path);
    ~WAVReader();
    WAVReader(WAVReader&& other) noexcept;
    WAVReader& operator=(WAVReader&& other) noexcept;
    WAVReader(const WAVReader&) = delete;
    WAVReader& operator=(const WAVReader&) = delete;

    std::uint32_t sampleRate() const noexcept { return sampleRate_; }
    std::uint16_t channels() const noexcept { return channels_; }
    std::uint64_t frames() const noexcept { return frames_; }
    std::uint64_t dataOffset() const noexcept { return dataOffset_; }
    bool isOpen() const noexcept { return fd_ >= 0; }

    // Up to `frames` samples from the current position, each sample / 32768. Fewer at the end of the
    // data, none at the end, after a read error or once closed (the error is not reported).
    std::vector<float> read(std::int64_t frames);
    // The same into caller storage, for paced loops that must not allocate; returns the count filled.
    std::size_t read(std::span<float> out) noexcept;
    // Positions at dataOffset + 2 x min(frame, frames). Reads are positioned (pread), so this
    // cannot fail.
    void seek(std::uint64_t toFrame) noexcept;
    // Closes the file; errors and a second close are ignored.
    void close() noexcept;

private:
    int fd_ = -1;
    std::uint32_t sampleRate_ = 0;
    std::uint16_t channels_ = 0;
    std::uint64_t frames_ = 0;
    std::uint64_t dataOffset_ = 0;
    std::uint64_t position_ = 0; // frame index within the data
};

} // namespace corvane::server
