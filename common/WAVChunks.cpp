/*
 * Reads chunk headers one after another by absolute offset until the data chunk, keeping the
 * format fields met on the way. The outcome starts at notRIFF, moves to notPCM16 once the file
 * header matches, and becomes data only at the end, so each early return already carries the right
 * answer. Running out of file ends the walk quietly, while a failed read throws.
 */
#include "common/WAVChunks.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include <unistd.h>

namespace corvane {

namespace {

std::uint16_t le16(const unsigned char* p) noexcept { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

std::uint32_t le32(const unsigned char* p) noexcept {
    // Each byte is widened first; p[3] << 24 as an int could reach the sign bit.
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::size_t readHeader(int fd, void* buffer, std::size_t size, std::uint64_t offset, const std::string& path) {
    const ssize_t n = preadFully(fd, buffer, size, offset);
    if (n < 0)
        throw std::system_error(errno, std::generic_category(), "read " + path);
    return static_cast<std::size_t>(n);
}

} // namespace

ssize_t preadFully(int fd, void* buffer, std::size_t size, std::uint64_t offset) noexcept {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, static_cast<char*>(buffer) + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // A failure after some bytes were read still returns -1, and the partial count is
            // lost.
            return -1;
        }
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

WAVChunkWalk walkWAVChunks(int fd, std::uint64_t fileSize, const std::string& path) {
    WAVChunkWalk walk;
    unsigned char riff[12];
    if (readHeader(fd, riff, sizeof riff, 0, path) != sizeof riff || std::memcmp(riff, "RIFF", 4) != 0 ||
        std::memcmp(riff + 8, "WAVE", 4) != 0)
        return walk;
    walk.outcome = WAVChunkWalk::Outcome::notPCM16;
    std::uint64_t offset = sizeof riff;
    for (;;) {
        unsigned char header[8];
        if (readHeader(fd, header, sizeof header, offset, path) != sizeof header)
            return walk;
        const std::uint32_t length = le32(header + 4);
        const std::uint64_t body = offset + sizeof header;
        if (std::memcmp(header, "fmt ", 4) == 0) {
            unsigned char format[16];
            if (length < sizeof format || readHeader(fd, format, sizeof format, body, path) != sizeof format)
                return walk;
            walk.formatTag = le16(format);
            walk.channels = le16(format + 2);
            walk.sampleRate = le32(format + 4);
            walk.bits = le16(format + 14);
        } else if (std::memcmp(header, "data", 4) == 0) {
            // A data chunk ahead of any format chunk stops here too, as formatTag is still 0.
            if (walk.formatTag != 1 || walk.bits != 16 || walk.channels != 1)
                return walk;
            // Guards the unsigned subtraction, which would wrap if the file has grown past the
            // fileSize passed in.
            const std::uint64_t rest = fileSize > body ? fileSize - body : 0;
            // A part whose header was never patched still reads: its data runs to the end of the file.
            walk.dataLength = (length != 0 && length <= rest) ? length : rest;
            walk.dataOffset = body;
            walk.outcome = WAVChunkWalk::Outcome::data;
            return walk;
        }
        // Chunks are padded to an even size: a 5-byte chunk with its body at 20 puts the next
        // header at 26. The sum is 64-bit, so a length near 4 GiB does not wrap.
        offset = body + length + (length & 1u);
    }
}

} // namespace corvane
