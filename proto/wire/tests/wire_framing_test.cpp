/*
 * Checks the length-prefixed framing by writing BytesValue messages with DelimitedWriter and
 * reading them back with DelimitedReader, or by feeding the reader hand-built bytes. Input reaches
 * the reader from memory in chosen block sizes, from an unlinked temporary file, or from a pipe or
 * socket filled by a second thread. The helpers turn a run of reads into a ReadOutcome, so a test
 * can compare both the messages that came before the stop and the kind of stop, a normal end or a
 * WireError. Expected error texts are matched word for word, so rewording an error breaks these
 * tests.
 */
#include "wire/DelimitedReader.hpp"
#include "wire/DelimitedWriter.hpp"
#include "wire/FramedBytes.hpp"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/wrappers.pb.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace io = google::protobuf::io;
using corvane::wire::DelimitedReader;
using corvane::wire::DelimitedWriter;
using corvane::wire::kMaxFrameBytes;
using corvane::wire::WireError;
using google::protobuf::BytesValue;

// The payload is a fixed pattern with a period of 256 bytes, so lost, repeated or shifted bytes
// show up in a comparison. A size of 0 leaves the field empty, and the message then encodes to no
// bytes.
BytesValue bytesValue(std::size_t payloadBytes) {
    BytesValue message;
    std::string payload(payloadBytes, '\0');
    for (std::size_t i = 0; i < payloadBytes; ++i) {
        payload[i] = static_cast<char>(i * 31 + 7);
    }
    message.set_value(std::move(payload));
    return message;
}

// A BytesValue whose whole encoding (tag, length, payload) is exactly `encodedBytes` long.
BytesValue bytesValueEncodedAs(std::size_t encodedBytes) {
    // One byte goes to the tag and the rest of the overhead to the length. For 4194304 the varint
    // takes 4 bytes, so the payload is 4194299 and 1 + 4 + 4194299 gives the total. The varint
    // size is taken from the whole encoding, not the payload, so just above a varint boundary the
    // result falls short: 128 gives a payload of 125 and an encoding of 127. The check below
    // catches such a size.
    std::size_t payload = encodedBytes - 1 - io::CodedOutputStream::VarintSize64(encodedBytes);
    BytesValue message = bytesValue(payload);
    EXPECT_EQ(message.ByteSizeLong(), encodedBytes);
    return message;
}

std::string encode(const std::vector<BytesValue>& messages) {
    std::string out;
    {
        // The inner block ends the writer and then the stream before the string is returned.
        // StringOutputStream can hold the string longer than the data until unused space is given
        // back.
        io::StringOutputStream stream(&out);
        DelimitedWriter writer(stream);
        for (const BytesValue& message : messages) {
            writer.write(message);
        }
    }
    return out;
}

std::string varint(std::uint64_t value) {
    // Ten bytes hold the longest varint, since 64 bits at 7 bits a byte need ten.
    std::uint8_t bytes[10];
    std::uint8_t* end = io::CodedOutputStream::WriteVarint64ToArray(value, bytes);
    return std::string(bytes + 0, end);
}

// Runs `action` and checks that it throws the WireError given.
template <typename Action> void expectWireError(Action action, WireError::Kind kind, const char* text) {
    // An exception of another type is not caught here; it leaves the helper and fails the test
    // through gtest.
    try {
        action();
        ADD_FAILURE() << "no error, expected \"" << text << '"';
    } catch (const WireError& error) {
        EXPECT_EQ(error.kind(), kind);
        EXPECT_STREQ(error.what(), text);
    }
}

// Runs read() on `bytes` until it returns false or throws; gives the messages read and the error.
struct ReadOutcome {
    std::vector<BytesValue> messages;
    // Empty after a normal end; when set, the messages above are those read before the failure.
    std::optional<WireError> error;
};

// Every record up to the end or the first error.
ReadOutcome drain(DelimitedReader& reader) {
    ReadOutcome outcome;
    try {
        BytesValue message;
        // One message object serves the whole run, so this also relies on read() replacing the
        // previous contents rather than merging into them.
        while (reader.read(message)) {
            outcome.messages.push_back(message);
        }
    } catch (const WireError& error) {
        outcome.error = error;
    }
    return outcome;
}

