/*
 * Drains a descriptor in chunks of up to 8 KiB until end of file; on failure, text already
 * appended stays in the caller's string.
 */
#include "CorvaneServer/AI/FileText.hpp"

#include <unistd.h>

#include <cerrno>

namespace corvane::server {

int readRemaining(int fd, std::string& text) {
    char buffer[8192];
    while (true) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
            text.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0) {
            return 0;
        } else if (errno != EINTR) {
            return errno;
        }
    }
}

} // namespace corvane::server
