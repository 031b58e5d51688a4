/*
 * Reads messages prefixed with a varint length, and plain lines, from a file descriptor. fill
 * loads the buffer, and byte, next and line consume it between pos_ and end_, so one object can
 * give a line first and messages after it. When fill returns false, stopped_ and failed_ tell a
 * stop and a failure apart; with neither set, the input has ended.
 */
#include "internal/assistant/PipeInput.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace corvane::tools::assistant {

// Call only when pos_ equals end_, since a read overwrites the buffer from its start.
bool PipeInput::fill(const std::stop_token& stop) {
    for (;;) {
        if (stop.stop_requested()) {
            stopped_ = true;
            return false;
        }
        pollfd p{fd_, POLLIN, 0};
        // A stop request does not wake poll, so the 200 ms timeout bounds how long one goes
        // unnoticed.
        const int ready = ::poll(&p, 1, 200);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            failed_ = true;
            error_ = std::string("poll: ") + std::strerror(errno);
            return false;
        }
        if (ready == 0) {
            continue;
        }
        const ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) {
                continue;
            }
            failed_ = true;
            error_ = std::string("read: ") + std::strerror(errno);
            return false;
        }
        pos_ = 0;
        end_ = static_cast<size_t>(n);
        return n > 0;
    }
}

bool PipeInput::byte(char& c, const std::stop_token& stop) {
    if (pos_ == end_ && !fill(stop)) {
        return false;
    }
    c = buffer_[pos_++];
    return true;
}

PipeInput::Result PipeInput::next(std::string& body, const std::stop_token& stop) {
    body.clear();
    uint64_t length = 0;
    for (int i = 0;; ++i) {
        if (i == 10) {
            error_ = "a message length longer than ten bytes";
            return Result::failed;
        }
        char c = 0;
        if (!byte(c, stop)) {
            if (stopped_) {
                return Result::stopped;
            }
            if (failed_) {
                return Result::failed;
            }
            // Input may end only between messages; once a length byte was read, the end means
            // truncation.
            if (i == 0) {
                return Result::end;
            }
            error_ = "unexpected end of input inside a message length";
            return Result::truncated;
        }
        const auto b = static_cast<unsigned char>(c);
        // Seven bits per byte, lowest first: AC 02 gives 44 + (2 << 7) = 300. i is at most 9 here,
        // so the shift stays at or below 63.
        length |= static_cast<uint64_t>(b & 0x7F) << (7 * i);
        if ((b & 0x80) == 0) {
            break;
        }
    }
    // Tested before reserve, so a corrupt length cannot demand a huge allocation.
    if (length > kMaxMessageBytes) {
        error_ = "a message of " + std::to_string(length) + " bytes, above the limit of " +
                 std::to_string(kMaxMessageBytes);
        return Result::failed;
    }
    body.reserve(length);
    while (body.size() < length) {
        if (pos_ == end_ && !fill(stop)) {
            if (stopped_) {
                return Result::stopped;
            }
            if (failed_) {
                return Result::failed;
            }
            error_ = "unexpected end of input inside a message";
            return Result::truncated;
        }
        // Takes no more than this message needs; what remains in the buffer starts the next one.
        const size_t take = std::min(end_ - pos_, static_cast<size_t>(length) - body.size());
        body.append(buffer_.data() + pos_, take);
        pos_ += take;
    }
    return Result::message;
}

bool PipeInput::line(std::string& out, const std::stop_token& stop) {
    out.clear();
    char c = 0;
    while (byte(c, stop)) {
        out += c;
        if (c == '\n') {
            return true;
        }
    }
    return !out.empty();
}

std::string delimited(const std::string& body) {
    std::string out;
    uint64_t n = body.size();
    // Runs at least once, so an empty body still gets its length byte, 0.
    do {
        unsigned char b = n & 0x7F;
        n >>= 7;
        if (n != 0) {
            b |= 0x80;
        }
        out += static_cast<char>(b);
    } while (n != 0);
    return out + body;
}

} // namespace corvane::tools::assistant
