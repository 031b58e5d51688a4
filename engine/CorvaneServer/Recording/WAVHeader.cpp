/*
 * Builds the fixed 44-byte WAV header and corrects its two length fields once the file's real size
 * is known. needsRepair only reads and patchLengths only writes, both relying on the offsets that
 * header() lays out: RIFF size at 4, data length at 40. The patching does not inspect the content,
 * so callers must pass files with this exact layout.
 */
#include "CorvaneServer/Recording/WAVHeader.hpp"

#include <cerrno>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane::server::WAVHeader {

namespace {

void put16(std::uint8_t* at, std::uint16_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

// Least significant byte first whatever the host's order: 0x12345678 is stored as 78 56 34 12.
void put32(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The casts come before the shifts because a byte promotes to int, where shifting a high byte by
// 24 could reach the sign bit.
std::uint32_t get32(const std::uint8_t* at) {
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
           static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

// Closes on every way out, including when fail throws.
struct FileDescriptor {
    int fd;
    ~FileDescriptor() {
        if (fd >= 0)
            ::close(fd);
    }
};

// Reads errno, so it must follow the failed call with nothing in between that could change it.
[[noreturn]] void fail(const std::string& what, const std::string& path) {
    throw std::system_error(errno, std::generic_category(), what + " " + path);
}

// Positioned write of all four bytes; a short write without an error is reported as EIO.
void write32At(int fd, std::uint32_t value, off_t offset, const std::string& path) {
    std::uint8_t bytes[4];
    put32(bytes, value);
    const auto wrote = ::pwrite(fd, bytes, sizeof bytes, offset);
    if (wrote == static_cast<ssize_t>(sizeof bytes))
        return;
    // A short write sets no errno, so one is supplied for fail to report.
    if (wrote >= 0)
        errno = EIO;
    fail("cannot write the header of", path);
}

} // namespace

std::array<std::uint8_t, size> header(std::uint32_t sampleRate, std::uint16_t channels,
                                      std::uint16_t bitsPerSample, std::uint32_t dataBytes) {
    const auto blockAlign = static_cast<std::uint16_t>(channels * bitsPerSample / 8);
    std::array<std::uint8_t, size> out{};
    std::memcpy(out.data(), "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes, hence 44 - 8 = 36 on top of the data.
    put32(out.data() + 4, dataBytes == 0 ? 0 : dataBytes + 36);
    std::memcpy(out.data() + 8, "WAVEfmt ", 8);
    // The format chunk is 16 bytes long, and the format tag 1 after it means PCM.
    put32(out.data() + 16, 16);
    put16(out.data() + 20, 1);
    put16(out.data() + 22, channels);
    put32(out.data() + 24, sampleRate);
    // Bytes per second: 16,000 Hz mono at 16 bits has a block of 2 bytes and gives 32,000.
    put32(out.data() + 28, sampleRate * blockAlign);
    put16(out.data() + 32, blockAlign);
    put16(out.data() + 34, bitsPerSample);
    std::memcpy(out.data() + 36, "data", 4);
    put32(out.data() + 40, dataBytes);
    return out;
}

void patchLengths(const std::string& path) {
    const FileDescriptor file{::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW)};
    if (file.fd < 0)
        fail("cannot open", path);
    struct stat info {};
    if (::fstat(file.fd, &info) != 0)
        fail("cannot measure", path);
    if (info.st_size <= static_cast<off_t>(size))
        return;
    // Past 4 GiB the 32-bit fields wrap; the writer cuts WAV parts well before that.
    const auto data = static_cast<std::uint32_t>(static_cast<std::uint64_t>(info.st_size) - size);
    // The data length goes last because needsRepair looks at that field alone: if the second write
    // fails, a wrong length is still detected next time. A file of 32,044 bytes gets 32,036 here
    // and 32,000 below.
    write32At(file.fd, data + 36, 4, path);
    write32At(file.fd, data, 40, path);
}

bool needsRepair(const std::string& path) noexcept {
    const FileDescriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)};
    if (file.fd < 0)
        return false;
    std::uint8_t bytes[size];
    std::size_t got = 0;
    // pread may deliver less than asked, so it continues until the header is complete; end of file
    // before that means a short file.
    while (got < size) {
        const auto n = ::pread(file.fd, bytes + got, size - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += static_cast<std::size_t>(n);
    }
    struct stat info {};
    if (::fstat(file.fd, &info) != 0 || info.st_size <= static_cast<off_t>(size))
        return false;
    return static_cast<std::uint64_t>(info.st_size) - size != get32(bytes + 40);
}

} // namespace corvane::server::WAVHeader
