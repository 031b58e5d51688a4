#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace corvane::tools::plugin {

// Size-delimited messages from a descriptor through one 64 KiB buffer, so the key, the
// descriptor and the frames come through the same reader and nothing read ahead is lost.
class PipeReader {
public:
    static constexpr std::size_t kBufferBytes = 65536;
    static constexpr std::size_t kMaxMessageBytes = 4194304;

    enum class Result {
        message,   // `body` holds the next message
        end,       // the input ended before a length: the normal end
        truncated, // the input ended inside a length or a body
        failed,    // too large, a length past ten bytes, or a read error: error() says which
    };

    explicit PipeReader(int fd, std::size_t maxMessageBytes = kMaxMessageBytes);

    Result next(std::string& body);
    // The text of the last failure (truncated or failed).
    const std::string& error() const { return error_; }

private:
    // At least `n` bytes buffered after pos_; false when the input ends first or fails.
    bool fill(std::size_t n);

    int fd_;
    std::size_t maxMessageBytes_;
    std::vector<char> buffer_;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    int readError_ = 0;
    std::string error_;
};

} // namespace corvane::tools::plugin
