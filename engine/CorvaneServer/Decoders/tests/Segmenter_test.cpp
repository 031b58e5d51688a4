/*
 * Feeds audio frames and squelch or meter readings to a Segmenter and compares the pieces it gives
 * back with exact expected ones. Frames and readings share one clock, the capture sample index,
 * and may be added in either order; audio comes out at a release once the readings reach far
 * enough, or at finish regardless. The main table runs mixed steps against a fresh segmenter per
 * row and collects one answer for each release or finish. The remaining tests cover the splitting
 * of long pre-roll, the bounded list of starts and the sizes derived from the rates.
 */
#include <variant>

#include <gtest/gtest.h>

#include "CorvaneServer/Decoders/Segmenter.hpp"

namespace corvane::server {
namespace {

using Piece = Segmenter::Piece;
using Heard = Segmenter::Heard;
using Range = Segmenter::Range;

// One capture sample per audio sample, each sample's value its capture index: a piece's floats show
// exactly which stretch of audio it carries. Pre-roll 100, hang 50, heard slack 10, hold 2,000.
Segmenter makeSegmenter() {
    return Segmenter(1000, 1000, 100, 50, 20);
}

// Covers from up to but not including to. A float holds whole numbers exactly up to 2^24, far
// above the indices used here, so comparing samples for equality is exact.
std::vector<float> ramp(std::uint64_t from, std::uint64_t to) {
    std::vector<float> out;
    for (auto i = from; i < to; ++i)
        out.push_back(static_cast<float>(i));
    return out;
}

// The second field is the span in capture samples, equal to the number of floats at these rates.
// Rows that need a span without audio, or a loss without either, build the Frame by hand.
Segmenter::Frame frame(std::uint64_t from, std::uint64_t to, std::uint64_t dropped = 0) {
    return {from, to - from, ramp(from, to), dropped};
}

Piece audio(std::uint64_t from, std::uint64_t to, std::optional<Range> gap = std::nullopt) {
    return {from, ramp(from, to), corvane::v1::SEGMENT_MARK_UNSPECIFIED, gap};
}
Piece start(std::uint64_t from, std::uint64_t to) {
    return {from, ramp(from, to), corvane::v1::SEGMENT_START, std::nullopt};
}
// The time is where the segment stops, one past its last sample: audio(170, 220) is followed by
// end(220).
Piece end(std::uint64_t at) {
    return {at, {}, corvane::v1::SEGMENT_END, std::nullopt};
}

Heard squelch(bool open, std::uint64_t at) {
    return {Heard::Kind::squelch, open, at};
}
// Unlike a squelch change, a reading that repeats the known state still moves the known time on.
// Many rows therefore have one at the end of their last frame, so that the release gives out all
// of it.
Heard meter(bool open, std::uint64_t at) {
    return {Heard::Kind::meter, open, at};
}

// Empty tags that let a row place a release or finish anywhere among its frames and readings.
struct Release {};
struct Finish {};
using Step = std::variant<Segmenter::Frame, Heard, Release, Finish>;

// For failure messages: shows the first sample alone, while the test itself compares whole pieces.
std::string describe(const std::vector<Piece>& pieces) {
    std::string out;
    for (const auto& p : pieces) {
        out += "{" + std::to_string(p.time) + " n=" + std::to_string(p.floats.size()) +
               (p.floats.empty() ? "" : " first=" + std::to_string(p.floats.front())) +
               " mark=" + std::to_string(p.mark) +
               (p.gap ? " gap=" + std::to_string(p.gap->from) + ".." + std::to_string(p.gap->to) : "") + "} ";
    }
    return out;
}

TEST(Segmenter, CutsAudioIntoSegmentsFromTheSquelch) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
        // What each release or finish answers, in order.
        std::vector<std::vector<Piece>> expected;
    };
    // In the first row the opening at 150 less 100 of pre-roll gives a start at 50, and the close
    // at 170 plus 50 of hang gives the end at 220. Audio is also split at each squelch change and
    // frame edge, hence the cut at 170. In the row with two losses the gap runs from the last
    // audio's end, 20, to the next audio's start, 50; it is not the sum of the dropped counts. In
    // the row without squelch knowledge, the opening at 2991 plus the slack of 10 just reaches the
    // frame's end at 3001.
    const std::vector<Case> cases = {
        {"opens and closes within a frame: pre-roll, audio and an end at close + hang",
         {frame(0, 100), squelch(true, 150), squelch(false, 170), meter(false, 300), frame(100, 300),
          Release{}},
         {{start(50, 150), audio(150, 170), audio(170, 220), end(220)}}},
        {"the end comes with the frame that reaches the hang's expiry",
         {squelch(true, 150), squelch(false, 190), meter(false, 400), frame(0, 200), frame(200, 400),
          Release{}},
         {{start(50, 150), audio(150, 190), audio(190, 200), audio(200, 240), end(240)}}},
        {"reopening during the hang goes on with the same segment",
         {squelch(true, 150), squelch(false, 170), squelch(true, 200), squelch(false, 230), meter(false, 400),
          frame(0, 400), Release{}},
         {{start(50, 150), audio(150, 170), audio(170, 200), audio(200, 230), audio(230, 280), end(280)}}},
        {"an opening at the first sample has no pre-roll: the start travels with the first audio",
         {squelch(true, 0), meter(true, 100), frame(0, 100), Release{}, Finish{}},
         {{start(0, 100)}, {end(100)}}},
        {"pre-roll never reaches before the first sample seen",
         {squelch(true, 1030), meter(true, 1050), frame(1000, 1050), Release{}},
         {{start(1000, 1030), audio(1030, 1050)}}},
        {"a second opening, and a close while closed, change nothing",
         {squelch(false, 10), squelch(true, 50), squelch(true, 60), meter(true, 100), frame(0, 100),
          Release{}},
         {{start(0, 50), audio(50, 60), audio(60, 100)}}},
        {"two losses inside a segment are one gap on the next audio",
         {squelch(true, 10), meter(true, 100), frame(0, 20), Segmenter::Frame{30, 0, {}, 5}, frame(50, 60, 5),
          frame(60, 70), Release{}},
         {{start(0, 10), audio(10, 20), audio(50, 60, Range{20, 50}), audio(60, 70)}}},
        {"a loss while closed empties the pre-roll",
         {squelch(true, 250), meter(true, 300), frame(0, 200), frame(220, 300, 20), Release{}},
         {{start(220, 250), audio(250, 300)}}},
        {"without squelch knowledge audio waits two seconds, then fills the ring",
         {frame(0, 1000), frame(1000, 2000), frame(2000, 3001), Release{}, squelch(true, 2991), Release{}},
         {{}, {start(2891, 2991), audio(2991, 3001)}}},
        {"a first meter reading that says open opens from as far back as the ring goes",
         {meter(true, 50), meter(true, 100), frame(0, 50), frame(50, 100), Release{}},
         {{start(0, 50), audio(50, 100)}}},
        {"a first meter reading that says closed opens nothing; a later open one follows the table",
         {meter(false, 20), meter(true, 250), meter(true, 300), frame(0, 300), Release{}},
         {{start(150, 250), audio(250, 300)}}},
        {"finish releases what waits and ends the segment at the last frame's end",
         {squelch(true, 10), frame(0, 100), Release{}, Finish{}},
         {{}, {start(0, 10), audio(10, 100), end(100)}}},
        {"finish ends a hanging segment",
         {squelch(true, 10), squelch(false, 80), frame(0, 100), Finish{}, Finish{}},
         {{start(0, 10), audio(10, 80), audio(80, 100), end(100)}, {}}},
        {"a segment that never carried audio gets no end",
         {squelch(true, 0), meter(true, 10), Segmenter::Frame{0, 10, {}, 0}, Release{}, Finish{}},
         {{}, {}}},
    };
    for (const auto& c : cases) {
        auto segmenter = makeSegmenter();
        std::vector<std::vector<Piece>> got;
        for (const auto& step : c.steps) {
            if (const auto* f = std::get_if<Segmenter::Frame>(&step))
                segmenter.add(*f);
            else if (const auto* h = std::get_if<Heard>(&step))
                segmenter.add(*h);
            else if (std::holds_alternative<Release>(step))
                got.push_back(segmenter.release());
            else
                got.push_back(segmenter.finish());
        }
        // Stops the test on a wrong count, since the loop below indexes both lists by the same
        // number.
        ASSERT_EQ(got.size(), c.expected.size()) << c.name;
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(got[i], c.expected[i]) << c.name << " (answer " << i << "): " << describe(got[i]);
    }
}

