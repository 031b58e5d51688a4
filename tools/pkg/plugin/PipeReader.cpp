#include "pkg/plugin/PipeReader.hpp"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <unistd.h>

namespace corvane::tools::plugin {

PipeReader::PipeReader(int fd, std::size_t maxMessageBytes)
    : fd_(fd), maxMessageBytes_(maxMessageBytes), buffer_(kBufferBytes) {}

bool PipeReader::fill(std::size_t n) {
    while (end_ - pos_ < n) {
        if (pos_ > 0) {
            std::memmove(buffer_.data(), buffer_.data() + pos_, end_ - pos_);
            end_ -= pos_;
            pos_ = 0;
        }
        if (buffer_.size() < n) {
            buffer_.resize(n);
        }
        const ssize_t got = ::read(fd_, buffer_.data() + end_, buffer_.size() - end_);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            readError_ = errno;
            return false;
        }
        if (got == 0) {
            return false;
        }
        end_ += static_cast<std::size_t>(got);
    }
    return true;
}

PipeReader::Result PipeReader::next(std::string& body) {
    const auto ended = [&](bool inside) {
        if (readError_ != 0) {
            error_ = std::string("read failed: ") + std::strerror(readError_);
            return Result::failed;
        }
        if (!inside) {
            return Result::end;
        }
        error_ = "truncated message";
        return Result::truncated;
    };
    std::uint64_t length = 0;
    for (int shift = 0;; shift += 7) {
        if (!fill(1)) {
            return ended(shift > 0);
        }
        const auto byte = static_cast<std::uint8_t>(buffer_[pos_++]);
        if (shift == 63 && byte > 1) {
            error_ = "malformed message length";
            return Result::failed;
        }
        length |= std::uint64_t{byte & 0x7fu} << shift;
        if ((byte & 0x80) == 0) {
            break;
        }
    }
    if (length > maxMessageBytes_) {
        error_ = "message of " + std::to_string(length) + " bytes exceeds the " +
                 std::to_string(maxMessageBytes_) + "-byte limit";
        return Result::failed;
    }
    if (!fill(static_cast<std::size_t>(length))) {
        return ended(true);
    }
    body.assign(buffer_.data() + pos_, static_cast<std::size_t>(length));
    pos_ += static_cast<std::size_t>(length);
    return Result::message;
}

} // namespace corvane::tools::plugin
