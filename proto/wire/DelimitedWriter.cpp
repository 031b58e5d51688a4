/*
 * Writes each message as a varint length and its encoding through one output stream, either the
 * caller's or a FileOutputStream built here over a descriptor. write() checks the size, encodes,
 * then flushes only the stream it owns, and turns a failure of either step into one WireError.
 */
#include "wire/DelimitedWriter.hpp"
#include "wire/FrameLimit.hpp"

#include "wire/WireError.hpp"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl.h>
#include <google/protobuf/message_lite.h>

#include <algorithm>
#include <climits>
#include <cstdint>

namespace corvane::wire {

namespace {

// A pipe holds 64 KiB; protobuf's default 8 KiB buffer would take eight system calls to move it.
constexpr int kPipeWriteBytes = 65536;

} // namespace

DelimitedWriter::DelimitedWriter(google::protobuf::io::ZeroCopyOutputStream& output,
                                 std::size_t maxMessageBytes)
    : output_(&output), maxMessageBytes_(clampToProtobufLimit(maxMessageBytes)) {}

// file_ is declared before output_, so it is already built when its pointer is taken.
DelimitedWriter::DelimitedWriter(int fd, std::size_t maxMessageBytes)
    : file_(std::make_unique<google::protobuf::io::FileOutputStream>(fd, kPipeWriteBytes)),
      output_(file_.get()), maxMessageBytes_(clampToProtobufLimit(maxMessageBytes)) {}

DelimitedWriter::~DelimitedWriter() = default;
DelimitedWriter::DelimitedWriter(DelimitedWriter&&) noexcept = default;
DelimitedWriter& DelimitedWriter::operator=(DelimitedWriter&&) noexcept = default;

void DelimitedWriter::write(const google::protobuf::MessageLite& message) {
    // This call also caches the nested sizes that SerializeWithCachedSizes relies on, so the
    // message must not change between the two.
    const std::size_t size = message.ByteSizeLong();
    if (size > maxMessageBytes_) {
        throw WireError::tooLarge(size, maxMessageBytes_);
    }
    bool failed;
    {
        google::protobuf::io::CodedOutputStream coded(output_);
        coded.WriteVarint32(static_cast<std::uint32_t>(size));
        message.SerializeWithCachedSizes(&coded);
        // Trim hands the unused buffer back and reports the last write's failure.
        coded.Trim();
        failed = coded.HadError();
    }
    if (file_ && !failed) {
        failed = !file_->Flush();
    }
    if (failed) {
        // A caller's stream offers no errno here, so 0 leaves the reason out of the text.
        throw WireError::io("write", file_ ? file_->GetErrno() : 0);
    }
}

} // namespace corvane::wire
