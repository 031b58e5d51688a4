// The chunk walk of a RIFF/WAVE file up to its data chunk, shared by the daemon's part reader and the
// app's level graphs. Plain POSIX file descriptors, no audio library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <sys/types.h>

namespace corvane {

// Up to `size` bytes at `offset`, retrying short and interrupted reads; the count read, or -1 with errno.
ssize_t preadFully(int fd, void* buffer, std::size_t size, std::uint64_t offset) noexcept;

struct WAVChunkWalk {
    enum class Outcome {
        notRIFF,  // no "RIFF" … "WAVE" header
        notPCM16, // ended before a data chunk, a short format chunk, or data not mono 16-bit PCM
        data,
    };
    Outcome outcome = Outcome::notRIFF;
    // The last format chunk before the data, 0 without one.
    std::uint16_t formatTag = 0;
    std::uint16_t channels = 0;
    std::uint16_t bits = 0;
    std::uint32_t sampleRate = 0;
    // The samples: a size field of 0, or one beyond the file, runs to the end of the file.
    std::uint64_t dataOffset = 0;
    std::uint64_t dataLength = 0;
};

// Walks the chunks of the file open at `fd`, `fileSize` bytes long, from its start. A read error of the
// file system throws std::system_error naming `path`; the descriptor stays open.
WAVChunkWalk walkWAVChunks(int fd, std::uint64_t fileSize, const std::string& path);

} // namespace corvane