TEST(Segmenter, LongPreRollGoesOutInPiecesOfAtMost4096) {
    Segmenter segmenter(48'000, 48'000, 200, 200, 16'384); // a ring of 9,600 samples
    segmenter.add(frame(0, 20'000));
    segmenter.add(squelch(true, 20'000));
    // Ends 100 samples after the last reading with no meter to follow, so its release relies on
    // the slack.
    segmenter.add(frame(20'000, 20'100));
    auto pieces = segmenter.release();
    ASSERT_EQ(pieces.size(), 4u);
    EXPECT_EQ(pieces[0], start(10'400, 10'400 + 4096));
    EXPECT_EQ(pieces[1], audio(10'400 + 4096, 10'400 + 8192));
    // The remainder: 9,600 less two pieces of 4,096 leaves 1,408 samples. The start mark is on the
    // first piece alone.
    EXPECT_EQ(pieces[2], audio(10'400 + 8192, 20'000));
    EXPECT_EQ(pieces[3], audio(20'000, 20'100));
    EXPECT_EQ(segmenter.starts().back(), (Segmenter::Start{10'400, 1}));
}

TEST(Segmenter, KeepsTheNewest256Starts) {
    auto segmenter = makeSegmenter();
    for (std::uint64_t i = 0; i < 300; ++i) {
        const auto base = i * 1000;
        segmenter.add(squelch(true, base + 500));
        segmenter.add(squelch(false, base + 600));
        segmenter.add(frame(base, base + 1000));
    }
    // The last squelch change is at 299,600, more than the slack before the last frame's end at
    // 300,000; this reading lets that frame out.
    segmenter.add(meter(false, 300'000));
    segmenter.release();
    ASSERT_EQ(segmenter.starts().size(), 256u);
    // Starts are numbered from 1 and lie 100 before each opening. Of 300, the oldest 44 are gone,
    // so the front is the one for i = 44: 44,500 - 100 = 44,400, number 45.
    EXPECT_EQ(segmenter.starts().front(), (Segmenter::Start{44'400, 45}));
    EXPECT_EQ(segmenter.starts().back(), (Segmenter::Start{299'400, 300}));
}

TEST(Segmenter, SizesFollowTheRatesAndDefaults) {
    // Zero for pre-roll and hang selects the default of half a second, counted at the capture
    // rate: 2,400,000 / 2 = 1,200,000. The tolerance of 2,400 is one millisecond at that rate.
    Segmenter segmenter(2'400'000, 48'000, 0, 0, 16'384);
    EXPECT_EQ(segmenter.preRollSamples(), 1'200'000u);
    EXPECT_EQ(segmenter.hangSamples(), 1'200'000u);
    EXPECT_EQ(segmenter.toleranceSamples(), 2'400u);
}

} // namespace
} // namespace corvane::server
