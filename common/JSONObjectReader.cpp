/*
 * Reads a regular file into a string: open, check the type on the open descriptor, then read until
 * a read returns nothing.
 */
#include "common/JSONObjectReader.hpp"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

namespace {

[[noreturn]] void readFailure(int error, const std::string& path) {
    throw std::system_error(error, std::generic_category(), path);
}

} // namespace

std::string readRegularFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        readFailure(errno, path);
    // Closes the descriptor on every way out, including the throws below; errno has already been
    // passed by value by then.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        readFailure(errno, path);
    if (S_ISDIR(info.st_mode))
        readFailure(EISDIR, path);
    if (!S_ISREG(info.st_mode))
        readFailure(EINVAL, path);
    std::string text;
    // The size is a hint: a file still being written may grow or shrink under the loop.
    text.resize(static_cast<std::size_t>(info.st_size) + 1);
    std::size_t filled = 0;
    for (;;) {
        // A read into zero bytes of room returns 0 and would pass for the end. The spare byte
        // avoids growth when the size holds: 10 bytes get room for 11, so the second read finds
        // the end.
        if (filled == text.size())
            text.resize(text.size() * 2 + 4096);
        const ssize_t got = ::pread(fd, text.data() + filled, text.size() - filled, static_cast<off_t>(filled));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            readFailure(errno, path);
        }
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    text.resize(filled);
    return text;
}

} // namespace corvane
