#include "CorvaneServer/Decoders/ContinuousFeed.hpp"

#include <gtest/gtest.h>

namespace corvane::server {
namespace {

AudioFrameSource::Frame audio(std::uint64_t start, std::uint64_t count, std::uint64_t dropped = 0) {
    AudioFrameSource::Frame frame;
    frame.sampleStart = start;
    frame.sampleCount = count;
    frame.droppedSamples = dropped;
    frame.payload.resize(8);
    return frame;
}

// One frame taken and what became of it, and what the plug-in should have seen.
struct Step {
    std::uint64_t start, count, dropped;
    enum { written, skipped, noPlugin } outcome;
    std::uint64_t seq;                                          // 0: nothing offered
    std::optional<std::pair<std::uint64_t, std::uint64_t>> gap; // from, to
};

TEST(ContinuousFeed, NumbersOfferedFramesAndMarksWhatNoPluginGot) {
    using G = std::pair<std::uint64_t, std::uint64_t>;
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases = {
        {"a skipped frame is owed from its first sample and its seq is spent",
         {{0, 100, 0, Step::written, 1, std::nullopt},
          {100, 100, 0, Step::skipped, 2, std::nullopt},
          {200, 100, 0, Step::written, 3, G{100, 200}},
          {300, 100, 0, Step::written, 4, std::nullopt}}},
        {"drops with nothing pending give a gap from the previous end",
         {{0, 100, 0, Step::written, 1, std::nullopt}, {150, 100, 50, Step::written, 2, G{100, 150}}}},
        {"a first frame with drops gives a gap from 0", {{400, 100, 400, Step::written, 1, G{0, 400}}}},
        {"frames without a plug-in use no seq and are owed to the next",
         {{0, 100, 0, Step::written, 1, std::nullopt},
          {100, 100, 0, Step::noPlugin, 0, std::nullopt},
          {200, 100, 0, Step::noPlugin, 0, std::nullopt},
          {300, 100, 0, Step::written, 2, G{100, 300}}}},
        {"a gap stays owed through several skips",
         {{0, 100, 0, Step::skipped, 1, std::nullopt},
          {100, 100, 0, Step::skipped, 2, G{0, 100}},
          {200, 100, 0, Step::written, 3, G{0, 200}}}},
    };
    for (const Case& c : cases) {
        ContinuousFeed feed("plug_x");
        for (const Step& step : c.steps) {
            const v1::Frame* out = feed.take(audio(step.start, step.count, step.dropped), "cap_y",
                                             step.outcome != Step::noPlugin);
            if (step.outcome == Step::noPlugin) {
                EXPECT_EQ(out, nullptr) << c.what;
                continue;
            }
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
            if (step.outcome == Step::written)
                feed.delivered();
        }
    }
}

} // namespace
} // namespace corvane::server
