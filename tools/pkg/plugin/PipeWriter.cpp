#include "pkg/plugin/PipeWriter.hpp"

#include <google/protobuf/message_lite.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <unistd.h>

namespace corvane::tools::plugin {

std::string PipeWriter::write(const google::protobuf::MessageLite& message) {
    std::string body;
    if (!message.SerializeToString(&body)) {
        return "cannot encode " + message.GetTypeName();
    }
    if (body.size() > kMaxMessageBytes) {
        return "a record of " + std::to_string(body.size()) + " bytes is over the 16 MiB the daemon reads";
    }
    std::uint64_t length = body.size();
    do {
        auto byte = static_cast<std::uint8_t>(length & 0x7f);
        length >>= 7;
        buffer_ += static_cast<char>(length != 0 ? byte | 0x80 : byte);
    } while (length != 0);
    buffer_ += body;
    if (buffer_.size() >= bufferBytes_) {
        return flush();
    }
    return {};
}

std::string PipeWriter::flush() {
    std::size_t done = 0;
    while (done < buffer_.size()) {
        const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            const int error = n == 0 ? EIO : errno;
            buffer_.clear(); // the stream is out of step anyway; what follows must not repeat it
            return std::strerror(error);
        }
        done += static_cast<std::size_t>(n);
    }
    buffer_.clear();
    return {};
}

} // namespace corvane::tools::plugin
