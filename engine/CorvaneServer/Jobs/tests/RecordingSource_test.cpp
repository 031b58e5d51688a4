/*
 * Writes small recordings into a temporary directory and checks how a decoder's source opens,
 * splits, reads and locates them. The fixture drives a part writer with planned parts, squelch
 * openings and a known sine, so the tests can compute each expected position and sample value by
 * hand. Opening a recording by its URI yields parts, and from those the items a decoder works
 * through: whole parts in continuous mode, padded squelch openings in segmented mode. A frame
 * reader then turns one item into timed frames, and locate maps such a time back to its item.
 * Positions count capture samples while payloads count audio samples, fifty to one.
 */
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "CorvaneServer/Jobs/RecordingSource.hpp"
#include "CorvaneServer/Recording/PartWriter.hpp"
#include "CorvaneServer/Recording/RecordingStore.hpp"
#include "CorvaneServer/Recording/WAVHeader.hpp"
#include "CorvaneServer/Recording/tests/PartWriterTestSupport.hpp"
#include "CorvaneServer/Recording/tests/RecordingTestSupport.hpp"
#include "EngineCore/CaptureAnchor.hpp"
#include "EngineCore/EngineError.hpp"

namespace corvane::server {
namespace {

using namespace testing;
using engine::EngineError;
using engine::testing::errorOf;

constexpr std::uint64_t captureRate = 2'400'000; // 50 capture samples per 48 kHz audio sample
const std::string capture = "cap_01JBZ2Q7R8S9T0V1W2X3Y4Z5A6";

// Zero for both paddings is not the same as no padding in segmented mode: the overlap test passes
// 0 and 0 and gets spans widened by 500 ms on either side.
corvane::v1::DecoderInput inputOf(corvane::v1::InputMode mode, std::uint32_t preRollMs = 0,
                                  std::uint32_t hangMs = 0) {
    corvane::v1::DecoderInput input;
    input.set_mode(mode);
    input.set_pre_roll_ms(preRollMs);
    input.set_hang_ms(hangMs);
    return input;
}

// Sample i depends on i alone, so a longer tone starts with the shorter one. A test can therefore
// rebuild what a part holds and compare from any offset, as the segmented test does from 8,520.
std::vector<float> tone(std::size_t samples) {
    std::vector<float> out(samples);
    for (std::size_t i = 0; i < samples; ++i)
        out[i] = static_cast<float>(0.5 * std::sin(static_cast<double>(i) * 0.05));
    return out;
}

// A recording made by the part writer: each part is (start, end, audio samples, squelch openings).
struct PartPlan {
    // Both are absolute positions on the capture axis, with the end exclusive.
    std::uint64_t start, end;
    // Kept apart from the span on purpose: a part may hold fewer audio samples than (end - start)
    // / 50, which is how a test gets an opening with no audio behind it.
    std::size_t samples;
    // Open and close positions are absolute as well, not offsets from the part's start.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> opens;
};

class RecordingSourceTest : public ::testing::Test {
protected:
    void SetUp() override { useUTC(); }

    // Writes the parts in order and returns the new recording's id. An empty endedBy skips the
    // finish call, which leaves a recording that opening refuses as still running.
    std::string record(const std::vector<PartPlan>& plan, const std::string& endedBy = "duration") {
        const auto id = newJobID();
        PartWriter writer(root / id, audioManifest(id), capture, 162'550'000);
        // The anchor ties the capture's sample 0 to a host time and a rate. The source takes each
        // part's capture rate and capture id from what is noted here; without an anchor they read
        // as 0 and empty.
        writer.noteAnchor({marchHostNs, captureRate, 0}, capture, 0);
        for (const auto& part : plan) {
            writer.openPart(part.start);
            // The squelch events carry their own positions, so they can be noted before the part's
            // audio is appended. Both must still fall between openPart and closePart.
            for (const auto& [open, close] : part.opens) {
                writer.noteSquelch(true, open);
                writer.noteSquelch(false, close);
            }
            const auto audio = tone(part.samples);
            writer.append(std::span<const float>(audio));
            writer.closePart(part.end);
        }
        // back() on an empty vector is undefined, hence the 0 for a plan without parts.
        if (!endedBy.empty())
            writer.finish(endedBy, plan.empty() ? 0 : plan.back().end);
        return id;
    }

