#pragma once

#include "wire/FrameLimit.hpp"
#include "wire/WireError.hpp"

#include <cstddef>
#include <memory>

namespace google::protobuf {
class MessageLite;
namespace io {
class FileOutputStream;
class ZeroCopyOutputStream;
} // namespace io
} // namespace google::protobuf

namespace corvane::wire {

// Writes size-delimited messages: a base-128 varint byte length, then the encoded message.
// One writer per stream, used from one thread at a time.
class DelimitedWriter {
public:
    // output : stream the caller owns and flushes; must outlive the writer
    // maxMessageBytes : largest body written (at most INT_MAX)
    explicit DelimitedWriter(google::protobuf::io::ZeroCopyOutputStream& output,
                             std::size_t maxMessageBytes = kMaxFrameBytes);
    // fd : pipe or file the writer does not close; every message is flushed to it at once,
    //      so the reader at the other end never waits on a half-filled buffer
    explicit DelimitedWriter(int fd, std::size_t maxMessageBytes = kMaxFrameBytes);
    ~DelimitedWriter();
    DelimitedWriter(DelimitedWriter&&) noexcept;
    DelimitedWriter& operator=(DelimitedWriter&&) noexcept;

    // Throws WireError: tooLarge (nothing written) when the encoding exceeds the limit, io when the
    // stream fails (a partial message may then be out, so the stream is no longer in step).
    void write(const google::protobuf::MessageLite& message);

private:
    std::unique_ptr<google::protobuf::io::FileOutputStream> file_;
    google::protobuf::io::ZeroCopyOutputStream* output_;
    std::size_t maxMessageBytes_;
};

} // namespace corvane::wire
