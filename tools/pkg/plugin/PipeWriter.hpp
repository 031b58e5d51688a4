#pragma once

#include <cstddef>
#include <string>

namespace google::protobuf {
class MessageLite;
} // namespace google::protobuf

namespace corvane::tools::plugin {

// Size-delimited messages to a descriptor through a 64 KiB buffer, flushed by the caller (once per
// frame), looping over short writes.
class PipeWriter {
public:
    static constexpr std::size_t kBufferBytes = 65536;
    // What the daemon's reader takes; a larger record would make it stop the plug-in.
    static constexpr std::size_t kMaxMessageBytes = 16 * 1024 * 1024;

    explicit PipeWriter(int fd, std::size_t bufferBytes = kBufferBytes) : fd_(fd), bufferBytes_(bufferBytes) {
        buffer_.reserve(bufferBytes);
    }

    // Empty on success, else the reason (the record is then not written).
    std::string write(const google::protobuf::MessageLite& message);
    // Empty on success, else the system's text for the failure.
    std::string flush();

private:
    int fd_;
    std::size_t bufferBytes_;
    std::string buffer_;
};

} // namespace corvane::tools::plugin
