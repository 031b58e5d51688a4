// The size-delimited record stream of a plug-in as it may arrive: any bytes give whole records and
// then the normal end or a WireError, the same from memory in any chunking as from a descriptor; and
// records written back read back equal.
//
// Input: one byte choosing the frame limit, one byte the chunk size of the in-memory stream, then the
// stream of DecodeRecord frames.

#include "FuzzCheck.hpp"
#include "FuzzScratch.hpp"

#include "corvane/v1/decode.pb.h"
#include "wire/DelimitedReader.hpp"
#include "wire/DelimitedWriter.hpp"
#include "wire/FrameLimit.hpp"

#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/util/field_comparator.h>
#include <google/protobuf/util/message_differencer.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace io = google::protobuf::io;
using corvane::v1::DecodeRecord;
using corvane::wire::DelimitedReader;
using corvane::wire::DelimitedWriter;
using corvane::wire::WireError;
using google::protobuf::util::MessageDifferencer;

namespace {

struct Outcome {
    std::vector<DecodeRecord> records;
    std::optional<WireError::Kind> error;
};

Outcome readAll(DelimitedReader& reader) {
    Outcome outcome;
    try {
        DecodeRecord record;
        while (reader.read(record))
            outcome.records.push_back(record);
    } catch (const WireError& e) {
        outcome.error = e.kind();
    }
    return outcome;
}

bool sameRecords(const std::vector<DecodeRecord>& a, const std::vector<DecodeRecord>& b) {
    if (a.size() != b.size())
        return false;
    // A double field may carry a NaN, which the wire holds as faithfully as any other value.
    google::protobuf::util::DefaultFieldComparator comparator;
    comparator.set_treat_nan_as_equal(true);
    MessageDifferencer differencer;
    differencer.set_field_comparator(&comparator);
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!differencer.Compare(a[i], b[i]))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    const std::size_t limit = data[0] == 255 ? corvane::wire::kMaxFrameBytes : std::size_t{data[0]} * 16;
    const int chunk = 1 + data[1];
    const std::uint8_t* stream = data + 2;
    const int bytes = static_cast<int>(size - 2);

    io::ArrayInputStream memory(stream, bytes, chunk);
    DelimitedReader fromMemory(memory, limit);
    const Outcome read = readAll(fromMemory);

    const corvane::fuzz::Scratch scratch;
    const std::string path = scratch.write("records.bin", stream, size - 2);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    FUZZ_CHECK(fd >= 0);
    DelimitedReader fromFile(fd, limit);
    const Outcome readFromFile = readAll(fromFile);
    ::close(fd);
    FUZZ_CHECK(readFromFile.error == read.error);
    FUZZ_CHECK(sameRecords(readFromFile.records, read.records));

    // A record read may encode longer than it came (a short negative varint is written in ten bytes).
    std::vector<DecodeRecord> written;
    std::string encoded;
    {
        io::StringOutputStream out(&encoded);
        DelimitedWriter writer(out, limit);
        for (const DecodeRecord& record : read.records) {
            try {
                writer.write(record);
                written.push_back(record);
            } catch (const WireError& e) {
                FUZZ_CHECK(e.kind() == WireError::Kind::tooLarge && record.ByteSizeLong() > limit);
            }
        }
    }
    io::ArrayInputStream again(encoded.data(), static_cast<int>(encoded.size()), chunk);
    DelimitedReader reader(again, limit);
    const Outcome reread = readAll(reader);
    FUZZ_CHECK(!reread.error);
    FUZZ_CHECK(sameRecords(reread.records, written));
    return 0;
}
