/*
 * Writes a whole text to a descriptor, resuming after short writes.
 */
#include "pkg/plugin/FdText.hpp"

#include <cerrno>
#include <unistd.h>

namespace corvane::tools::plugin {

void writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Zero also ends the loop, which would otherwise repeat without progress.
        if (n <= 0) {
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

} // namespace corvane::tools::plugin
