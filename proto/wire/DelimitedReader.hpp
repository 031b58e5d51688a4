#pragma once

#include "wire/FrameLimit.hpp"
#include "wire/WireError.hpp"

#include <cstddef>
#include <memory>
#include <string>

namespace google::protobuf {
class MessageLite;
namespace io {
class ZeroCopyInputStream;
} // namespace io
} // namespace google::protobuf

namespace corvane::wire {

// Reads size-delimited messages: a base-128 varint byte length, then the encoded message.
// Each message gets a fresh CodedInputStream over the one input stream, so a stream may run on
// past 2 GiB (a coded stream's position and byte limit are ints). One thread at a time.
class DelimitedReader {
public:
    // input : stream the caller owns; must outlive the reader
    // maxMessageBytes : largest body accepted (at most INT_MAX)
    explicit DelimitedReader(google::protobuf::io::ZeroCopyInputStream& input,
                             std::size_t maxMessageBytes = kMaxFrameBytes);
    // fd : pipe, stream socket or file the reader does not close
    explicit DelimitedReader(int fd, std::size_t maxMessageBytes = kMaxFrameBytes);
    ~DelimitedReader();
    DelimitedReader(DelimitedReader&&) noexcept;
    DelimitedReader& operator=(DelimitedReader&&) noexcept;

    // Replaces `message` with the next one. Returns false when the input ends before a length
    // (the normal end). Throws WireError: truncated when it ends inside a length or body;
    // tooLarge for a length above the limit (refused before the body is read); malformed for a
    // length varint past ten bytes or a body that does not parse; io when the descriptor fails.
    // After an error `message` holds nothing meaningful. A body that does not parse has been
    // skipped, so reading may go on; after any other error the stream is out of step.
    bool read(google::protobuf::MessageLite& message);

private:
    struct FdInput;

    bool readFromStream(google::protobuf::MessageLite& message);
    bool readFromFd(google::protobuf::MessageLite& message);

    std::unique_ptr<FdInput> fd_;
    google::protobuf::io::ZeroCopyInputStream* input_ = nullptr;
    std::size_t maxMessageBytes_;
    std::string body_; // the body being read, kept so its storage is reused message after message
};

} // namespace corvane::wire