    // Must stay above the store, which is built from its path: members are initialised in
    // declaration order.
    TempDir root;
    RecordingStore store{root.path()};
};

// Pins the order of the checks: the shape of the URI, a whole recording rather than one part,
// existence, kind, and last whether the recording has ended. A caller sees the first that fails.
TEST_F(RecordingSourceTest, RefusesInOrder) {
    const auto ended = record({{0, 50, 1, {}}});
    const auto running = record({{0, 50, 1, {}}}, "");
    const auto iqID = newJobID();
    {
        PartWriter iq(root / iqID, iqManifest(iqID), capture, 0); // still running: the kind is refused first
    }
    struct Case {
        std::string uri;
        std::string code;
        std::string message;
    };
    // The part case appends /2 to a recording that exists and has ended, so the extra path segment
    // is its sole fault. The IQ case breaks two rules at once and must report the kind.
    const std::vector<Case> cases = {
        {"recording 5", EngineError::Code::invalidArgument,
         "recording 5 is not a recording; a decoder reads corv://recordings/<id>"},
        {"corv://records/" + ended, EngineError::Code::invalidArgument,
         "corv://records/" + ended + " is not a recording; a decoder reads corv://recordings/<id>"},
        {"corv://recordings/" + ended + "/2", EngineError::Code::invalidArgument,
         "corv://recordings/" + ended +
             "/2 names one part; a decoder reads the whole recording, corv://recordings/" + ended},
        {"corv://recordings/" + newJobID(), EngineError::Code::jobNotFound, "no such job"},
        {"corv://recordings/" + iqID, EngineError::Code::unimplemented,
         "decoding an IQ recording is not implemented in v0"},
        {"corv://recordings/" + running, EngineError::Code::failedPrecondition,
         "corv://recordings/" + running + " is still recording; decode it once its job has ended"},
    };
    for (const auto& c : cases) {
        const auto error =
            errorOf([&] { RecordingSource::open(c.uri, store, inputOf(corvane::v1::CONTINUOUS)); });
        // Stops the test before the two lines below dereference an error that was not thrown.
        ASSERT_TRUE(error) << c.uri;
        EXPECT_EQ(error->code(), c.code) << c.uri;
        EXPECT_EQ(error->message(), c.message) << c.uri;
    }
    // The same ended recording opens under its plain URI, which shows that the refusals above came
    // from the URI and not from the recording.
    EXPECT_NO_THROW(
        RecordingSource::open("corv://recordings/" + ended, store, inputOf(corvane::v1::CONTINUOUS)));
}

// The first and third parts are full: 240,000 capture samples / 50 = 4,800 audio samples. The
// middle one starts and ends at 240,000 and holds nothing.
TEST_F(RecordingSourceTest, AContinuousDecoderReadsEveryPartWhole) {
    const auto id =
        record({{0, 240'000, 4'800, {}}, {240'000, 240'000, 0, {}}, {480'000, 720'000, 4'800, {}}});
    const auto source =
        RecordingSource::open("corv://recordings/" + id, store, inputOf(corvane::v1::CONTINUOUS));
    ASSERT_EQ(source.parts().size(), 3u);
    EXPECT_EQ(source.captureRate(), captureRate);
    EXPECT_EQ(source.parts()[0].captureID, capture);
    // An item is a part index, then start, end and over number, where over is 0 in continuous
    // mode. The empty part stays in parts() but yields no item, so the index jumps from 0 to 2 and
    // must not be taken for the item's own position.
    EXPECT_EQ(source.items(),
              (std::vector<RecordingSource::Item>{{0, {0, 240'000, 0}}, {2, {480'000, 720'000, 0}}}));

    // The reader gives back what the writer stored, within one step of 16 bits, in frames of at most
    // 4,096 samples timed on the capture axis; a hole before the item is marked on its first frame.
    RecordingSource::FrameReader reader(source, source.items()[1], 300'000);
    std::vector<float> read;
    std::vector<std::uint64_t> times;
    // The payload is raw floats in a byte string, so each frame is copied out with memcpy rather
    // than read through a cast pointer, which might be misaligned.
    while (auto frame = reader.next()) {
        EXPECT_EQ(frame->segment(), corvane::v1::SEGMENT_MARK_UNSPECIFIED);
        EXPECT_EQ(frame->time().capture_id(), capture);
        EXPECT_EQ(frame->has_gap(), times.empty());
        // The gap runs from the position handed to the reader, 300,000, up to the item's start at
        // 480,000. Later frames must not repeat it.
        if (times.empty()) {
            EXPECT_EQ(frame->gap().from_sample(), 300'000u);
            EXPECT_EQ(frame->gap().to_sample(), 480'000u);
        }
        times.push_back(frame->time().sample_index());
        const auto& payload = frame->payload();
        const std::size_t n = payload.size() / sizeof(float);
        EXPECT_LE(n, RecordingSource::maxFrameSamples);
        std::vector<float> samples(n);
        std::memcpy(samples.data(), payload.data(), payload.size());
        read.insert(read.end(), samples.begin(), samples.end());
    }
    // 4,800 samples split into 4,096 and 704. The second frame starts 4,096 audio samples later,
    // which is 204,800 capture samples, at 684,800.
    EXPECT_EQ(times, (std::vector<std::uint64_t>{480'000, 480'000 + 4'096 * 50}));
    const auto written = tone(4'800);
    ASSERT_EQ(read.size(), written.size());
    for (std::size_t i = 0; i < read.size(); ++i)
        ASSERT_NEAR(read[i], written[i], 1.5 / 32768) << i;
    // Asking again after the end must keep giving nothing rather than start over.
    EXPECT_FALSE(reader.next());
}

// An opening that begins after the previous padded span has ended starts a new span, even if its
// pre-roll reaches back into it; one that begins inside that span is joined to it. Opening 2 at
// 100,000 lies past 94,000 and is separate. Opening 3 at 210,000 lies before 200,000 + 24,000 and
// is joined.
TEST_F(RecordingSourceTest, ASegmentedDecoderReadsPaddedOpeningsThatNeverOverlap) {
    // Pre-roll and hang of 10 ms: 24,000 capture samples.
    const auto id = record({{50'000,
                             2'400'000,
                             48'000,
                             {{60'000, 70'000},
                              {100'000, 200'000},
                              {210'000, 300'000},
                              {500'000, 600'000},
                              {2'390'000, 2'400'000}}},
                            {2'400'000, 4'800'000, 10, {{3'000'000, 3'100'000}}}});
    const auto source =
        RecordingSource::open("corv://recordings/" + id, store, inputOf(corvane::v1::SEGMENTED, 10, 10));
    EXPECT_TRUE(source.segmented());
    // The over number counts openings in the part, from 1, and a joined span keeps its first
    // opening's number. That is why 4 follows 2 here, and why the second part starts again at 1.
    EXPECT_EQ(source.items(), (std::vector<RecordingSource::Item>{
                                  {0, {50'000, 94'000, 1}},  // not before its part
                                  {0, {94'000, 324'000, 2}}, // not before the previous span; joins opening 3
                                  {0, {476'000, 624'000, 4}},
                                  {0, {2'366'000, 2'400'000, 5}}, // cut at the part's end
                                  {1, {2'976'000, 3'124'000, 1}},
                              }));

    RecordingSource::FrameReader reader(source, source.items()[2], std::nullopt);
    std::vector<corvane::v1::Frame> frames;
    while (auto frame = reader.next())
        frames.push_back(*frame);
    // (624,000 - 476,000) / 50 = 2,960, which fits one frame. A segmented item ends with an extra
    // frame that has no payload and is timed at the span's end.
    ASSERT_EQ(frames.size(), 2u); // 2,960 audio samples, then the end
    EXPECT_EQ(frames[0].segment(), corvane::v1::SEGMENT_START);
    EXPECT_EQ(frames[0].time().sample_index(), 476'000u);
    // Without a previous position the reader has nothing to measure a hole from, so no gap is
    // marked.
    EXPECT_FALSE(frames[0].has_gap());
    // Must be an ASSERT: the copy below writes this many bytes into a vector of exactly 2,960
    // floats.
    ASSERT_EQ(frames[0].payload().size(), 2'960 * sizeof(float));
    // The reader seeks to the opening's frame in the part, (476,000 - 50,000) / 50, and reads from there.
    std::vector<float> read(2'960);
    std::memcpy(read.data(), frames[0].payload().data(), frames[0].payload().size());
    const auto written = tone(48'000);
    for (std::size_t i = 0; i < read.size(); ++i)
        ASSERT_NEAR(read[i], written[8'520 + i], 1.5 / 32768) << i;
    EXPECT_EQ(frames[1].segment(), corvane::v1::SEGMENT_END);
    EXPECT_EQ(frames[1].time().sample_index(), 624'000u);
    EXPECT_TRUE(frames[1].payload().empty());
    EXPECT_FALSE(reader.next());

    // The second part holds only ten audio samples: its opening lies past them and gives nothing.
    RecordingSource::FrameReader empty(source, source.items()[4], std::nullopt);
    // The opening would begin at audio sample (2,976,000 - 2,400,000) / 50 = 11,520. Neither a
    // start nor an end mark may come out for it, and the second call checks that this stays so.
    EXPECT_FALSE(empty.next());
    EXPECT_FALSE(empty.next());
}

// One millisecond is 2,400 capture samples. A time up to that much before a span counts as inside
// it; any other time goes to the last span that has begun, or to none if none has.
TEST_F(RecordingSourceTest, LocatesRecordsWithinAMillisecondBetweenSpansAndByCapture) {
    const auto id = record({{0, 2'400'000, 48'000, {{100'000, 200'000}, {1'000'000, 1'100'000}}}});
    const auto source =
        RecordingSource::open("corv://recordings/" + id, store, inputOf(corvane::v1::SEGMENTED, 10, 10));
    ASSERT_EQ(source.items().size(), 2u); // [76,000, 224,000) and [976,000, 1,124,000)
    struct Case {
        const char* name;
        std::string captureID;
        std::uint64_t sample;
        std::optional<std::size_t> item;
    };
    // 973,600 is exactly 2,400 before the second span and belongs to it, while 973,599 falls back
    // to the first. An empty capture id matches any capture, and a different one matches nothing
    // however well the sample fits.
    const std::vector<Case> cases = {
        {"inside", capture, 100'000, 0},
        {"a millisecond early", capture, 976'000 - 2'400, 1},
        {"more than a millisecond early, after the first span", capture, 976'000 - 2'401, 0},
        {"before every span", capture, 70'000, std::nullopt},
        {"after every span", capture, 2'000'000, 1},
        {"any capture", "", 1'000'000, 1},
        {"a foreign capture", "cap_other", 100'000, std::nullopt},
    };
    for (const auto& c : cases) {
        corvane::v1::SampleTime time;
        time.set_capture_id(c.captureID);
        time.set_sample_index(c.sample);
        const auto found = source.locate(time);
        ASSERT_EQ(found.has_value(), c.item.has_value()) << c.name;
        if (!found)
            continue;
        EXPECT_EQ(found->item, *c.item) << c.name;
        // The located part is numbered from 1, unlike the zero-based part index inside an item.
        EXPECT_EQ(found->part, 1) << c.name;
        // With one part and no joined openings, the over number is simply the item's index plus 1.
        EXPECT_EQ(found->over, *c.item + 1) << c.name;
        EXPECT_EQ(found->captureID, capture) << c.name;
    }
}

// An over's record carries the time of its first frame, and it must come back to that over. Gated
// recordings made before their parts were kept apart can hold a part that starts inside the one before:
// by an audio sample's worth, or by most of a second. The later part's over is still its own.
TEST_F(RecordingSourceTest, EveryOversFirstFrameIsLocatedInThatOverAlsoWhenPartsOverlap) {
    struct Case {
        const char* name;
        std::uint64_t secondStart;
    };
    // The first over spans 0 to 2,400,000. With 1,200,000 samples of pre-roll the second would
    // start at 1,600,000, but is cut to its part's start. It therefore begins at 2,400,000,
    // 2,399,980 or 1,600,000, and in the last two cases its first frame lies inside the first over
    // as well.
    for (const Case c : {Case{"parts that touch", 2'400'000}, Case{"by part of an audio sample", 2'399'980},
                         Case{"by most of a second", 1'300'000}}) {
        SCOPED_TRACE(c.name);
        // 500 ms of pre-roll and hang: the first part's over runs to its end, as the recorder cuts it.
        const auto id = record({{0, 2'400'000, 48'000, {{100'000, 1'200'000}}},
                                {c.secondStart,
                                 9'600'000,
                                 static_cast<std::size_t>((9'600'000 - c.secondStart) / 50),
                                 {{2'800'000, 3'000'000}, {7'000'000, 7'100'000}}}});
        const auto source =
            RecordingSource::open("corv://recordings/" + id, store, inputOf(corvane::v1::SEGMENTED));
        ASSERT_EQ(source.items().size(), 3u);
        for (std::size_t i = 0; i < source.items().size(); ++i) {
            RecordingSource::FrameReader reader(source, source.items()[i], std::nullopt);
            const auto first = reader.next();
            ASSERT_TRUE(first);
            EXPECT_EQ(first->segment(), corvane::v1::SEGMENT_START);
            const auto found = source.locate(first->time());
            ASSERT_TRUE(found) << i;
            EXPECT_EQ(found->item, i);
            EXPECT_EQ(found->part, i == 0 ? 1 : 2) << i;
            // Over numbers restart in each part, so items 0 and 1 are both over 1 and only the
            // part number tells them apart.
            EXPECT_EQ(found->over, i == 2 ? 2u : 1u) << i;
        }
    }
}

// Hand-writes the manifest, since these states do not come out of the fixture's record(): a part
// with no anchor, a part name with a path in it and a part name that is not audio.
TEST_F(RecordingSourceTest, PartsWithoutARateOrWithAForeignFileGiveNoFrames) {
    const auto id = newJobID();
    const auto directory = writeRecording(
        root.path(), id,
        "\"sample_rate\": 48000, \"format\": \"wav-s16\", \"ended_by\": \"duration\", \"parts\": [" +
            partJSON(1, "p1.wav", 0, 1000, 0) + ", " + partJSON(2, "../" + id + "/p1.wav", 0, 1000, 10) +
            ", " + partJSON(3, "p1.json", 0, 1000, 10) + "]");
    // A valid part file of ten samples whose manifest entry claims none, with no anchor or sidecar.
    const auto header = WAVHeader::header(48'000, 1, 16, 20);
    // The 20 bytes declared in the header are ten 16-bit mono samples, none of them zero. The
    // second part's name resolves to this same file, so it is turned down for its form and not
    // because the file is absent.
    writeFile(directory + "/p1.wav", std::string(header.begin(), header.end()) + std::string(20, '\x10'));

    const auto source =
        RecordingSource::open("corv://recordings/" + id, store, inputOf(corvane::v1::CONTINUOUS));
    // Parts with unusable names are kept in the list with an empty path, so the numbering of the
    // others does not shift.
    ASSERT_EQ(source.parts().size(), 3u);
    EXPECT_EQ(source.parts()[0].captureRate, 0);
    EXPECT_EQ(source.parts()[0].captureID, "");
    EXPECT_TRUE(source.parts()[1].path.empty()) << "a name that leaves the recording is not a part file";
    EXPECT_TRUE(source.parts()[2].path.empty()) << "nor is a sidecar";
    ASSERT_EQ(source.items().size(), 1u);
    RecordingSource::FrameReader reader(source, source.items()[0], std::nullopt);
    // The file does hold audio, but a capture rate of 0 leaves no way to time its frames, so the
    // reader ends at once.
    EXPECT_FALSE(reader.next());
}

} // namespace
} // namespace corvane::server
