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

namespace corvane::server {

namespace {

using engine::EngineError;

std::uint16_t le16(const unsigned char* p) noexcept {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t le32(const unsigned char* p) noexcept {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Reads up to `size` bytes at `offset`, retrying short reads; the count read, or -1 with errno set.
ssize_t readAt(int fd, void* buffer, std::size_t size, std::uint64_t offset) noexcept {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n =
            ::pread(fd, static_cast<char*>(buffer) + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

// A header read: what came, a file-system error thrown as it is.
std::size_t readHeader(int fd, void* buffer, std::size_t size, std::uint64_t offset,
                       const std::string& path) {
    const ssize_t n = readAt(fd, buffer, size, offset);
    if (n < 0) {
        const int error = errno;
        ::close(fd);
        throw std::system_error(error, std::generic_category(), "read " + path);
    }
    return static_cast<std::size_t>(n);
}

} // namespace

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

    unsigned char riff[12];
    if (readHeader(fd, riff, sizeof riff, 0, path) != sizeof riff || std::memcmp(riff, "RIFF", 4) != 0 ||
        std::memcmp(riff + 8, "WAVE", 4) != 0) {
        ::close(fd);
        throw EngineError::invalidArgument(path + " is not a WAV file", path);
    }

    std::uint16_t formatTag = 0, channels = 0, bits = 0;
    std::uint32_t rate = 0;
    std::uint64_t offset = sizeof riff;
    for (;;) {
        unsigned char header[8];
        if (readHeader(fd, header, sizeof header, offset, path) != sizeof header)
            break;
        const std::uint32_t length = le32(header + 4);
        const std::uint64_t body = offset + sizeof header;
        if (std::memcmp(header, "fmt ", 4) == 0) {
            unsigned char format[16];
            const std::size_t wanted = std::min<std::size_t>(length, sizeof format);
            if (wanted < sizeof format || readHeader(fd, format, wanted, body, path) != sizeof format)
                break;
            formatTag = le16(format);
            channels = le16(format + 2);
            rate = le32(format + 4);
            bits = le16(format + 14);
        } else if (std::memcmp(header, "data", 4) == 0) {
            const std::uint64_t rest = fileSize > body ? fileSize - body : 0;
            // A part whose header was never patched still opens: its data runs to the end of the file.
            const std::uint64_t dataLength = (length != 0 && length <= rest) ? length : rest;
            if (formatTag == 1 && bits == 16 && channels == 1 && rate != 0 && dataLength / 2 != 0) {
                fd_ = fd;
                sampleRate_ = rate;
                channels_ = channels;
                frames_ = dataLength / 2;
                dataOffset_ = body;
                return;
            }
            break;
        }
        offset = body + length + (length & 1u);
    }
    ::close(fd);
    throw EngineError::invalidArgument(path + " is not the mono 16-bit PCM WAV a recording writes (format " +
                                           std::to_string(formatTag) + ", " + std::to_string(bits) +
                                           "-bit, " + std::to_string(channels) + " channel)",
                                       path);
}

WAVReader::~WAVReader() {
    close();
}

WAVReader::WAVReader(WAVReader&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), sampleRate_(other.sampleRate_), channels_(other.channels_),
      frames_(other.frames_), dataOffset_(other.dataOffset_), position_(other.position_) {}

WAVReader& WAVReader::operator=(WAVReader&& other) noexcept {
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
        const std::size_t take = std::min(wanted - filled, bytes.size() / 2);
        const ssize_t n = readAt(fd_, bytes.data(), take * 2, dataOffset_ + 2 * position_);
        if (n <= 0)
            break;
        const std::size_t got = static_cast<std::size_t>(n) / 2;
        for (std::size_t i = 0; i < got; ++i)
            out[filled + i] =
                static_cast<float>(static_cast<std::int16_t>(le16(bytes.data() + 2 * i))) / 32768.0f;
        filled += got;
        position_ += got;
        if (got < take)
            break;
    }
    return filled;
}

void WAVReader::seek(std::uint64_t toFrame) noexcept {
    position_ = std::min(toFrame, frames_);
}

void WAVReader::close() noexcept {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

} // namespace corvane::server
