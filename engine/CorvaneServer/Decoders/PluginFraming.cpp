#include "CorvaneServer/Decoders/PluginFraming.hpp"

#include <google/protobuf/message_lite.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <poll.h>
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
    if (fd < 0) {
        return PluginWrite::skipped;
    }
    const auto until = std::chrono::steady_clock::now() + deadline;
    std::size_t done = 0;
    while (done < framed.size()) {
        const ssize_t n = ::write(fd, framed.data() + done, framed.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (done == 0) {
                return PluginWrite::skipped;
            }
            const auto now = std::chrono::steady_clock::now();
            if (now >= until) {
                return PluginWrite::stalled;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count() + 1;
            struct pollfd room = {fd, POLLOUT, 0};
            ::poll(&room, 1, static_cast<int>(std::min<long long>(left, kRoomPollMs)));
            continue;
        }
        throw PluginPipeError(n == 0 ? EIO : errno);
    }
    return PluginWrite::written;
}

} // namespace corvane::server
