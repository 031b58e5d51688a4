#include "wire/DelimitedReader.hpp"
#include "wire/FrameLimit.hpp"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream.h>
#include <google/protobuf/message_lite.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>

namespace corvane::wire {

namespace {

// A pipe holds 64 KiB: one read moves what it holds.
constexpr std::size_t kPipeBufferBytes = 65536;
// A body's storage grows as its bytes arrive, from this much, so that a length near the limit with
// nothing behind it costs no more memory than what came.
constexpr std::size_t kFirstBodyBytes = 1 << 20;

using google::protobuf::io::CodedInputStream;


// Reads the length varint byte by byte from `next` (false at the end of input): ReadVarint32 would
// drop the bits above 32 of a longer varint and misread, say, 2^32 + 5 as 5. Returns false when the
// input ends before the first byte.
template <typename NextByte> bool readLength(NextByte next, std::uint64_t& length) {
    std::uint8_t byte = 0;
    if (!next(byte)) {
        return false;
    }
    length = byte & 0x7f;
    for (int shift = 7; byte & 0x80; shift += 7) {
        if (!next(byte)) {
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

void parseBody(google::protobuf::MessageLite& message, const char* body, std::size_t length) {
    if (!message.ParseFromArray(body, static_cast<int>(length))) {
        throw WireError(WireError::Kind::malformed,
                        "message body does not parse as " + message.GetTypeName());
    }
}

} // namespace

// A descriptor read through a buffer of our own, so that a long body goes from the kernel straight
// into the body's storage rather than through a buffer and a second copy.
struct DelimitedReader::FdInput {
    int fd;
    // A stream socket can fill a whole piece in one call, where a read returns what one wake-up
    // brought: fewer system calls and wake-ups on a long body.
    bool socket = false;
    std::unique_ptr<char[]> buffer{new char[kPipeBufferBytes]};
    std::size_t pos = 0;
    std::size_t end = 0;

    explicit FdInput(int descriptor) : fd(descriptor) {
        struct stat info {};
        socket = ::fstat(fd, &info) == 0 && S_ISSOCK(info.st_mode);
    }

    // Up to `want` bytes into `out` (all of them when `whole` on a socket, unless the input ends
    // first); 0 at the end of input.
    std::size_t readSome(char* out, std::size_t want, bool whole = false) const {
        for (;;) {
            const ssize_t n = whole && socket ? ::recv(fd, out, want, MSG_WAITALL) : ::read(fd, out, want);
            if (n >= 0) {
                return static_cast<std::size_t>(n);
            }
            if (errno != EINTR) {
                throw WireError::io("read", errno);
            }
        }
    }

    bool refill() {
        pos = 0;
        end = readSome(buffer.get(), kPipeBufferBytes);
        return end != 0;
    }

    bool nextByte(std::uint8_t& byte) {
        if (pos == end && !refill()) {
            return false;
        }
        byte = static_cast<std::uint8_t>(buffer[pos++]);
        return true;
    }

    // Exactly `length` bytes into the front of `body`, which grows as they arrive (never shrinks);
    // false when the input ends first.
    bool readBody(std::string& body, std::size_t length) {
        std::size_t have = 0;
        while (have < length) {
            const std::size_t room = std::min(length, std::max(kFirstBodyBytes, 2 * have));
            if (body.size() < room) {
                body.resize(room);
            }
            while (have < room) {
                if (pos < end) {
                    const std::size_t take = std::min(room - have, end - pos);
                    std::memcpy(body.data() + have, buffer.get() + pos, take);
                    pos += take;
                    have += take;
                } else if (room - have >= kPipeBufferBytes) {
                    // Large pieces go straight in; asking for no more than the body keeps the next
                    // frame's bytes in the descriptor.
                    const std::size_t n = readSome(body.data() + have, room - have, true);
                    if (n == 0) {
                        return false;
                    }
                    have += n;
                } else if (!refill()) {
                    return false;
                }
            }
        }
        return true;
    }
};

DelimitedReader::DelimitedReader(google::protobuf::io::ZeroCopyInputStream& input,
                                 std::size_t maxMessageBytes)
    : input_(&input), maxMessageBytes_(clampToProtobufLimit(maxMessageBytes)) {}

DelimitedReader::DelimitedReader(int fd, std::size_t maxMessageBytes)
    : fd_(std::make_unique<FdInput>(fd)), maxMessageBytes_(clampToProtobufLimit(maxMessageBytes)) {}

DelimitedReader::~DelimitedReader() = default;
DelimitedReader::DelimitedReader(DelimitedReader&&) noexcept = default;
DelimitedReader& DelimitedReader::operator=(DelimitedReader&&) noexcept = default;

bool DelimitedReader::read(google::protobuf::MessageLite& message) {
    return fd_ ? readFromFd(message) : readFromStream(message);
}

// The whole body is read before it is parsed: a parser that fails part-way leaves the stream at a
// position that depends on how the input was chunked, so only the read itself can tell a body cut
// short from one that is all there and wrong.
bool DelimitedReader::readFromStream(google::protobuf::MessageLite& message) {
    // The coded stream's destructor hands the bytes it buffered but did not use back to input_.
    CodedInputStream coded(input_);
    std::uint64_t length = 0;
    if (!readLength([&](std::uint8_t& byte) { return coded.ReadRaw(&byte, 1); }, length)) {
        return false;
    }
    if (length > maxMessageBytes_) {
        throw WireError::tooLarge(length, maxMessageBytes_);
    }
    if (!coded.ReadString(&body_, static_cast<int>(length))) {
        throw WireError::truncated();
    }
    parseBody(message, body_.data(), body_.size());
    return true;
}

bool DelimitedReader::readFromFd(google::protobuf::MessageLite& message) {
    std::uint64_t length = 0;
    if (!readLength([&](std::uint8_t& byte) { return fd_->nextByte(byte); }, length)) {
        return false;
    }
    if (length > maxMessageBytes_) {
        throw WireError::tooLarge(length, maxMessageBytes_);
    }
    if (!fd_->readBody(body_, static_cast<std::size_t>(length))) {
        throw WireError::truncated();
    }
    parseBody(message, body_.data(), static_cast<std::size_t>(length));
    return true;
}

} // namespace corvane::wire