ReadOutcome readAll(const std::string& bytes, int blockSize = -1) {
    // A block size of -1 hands out the whole array as one block. The stream points into the
    // caller's bytes without copying them.
    io::ArrayInputStream stream(bytes.data(), static_cast<int>(bytes.size()), blockSize);
    DelimitedReader reader(stream);
    return drain(reader);
}

// The same through a descriptor: a file holding the bytes.
ReadOutcome readAllFromDescriptor(const std::string& bytes) {
    char path[] = "/tmp/wire-framing-XXXXXX";
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    // Unlinking at once leaves the file reachable through the descriptor alone, so it disappears
    // on close even when a check fails.
    unlink(path);
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    // The write left the offset at the end of the file; without the rewind the reader would see an
    // empty stream.
    lseek(fd, 0, SEEK_SET);
    DelimitedReader reader(fd);
    const ReadOutcome outcome = drain(reader);
    close(fd);
    return outcome;
}

TEST(WireFraming, SequenceReadsBackToANormalEnd) {
    // The sizes give lengths of one, two and three varint bytes: 300 encodes to 303 bytes and
    // 70000 to 70004. The empty message is a frame of a single zero byte, which must not be taken
    // for the end.
    const std::vector<BytesValue> sent = {bytesValue(0), bytesValue(1), bytesValue(300), bytesValue(70000)};
    const std::string bytes = encode(sent);
    // Small blocks split lengths and bodies across the stream's buffers.
    for (int blockSize : {1, 7, 4096, -1}) {
        SCOPED_TRACE(blockSize);
        const ReadOutcome outcome = readAll(bytes, blockSize);
        ASSERT_FALSE(outcome.error) << outcome.error->what();
        ASSERT_EQ(outcome.messages.size(), sent.size());
        for (std::size_t i = 0; i < sent.size(); ++i) {
            EXPECT_EQ(outcome.messages[i].value(), sent[i].value());
        }
    }
    // Input without a single byte is a normal end, not a truncated length.
    EXPECT_TRUE(readAll("").messages.empty());
    EXPECT_FALSE(readAll("").error);
}

TEST(WireFraming, AFrameInMemoryIsWhatTheWriterWrites) {
    // Encodings of 0 (the single byte 0), 127, 128, 16383 and 16384 bytes: either side of each
    // varint byte boundary.
    for (std::size_t payload :
         {std::size_t{0}, std::size_t{125}, std::size_t{126}, std::size_t{16380}, std::size_t{16381}}) {
        // The other payloads are chosen by their overhead: 125 encodes to 1 + 1 + 125 = 127 bytes,
        // and 16381 to 1 + 2 + 16381 = 16384.
        const BytesValue message = payload == 0 ? BytesValue() : bytesValue(payload);
        const std::size_t encoded = message.ByteSizeLong();
        SCOPED_TRACE(encoded);
        const auto framed = corvane::wire::framedBytes(message);
        ASSERT_TRUE(framed);
        EXPECT_EQ(*framed, encode({message}));
        // What precedes the body must be exactly the shortest varint of its size, for example the
        // two bytes 80 01 for 128.
        EXPECT_EQ(framed->substr(0, framed->size() - encoded), varint(encoded));
    }
}

TEST(WireFraming, EndIsNormalEveryTimeItIsAsked) {
    const std::string bytes = encode({bytesValue(5)});
    io::ArrayInputStream stream(bytes.data(), static_cast<int>(bytes.size()));
    DelimitedReader reader(stream);
    BytesValue message;
    EXPECT_TRUE(reader.read(message));
    EXPECT_FALSE(reader.read(message));
    EXPECT_FALSE(reader.read(message));
}

TEST(WireFraming, LimitIsInclusive) {
    // Exactly 4194304 encoded bytes must pass both the writer and the reader; the length prefix
    // does not count towards the limit.
    const BytesValue largest = bytesValueEncodedAs(kMaxFrameBytes);
    const ReadOutcome outcome = readAll(encode({largest}));
    ASSERT_FALSE(outcome.error) << outcome.error->what();
    ASSERT_EQ(outcome.messages.size(), 1u);
    EXPECT_EQ(outcome.messages[0].value(), largest.value());

    std::string out;
    io::StringOutputStream stream(&out);
    DelimitedWriter writer(stream);
    expectWireError([&] { writer.write(bytesValueEncodedAs(kMaxFrameBytes + 1)); }, WireError::Kind::tooLarge,
                    "message of 4194305 bytes exceeds the 4194304-byte limit");
    // The writer and stream are still alive here, so the refusal itself must have left the output
    // untouched, without even a length prefix.
    EXPECT_TRUE(out.empty());
}

