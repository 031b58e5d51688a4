/*
 * Frames protobuf messages with their length and writes them to a non-blocking pipe. Both
 * writeDelimited overloads run one loop that keeps a single byte count across head and tail. Once
 * part of a message is out it has to be completed: after `stalled`, or an error in mid-message,
 * the plug-in's input is out of step and can carry no further message.
 */
#include "CorvaneServer/Decoders/PluginFraming.hpp"

#include <google/protobuf/message_lite.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <poll.h>
#include <sys/uio.h>
#include <unistd.h>
#include <utility>

#include "wire/FramedBytes.hpp"

namespace corvane::server {

namespace {

constexpr int kRoomPollMs = 50;

std::string errorText(int errorNumber) {
    return std::strerror(errorNumber);
}

} // namespace

PluginPipeError::PluginPipeError(int errorNumber)
    : engine::EngineError(engine::EngineError::decoderFailed("the plugin is not reading its input (" +
                                                             errorText(errorNumber) + ")")),
      errorNumber_(errorNumber) {}

std::string delimitedBytes(const google::protobuf::MessageLite& message) {
    auto framed = wire::framedBytes(message);
    if (!framed)
        throw engine::EngineError::internalError("cannot encode " + message.GetTypeName());
    return std::move(*framed);
}

PluginWrite writeDelimited(int fd, std::string_view framed, std::chrono::steady_clock::duration deadline) {
    return writeDelimited(fd, framed, {}, deadline);
}

PluginWrite writeDelimited(int fd, std::string_view head, std::span<const std::byte> tail,
                           std::chrono::steady_clock::duration deadline) {
    if (fd < 0) {
        return PluginWrite::skipped;
    }
    const auto until = std::chrono::steady_clock::now() + deadline;
    const std::size_t total = head.size() + tail.size();
    std::size_t done = 0;
    while (done < total) {
        // What is left of the two pieces after `done` bytes went out.
        struct iovec left[2];
        // Rebuilt on each pass, as writev may stop anywhere. With a 10-byte head, a 100-byte tail
        // and `done` at 30, the head is left out and the tail resumes at byte 20 with 80 to go.
        int pieces = 0;
        if (done < head.size()) {
            left[pieces++] = {const_cast<char*>(head.data() + done), head.size() - done};
        }
        const std::size_t tailDone = done > head.size() ? done - head.size() : 0;
        if (tailDone < tail.size()) {
            left[pieces++] = {const_cast<std::byte*>(tail.data() + tailDone), tail.size() - tailDone};
        }
        const ssize_t n = ::writev(fd, left, pieces);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Nothing is out yet, so the caller can drop this message and the next one still
            // starts on a boundary.
            if (done == 0) {
                return PluginWrite::skipped;
            }
            const auto now = std::chrono::steady_clock::now();
            if (now >= until) {
                return PluginWrite::stalled;
            }
            // The added 1 makes up for the truncation to whole milliseconds; with 0.4 ms left,
            // poll would otherwise get 0 and the loop would spin.
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count() + 1;
            struct pollfd room = {fd, POLLOUT, 0};
            ::poll(&room, 1, static_cast<int>(std::min<long long>(ms, kRoomPollMs)));
            continue;
        }
        // writev leaves errno alone when it returns 0, so EIO stands in for it.
        throw PluginPipeError(n == 0 ? EIO : errno);
    }
    return PluginWrite::written;
}

} // namespace corvane::server
