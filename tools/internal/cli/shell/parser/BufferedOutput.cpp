#include "internal/cli/shell/parser/BufferedOutput.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ostream>
#include <string>

namespace corvane::tools::cli {

Status BufferedOutput::drain(std::string_view bytes) {
    if (fd_ < 0) {
        stream_->write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        stream_->flush();
        if (!*stream_) {
            return Error::text("write standard output: the stream failed");
        }
        return {};
    }
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return Error::text(std::string("write standard output: ") + std::strerror(errno));
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return {};
}

Status BufferedOutput::put(std::string_view bytes) {
    if (used_ + bytes.size() <= buf_.size()) {
        std::memcpy(buf_.data() + used_, bytes.data(), bytes.size());
        used_ += bytes.size();
        return {};
    }
    if (Status st = flush(); !st) {
        return st;
    }
    if (bytes.size() >= buf_.size()) {
        return drain(bytes);
    }
    std::memcpy(buf_.data(), bytes.data(), bytes.size());
    used_ = bytes.size();
    return {};
}

Status BufferedOutput::flush() {
    if (used_ == 0) {
        return {};
    }
    const std::string_view pending(buf_.data(), used_);
    used_ = 0;
    return drain(pending);
}

} // namespace corvane::tools::cli