TEST(WireFraming, ReaderRefusesLargeLengthsBeforeTheBody) {
    struct Case {
        std::uint64_t length;
        const char* text;
    };
    const Case cases[] = {
        {4194305, "message of 4194305 bytes exceeds the 4194304-byte limit"},
        {4294967295, "message of 4294967295 bytes exceeds the 4194304-byte limit"},
        // Above 32 bits: a 32-bit varint read would keep only the low bits and see 5.
        {(std::uint64_t{1} << 32) + 5, "message of 4294967301 bytes exceeds the 4194304-byte limit"},
        {std::uint64_t{1} << 63, "message of 9223372036854775808 bytes exceeds the 4194304-byte limit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        // A few body bytes follow; the reader must not wait for the rest of the body.
        const std::string prefix = varint(c.length);
        const std::string bytes = prefix + "\x0a\x02xy";
        io::ArrayInputStream stream(bytes.data(), static_cast<int>(bytes.size()));
        DelimitedReader reader(stream);
        BytesValue message;
        expectWireError([&] { reader.read(message); }, WireError::Kind::tooLarge, c.text);
        // The array is handed out as one block, so the reader has to back up over what it did not
        // use. For 4194305 the input has 8 bytes and the count must end at 4, the size of the
        // prefix.
        EXPECT_EQ(stream.ByteCount(), static_cast<std::int64_t>(prefix.size()));
    }
}

TEST(WireFraming, EndInsideALengthOrBodyIsTruncated) {
    const std::string first = encode({bytesValue(3)});
    const std::string message = encode({bytesValue(20000)}); // a 3-byte length, then 20004 bytes
    ASSERT_EQ(message.size(), 3u + 20004u);
    struct Case {
        const char* name;
        std::string bytes;
        std::size_t whole; // messages read before the end
    };
    // The literals are split after a hex escape because letters such as a, b and c are hex digits
    // and would otherwise be read as part of the escape.
    const Case cases[] = {
        {"inside the length", message.substr(0, 1), 0},
        {"inside the length, last byte missing", message.substr(0, 2), 0},
        {"after the length", message.substr(0, 3), 0},
        {"inside the body", message.substr(0, 4000), 0},
        {"one byte short", message.substr(0, message.size() - 1), 0},
        // The body's first field is whole: only the length shows that more was promised.
        {"at a field boundary",
         varint(10) + "\x0a\x03"
                      "abc",
         0},
        {"second message", first + message.substr(0, 100), 1},
        // A parser that fails inside a later field left the stream where its chunking put it.
        {"inside a later field",
         varint(20) + "\x0a\x03"
                      "abc"
                      "\x0a\x0a"
                      "xyz",
         0},
    };
    for (const Case& c : cases) {
        // Block size 0 is this test's own marker for reading through a descriptor; the other
        // values go to the array stream.
        for (int blockSize : {1, 2, 7, -1, 0}) {
            SCOPED_TRACE(std::string(c.name) +
                         (blockSize == 0 ? " descriptor" : " block " + std::to_string(blockSize)));
            const ReadOutcome outcome =
                blockSize == 0 ? readAllFromDescriptor(c.bytes) : readAll(c.bytes, blockSize);
            EXPECT_EQ(outcome.messages.size(), c.whole);
            ASSERT_TRUE(outcome.error);
            EXPECT_EQ(outcome.error->kind(), WireError::Kind::truncated);
            EXPECT_STREQ(outcome.error->what(), "truncated message");
        }
    }
}

TEST(WireFraming, MalformedInputIsRefused) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* text;
    };
    // Nine varint bytes carry 63 bits, so the tenth may add just one; 02 there would set a bit
    // beyond 64. In the body cases the promised bytes are all present, which makes them malformed
    // rather than truncated: 0a 05 61 is a complete 3-byte body whose field claims 5 bytes and has
    // 1. The zero bytes need an explicit string length, as a C string would end at the first.
    const Case cases[] = {
        {"length past ten bytes", std::string(10, '\x80') + "\x01", "malformed message length"},
        {"length beyond 64 bits", std::string(9, '\xff') + "\x02", "malformed message length"},
        {"field longer than the body",
         varint(3) + "\x0a\x05"
                     "a",
         "message body does not parse as google.protobuf.BytesValue"},
        {"tag zero", varint(2) + std::string("\x00\x00", 2),
         "message body does not parse as google.protobuf.BytesValue"},
        {"end-group tag", varint(1) + "\x0c", "message body does not parse as google.protobuf.BytesValue"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ReadOutcome outcome = readAll(c.bytes);
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->kind(), WireError::Kind::malformed);
        EXPECT_STREQ(outcome.error->what(), c.text);
    }
}

