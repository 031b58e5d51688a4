/*
 * Drives ContinuousFeed with scripted runs of frames and checks the sequence number and gap on
 * each frame it hands out. A step that is offered but not followed by delivered() stands for a
 * frame the plug-in missed, and the frames after it must then carry the loss.
 */
#include "CorvaneServer/Decoders/ContinuousFeed.hpp"

#include <gtest/gtest.h>

namespace corvane::server {
namespace {

// The payload is 8 bytes whatever the count, so the gaps checked below can come only from the
// sample positions and drops.
AudioFrameSource::Frame audioFrame(std::uint64_t start, std::uint64_t count, std::uint64_t dropped = 0) {
    AudioFrameSource::Frame frame;
    frame.sampleStart = start;
    frame.sampleCount = count;
    frame.droppedSamples = dropped;
    frame.payload.resize(8);
    return frame;
}

// One frame taken and what became of it, and what the plug-in should have seen.
struct FrameStep {
    std::uint64_t start, count, dropped;
    // Both written and skipped frames are offered and use up a seq; they differ only in whether
    // delivered() follows. With noPlugin, take() is told there is no plug-in and must return null.
    enum { written, skipped, noPlugin } outcome;
    std::uint64_t seq;                                          // 0: nothing offered
    std::optional<std::pair<std::uint64_t, std::uint64_t>> gap; // from, to
};

TEST(ContinuousFeed, NumbersOfferedFramesAndMarksWhatNoPluginGot) {
    using G = std::pair<std::uint64_t, std::uint64_t>;
    struct Case {
        const char* what;
        std::vector<FrameStep> steps;
    };
    // Each gap runs from the first sample not delivered to the start of the frame that carries it.
    // In the last case the frame at 100 carries 0 to 100 but is skipped as well, so the frame at
    // 200 has to carry 0 to 200: offering a gap does not settle it, only delivery does.
    const std::vector<Case> cases = {
        {"a skipped frame is owed from its first sample and its seq is spent",
         {{0, 100, 0, FrameStep::written, 1, std::nullopt},
          {100, 100, 0, FrameStep::skipped, 2, std::nullopt},
          {200, 100, 0, FrameStep::written, 3, G{100, 200}},
          {300, 100, 0, FrameStep::written, 4, std::nullopt}}},
        {"drops with nothing pending give a gap from the previous end",
         {{0, 100, 0, FrameStep::written, 1, std::nullopt},
          {150, 100, 50, FrameStep::written, 2, G{100, 150}}}},
        {"a first frame with drops gives a gap from 0", {{400, 100, 400, FrameStep::written, 1, G{0, 400}}}},
        {"frames without a plug-in use no seq and are owed to the next",
         {{0, 100, 0, FrameStep::written, 1, std::nullopt},
          {100, 100, 0, FrameStep::noPlugin, 0, std::nullopt},
          {200, 100, 0, FrameStep::noPlugin, 0, std::nullopt},
          {300, 100, 0, FrameStep::written, 2, G{100, 300}}}},
        {"a gap stays owed through several skips",
         {{0, 100, 0, FrameStep::skipped, 1, std::nullopt},
          {100, 100, 0, FrameStep::skipped, 2, G{0, 100}},
          {200, 100, 0, FrameStep::written, 3, G{0, 200}}}},
    };
    for (const Case& c : cases) {
        // Numbering and owed gaps persist between calls, so every case needs a feed of its own.
        ContinuousFeed feed("plug_x");
        for (const FrameStep& step : c.steps) {
            const v1::Frame* out = feed.take(audioFrame(step.start, step.count, step.dropped), "cap_y",
                                             step.outcome != FrameStep::noPlugin);
            if (step.outcome == FrameStep::noPlugin) {
                EXPECT_EQ(out, nullptr) << c.what;
                continue;
            }
            // Fatal, because the checks below dereference the frame.
            ASSERT_NE(out, nullptr) << c.what;
            EXPECT_EQ(out->seq(), step.seq) << c.what << " at " << step.start;
            EXPECT_EQ(out->has_gap(), step.gap.has_value()) << c.what << " at " << step.start;
            if (step.gap && out->has_gap()) {
                EXPECT_EQ(out->gap().from_sample(), step.gap->first) << c.what;
                EXPECT_EQ(out->gap().to_sample(), step.gap->second) << c.what;
            }
            EXPECT_EQ(out->stream_id(), "plug_x");
            EXPECT_EQ(out->time().capture_id(), "cap_y");
            EXPECT_EQ(out->time().sample_index(), step.start);
            EXPECT_EQ(out->payload().size(), 8u);
            // Delivery is confirmed after the checks and before the next take(), which is what
            // lets the following frame go out without a gap.
            if (step.outcome == FrameStep::written)
                feed.delivered();
        }
    }
}

} // namespace
} // namespace corvane::server
