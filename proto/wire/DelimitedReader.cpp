#include "wire/DelimitedReader.hpp"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl.h>
#include <google/protobuf/message_lite.h>

#include <algorithm>
#include <climits>
#include <cstdint>

namespace corvane::wire {

namespace {

// A pipe holds 64 KiB; protobuf's default 8 KiB buffer would take eight system calls to move it.
constexpr int kPipeBufferBytes = 65536;

using google::protobuf::io::CodedInputStream;
using google::protobuf::io::FileInputStream;

// PushLimit takes an int: a larger limit would turn negative there, which means no limit at all.
std::size_t clampLimit(std::size_t limit) {
    return std::min<std::size_t>(limit, INT_MAX);
}

// A descriptor's read error looks like an end of input to the coded stream; report it as what it is.
void throwIfReadFailed(const FileInputStream* file) {
    if (file != nullptr && file->GetErrno() != 0) {
        throw WireError::io("read", file->GetErrno());
    }
}

// Reads the length varint byte by byte: ReadVarint32 would drop the bits above 32 of a longer
// varint and misread, say, 2^32 + 5 as 5. Returns false when the input ends before the first byte.
bool readLength(CodedInputStream& coded, const FileInputStream* file, std::uint64_t& length) {
    std::uint8_t byte = 0;
    if (!coded.ReadRaw(&byte, 1)) {
        throwIfReadFailed(file);
        return false;
    }
    length = byte & 0x7f;
    for (int shift = 7; byte & 0x80; shift += 7) {
        if (!coded.ReadRaw(&byte, 1)) {
            throwIfReadFailed(file);
            throw WireError::truncated();
        }
        // The tenth byte holds bit 63 only; anything more does not fit in 64 bits.
        if (shift == 63 && byte > 1) {
            throw WireError(WireError::Kind::malformed, "malformed message length");
        }
        length |= std::uint64_t{byte & 0x7fu} << shift;
    }
    return true;
}

} // namespace

DelimitedReader::DelimitedReader(google::protobuf::io::ZeroCopyInputStream& input,
                                 std::size_t maxMessageBytes)
    : input_(&input), maxMessageBytes_(clampLimit(maxMessageBytes)) {}

DelimitedReader::DelimitedReader(int fd, std::size_t maxMessageBytes)
    : file_(std::make_unique<FileInputStream>(fd, kPipeBufferBytes)), input_(file_.get()),
      maxMessageBytes_(clampLimit(maxMessageBytes)) {}

DelimitedReader::~DelimitedReader() = default;
DelimitedReader::DelimitedReader(DelimitedReader&&) noexcept = default;
DelimitedReader& DelimitedReader::operator=(DelimitedReader&&) noexcept = default;

bool DelimitedReader::read(google::protobuf::MessageLite& message) {
    // The coded stream's destructor hands the bytes it buffered but did not use back to input_.
    CodedInputStream coded(input_);
    std::uint64_t length = 0;
    if (!readLength(coded, file_.get(), length)) {
        return false;
    }
    if (length > maxMessageBytes_) {
        throw WireError::tooLarge(length, maxMessageBytes_);
    }
    // The whole body is read before it is parsed: a parser that fails part-way leaves the stream at
    // a position that depends on how the input was chunked, so only the read itself can tell a body
    // cut short from one that is all there and wrong.
    if (!coded.ReadString(&body_, static_cast<int>(length))) {
        throwIfReadFailed(file_.get());
        throw WireError::truncated();
    }
    if (!message.ParseFromString(body_)) {
        throw WireError(WireError::Kind::malformed,
                        "message body does not parse as " + message.GetTypeName());
    }
    return true;
}

} // namespace corvane::wire