TEST(WireFraming, BodyThatDoesNotParseIsSkipped) {
    const std::string bytes = varint(3) +
                              "\x0a\x05"
                              "a" +
                              encode({bytesValue(9)});
    io::ArrayInputStream stream(bytes.data(), static_cast<int>(bytes.size()));
    DelimitedReader reader(stream);
    BytesValue message;
    // The length is known even though the body is bad, so the reader must consume all 3 bytes and
    // leave the stream at the start of the next frame.
    EXPECT_THROW(reader.read(message), WireError);
    ASSERT_TRUE(reader.read(message));
    EXPECT_EQ(message.value(), bytesValue(9).value());
    EXPECT_FALSE(reader.read(message));
}

// Owns both descriptors: index 0 is read from and index 1 is written to. A value of -1 marks an
// end as closed.
struct Pipe {
    int fds[2] = {-1, -1};
    // A stream socket pair stands for a child's output that is a socket.
    explicit Pipe(bool socket = false) {
        EXPECT_EQ(socket ? socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) : pipe2(fds, O_CLOEXEC), 0);
    }
    ~Pipe() {
        closeEnd(0);
        closeEnd(1);
    }
    void closeEnd(int end) {
        // The mark makes a second close a no-op. Tests close an end early and the destructor runs
        // later, when the same number could already belong to another open file.
        if (fds[end] >= 0) {
            close(fds[end]);
            fds[end] = -1;
        }
    }
};

TEST(WireFraming, DescriptorWriterFlushesEachMessage) {
    Pipe pipe;
    DelimitedWriter writer(pipe.fds[1]);
    DelimitedReader reader(pipe.fds[0]);
    BytesValue message;
    // Both sizes fit in the kernel's pipe buffer, so one thread can write first and read
    // afterwards without blocking.
    for (std::size_t size : {10, 2000}) {
        writer.write(bytesValue(size));
        // The write end stays open: the message is readable only if the writer flushed it.
        pollfd readable{pipe.fds[0], POLLIN, 0};
        // A fatal check is needed: going on to read() without data would block for good, because
        // the write end is open in this same process.
        ASSERT_EQ(poll(&readable, 1, 30000), 1) << "message still buffered in the writer";
        ASSERT_TRUE(reader.read(message));
        EXPECT_EQ(message.value(), bytesValue(size).value());
    }
    pipe.closeEnd(1);
    EXPECT_FALSE(reader.read(message));
}

