/*
 * Opens a WAV part, finds its audio data by walking the chunks, and hands the samples out as
 * floats. The constructor settles the data offset and frame count; after that, reading advances
 * position_ and seeking moves it, with position_ never above frames_. The vector form of read runs
 * on the span form. Closing or moving from a reader leaves fd_ at -1, after which reads return
 * nothing.
 */
#include "CorvaneServer/Recording/WAVReader.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include "EngineCore/EngineError.hpp"
#include "common/WAVChunks.hpp"

namespace corvane::server {

namespace {

using corvane::preadFully;
using corvane::WAVChunkWalk;
using corvane::walkWAVChunks;
using engine::EngineError;

std::uint16_t le16(const unsigned char* p) noexcept {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

} // namespace

// The destructor does not run when a constructor throws, so the descriptor stays in a local and
// each failing path closes it; fd_ takes it over only on success.
WAVReader::WAVReader(const std::string& path) {
    // O_NONBLOCK so a FIFO at the path cannot hang the caller; only regular files are parts.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        if (fd >= 0)
            ::close(fd);
        throw EngineError::invalidArgument("cannot open " + path, path);
    }
    const std::uint64_t fileSize = static_cast<std::uint64_t>(info.st_size);

    WAVChunkWalk walk;
    try {
        walk = walkWAVChunks(fd, fileSize, path);
    } catch (...) {
        ::close(fd);
        throw;
    }
    if (walk.outcome == WAVChunkWalk::Outcome::notRIFF) {
        ::close(fd);
        throw EngineError::invalidArgument(path + " is not a WAV file", path);
    }
    // Needs at least one whole two-byte frame; an odd last byte is dropped, so 7 data bytes make 3
    // frames.
    if (walk.outcome == WAVChunkWalk::Outcome::data && walk.sampleRate != 0 && walk.dataLength / 2 != 0) {
        fd_ = fd;
        sampleRate_ = walk.sampleRate;
        channels_ = walk.channels;
        frames_ = walk.dataLength / 2;
        dataOffset_ = walk.dataOffset;
        return;
    }
    ::close(fd);
    throw EngineError::invalidArgument(path + " is not the mono 16-bit PCM WAV a recording writes (format " +
                                           std::to_string(walk.formatTag) + ", " + std::to_string(walk.bits) +
                                           "-bit, " + std::to_string(walk.channels) + " channel)",
                                       path);
}

WAVReader::~WAVReader() {
    close();
}

// The source gives up its descriptor, so that just one of the two closes it.
WAVReader::WAVReader(WAVReader&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), sampleRate_(other.sampleRate_), channels_(other.channels_),
      frames_(other.frames_), dataOffset_(other.dataOffset_), position_(other.position_) {}

WAVReader& WAVReader::operator=(WAVReader&& other) noexcept {
    // Without this check, assigning a reader to itself would close its own file.
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
        sampleRate_ = other.sampleRate_;
        channels_ = other.channels_;
        frames_ = other.frames_;
        dataOffset_ = other.dataOffset_;
        position_ = other.position_;
    }
    return *this;
}

std::vector<float> WAVReader::read(std::int64_t frames) {
    // Cannot wrap, since position_ stays at or below frames_. The allocation is capped by what is
    // left, however large the request, and a count of 0 or less gives an empty vector.
    const std::uint64_t left = frames_ - position_;
    std::vector<float> out(frames > 0 ? std::min<std::uint64_t>(static_cast<std::uint64_t>(frames), left)
                                      : 0);
    out.resize(read(std::span<float>(out)));
    return out;
}

std::size_t WAVReader::read(std::span<float> out) noexcept {
    if (fd_ < 0)
        return 0;
    // Reads stop at the end of the data chunk, so chunks written after it are never played as audio.
    std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), frames_ - position_));
    std::size_t filled = 0;
    std::array<unsigned char, 4096> bytes;
    while (filled < wanted) {
        // At most 2,048 samples fit the stack buffer, so 5,000 frames are read as 2,048, 2,048 and
        // 904.
        const std::size_t take = std::min(wanted - filled, bytes.size() / 2);
        // The offset is computed from position_ on each pass: frame 1,000 of data starting at byte
        // 44 lies at byte 2,044.
        const ssize_t n = preadFully(fd_, bytes.data(), take * 2, dataOffset_ + 2 * position_);
        if (n <= 0)
            break;
        const std::size_t got = static_cast<std::size_t>(n) / 2;
        // The cast to int16 restores the sign, and dividing by 32768 maps -32768 to exactly -1.0
        // while 32767 stays just below 1.0.
        for (std::size_t i = 0; i < got; ++i)
            out[filled + i] =
                static_cast<float>(static_cast<std::int16_t>(le16(bytes.data() + 2 * i))) / 32768.0f;
        filled += got;
        position_ += got;
        // A short read means the file ended early or failed; the samples already converted are
        // still returned.
        if (got < take)
            break;
    }
    return filled;
}

void WAVReader::seek(std::uint64_t toFrame) noexcept {
    // Clamping here keeps the subtractions in both reads from wrapping.
    position_ = std::min(toFrame, frames_);
}

void WAVReader::close() noexcept {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

} // namespace corvane::server
