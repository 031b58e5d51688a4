/*
 * Reads 2200 copies of a 1 MiB message through a single DelimitedReader, to show that byte counts
 * beyond the range of a 32-bit int do not stop it. A synthetic input stream serves the same
 * encoded frame repeatedly from one string, so memory use stays near the size of one message.
 */
#include "wire/DelimitedReader.hpp"
#include "wire/DelimitedWriter.hpp"

#include <google/protobuf/io/zero_copy_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/wrappers.pb.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>

namespace {

namespace io = google::protobuf::io;

// Hands out one encoded message `count` times over, in chunks, without holding the whole stream.
class RepeatingInputStream : public io::ZeroCopyInputStream {
public:
    // The stream keeps a reference to the unit, so the string must outlive it and stay unchanged.
    // The total is computed in 64 bits.
    RepeatingInputStream(const std::string& unit, std::int64_t count, int chunkBytes)
        : unit_(unit), total_(static_cast<std::int64_t>(unit.size()) * count), chunkBytes_(chunkBytes) {}

    bool Next(const void** data, int* size) override {
        if (position_ >= total_) {
            return false;
        }
        // The place within the unit follows from the position alone, which is why BackUp and Skip
        // need no more than to move it. A chunk stops at the end of the unit: 1048583 bytes in
        // chunks of 65521 give 16 full ones and one of 247.
        const std::int64_t offset = position_ % static_cast<std::int64_t>(unit_.size());
        const std::int64_t n =
            std::min<std::int64_t>(chunkBytes_, static_cast<std::int64_t>(unit_.size()) - offset);
        *data = unit_.data() + offset;
        *size = static_cast<int>(n);
        position_ += n;
        return true;
    }
    void BackUp(int count) override { position_ -= count; }
    bool Skip(int count) override {
        if (position_ + count > total_) {
            position_ = total_;
            return false;
        }
        position_ += count;
        return true;
    }
    std::int64_t ByteCount() const override { return position_; }

private:
    const std::string& unit_;
    std::int64_t total_;
    int chunkBytes_;
    std::int64_t position_ = 0;
};

TEST(WireLongStream, OneStreamReadsOnPastTwoGibibytes) {
    google::protobuf::BytesValue sent;
    std::string payload(1 << 20, '\0');
    for (std::size_t i = 0; i < payload.size(); ++i) {
        payload[i] = static_cast<char>(i * 131 + 3);
    }
    sent.set_value(payload);
    std::string unit;
    {
        io::StringOutputStream out(&unit);
        corvane::wire::DelimitedWriter(out).write(sent);
    }

    // 2200 frames of 1048583 bytes make 2306882600 bytes; the 2048th crosses INT_MAX.
    constexpr int kCount = 2200;
    RepeatingInputStream stream(unit, kCount, 65521);
    corvane::wire::DelimitedReader reader(stream);
    google::protobuf::BytesValue message;
    int read = 0;
    // The bound allows one read more than expected, so a surplus message is counted as 2201 and
    // fails the check, while a reader that never ends still stops.
    while (read <= kCount && reader.read(message)) {
        ASSERT_TRUE(message.value() == payload) << "message " << read << " differs";
        ++read;
    }
    EXPECT_EQ(read, kCount);
    EXPECT_EQ(stream.ByteCount(), static_cast<std::int64_t>(unit.size()) * kCount);
    EXPECT_GT(stream.ByteCount(), std::int64_t{INT_MAX});
}

} // namespace