// Writes `bytes` in pieces of changing sizes from another thread, then closes the write end.
ReadOutcome readInPieces(const std::string& bytes, bool socket) {
    Pipe pipe(socket);
    // A second thread is needed because the bytes can exceed what the pipe holds, and write() then
    // blocks until the reader drains it.
    std::thread writer([&] {
        for (std::size_t done = 0; done < bytes.size();) {
            // Pieces run from 1000 to 6002 bytes, apart from a shorter last one: the first is
            // 1000, the next 2000, then 4000, then 2997. Frame boundaries therefore fall at
            // varying places within them.
            const std::size_t piece = std::min<std::size_t>(1000 + done % 5003, bytes.size() - done);
            const ssize_t n = write(pipe.fds[1], bytes.data() + done, piece);
            if (n <= 0) {
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        // Closing gives the reader its end of input; otherwise the drain below would wait forever.
        pipe.closeEnd(1);
    });
    DelimitedReader reader(pipe.fds[0]);
    ReadOutcome outcome = drain(reader);
    // The thread uses the pipe and the bytes by reference, so it has to finish before this
    // function returns.
    writer.join();
    return outcome;
}

// Bodies longer than the descriptor's buffer come back whole, whatever the sizes around them, from a
// file, and from a pipe and a socket that hand them over in small pieces.
TEST(WireFraming, LongBodiesFromADescriptor) {
    const std::vector<BytesValue> sent = {bytesValue(200000), bytesValue(3),       bytesValue(65536),
                                          bytesValue(65537),  bytesValue(1 << 20), bytesValue(0),
                                          bytesValue(70000)};
    const std::string bytes = encode(sent);
    // A fatal check in this lambda leaves the lambda alone, so the remaining sources are still
    // tested.
    auto expectSent = [&](const ReadOutcome& outcome) {
        ASSERT_FALSE(outcome.error) << outcome.error->what();
        ASSERT_EQ(outcome.messages.size(), sent.size());
        for (std::size_t i = 0; i < sent.size(); ++i) {
            EXPECT_EQ(outcome.messages[i].value(), sent[i].value()) << i;
        }
    };
    {
        SCOPED_TRACE("file");
        expectSent(readAllFromDescriptor(bytes));
    }
    for (const bool socket : {false, true}) {
        SCOPED_TRACE(socket ? "socket" : "pipe");
        expectSent(readInPieces(bytes, socket));
    }
    const std::string big = encode({bytesValue(300000)});
    // The big frame is a 3-byte length and a 300004-byte body. A cut of 10 keeps 7 body bytes, and
    // the last cut misses a single byte. The small message in front must still come out whole.
    for (const std::size_t cut :
         {std::size_t{10}, std::size_t{65536}, std::size_t{65540}, std::size_t{200000}, big.size() - 1}) {
        SCOPED_TRACE(cut);
        const std::string cutShort = encode({bytesValue(5)}) + big.substr(0, cut);
        for (const ReadOutcome& outcome :
             {readAllFromDescriptor(cutShort), readInPieces(cutShort, false), readInPieces(cutShort, true)}) {
            EXPECT_EQ(outcome.messages.size(), 1u);
            ASSERT_TRUE(outcome.error);
            EXPECT_EQ(outcome.error->kind(), WireError::Kind::truncated);
        }
    }
    // A long body that does not parse is skipped whole, like a short one.
    // (its one field claims more bytes than the body has)
    const std::string claim = "\x0a" + varint(200000);
    // The claim takes 4 bytes, a tag and a 3-byte varint, so 99996 filler bytes complete the
    // promised 100000. The frame is whole while its field asks for 200000, which must give
    // malformed and not truncated.
    const std::string wrong = varint(100000) + claim + std::string(100000 - claim.size(), 'x');
    const std::string stored = wrong + encode({bytesValue(9)});
    char path[] = "/tmp/wire-framing-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    unlink(path);
    ASSERT_EQ(write(fd, stored.data(), stored.size()), static_cast<ssize_t>(stored.size()));
    lseek(fd, 0, SEEK_SET);
    DelimitedReader reader(fd);
    BytesValue message;
    expectWireError([&] { reader.read(message); }, WireError::Kind::malformed,
                    "message body does not parse as google.protobuf.BytesValue");
    ASSERT_TRUE(reader.read(message));
    EXPECT_EQ(message.value(), bytesValue(9).value());
    EXPECT_FALSE(reader.read(message));
    close(fd);
}

TEST(WireFraming, DescriptorFailuresAreReported) {
    // By default a write to a pipe without a reader kills the process with SIGPIPE; ignored, the
    // write fails with an errno that can be reported. The setting stays in force for the rest of
    // the process.
    std::signal(SIGPIPE, SIG_IGN);
    Pipe pipe;
    pipe.closeEnd(0);
    DelimitedWriter writer(pipe.fds[1]);
    expectWireError([&] { writer.write(bytesValue(10)); }, WireError::Kind::io, "write failed: Broken pipe");

    // A directory can be opened for reading, but read() on it fails, which gives a read error
    // without any special device.
    const int directory = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(directory, 0);
    DelimitedReader reader(directory);
    BytesValue message;
    expectWireError([&] { reader.read(message); }, WireError::Kind::io, "read failed: Is a directory");
    close(directory);

    // The frame needs 103 bytes and the array has 8. No system call fails here, so the expected
    // text carries no errno description.
    char small[8];
    io::ArrayOutputStream full(small, sizeof small);
    DelimitedWriter arrayWriter(full);
    expectWireError([&] { arrayWriter.write(bytesValue(100)); }, WireError::Kind::io, "write failed");
}

} // namespace
