#include "CorvaneServer/Decoders/IQFeed.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CorvaneServer/Decoders/PluginFraming.hpp"
#include "corvane/v1/bulk.pb.h"
#include "wire/DelimitedReader.hpp"
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

namespace corvane::server {
namespace {

constexpr std::uint64_t kBlock = 16'384;

// One slot taken from the ring and what became of its frame.
struct SlotStep {
    std::uint64_t start;
    std::uint64_t seq;         // the ring's number of the slot
    std::uint64_t previousSeq; // the slot taken before it
    enum What { noPlugin, written, skipped } what;
};

struct Sent {
    std::uint64_t seq;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> gap;
    friend bool operator==(const Sent&, const Sent&) = default;
};

// The two pieces as one piece of pipe input, read back as a plug-in reads it; the framed form must
// be all of it.
v1::Frame readBack(const IQFeed::Framed& framed) {
    std::string bytes(framed.head);
    bytes.append(reinterpret_cast<const char*>(framed.payload.data()), framed.payload.size());
    google::protobuf::io::ArrayInputStream input(bytes.data(), static_cast<int>(bytes.size()));
    wire::DelimitedReader reader(input);
    v1::Frame frame;
    EXPECT_TRUE(reader.read(frame));
    v1::Frame none;
    EXPECT_FALSE(reader.read(none)) << "bytes past the frame";
    return frame;
}

std::vector<Sent> run(const std::vector<SlotStep>& steps) {
    IQFeed feed("plug_x");
    std::vector<Sent> written;
    for (const SlotStep& step : steps) {
        FrameRing::Popped slot;
        slot.sampleStart = step.start;
        slot.sampleCount = kBlock;
        slot.seq = step.seq;
        slot.previousSeq = step.previousSeq;
        slot.payload.assign(kBlock * 8, std::byte{0x5a});
        const auto framed = feed.take(slot, "cap_x", step.what != SlotStep::noPlugin);
        if (!framed)
            continue;
        EXPECT_EQ(framed->payload.data(), slot.payload.data()) << "the payload was copied";
        const v1::Frame parsed = readBack(*framed);
        const v1::Frame* frame = &parsed;
        EXPECT_EQ(frame->stream_id(), "plug_x");
        EXPECT_EQ(frame->time().capture_id(), "cap_x");
        EXPECT_EQ(frame->time().sample_index(), step.start);
        EXPECT_EQ(frame->payload(), std::string(kBlock * 8, '\x5a'));
        if (step.what == SlotStep::written) {
            feed.delivered();
            std::optional<std::pair<std::uint64_t, std::uint64_t>> gap;
            if (frame->has_gap())
                gap.emplace(frame->gap().from_sample(), frame->gap().to_sample());
            written.push_back({frame->seq(), gap});
        } else {
            feed.missed();
        }
    }
    return written;
}

TEST(IQFeed, EverythingNoPlugInReceivedArrivesAsOneGap) {
    const std::uint64_t b = kBlock;
    struct Case {
        std::string name;
        std::vector<SlotStep> steps;
        std::vector<Sent> written;
    };
    const std::vector<Case> cases = {
        {"a steady flow", {{0, 1, 0, SlotStep::written}, {b, 2, 1, SlotStep::written}}, {{1, {}}, {2, {}}}},
        {"slots while no plug-in is current take no seq",
         {{0, 1, 0, SlotStep::written},
          {b, 2, 1, SlotStep::noPlugin},
          {2 * b, 3, 2, SlotStep::noPlugin},
          {3 * b, 4, 3, SlotStep::written}},
         {{1, {}}, {2, std::pair{b, 3 * b}}}},
        {"before the first plug-in",
         {{5 * b, 1, 0, SlotStep::noPlugin}, {6 * b, 2, 1, SlotStep::written}},
         {{1, std::pair{5 * b, 6 * b}}}},
        {"a run of skipped frames",
         {{0, 1, 0, SlotStep::written},
          {b, 2, 1, SlotStep::skipped},
          {2 * b, 3, 2, SlotStep::skipped},
          {3 * b, 4, 3, SlotStep::skipped},
          {4 * b, 5, 4, SlotStep::written},
          {5 * b, 6, 5, SlotStep::written}},
         {{1, {}}, {5, std::pair{b, 4 * b}}, {6, {}}}},
        {"the ring dropped slots",
         {{0, 1, 0, SlotStep::written}, {3 * b, 4, 1, SlotStep::written}},
         {{1, {}}, {2, std::pair{b, 3 * b}}}},
        // The drop counter of such a take may say nothing yet; the position still tells.
        {"samples missing between slots",
         {{0, 1, 0, SlotStep::written}, {2 * b, 2, 1, SlotStep::written}},
         {{1, {}}, {2, std::pair{b, 2 * b}}}},
        {"a drop while a gap is owed keeps the older start",
         {{0, 1, 0, SlotStep::written}, {b, 2, 1, SlotStep::skipped}, {4 * b, 5, 2, SlotStep::written}},
         {{1, {}}, {3, std::pair{b, 4 * b}}}},
        {"nothing owed before the first slot ever taken", {{7 * b, 3, 0, SlotStep::written}}, {{1, {}}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run(c.steps), c.written) << c.name;
}

// The pieces are byte for byte what framing the whole frame gives, gap or none, for payloads whose
// length takes one to three varint bytes and for none at all (proto3 leaves an empty one out).
TEST(IQFeed, ThePiecesAreTheWholeFrameFramed) {
    for (const std::size_t bytes : {std::size_t{0}, std::size_t{1}, std::size_t{127}, std::size_t{128},
                                    std::size_t{16'384}, std::size_t{kBlock * 8}}) {
        IQFeed feed("plug_x");
        FrameRing::Popped slot;
        for (const std::uint64_t start : {std::uint64_t{0}, 3 * kBlock, 4 * kBlock}) {
            slot.sampleStart = start;
            slot.sampleCount = kBlock;
            slot.previousSeq = slot.seq;
            ++slot.seq;
            slot.payload.assign(bytes, std::byte{0x21});
            const auto framed = feed.take(slot, "cap_x", true);
            ASSERT_TRUE(framed);
            feed.delivered();
            v1::Frame whole = readBack(*framed);
            EXPECT_EQ(whole.has_gap(), start == 3 * kBlock) << bytes << " bytes from " << start;
            std::string pieces(framed->head);
            pieces.append(reinterpret_cast<const char*>(framed->payload.data()), framed->payload.size());
            EXPECT_EQ(pieces, delimitedBytes(whole)) << bytes << " bytes from " << start;
        }
    }
}

} // namespace
} // namespace corvane::server
